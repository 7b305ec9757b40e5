/*
 * A modal search over a record set: the operator picks a column, a match mode and a text, and the
 * matching rows replace the caller's rows in the list. One data source feeds the grid and the move
 * buttons; it is switched between the caller's set and the dialog's own CDS_Query, so whichever
 * set it shows supplies the picked value. SearchDataSet, TableName and any SearchSource must be
 * assigned before Execute, since the first showing binds the list and fills the column choices
 * from them. The picked value is read after Execute, while the dialog still exists. Column, mode
 * and text are saved at closing and restored at the next opening.
 */
#include "dialogs/Frmgetdata.h"

#include "dialogs/SearchIni.h"
#include "frame/DBSpeedButton.h"
#include "shell/Errors.h"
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
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace vb {

// Refers to the dialog made last by CreateSearchDialog without owning it; the QPointer becomes
// null by itself when that dialog is destroyed.
QPointer<TFrmgetdata> Frmgetdata;

namespace {

// FormShow reads the saved choices under this name and done writes them under it, so both must
// keep using the same one.
const QString SearchSection = QStringLiteral("SAL_BILL");
// Rows read at a search and then as the list scrolls: a search may match a whole table.
constexpr int PacketRows = 500;
// The widest a column starts, in characters.
constexpr int MaxColumnCharacters = 30;

// The texts are plain UTF-8 bytes and must be decoded with fromUtf8 where the buttons are built. x
// is the left edge within the top band; the buttons are 45 wide, so entries need to stay about
// that far apart.
struct MoveButton
{
    DBSpeedButton::Kind kind;
    DBSpeedButton::Reasons reasons;
    int x;
    const char *caption;
    const char *hint;
    QStyle::StandardPixmap icon;
};

using R = DBSpeedButton;
const MoveButton MoveButtons[] = {
    {R::nbFirst, R::drBOF | R::drEditing | R::drEmpty, 23, "首筆", "首筆記錄", QStyle::SP_MediaSkipBackward},
    {R::nbPrior, R::drBOF | R::drEditing | R::drEmpty, 68, "前筆", "前筆記錄", QStyle::SP_MediaSeekBackward},
    {R::nbNext, R::drEOF | R::drEditing | R::drEmpty, 113, "次筆", "次筆記錄", QStyle::SP_MediaSeekForward},
    {R::nbLast, R::drEOF | R::drEditing | R::drEmpty, 159, "末筆", "末筆記錄", QStyle::SP_MediaSkipForward},
};

bool isEnter(const QKeyEvent *key)
{
    return key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
}

// The height a one-line control needs in the current font, at least its place's height.
int lineHeight(const QWidget *control, int place)
{
    return std::max(place, control->sizeHint().height());
}

} // namespace

// Builds the widgets only. The data source is not bound here, because the caller assigns its
// source and set after construction; bindList does that at the first showing. Both bands must be
// built before the tab order, which uses their controls and the mode buttons.
TFrmgetdata::TFrmgetdata(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Frmgetdata"));
    setWindowTitle(QStringLiteral("資料查詢擷取"));
    // The client area of the 543 x 415 window, once its frame and caption are drawn around it.
    resize(535, 381);
    // Half of the full window size is used and not half of the client area, so the frame and
    // caption count in the centring. Without a parent the primary screen is taken.
    if (const QScreen *screen = parent ? parent->screen() : QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - QPoint(543 / 2, 415 / 2));

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(buildTopBand());
    auto *middle = new QHBoxLayout;
    middle->setContentsMargins(17, 0, 20, 0);
    DBGrid1 = new QTableView(this);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setAccessibleName(QStringLiteral("資料列表"));
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid1->setShowGrid(false);
    DBGrid1->setAlternatingRowColors(true);
    QPalette palette = DBGrid1->palette();
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::AlternateBase, QColor(255, 255, 224));   // light yellow
    DBGrid1->setPalette(palette);
    DBGrid1->verticalHeader()->hide();
    DBGrid1->verticalHeader()->setDefaultSectionSize(20);
    DBGrid1->installEventFilter(this);
    middle->addWidget(DBGrid1);
    outer->addLayout(middle, 1);
    outer->addWidget(buildBottomBand());

    // Tab order: column list, search text, match mode, list; then the buttons.
    const QList<QAbstractButton *> modes = m_modes->buttons();
    setTabOrder(ComboBox1, Edit1);
    setTabOrder(Edit1, modes[0]);
    setTabOrder(modes[0], modes[1]);
    setTabOrder(modes[1], modes[2]);
    setTabOrder(modes[2], DBGrid1);
    setTabOrder(DBGrid1, BTCMDOK);
    setTabOrder(BTCMDOK, BDCMDNOT);

    // Leaving the match mode for another control of the dialog searches; a message box taking
    // the focus is no such move.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *old, QWidget *now) {
        if (old && now && RadioGroup1->isAncestorOf(old) && !RadioGroup1->isAncestorOf(now) && now->window() == this)
            leftMatchMode(now);
    });
}

// The source is put back only if it still shows this dialog's result; a source the caller has
// pointed elsewhere is left alone.
TFrmgetdata::~TFrmgetdata()
{
    // The caller's data source goes back to the caller's set before the result set goes.
    if (SearchSource && SearchSource->dataSet() == &CDS_Query)
        SearchSource->setDataSet(SearchDataSet);
    m_ownSource.setDataSet(nullptr);
    DBGrid1->setModel(nullptr);
    // Deleted by hand because the model works on source(), which may be the member m_ownSource.
    // Left to Qt, a child of the dialog goes only in the base destructor, after the members are
    // already destroyed.
    delete m_model;
}

QWidget *TFrmgetdata::buildTopBand()
{
    auto *band = new QWidget(this);
    band->setObjectName(QStringLiteral("Panel1"));
    band->setFixedHeight(90);

    ComboBox1 = new QComboBox(band);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->setEditable(true);
    ComboBox1->setInsertPolicy(QComboBox::NoInsert);
    ComboBox1->setGeometry(24, 19, 129, lineHeight(ComboBox1, 21));
    ComboBox1->installEventFilter(this);
    // An editable combo box hands typing to its inner line edit, so the filter has to sit on both
    // for Enter and Escape to be caught.
    ComboBox1->lineEdit()->installEventFilter(this);
    auto *label = new QLabel(QStringLiteral("搜尋欄位選擇"), band);
    label->setObjectName(QStringLiteral("Label1"));
    label->move(26, 4);
    label->setBuddy(ComboBox1);
    ComboBox1->setAccessibleName(label->text());
    // The label sits just above the list; in a taller font it rises rather than cover it.
    label->adjustSize();
    // A label 15 high stays at 4, since 19 - 15 is 4; one 18 high moves up to 1, so that it still
    // ends where the list begins at 19.
    label->move(26, std::min(4, 19 - label->height()));

    RadioGroup1 = new QGroupBox(band);
    RadioGroup1->setObjectName(QStringLiteral("RadioGroup1"));
    RadioGroup1->setGeometry(158, 8, 211, 34);
    RadioGroup1->setAccessibleName(QStringLiteral("比對方式"));
    auto *row = new QHBoxLayout(RadioGroup1);
    row->setContentsMargins(8, 2, 4, 2);
    m_modes = new QButtonGroup(this);
    int id = 0;
    // The position of a caption becomes its button id, which matchMode casts straight to MatchMode
    // and which is saved as a number. Reordering the captions would change both the search made
    // and the meaning of choices already saved.
    for (const char *caption : {"完全", "字首", "其中有"}) {
        auto *mode = new QRadioButton(QString::fromUtf8(caption), RadioGroup1);
        mode->setObjectName(QStringLiteral("RadioGroup1_%1").arg(id));
        mode->setAccessibleName(mode->text());
        m_modes->addButton(mode, id++);
        row->addWidget(mode, 1);
    }
    m_modes->button(0)->setChecked(true);

    Edit1 = new QLineEdit(band);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setGeometry(372, 17, 128, lineHeight(Edit1, 21));
    Edit1->setAccessibleName(QStringLiteral("搜尋文字"));
    Edit1->installEventFilter(this);

    for (const MoveButton &m : MoveButtons) {
        auto *button = new DBSpeedButton(m.kind, m.reasons, band);
        const QString caption = QString::fromUtf8(m.caption);
        button->setObjectName(QStringLiteral("dbSBtn") + caption);
        button->setText(caption);
        button->setAccessibleName(caption);
        button->setToolTip(QString::fromUtf8(m.hint));
        button->setIcon(style()->standardIcon(m.icon));
        button->setIconSize(QSize(14, 14));
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setAutoRaise(true);
        button->setFocusPolicy(Qt::NoFocus);
        button->setGeometry(m.x, 44, 45, 38);
        // The dialog's own moves ask for no right.
        connect(button, &QToolButton::clicked, this, [button] { guarded([button] { button->execute(); }); });
        // Kept for bindList, which gives the buttons their data source once it is known.
        m_moveButtons << button;
    }

    SpeedButton1 = new QToolButton(band);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setText(QStringLiteral("開始尋找"));
    SpeedButton1->setAccessibleName(SpeedButton1->text());
    SpeedButton1->setGeometry(326, 56, 81, 26);
    // Without focus of its own, the button leaves the focus where it was. If it took the focus
    // from the match mode, the focusChanged handler would search first and the click would then
    // search a second time.
    SpeedButton1->setFocusPolicy(Qt::NoFocus);
    connect(SpeedButton1, &QToolButton::clicked, this, [this] { guarded([this] { SpeedButton1Click(); }); });

    SpeedButton2 = new QToolButton(band);
    SpeedButton2->setObjectName(QStringLiteral("SpeedButton2"));
    SpeedButton2->setText(QStringLiteral("條件重設"));
    SpeedButton2->setAccessibleName(SpeedButton2->text());
    SpeedButton2->setToolTip(QStringLiteral("重設條件"));
    SpeedButton2->setGeometry(419, 56, 81, 26);
    // Taking the focus from the match mode would start a search just before the conditions are
    // reset.
    SpeedButton2->setFocusPolicy(Qt::NoFocus);
    connect(SpeedButton2, &QToolButton::clicked, this, [this] { guarded([this] { SpeedButton2Click(); }); });
    return band;
}

QWidget *TFrmgetdata::buildBottomBand()
{
    auto *band = new QWidget(this);
    band->setObjectName(QStringLiteral("Panel2"));
    band->setFixedHeight(41);
    BTCMDOK = new QPushButton(QStringLiteral("確定&Y"), band);
    BTCMDOK->setObjectName(QStringLiteral("BTCMDOK"));
    // Set separately because the button text carries the & of its shortcut key.
    BTCMDOK->setAccessibleName(QStringLiteral("確定"));
    BTCMDOK->setGeometry(327, 8, 73, lineHeight(BTCMDOK, 22));
    BDCMDNOT = new QPushButton(QStringLiteral("取消&C"), band);
    BDCMDNOT->setObjectName(QStringLiteral("BDCMDNOT"));
    BDCMDNOT->setAccessibleName(QStringLiteral("取消"));
    BDCMDNOT->setGeometry(418, 8, 73, lineHeight(BDCMDNOT, 22));
    // Enter belongs to the control that has the focus (search, move to the list, pick), never to
    // a default button.
    for (QPushButton *button : {BTCMDOK, BDCMDNOT}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    connect(BTCMDOK, &QPushButton::clicked, this, [this] { confirm(); });
    connect(BDCMDNOT, &QPushButton::clicked, this, [this] {
        m_picked = false;
        reject();
    });
    return band;
}

// The caller's source wins when there is one. The list model is created on the result once and
// keeps it, so SearchSource must not change after the first showing.
DataSource *TFrmgetdata::source()
{
    return SearchSource ? SearchSource : &m_ownSource;
}

// Answers with m_picked and not with the dialog code. It is cleared first, so closing in any way
// other than confirm returns false.
bool TFrmgetdata::Execute()
{
    m_picked = false;
    const ui::FocusReturn back;
    exec();
    return m_picked;
}

// Reads the current record of whichever set the source shows now, the search result or the
// caller's own. No set, a closed or empty one and an unknown field name all give an invalid
// QVariant, so the caller cannot tell these cases apart.
QVariant TFrmgetdata::GetFieldValue(const QString &fieldName) const
{
    const RecordSet *set = (SearchSource ? SearchSource : &m_ownSource)->dataSet();
    if (!set || !set->isActive() || set->isEmpty())
        return {};
    const Field *field = set->findField(fieldName);
    return field ? field->value() : QVariant();
}

void TFrmgetdata::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Only the first showing opens: the dialog is shown again after each message box it raised.
    if (!m_opened) {
        // Set before FormShow, so a message box raised inside it does not start it again. It is
        // not cleared afterwards: a second Execute on the same object keeps its columns and
        // choices.
        m_opened = true;
        FormShow();
    }
}

// Runs in two guarded steps, so a failure while binding the list does not keep the saved choices
// from being restored. The choices must come second, because SpeedButton2Click in the first step
// clears the search text.
void TFrmgetdata::FormShow()
{
    guarded([this] {
        source()->setDataSet(SearchDataSet);
        bindList();
        ComboBox1->clear();
        m_fieldNames.clear();
        // Labels and field names are added in pairs, so an index in the combo box is also the
        // index in m_fieldNames. Without a set both stay empty, and a search then ends at the
        // column check before SearchDataSet is used.
        if (SearchDataSet) {
            for (int i = 0; i < SearchDataSet->fieldCount(); ++i) {
                const Field &field = SearchDataSet->fieldAt(i);
                ComboBox1->addItem(field.displayLabel());
                m_fieldNames << field.name();
            }
        }
        SpeedButton2Click();
    });
    // The saved choices, whatever became of the steps before.
    SearchChoices choices;
    guarded([&] { choices = SearchIni(SearchSection).read(); });
    if (choices.combo >= 0 && choices.combo < ComboBox1->count()) {
        ComboBox1->setCurrentIndex(choices.combo);
    } else {
        // A saved column outside the present list, or -1 from a text that named no column, gives a
        // blank box instead of a wrong column.
        ComboBox1->setCurrentIndex(-1);
        ComboBox1->setEditText(QString());
    }
    // A saved number outside the range is pulled to the nearest mode: -1 selects the first, 7 the
    // third.
    m_modes->button(std::clamp(choices.radio, 0, 2))->setChecked(true);
    Edit1->setText(choices.edit);
}

// The move buttons get the source on each call, while the model and its connections are made once;
// a second model would also connect the signals twice.
void TFrmgetdata::bindList()
{
    for (DBSpeedButton *button : std::as_const(m_moveButtons))
        button->setDataSource(source());
    if (m_model)
        return;
    m_model = new RecordSetModel(source(), this);
    m_model->setActionGuard([](const std::function<void()> &action) { return guarded(action); });
    DBGrid1->setModel(m_model);
    connect(m_model, &RecordSetModel::currentRowChanged, this, &TFrmgetdata::showPickedRowInGrid);
    connect(m_model, &QAbstractItemModel::modelReset, this, &TFrmgetdata::fitColumns);
    // Connected after setModel, because the view gets a new selection model there. This carries
    // the grid's row to the record set, and showPickedRowInGrid carries the set's row back to the
    // grid.
    connect(DBGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) {
                if (current.isValid())
                    m_model->moveToRow(current.row());
            });
    fitColumns();
    showPickedRowInGrid(source()->dataSet() ? source()->dataSet()->viewCurrentRow() : -1);
}

// Takes the wider of the title and the field's display width held between 4 and 30 characters.
// With digits 8 pixels wide, a field of 50 characters gets 30 * 8 + 8 = 248; one of 2 characters
// gets 4 * 8 + 8 = 40, but a 60 pixel title raises it to 72.
void TFrmgetdata::fitColumns()
{
    const QFontMetrics metrics = DBGrid1->fontMetrics();
    const int charWidth = metrics.horizontalAdvance(QLatin1Char('0'));
    for (int c = 0; c < m_model->columnCount(); ++c) {
        const Field *field = m_model->fieldAt(c);
        if (!field)
            continue;
        const int titleWidth = metrics.horizontalAdvance(field->displayLabel()) + 12;
        const int characters = std::clamp(field->displayWidth(), 4, MaxColumnCharacters);
        DBGrid1->setColumnWidth(c, std::max(titleWidth, characters * charWidth + 8));
    }
}

// Stops when the grid is already on the row, which ends the round trip between grid and record
// set. The current column is kept, or the first is taken when the grid has no current cell.
void TFrmgetdata::showPickedRowInGrid(int row)
{
    if (row < 0 || row >= m_model->rowCount() || DBGrid1->currentIndex().row() == row)
        return;
    const int column = std::max(0, DBGrid1->currentIndex().column());
    DBGrid1->setCurrentIndex(m_model->index(row, column));
}

// The box is editable, so its index may not belong to the text now in it and counts only if the
// two agree. It is tried before the lookup because findText returns the first match: of two fields
// with the same label, the one chosen is kept. Text that matches no label gives -1.
int TFrmgetdata::chosenColumn() const
{
    const QString text = ComboBox1->currentText();
    if (text.isEmpty())
        return -1;
    const int current = ComboBox1->currentIndex();
    if (current >= 0 && ComboBox1->itemText(current) == text)
        return current;
    return ComboBox1->findText(text, Qt::MatchExactly);
}

// With no button checked the group reports -1, which becomes mode 0.
MatchMode TFrmgetdata::matchMode() const
{
    return MatchMode(std::clamp(m_modes->checkedId(), 0, 2));
}

// Queries the database with the chosen column, mode and text, and points the source at the result
// only if it has rows. It may throw, so its callers run it under guarded. The row limit, text and
// parameters are set on the closed set before it is opened.
void TFrmgetdata::SpeedButton1Click()
{
    const int column = chosenColumn();
    if (column < 0 || column >= m_fieldNames.size()) {
        messages().warn(QStringLiteral("請選擇查詢條件!"));
        return;
    }
    CDS_Query.close();
    db::Connection *connection = Connection ? Connection : SearchDataSet->connection();
    if (!connection)
        throw VendralError(QStringLiteral("查詢沒有資料庫連線"));
    const SearchStatement statement =
        SearchQuery(TableName, *SearchDataSet).statement(m_fieldNames[column], matchMode(), Edit1->text());
    CDS_Query.setConnection(connection);
    CDS_Query.setPacketRecords(PacketRows);
    CDS_Query.setCommandText(statement.sql);
    // Removes what the previous search set, so that only this statement's parameters are bound.
    CDS_Query.clearParams();
    for (auto it = statement.params.begin(); it != statement.params.end(); ++it)
        CDS_Query.setParam(it.key(), it.value());
    CDS_Query.open();
    if (CDS_Query.isEmpty()) {
        // The source is not switched here, so after a first search without matches the list stays
        // on the caller's rows.
        messages().warn(QStringLiteral("找不到該條件資料!"));
        return;
    }
    // The result's columns carry the titles of the shown set's fields of the same name.
    for (int i = 0; i < CDS_Query.fieldCount(); ++i) {
        if (const Field *shown = SearchDataSet->findField(CDS_Query.fieldAt(i).name()))
            CDS_Query.setFieldTitle(i, shown->displayLabel());
    }
    source()->setDataSet(&CDS_Query);
}

// Only the text and the rows are reset; the chosen column and match mode stay. FormShow uses it
// too, to start on the caller's set.
void TFrmgetdata::SpeedButton2Click()
{
    Edit1->clear();
    source()->setDataSet(SearchDataSet);
}

// Does not check that there is a row to pick: on an empty list the dialog still counts as
// confirmed, and GetFieldValue then gives an invalid value.
void TFrmgetdata::confirm()
{
    m_picked = true;
    accept();
}

// Unlike the search button, this stays quiet while the text or the column is blank, so tabbing
// through an unfilled form raises no warning.
void TFrmgetdata::leftMatchMode(QWidget *)
{
    if (!Edit1->text().isEmpty() && !ComboBox1->currentText().isEmpty())
        guarded([this] { SpeedButton1Click(); });
}

// Accept and reject both end here, so cancelled searches are remembered too. The write is guarded,
// so a failure to save does not keep the dialog from closing.
void TFrmgetdata::done(int result)
{
    // Whatever way the dialog closes, its choices are kept for the next use.
    guarded([this] {
        SearchIni(SearchSection).write({chosenColumn(), int(matchMode()), Edit1->text()});
    });
    QDialog::done(result);
}

void TFrmgetdata::keyPressEvent(QKeyEvent *event)
{
    // Escape closes only from the column list.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// Gives Enter a meaning for each control: from the column list it moves to the grid, in the search
// text it searches, in the grid it picks the row. Escape in the column list rejects, leaving
// m_picked false.
bool TFrmgetdata::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    if (watched == ComboBox1 || watched == ComboBox1->lineEdit()) {
        if (isEnter(key)) {
            DBGrid1->setFocus(Qt::OtherFocusReason);
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            reject();
            return true;
        }
    } else if (watched == Edit1 && isEnter(key)) {
        if (!Edit1->text().isEmpty())
            guarded([this] { SpeedButton1Click(); });
        // Enter is consumed even when the text is empty and no search is made.
        return true;
    } else if (watched == DBGrid1 && isEnter(key)) {
        confirm();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// The caller owns the dialog. The global pointer follows the newest one, so creating another while
// the first is alive redirects it.
std::unique_ptr<TFrmgetdata> CreateSearchDialog(QWidget *parent)
{
    auto dialog = std::make_unique<TFrmgetdata>(parent);
    Frmgetdata = dialog.get();
    return dialog;
}

// No value means the operator did not confirm; a contained but invalid QVariant means a confirmed
// dialog with no row or no such field. The three members are assigned before Execute because the
// first showing reads them.
std::optional<QVariant> searchAndPick(QWidget *parent, DataSource &source, RecordSet &set,
                                      const QString &tableName, const QString &fieldName)
{
    source.setDataSet(&set);
    std::unique_ptr<TFrmgetdata> dialog = CreateSearchDialog(parent);
    dialog->SearchSource = &source;
    dialog->TableName = tableName;
    dialog->SearchDataSet = &set;
    if (!dialog->Execute())
        return std::nullopt;
    // The value is fetched before the dialog is destroyed, while its result set is still open; the
    // destructor then puts the source back on the caller's set.
    return dialog->GetFieldValue(fieldName);
}

} // namespace vb
