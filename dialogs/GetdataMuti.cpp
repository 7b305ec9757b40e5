/*
 * Lets the operator collect several product codes from a list in one modal dialog, narrowing the
 * list by a search on one column. Rows flow from a record set through the data source ListSource
 * to the model, the grid and the move buttons, so re-pointing that one source changes what they
 * all show. The set's current row is the shared position: grid clicks, move buttons and the quick
 * search move it, and picking reads it. PickedCodes holds the codes taken so far and ListBox1 only
 * mirrors it. The caller fills in the table, filters and code kind and opens the list before
 * Execute, because the first show builds the columns from the list and then restores the saved
 * search choices.
 */
#include "dialogs/GetdataMuti.h"

#include "dialogs/DialogSupport.h"
#include "dialogs/PacketGrid.h"
#include "dialogs/ProductList.h"
#include "dialogs/SearchIni.h"
#include "frame/DBSpeedButton.h"
#include "shell/MessagePort.h"
#include "shell/data/RecordSetModel.h"
#include "shell/ui/FocusReturn.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QStyle>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace vb {

namespace {

// Both readChoices and writeChoices pass this name, so what one closing saves is what the next
// opening finds.
const QString kSection = QStringLiteral("VENDRAL_PROD");

// A height of 0 leaves the height free, for the parts that stretch with the window and fix only
// their width.
QWidget *whiteBand(QWidget *parent, int height)
{
    auto *band = new QWidget(parent);
    if (height > 0) {
        band->setFixedHeight(height);
    }
    // A plain child widget does not paint its own background, so without this the white set below
    // would not show.
    band->setAutoFillBackground(true);
    QPalette p = band->palette();
    p.setColor(QPalette::Window, Qt::white);
    band->setPalette(p);
    return band;
}

// Returns the button in its own type, so a call can create, place and assign it in one expression.
template <typename Button>
Button *placeButton(Button *button, const QString &caption, QRect at)
{
    button->setText(caption);
    button->setGeometry(at);
    button->setAccessibleName(caption);
    return button;
}

} // namespace

// The two filters differ in form because they are joined to different statements. SearchFilter
// follows a condition in search(), so it starts with a space and "and"; ListFilter follows the
// table name in reset(), so it brings its own "where". Both restrict the rows to the same FLAG and
// order them by PROD_ID, which keeps the list consistent between a search and a reset.
void prepareProductPick(TFrmgetdataMuti &dialog, int prodCodeKind)
{
    dialog.ListSource = &dialog.DS_PRODUCT;
    dialog.TableName = QStringLiteral("PRODUCT");
    dialog.SearchFilter = QStringLiteral(" and FLAG = '商品' ORDER BY PROD_ID");
    dialog.ListFilter = QStringLiteral("where FLAG = '商品' ORDER BY PROD_ID");
    dialog.ProdCodeKind = prodCodeKind;
    dialog.openProductList();
}

// The codes are copied out while the dialog still exists, since it goes when this function
// returns. After a cancel, picked is false and the codes already collected are not handed over.
ProductPick pickProducts(db::Connection &connection, int prodCodeKind, QWidget *parent)
{
    TFrmgetdataMuti dialog(connection, parent);
    prepareProductPick(dialog, prodCodeKind);
    ProductPick pick;
    pick.picked = dialog.Execute();
    if (pick.picked) {
        pick.codes = dialog.PickedCodes;
        pick.code = dialog.PickedCode;
    }
    return pick;
}

// ListSource has to be set before buildScreen runs, because the move buttons take their data
// source from it there. The product list is only described here; openProductList fetches it.
TFrmgetdataMuti::TFrmgetdataMuti(db::Connection &connection, QWidget *parent)
    : QDialog(parent), ListSource(&DS_PRODUCT), m_connection(connection)
{
    setObjectName(QStringLiteral("FrmgetdataMuti"));
    setWindowTitle(QStringLiteral("資料查詢擷取(覆選)"));
    for (RecordSet *set : {&CDS_PRODUCT, &CDS_Query}) {
        set->setConnection(&m_connection);
        set->setPacketRecords(productlist::kPacketRecords);
        set->setReadOnly(true);
    }
    productlist::defineFields(CDS_PRODUCT);
    CDS_PRODUCT.setCommandText(productlist::openingSql());
    DS_PRODUCT.setDataSet(&CDS_PRODUCT);
    buildScreen();
}

TFrmgetdataMuti::~TFrmgetdataMuti()
{
    // The grid goes before the sets it shows.
    m_grid->setModel(nullptr);
    // As a child of the dialog the model would otherwise be deleted by the QObject base, which
    // runs after the record sets, being members, are already destroyed. Deleting it here also
    // takes it off the parent's list, so it is not deleted twice.
    delete m_model;
}

void TFrmgetdataMuti::openProductList()
{
    CDS_PRODUCT.open();
}

// The answer comes from m_picked and not from the result of exec(). Only confirm() sets the flag,
// so every other way of closing returns false.
bool TFrmgetdataMuti::Execute()
{
    m_picked = false;
    const ui::FocusReturn back;
    exec();
    return m_picked;
}

// Places the controls and connects them, but gives the grid no model; opening() does that on the
// first show. The bands have fixed heights of 90 and 41, so at the starting height of 375 the
// middle row gets 244, and the grid takes 639 - 17 - 127 = 495 of the width.
void TFrmgetdataMuti::buildScreen()
{
    resize(639, 375);
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // Top band: the search controls.
    QWidget *top = whiteBand(this, 90);
    auto *caption = new QLabel(QStringLiteral("搜尋欄位選擇"), top);
    caption->move(26, 2);   // clear of the column list below it at this font's height
    ComboBox1 = new QComboBox(top);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->setGeometry(24, 19, 129, 22);
    ComboBox1->setEditable(true);
    // Typed text must not become an entry, as the entries have to stay index for index beside
    // m_fieldNames.
    ComboBox1->setInsertPolicy(QComboBox::NoInsert);
    ComboBox1->setMaxVisibleItems(20);
    caption->setBuddy(ComboBox1);
    ComboBox1->setAccessibleName(caption->text());
    ComboBox1->installEventFilter(this);
    // In an editable combo box the key presses go to the inner line edit, so the filter is needed
    // there as well as on the box.
    ComboBox1->lineEdit()->installEventFilter(this);

    auto *modes = new QGroupBox(top);
    modes->setObjectName(QStringLiteral("RadioGroup1"));
    modes->setAccessibleName(QStringLiteral("比對方式"));
    modes->setGeometry(158, 8, 211, 34);
    auto *modeRow = new QHBoxLayout(modes);
    modeRow->setContentsMargins(6, 2, 6, 2);
    RadioGroup1 = new QButtonGroup(this);
    m_radioBox = modes;
    const QStringList modeNames{QStringLiteral("完全"), QStringLiteral("字首"), QStringLiteral("其中有")};
    for (int i = 0; i < modeNames.size(); ++i) {
        auto *b = new QRadioButton(modeNames[i], modes);
        b->setAccessibleName(modeNames[i]);
        b->installEventFilter(this);
        // The button id is the match mode itself: 0 whole text, 1 beginning, 2 anywhere.
        // matchMode(), search() and the saved choices rely on this numbering, so reordering the
        // captions changes its meaning.
        RadioGroup1->addButton(b, i);
        modeRow->addWidget(b);
    }
    RadioGroup1->button(0)->setChecked(true);

    Edit1 = new QLineEdit(top);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setGeometry(372, 17, 128, 22);
    Edit1->setAccessibleName(QStringLiteral("搜尋內容"));
    Edit1->installEventFilter(this);

    // Each x is the left edge of a button 45 wide, so 23 + 45 = 68 and 68 + 45 = 113 put them edge
    // to edge, with one pixel of gap before the last.
    struct Move { DBSpeedButton::Kind kind; const char *caption; const char *hint; int x; };
    const Move moves[] = {
        {DBSpeedButton::nbFirst, "首筆", "首筆記錄", 23},
        {DBSpeedButton::nbPrior, "前筆", "前筆記錄", 68},
        {DBSpeedButton::nbNext, "次筆", "次筆記錄", 113},
        {DBSpeedButton::nbLast, "末筆", "末筆記錄", 159},
    };
    for (const Move &m : moves) {
        const bool back = m.kind == DBSpeedButton::nbFirst || m.kind == DBSpeedButton::nbPrior;
        auto *b = new DBSpeedButton(m.kind, (back ? DBSpeedButton::drBOF : DBSpeedButton::drEOF)
                                                | DBSpeedButton::drEditing | DBSpeedButton::drEmpty, top);
        placeButton(b, QString::fromUtf8(m.caption), {m.x, 44, 45, 38});
        b->setToolTip(QString::fromUtf8(m.hint));
        // A click must not take the focus: leaving a match mode button for another widget can
        // start a search in eventFilter.
        b->setFocusPolicy(Qt::NoFocus);
        b->setDataSource(ListSource);
        connect(b, &QToolButton::clicked, this, [b] { guarded([b] { b->execute(); }); });
    }
    auto *find = placeButton(new QPushButton(top), QStringLiteral("開始尋找"), {326, 56, 81, 26});
    find->setObjectName(QStringLiteral("SpeedButton1"));
    // Enter has its own meaning in several fields here, so no push button of the dialog may become
    // the one QDialog presses on Enter.
    find->setAutoDefault(false);
    connect(find, &QPushButton::clicked, this, [this] { guarded([this] { search(); }); });
    auto *resetButton = placeButton(new QPushButton(top), QStringLiteral("條件重設"), {419, 56, 81, 26});
    resetButton->setObjectName(QStringLiteral("SpeedButton2"));
    resetButton->setToolTip(QStringLiteral("重設條件"));
    resetButton->setAutoDefault(false);
    connect(resetButton, &QPushButton::clicked, this, [this] { guarded([this] { reset(); }); });

    SearchEdit1 = new QLineEdit(top);
    SearchEdit1->setObjectName(QStringLiteral("SearchEdit1"));
    SearchEdit1->setGeometry(504, 60, 121, 22);
    SearchEdit1->setAccessibleName(QStringLiteral("商品編號快速搜尋"));
    SearchEdit1->installEventFilter(this);
    // textEdited fires for the operator's typing only. showCurrentCode writes to this field with
    // setText, and with textChanged each row move would start a new locate.
    connect(SearchEdit1, &QLineEdit::textEdited, this, [this](const QString &text) {
        RecordSet *set = shownSet();
        if (set && set->isActive()) {
            guarded([&] { productlist::locatePrefix(*set, QStringLiteral("PROD_ID"), text); });
        }
    });
    root->addWidget(top);

    // Centre: the list between a white left margin and the chosen codes.
    auto *middle = new QHBoxLayout;
    middle->setSpacing(0);
    QWidget *margin = whiteBand(this, 0);
    margin->setFixedWidth(17);
    middle->addWidget(margin);
    m_grid = new PacketGrid(this);
    m_grid->setObjectName(QStringLiteral("DBGrid1"));
    m_grid->setAccessibleName(QStringLiteral("商品資料"));
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->setShowGrid(false);
    m_grid->setAlternatingRowColors(true);
    QPalette gp = m_grid->palette();
    gp.setColor(QPalette::AlternateBase, QColor(0xFF, 0xFF, 0xE0));
    m_grid->setPalette(gp);
    m_grid->verticalHeader()->hide();
    m_grid->verticalHeader()->setDefaultSectionSize(20);
    m_grid->installEventFilter(this);
    // The double-click itself, not the view's signal: the view drops a double-click whose first
    // press moved the current row.
    m_grid->viewport()->installEventFilter(this);
    middle->addWidget(m_grid, 1);

    QWidget *side = whiteBand(this, 0);
    side->setFixedWidth(127);
    ListBox1 = new QListWidget(side);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    ListBox1->setAccessibleName(QStringLiteral("已選擇產品"));
    ListBox1->installEventFilter(this);
    auto *sideColumn = new QVBoxLayout(side);
    sideColumn->setContentsMargins(3, 0, 3, 0);
    ListBox1->setFixedWidth(121);
    sideColumn->addWidget(ListBox1);
    middle->addWidget(side);
    root->addLayout(middle, 1);

    // Bottom band: the count and the closing buttons.
    QWidget *bottom = whiteBand(this, 41);
    auto *countCaption = new QLabel(QStringLiteral("選擇產品有"), bottom);
    countCaption->move(80, 16);
    auto *countRow = new QWidget(bottom);
    countRow->move(152, 16);
    auto *countLayout = new QHBoxLayout(countRow);
    countLayout->setContentsMargins(0, 0, 0, 0);
    countLayout->setSpacing(2);
    m_count = new QLabel(QStringLiteral("0"), countRow);
    m_count->setObjectName(QStringLiteral("PickedCount"));
    m_count->setAccessibleName(countCaption->text());
    countLayout->addWidget(m_count);
    countLayout->addWidget(new QLabel(QStringLiteral("筆"), countRow));
    countLayout->addStretch(1);   // "筆" stays right after the count, however many digits
    countRow->resize(120, 16);
    BTCMDOK = placeButton(new QPushButton(bottom), QStringLiteral("確定F3"), {345, 8, 80, 22});
    BTCMDOK->setObjectName(QStringLiteral("BTCMDOK"));
    BTCMDOK->setAutoDefault(false);
    connect(BTCMDOK, &QPushButton::clicked, this, [this] { guarded([this] { confirm(); }); });
    BDCMDNOT = placeButton(new QPushButton(bottom), QStringLiteral("取消Esc"), {428, 8, 77, 22});
    BDCMDNOT->setObjectName(QStringLiteral("BDCMDNOT"));
    BDCMDNOT->setAutoDefault(false);
    connect(BDCMDNOT, &QPushButton::clicked, this, &QDialog::reject);
    m_clearButton = new QToolButton(bottom);
    m_clearButton->setObjectName(QStringLiteral("ClearPicked"));
    m_clearButton->setGeometry(512, 8, 49, 25);
    m_clearButton->setIcon(style()->standardIcon(QStyle::SP_DialogResetButton));
    m_clearButton->setToolTip(QStringLiteral("重新選取"));
    m_clearButton->setAccessibleName(QStringLiteral("重新選取"));
    connect(m_clearButton, &QToolButton::clicked, this, [this] { clearChosen(); });
    root->addWidget(bottom);

    // Anywhere in the dialog, whatever has the focus.
    auto *f3 = new QShortcut(QKeySequence(Qt::Key_F3), this);
    connect(f3, &QShortcut::activated, this, [this] { guarded([this] { confirm(); }); });
    auto *esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(esc, &QShortcut::activated, this, &QDialog::reject);

    setTabChain({ComboBox1, Edit1, RadioGroup1->button(0), m_grid, SearchEdit1, ListBox1, BTCMDOK, BDCMDNOT});
}

// The opening steps wait for the first show so that the caller's settings, made after
// construction, are in place. m_opened is set before they run, so a show event arriving during
// them does not start them again.
void TFrmgetdataMuti::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (m_opened) {
        return;   // shown again after a message box: the opening runs once
    }
    m_opened = true;
    centreOnScreen(this);
    opening();
    Edit1->setFocus();
}

// Readies the list first and the saved choices second. readChoices checks the saved column against
// the number of entries in ComboBox1, so it must come after the loop that fills it.
void TFrmgetdataMuti::opening()
{
    guarded([this] {
        m_model = new RecordSetModel(ListSource, this);
        m_model->setColumns(productlist::fieldNames());
        m_model->setActionGuard([](const std::function<void()> &action) { return guarded(action); });
        m_grid->setModel(m_model);
        const int charWidth = m_grid->fontMetrics().horizontalAdvance(QLatin1Char('0'));
        const QStringList titles = productlist::titles();
        for (int c = 0; c < titles.size(); ++c) {
            // Wide enough for the title too, so no heading is cut.
            const int title = m_grid->horizontalHeader()->fontMetrics().horizontalAdvance(titles[c]) + 12;
            // The larger of two widths wins. With digits 7 pixels wide, a display width of 10
            // gives 10 * 7 + 8 = 78; a title 80 pixels wide gives 80 + 12 = 92, so the column
            // becomes 92.
            m_grid->setColumnWidth(c, std::max(productlist::displayWidth(c) * charWidth + 8, title));
        }
        // setModel gives the grid a new selection model, so this connection has to be made after
        // it.
        connect(m_grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
                [this](const QModelIndex &current) {
                    // followCurrentRow moves the grid's current row itself, which arrives here
                    // too. The flag keeps that from being sent back to the set as another move.
                    if (!m_followingSet && current.isValid()) {
                        m_model->moveToRow(current.row());
                    }
                });
        connect(m_model, &RecordSetModel::currentRowChanged, this, &TFrmgetdataMuti::followCurrentRow);
        // A reset leaves the grid without a current row, so the set's position is put back. The
        // grid connected its own reset handling in setModel, earlier than this, so it has already
        // run by now.
        connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
            if (RecordSet *set = shownSet(); set && set->isActive()) {
                followCurrentRow(set->viewCurrentRow());
            }
        });
        // The list was opened before the model existed, so its position is taken over once by
        // hand.
        if (RecordSet *set = shownSet(); set && set->isActive()) {
            followCurrentRow(set->viewCurrentRow());
        }
        // The column list holds the grid's titles, the hidden list their fields.
        m_fieldNames.clear();
        // Title and field name are added in the same pass, so entry n of ComboBox1 is always the
        // field m_fieldNames[n], which search() depends on.
        for (int c = 0; c < m_model->columnCount(); ++c) {
            ComboBox1->addItem(m_model->headerData(c, Qt::Horizontal).toString());
            m_fieldNames << m_model->fieldAt(c)->name();
        }
        // A search or reset shows the same columns as the list the dialog opened with.
        if (RecordSet *set = shownSet(); set && set != &CDS_Query && CDS_Query.fieldCount() == 0) {
            CDS_Query.copyStructureFrom(*set);
        }
    });
    guarded([this] { readChoices(); });
}

// Brings the grid to the set's current row and keeps the operator's column; with no current cell
// the column is -1 and becomes 0. A row out of range leaves the grid alone, but the code field is
// still refreshed, which empties it for an empty set.
void TFrmgetdataMuti::followCurrentRow(int row)
{
    if (row >= 0 && m_model && row < m_model->rowCount()) {
        m_followingSet = true;
        const int column = std::max(0, m_grid->currentIndex().column());
        m_grid->setCurrentIndex(m_model->index(row, column));
        m_grid->scrollTo(m_model->index(row, column));
        m_followingSet = false;
    }
    showCurrentCode();
}

void TFrmgetdataMuti::showCurrentCode()
{
    // While the operator types a prefix here, each locate may move the row, and writing the full
    // code would overwrite the typing. eventFilter calls this again when the field loses the
    // focus.
    if (SearchEdit1->hasFocus()) {
        return;
    }
    RecordSet *set = shownSet();
    const bool any = set && set->isActive() && !set->isEmpty();
    SearchEdit1->setText(any ? set->fieldByName(QStringLiteral("PROD_ID")).asString() : QString());
    SearchEdit1->selectAll();
}

// Reads the field that ProdCodeKind selects, whereas the quick search field shows PROD_ID whatever
// the kind. Without a current row the result is an empty string.
QString TFrmgetdataMuti::currentCode() const
{
    RecordSet *set = shownSet();
    if (!set || !set->isActive() || set->isEmpty()) {
        return {};
    }
    return set->fieldByName(productlist::codeField(ProdCodeKind)).asString();
}

// Picking a row twice adds its code twice, and both count. The new entry goes last and is the one
// selected.
void TFrmgetdataMuti::chooseCurrent()
{
    RecordSet *set = shownSet();
    if (!set || !set->isActive() || set->isEmpty()) {
        return;
    }
    PickedCodes << currentCode();
    refreshChosen(int(PickedCodes.size()) - 1);
}

// Selects the entry before the removed one: removing index 2 selects 1. Removing index 0 passes
// -1, which leaves nothing selected, so a further Delete does nothing until an entry is selected
// again.
void TFrmgetdataMuti::removeChosen(int index)
{
    if (index < 0 || index >= PickedCodes.size()) {
        return;
    }
    PickedCodes.removeAt(index);
    refreshChosen(index - 1);
}

void TFrmgetdataMuti::clearChosen()
{
    PickedCodes.clear();
    refreshChosen(-1);
}

// Rebuilds the whole list from PickedCodes, so a row number in ListBox1 is also an index into
// PickedCodes. Change PickedCodes first, then call this.
void TFrmgetdataMuti::refreshChosen(int select)
{
    ListBox1->clear();
    ListBox1->addItems(PickedCodes);
    ListBox1->setCurrentRow(select);
    if (select < 0) {
        ListBox1->clearSelection();
    }
    m_count->setText(QString::number(PickedCodes.size()));
    // Applies the label's new width at once, for example on going from 9 to 10, instead of when
    // the posted layout request is handled.
    m_count->parentWidget()->layout()->activate();
}

int TFrmgetdataMuti::matchMode() const
{
    // checkedId() is -1 when no button is checked, which then counts as 0, the whole-text match.
    return std::max(0, RadioGroup1->checkedId());
}

void TFrmgetdataMuti::search()
{
    const QString text = ComboBox1->currentText();
    // The box is editable, so its current index may not belong to the text it shows. The text
    // itself is looked up, and anything but an exact label gives -1 and the warning.
    const int entry = text.isEmpty() ? -1 : ComboBox1->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (entry < 0 || entry >= m_fieldNames.size()) {
        messages().warn(QStringLiteral("請選擇查詢條件!"));
        return;
    }
    QString column = m_fieldNames[entry];
    // The column name becomes part of the statement inside double quotes, so a quote within it is
    // doubled: A"B becomes A""B. The typed text needs none of this, as it goes in as a parameter.
    column.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    const QString typed = Edit1->text();
    // For the typed text AB the pattern is AB in mode 0, AB% in mode 1 and %AB% in mode 2.
    const QString pattern = matchMode() == 1   ? typed + QLatin1Char('%')
                            : matchMode() == 2 ? QLatin1Char('%') + typed + QLatin1Char('%')
                                               : typed;
    CDS_Query.close();
    // With the product settings and the field PROD_ID this gives: SELECT * FROM PRODUCT WHERE
    // "PROD_ID" LIKE :PATTERN and FLAG = '商品' ORDER BY PROD_ID. The space that begins SearchFilter
    // is what ends the parameter's name. Passing all three values to one arg() call keeps a
    // percent sign in one of them from being taken as a placeholder.
    CDS_Query.setCommandText(QStringLiteral("SELECT * FROM %1 WHERE \"%2\" LIKE :PATTERN%3").arg(TableName, column, SearchFilter));
    CDS_Query.clearParams();
    CDS_Query.setParam(QStringLiteral("PATTERN"), pattern);
    CDS_Query.open();
    if (CDS_Query.isEmpty()) {
        messages().warn(QStringLiteral("找不到該條件資料!"));
        return;
    }
    showList(CDS_Query);
}

// Reloads the full list into CDS_Query instead of going back to the opening set. The chosen
// column, the match mode and the codes already picked stay as they are.
void TFrmgetdataMuti::reset()
{
    Edit1->clear();
    CDS_Query.close();
    CDS_Query.setCommandText(QStringLiteral("SELECT * FROM %1 %2").arg(TableName, ListFilter));
    CDS_Query.clearParams();
    CDS_Query.open();
    showList(CDS_Query);
}

void TFrmgetdataMuti::showList(RecordSet &set)
{
    // The set has the structure of the opening list, so the grid's columns keep their titles.
    ListSource->setDataSet(&set);
}

// The result is stored before accept(), which ends the modal loop. The code of the current row is
// taken even if it was never added to PickedCodes, and confirming with nothing picked still counts
// as picked.
void TFrmgetdataMuti::confirm()
{
    PickedCode = currentCode();
    m_picked = true;
    accept();
}

// Both accept() and reject() come through here, so the search choices are saved after a cancel
// too. m_closed keeps a repeated call from writing them again.
void TFrmgetdataMuti::done(int result)
{
    if (!m_closed) {
        m_closed = true;
        guarded([this] { writeChoices(); });
    }
    QDialog::done(result);
}

// Gives Enter, Delete, double-clicks and focus changes their meaning for each control. Returning
// true stops the event, so the control does not act on it as well; the focus cases fall through,
// as the widgets need those events themselves.
bool TFrmgetdataMuti::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonDblClick && watched == m_grid->viewport()) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        const QModelIndex at = m_grid->indexAt(mouse->position().toPoint());
        if (mouse->button() == Qt::LeftButton && at.isValid()) {
            guarded([&] {
                // chooseCurrent reads the set's current row, so the set must be on the clicked row
                // first; if the move does not succeed, nothing is picked.
                if (m_model->moveToRow(at.row())) {
                    chooseCurrent();
                }
            });
            return true;
        }
    } else if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (enter && watched == Edit1) {
            guarded([this] { search(); });
            return true;
        }
        if (enter && (watched == ComboBox1 || watched == ComboBox1->lineEdit())) {
            m_grid->setFocus();
            return true;
        }
        // Picks the row and steps on, so pressing Enter repeatedly collects consecutive rows.
        if (enter && watched == m_grid) {
            guarded([this] {
                chooseCurrent();
                if (RecordSet *set = shownSet(); set && set->isActive()) {
                    set->next();
                }
            });
            return true;
        }
        if (key->key() == Qt::Key_Delete && watched == ListBox1) {
            const QListWidgetItem *item = ListBox1->currentItem();
            // An entry can be current without being selected; Delete removes only one that is
            // visibly selected.
            if (item && item->isSelected()) {
                removeChosen(ListBox1->currentRow());
            }
            return true;
        }
    } else if (event->type() == QEvent::FocusIn && watched == SearchEdit1) {
        // Typing replaces the code shown; later, as a mouse press would place the cursor.
        QTimer::singleShot(0, SearchEdit1, [this] { SearchEdit1->selectAll(); });
    } else if (event->type() == QEvent::FocusOut) {
        const auto reason = static_cast<QFocusEvent *>(event)->reason();
        // Switching to another window or opening a popup takes the focus too, but does not count
        // as leaving the match modes.
        const bool moved = reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason;
        if (watched == SearchEdit1) {
            showCurrentCode();
        } else if (moved && RadioGroup1->buttons().contains(static_cast<QAbstractButton *>(watched))) {
            // The application's focus widget is already the new one when this event arrives.
            // Moving between the mode buttons stays inside the box and starts nothing; leaving it
            // searches, provided both a text and a column are filled in.
            QWidget *next = QApplication::focusWidget();
            const bool leftGroup = !next || !m_radioBox->isAncestorOf(next);
            if (leftGroup && !Edit1->text().isEmpty() && !ComboBox1->currentText().isEmpty()) {
                guarded([this] { search(); });
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

// ---------------------------------------------------------------- Search.ini

void TFrmgetdataMuti::readChoices()
{
    const SearchChoices saved = SearchIni(kSection).read();
    // An index that no longer fits the column list selects nothing: with 5 columns only 0 to 4 are
    // accepted.
    ComboBox1->setCurrentIndex(saved.combo >= 0 && saved.combo < ComboBox1->count() ? saved.combo : -1);
    // button() returns null for an unknown id, so the saved value is forced into 0 to 2; a 7
    // becomes 2.
    RadioGroup1->button(std::clamp(saved.radio, 0, 2))->setChecked(true);
    Edit1->setText(saved.edit);
}

void TFrmgetdataMuti::writeChoices()
{
    SearchChoices choices;
    const QString text = ComboBox1->currentText();
    // The position is saved, not the label. Text that matches no label is saved as -1, so the next
    // opening starts without a column.
    choices.combo = text.isEmpty() ? -1 : ComboBox1->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    choices.radio = matchMode();
    choices.edit = Edit1->text();
    SearchIni(kSection).write(choices);
}

} // namespace vb
