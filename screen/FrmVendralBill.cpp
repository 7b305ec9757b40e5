/*
 * Builds the bill window, binds its controls to the data module and carries out its searches,
 * menus and column fitting. The constructor opens the data first, attaches the header set to
 * DataSource1, and only then builds the widgets, because they read field labels and formats while
 * being placed. FormCreate later adds what depends on settings: warehouses, system parameters and
 * display formats. Header boxes work through DataSource1 and the lines grid through the data
 * module's DataSource2. Rules elsewhere call back through the screen methods, which just read or
 * set widgets, so the constructor connects them after the widgets exist and the destructor
 * disconnects them first.
 */
#include "screen/FrmVendralBill.h"

#include "bill/DisplayFormats.h"
#include "dialogs/Frmgetdata.h"
#include "bill/HeaderRules.h"
#include "dialogs/FrmPriceReset.h"
#include "frame/DBChoices.h"
#include "frame/DBControls.h"
#include "frame/DBGrid.h"
#include "frame/DBLookupCombo.h"
#include "screen/DBDateEdit.h"
#include "screen/FocusKeys.h"
#include "screen/LineHints.h"
#include "shell/HostFolder.h"
#include "shell/MessagePort.h"
#include "shell/ModuleState.h"
#include "shell/Settings.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QToolTip>
#include <QValidator>
#include <QVBoxLayout>

namespace vb {

namespace {

// One row per grid column. buildGrid takes names and editability from it, and fitColumns takes
// widths, pairing row i with model column i.
struct GridColumn
{
    const char *field;
    int width;       // pixels at 96 dpi; 0: the field's default width in characters
    bool editable;
    double sample;   // the widest value the column should show whole; 0 for text
};

// The order here is the order on screen, and fitColumns relies on it matching the model's columns.
// Reordering is done in this table alone; the other code finds columns by field name.
const GridColumn LineColumns[] = {
    {"RECID", 26, false, 999},        {"TEMPPRODID", 113, true, 0},  {"PROD_NAME", 191, false, 0},
    {"V_QTY", 46, true, 99999},       {"V_UNIT", 38, false, 0},      {"B_PRICE", 58, true, 999999},
    {"U_DIS", 42, true, 100},         {"V_PRICE", 46, false, 999999}, {"AMT", 0, false, 99999999},
    {"SALE_PRICE", 55, true, 999999}, {"STOCK_ID", 0, true, 0},      {"DISCOUNT", 48, false, 0},
    {"PROD_SCALE", 127, false, 0},   {"REMARK", 0, true, 0},
};

// Letters typed into the box become capitals.
class UpperCase : public QValidator
{
public:
    using QValidator::QValidator;
    // Rewrites the text in place and accepts everything, so the validator changes case but never
    // blocks a key or the end of editing.
    State validate(QString &input, int &) const override
    {
        input = input.toUpper();
        return Acceptable;
    }
};

// The caption doubles as the accessible name, and the object name is a fixed handle that stays the
// same when the caption changes.
QPushButton *headerButton(const QString &caption, const char *name, QRect at, QWidget *parent)
{
    auto *button = new QPushButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(at);
    button->setAccessibleName(caption);
    button->setAutoDefault(false);   // Enter in a box moves on, it does not press a button
    return button;
}

// The entry comes back without a handler; it can be connected by the caller or found later by its
// object name with findChild.
QAction *menuEntry(QMenu *menu, const QString &caption, const char *name)
{
    QAction *action = menu->addAction(caption);
    action->setObjectName(QString::fromLatin1(name));
    return action;
}

} // namespace

// m_data is made in the initializer list because the line rule members that follow it are
// initialized from *m_data and would otherwise dereference a null pointer.
TFormVendralBill::TFormVendralBill(QWidget *parent)
    : TFormBaseData(parent), m_data(std::make_unique<bill::BillData>())
{
    setObjectName(QStringLiteral("FormVendralBill"));
    setWindowTitle(QStringLiteral("生鮮領料單據維護"));

    const QString folder = hostFolder();
    m_data->openConnections(
        db::ConnectionSettings::fromIniFile(folder + QStringLiteral("/Connections.ini"), folder));
    m_data->openHeader();
    m_data->openProjects();
    setBeforeCommand([this] { m_data->reconnectIfLost(); });

    // Attached before buildScreen, since placeBox asks this set for the display label of a box
    // that has no caption.
    DataSource1->setDataSet(&m_data->CDS_SaleMaster);
    buildScreen();
    wireSalesHistory();
    connectAuxiliaryCommands();
    // Both rule objects get the screen only now: their callbacks use widget pointers that are null
    // until buildScreen has run.
    m_data->headerRules().setScreen(this);
    m_resolution.setScreen(this);
    // A notification that names a field is a change to one value and is ignored here; one without
    // a field refreshes the project name.
    connect(DataSource1, &DataSource::dataChange, this, [this](const Field *f) {
        if (!f) {
            guarded([this] { DataSource1DataChange(); });
        }
    });
    // Both handlers are run once by hand, because the set was attached before the copy button, the
    // grid and the project name box existed.
    DataSource1StateChange();
    guarded([this] { DataSource1DataChange(); });
}

TFormVendralBill::~TFormVendralBill()
{
    // The controls go before the data they show: the frame's widgets are destroyed after this
    // window's members, and a grid being hidden still asks its model.
    m_data->headerRules().setScreen(nullptr);
    m_resolution.setScreen(nullptr);
    // Detaching the set first means that boxes bound to DataSource1 no longer refer to it while
    // the pages are being deleted. m_data itself goes after this body, with the other members.
    DataSource1->setDataSet(nullptr);
    delete m_pages;
}

std::unique_ptr<TFormVendralBill> TFormVendralBill::create()
{
    auto form = std::make_unique<TFormVendralBill>();
    // readOperatorContext leaves a broken settings file in m_brokenSettings, so it is checked once
    // the creation steps are over. The throw copies the error before unwinding destroys the form
    // that holds it.
    form->createForm();
    if (form->m_brokenSettings)
        throw BrokenSettingsFile(*form->m_brokenSettings);
    return form;
}

// The formats are applied from the module state, so setDisplayFormats has to stay behind the two
// steps that are handed that state to fill, readOperatorContext and readSystemParameters.
void TFormVendralBill::FormCreate()
{
    TFormBaseData::FormCreate();
    readOperatorContext();
    fillWarehouseList();
    readSystemParameters();
    setDisplayFormats();
    registerForm();
}

// The pointers are tested because the data set is attached before buildScreen creates the button
// and the grid. Copying is offered only in browse state, so a bill that is being inserted or
// edited cannot be the source.
void TFormVendralBill::DataSource1StateChange()
{
    TFormBaseData::DataSource1StateChange();
    if (m_copyButton) {
        m_copyButton->setEnabled(m_data->CDS_SaleMaster.state() == DataSetState::Browse);
    }
    if (m_grid && m_data->CDS_SaleMaster.state() == DataSetState::Insert) {
        // A new bill's first code goes into the code column, whichever column was used last.
        m_grid->setSelectedColumn(m_grid->recordModel()->columnOfField(QStringLiteral("TEMPPRODID")));
    }
}

void TFormVendralBill::DataSource1DataChange()
{
    // While a bill is edited the project rule keeps the name shown.
    RecordSet &header = m_data->CDS_SaleMaster;
    // Outside browse state the name is left alone, so a name put there by showProjectName is not
    // overwritten by a lookup.
    if (m_projectName && header.state() == DataSetState::Browse) {
        m_projectName->setText(projectName(m_data->SQLConnection1, header[QStringLiteral("PROJ_ID")].asString()));
    }
}

// The result tells whether the search was allowed, not whether a bill was found: it is true even
// when the dialog ends without a pick.
bool TFormVendralBill::SpeedButton1Click()
{
    if (!TFormBaseData::SpeedButton1Click()) {
        return false;
    }
    searchBill(m_data->CDS_SaleMaster, QStringLiteral("VENDRAL_MASTER"));
    return true;
}

void TFormVendralBill::N12Click()
{
    SpeedButton1Click();
}

// Calls the frame's version rather than this class's own, which would run the header search before
// the line search.
void TFormVendralBill::N13Click()
{
    if (TFormBaseData::SpeedButton1Click()) {
        searchBill(m_data->CDS_SaleSub, QStringLiteral("VENDRAL_SUB"));
    }
}

// Both tables are searched for a MASTERBILLID, so picking a line leads to the bill that owns it.
// Without a pick the header set stays where it is.
void TFormVendralBill::searchBill(RecordSet &set, const QString &tableName)
{
    const std::optional<QVariant> picked =
        searchAndPick(this, m_data->DS_Search, set, tableName, QStringLiteral("MASTERBILLID"));
    if (picked) {
        gotoBill(picked->toString());
    }
}

// A failed locate may leave the set on another record, so the place is remembered beforehand. With
// bill A current and a number that is not loaded, the set returns to A; if the search did not move
// it, no second move is made, which spares the bound controls a needless refresh.
void TFormVendralBill::gotoBill(const QString &number)
{
    RecordSet &header = m_data->CDS_SaleMaster;
    const RecordSet::Bookmark here = header.bookmark();
    if (!header.locate(QStringLiteral("MASTERBILLID"), number) && header.bookmark() != here) {
        header.gotoBookmark(here);
    }
}

// The button index is itself the code kind: buildFooter selects the starting button with
// LineScreen::AnyCode, so the order of the captions there has to follow the LineScreen values.
int TFormVendralBill::codeKind() const
{
    return m_codeKindGroup->itemIndex();
}

void TFormVendralBill::focusCodeColumn()
{
    // The grid is still leaving the cell when the rule runs; it goes back as soon as the key that
    // left is done, before any later key.
    m_grid->returnToColumn(QStringLiteral("TEMPPRODID"));
}

void TFormVendralBill::readOperatorContext()
{
    try {
        // The vb:: prefix is needed because the bare name means this method inside the class;
        // readSystemParameters and registerForm do the same.
        vb::readOperatorContext(moduleState(), QDir(hostFolder()).filePath(QStringLiteral("Orvane.ini")));
    } catch (const BrokenSettingsFile &e) {
        // Not shown here: the window does not open, and the error leaves its creation instead.
        m_brokenSettings = std::make_unique<BrokenSettingsFile>(e);
        // Abort ends FormCreate at its first own step, so neither the warehouses nor the
        // registration is attempted with unusable settings.
        throw Abort();
    }
}

// Both lists are emptied before the query, so a failing query leaves them empty together rather
// than showing stale codes. showField comes last because refilling the box disturbs what it shows,
// and the bill's own STOCK_ID has to appear again.
void TFormVendralBill::fillWarehouseList()
{
    m_warehouses.clear();
    m_warehouseBox->clear();
    m_warehouses = warehouseCodes(m_data->SQLConnection1);
    m_warehouseBox->addItems(m_warehouses);
    m_warehouseBox->showField();
}

void TFormVendralBill::readSystemParameters()
{
    vb::readSystemParameters(moduleState(), QDir(hostFolder()).filePath(QStringLiteral("Orvane.dat")));
}

void TFormVendralBill::setDisplayFormats()
{
    bill::applyDisplayFormats(*m_data, moduleState());
    // The columns were fitted once in buildGrid, but a new format can lengthen the numbers, for
    // example by adding decimals, so they are measured again.
    fitColumns();
}

void TFormVendralBill::registerForm()
{
    vb::registerForm(m_data->SQLConnection1, objectName(), windowTitle(), QStringLiteral("VENDRAL_MASTER"));
}

QDate TFormVendralBill::shownBillDate() const
{
    return m_billDateBox->shownDate();
}

QDate TFormVendralBill::shownAccountDate() const
{
    return m_accountDateBox->shownDate();
}

void TFormVendralBill::setImportEnabled(bool enabled)
{
    m_terminalButton->setEnabled(enabled);
}

void TFormVendralBill::clearProjectName()
{
    m_projectName->clear();
}

void TFormVendralBill::showProjectName(const QString &name)
{
    m_projectName->setText(name);
}

// Qt stacks override cursors, so each call with true needs exactly one later call with false; a
// missed one leaves the wait cursor on for the whole application.
void TFormVendralBill::setBusy(bool busy)
{
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

// The employee list is opened when first dropped down, not with the window; later calls find it
// active and leave it as it is.
void TFormVendralBill::wwDBLookupCombo3BeforeDropDown()
{
    if (!m_data->CDS_Emp.isActive()) {
        m_data->CDS_Emp.open();
    }
}

void TFormVendralBill::bsSkinDBGrid1KeyPress(QKeyEvent &key)
{
    // Enter moves on like Tab. The Tab goes to the grid at once, while Enter is handled, so it
    // comes after every key typed before and before every key typed after, however fast.
    if (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) {
        m_grid->sendKey(Qt::Key_Tab);
    }
}

void TFormVendralBill::bsSkinDBGrid1EditButtonClick()
{
    // Lower-cased so that the comparisons below do not depend on how the field name is written.
    const QString field = m_grid->selectedFieldName().toLower();
    if (field == QLatin1String("sale_price")) {
        // The price write-back dialog, as Ctrl+W opens it.
        if (QAction *writeBack = findChild<QAction *>(QStringLiteral("Action4"))) {
            writeBack->trigger();
        }
    } else if (field == QLatin1String("tempprodid")) {
        m_codeMenu->popup(QCursor::pos());
    } else if (field == QLatin1String("v_unit")) {
        // The captions depend on the current line, so they are worked out at each opening. Entry i
        // takes the caption of UnitMenu::Item(i), which works only while buildMenus adds the
        // entries in the order of that enum.
        m_popupUnit.setCaptionsFromLine();
        const QList<QAction *> items = m_unitMenu->actions();
        for (int i = 0; i < items.size(); ++i) {
            items[i]->setText(m_popupUnit.caption(lines::UnitMenu::Item(i)));
        }
        m_unitMenu->popup(QCursor::pos());
    }
}

// The hint concerns the selected column of the current line, not the cell under the pointer. The
// two columns are tested one after the other, and a visible tip is hidden before its text is
// replaced.
void TFormVendralBill::bsSkinDBGrid1MouseMove()
{
    RecordSet &lines = m_data->CDS_SaleSub;
    const QString column = m_grid->selectedFieldName();
    // With the line set closed this gives an empty string instead of reading a field of a set that
    // is not open.
    const auto lineText = [&lines](const char *name) {
        return lines.isActive() ? lines[QString::fromLatin1(name)].asString() : QString();
    };
    if (column == QLatin1String("V_QTY")) {
        const QString hint = quantityHint(m_data->SQLConnection1, lineText("PROD_ID"), lineText("STOCK_ID"));
        QToolTip::hideText();
        m_grid->setToolTip(hint);
        DBGrid::setHintHidePause(5000);
    } else {
        QToolTip::hideText();
    }
    if (column == QLatin1String("V_PRICE")) {
        const QString hint = priceHint(m_data->SQLConnection1, lineText("PROD_ID"));
        QToolTip::hideText();
        m_grid->setToolTip(hint);
        DBGrid::setHintHidePause(5000);
    } else {
        QToolTip::hideText();
    }
}

// Works for any box type that has setDataSource, setDataField and setLabel, and returns the same
// type so callers need no cast. The caption becomes a child of the box's parent and is created
// after the box, which buildFooter relies on to find it. The field name also becomes the object
// name.
template <typename Box>
Box *TFormVendralBill::placeBox(Box *box, const QString &label, QPoint labelAt, const QString &fieldName, QRect at)
{
    box->setObjectName(fieldName);
    box->setGeometry(at);
    box->setDataSource(DataSource1);
    box->setDataField(fieldName);
    if (!label.isEmpty()) {
        auto *caption = new QLabel(label, box->parentWidget());
        caption->move(labelAt);
        box->setLabel(caption);
    } else if (const RecordSet *set = DataSource1->dataSet()) {
        // A box without a caption would have no name for screen readers, so it borrows the field's
        // display label.
        box->setAccessibleName(set->fieldByName(fieldName).displayLabel());
    }
    return box;
}

// The grid has to exist before buildMenus, which makes it the parent of its menus, and setTabOrder
// comes last because it links widgets from the header, the grid and the footer.
void TFormVendralBill::buildScreen()
{
    buildTopBar();
    auto *outer = new QVBoxLayout(ClientArea());
    outer->setContentsMargins(2, 2, 2, 2);
    m_pages = new QTabWidget(ClientArea());
    m_pages->setObjectName(QStringLiteral("bsSkinPageControl1"));
    m_pages->setTabPosition(QTabWidget::South);
    m_pages->setFocusPolicy(Qt::NoFocus);
    m_pages->tabBar()->setFocusPolicy(Qt::NoFocus);
    outer->addWidget(m_pages);
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("bsSkinTabSheet1"));
    m_pages->addTab(page, QStringLiteral("基本模式(&X)"));
    // The tab caption contains the & shortcut marker; the accessible name is given without it.
    page->setAccessibleName(QStringLiteral("基本模式"));
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader(page));
    buildGrid(page);
    column->addWidget(m_grid, 1);
    column->addWidget(buildFooter(page));
    buildMenus();
    setTabOrder();
}

void TFormVendralBill::buildTopBar()
{
    m_otherButton = new QToolButton(TopBar());
    m_otherButton->setObjectName(QStringLiteral("bsSkinMenuSpeedButton1"));
    m_otherButton->setText(QStringLiteral("其他功能"));
    m_otherButton->setAccessibleName(m_otherButton->text());
    m_otherButton->setGeometry(704, 8, 75, 25);
    m_otherButton->setPopupMode(QToolButton::InstantPopup);
    m_otherButton->setFocusPolicy(Qt::NoFocus);
    auto *other = new QMenu(m_otherButton);
    other->setObjectName(QStringLiteral("PopupMenu2"));
    menuEntry(other, QStringLiteral("歷史售價"), "N4");
    m_otherButton->setMenu(other);

    // The small button over the upper part of "查詢F1"; its lower part still runs the search.
    auto *bar = findChild<QFrame *>(QStringLiteral("ButtonBar"));
    m_searchMenuButton = new QToolButton(bar);
    m_searchMenuButton->setObjectName(QStringLiteral("bsSkinMenuSpeedButton2"));
    m_searchMenuButton->setAccessibleName(QStringLiteral("查詢選單"));
    m_searchMenuButton->setGeometry(453, 0, 44, 25);
    m_searchMenuButton->setAutoRaise(true);
    m_searchMenuButton->setPopupMode(QToolButton::InstantPopup);
    m_searchMenuButton->setFocusPolicy(Qt::NoFocus);
    m_searchMenuButton->setStyleSheet(QStringLiteral("QToolButton { background: transparent; border: none; }"));
    auto *search = new QMenu(m_searchMenuButton);
    search->setObjectName(QStringLiteral("PopupMenu3"));
    connect(menuEntry(search, QStringLiteral("主檔查詢"), "N12"), &QAction::triggered, this,
            [this] { guarded([this] { N12Click(); }); });
    connect(menuEntry(search, QStringLiteral("子檔查詢"), "N13"), &QAction::triggered, this,
            [this] { guarded([this] { N13Click(); }); });
    m_searchMenuButton->setMenu(search);
    // Raised above its siblings on the bar, so a click within its 44 by 25 pixels opens the menu
    // instead of reaching the button beneath.
    m_searchMenuButton->raise();

    auto *writeBack = new QAction(QStringLiteral("售價回寫"), this);
    writeBack->setObjectName(QStringLiteral("Action4"));
    writeBack->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
    writeBack->setShortcutContext(Qt::WindowShortcut);
    // A shortcut works only once its action belongs to a widget; with the window as owner, Ctrl+W
    // works from whichever of its controls has the focus.
    addAction(writeBack);
    connect(writeBack, &QAction::triggered, this, [this] {
        guarded([this] {
            // The writing connection is passed as a function, so it is asked for when the dialog
            // calls it and not when the dialog opens.
            showPriceReset(&m_data->DataSource2, m_data->SQLConnection1,
                           [this]() -> db::Connection & { return m_data->writingConnection(); }, this);
        });
    });
}

QWidget *TFormVendralBill::buildHeader(QWidget *page)
{
    auto *header = new QWidget(page);
    header->setObjectName(QStringLiteral("bsSkinPanel2"));
    header->setFixedHeight(89);
    auto *keys = new FocusKeys(this);

    m_billDateBox = placeBox(new DBDateEdit(header), QStringLiteral("領料日期"), {8, 8}, QStringLiteral("BILL_DATE"), {64, 4, 121, 20});
    auto *number = placeBox(new DBEdit(header), QStringLiteral("單據編號"), {296, 7}, QStringLiteral("MASTERBILLID"), {352, 4, 121, 20});
    number->setReadOnly(true);
    // Tab passes over this read-only box, while a click can still enter it to select and copy the
    // number.
    number->setFocusPolicy(Qt::ClickFocus);

    m_warehouseBox = placeBox(new DBComboBox(header), QStringLiteral("出貨倉庫"), {296, 31}, QStringLiteral("STOCK_ID"), {353, 28, 120, 20});

    m_employeeBox = placeBox(new DBLookupCombo(header), QStringLiteral("領料人員"), {8, 32}, QStringLiteral("SALES_ID"), {64, 29, 73, 22});
    m_employeeBox->setObjectName(QStringLiteral("SALES_ID"));
    m_employeeBox->setLookup(new DataSource(QStringLiteral("DataSource3"), this), QStringLiteral("EMPLOYEE_ID"),
                             {QStringLiteral("EMPLOYEE_ID"), QStringLiteral("EMPLOYEE_NAME")});
    // The lookup's data source starts without a set. The first drop-down opens CDS_Emp and then
    // attaches it, so the source receives a set that is already open; later drop-downs find it
    // attached and skip this.
    m_employeeBox->setBeforeDropDown([this] {
        wwDBLookupCombo3BeforeDropDown();
        if (DataSource *list = findChild<DataSource *>(QStringLiteral("DataSource3")); list && !list->dataSet()) {
            list->setDataSet(&m_data->CDS_Emp);
        }
    });
    auto *name = placeBox(new DBEdit(header), QString(), {}, QStringLiteral("SALES_NAME"), {139, 30, 134, 20});
    name->setReadOnly(true);
    name->setFocusPolicy(Qt::ClickFocus);

    m_projectBox = placeBox(new DBEdit(header), QStringLiteral("專案代號"), {7, 58}, QStringLiteral("PROJ_ID"), {64, 55, 121, 20});
    m_projectBox->setValidator(new UpperCase(m_projectBox));
    m_projectBox->setInputMethodHints(Qt::ImhPreferUppercase | Qt::ImhPreferLatin | Qt::ImhNoPredictiveText);
    QAction *pick = m_projectBox->addAction(style()->standardIcon(QStyle::SP_FileDialogContentsView), QLineEdit::TrailingPosition);
    pick->setObjectName(QStringLiteral("PROJ_IDButton"));
    pick->setText(QStringLiteral("專案查詢"));
    // A plain box with no field behind it: its text comes from DataSource1DataChange while
    // browsing and otherwise from the header rules.
    m_projectName = new QLineEdit(header);
    m_projectName->setObjectName(QStringLiteral("Edit1"));
    m_projectName->setGeometry(186, 55, 234, 20);
    m_projectName->setAccessibleName(QStringLiteral("專案名稱"));

    // Not visible: it follows the bill's tax kind and reports each change.
    m_taxKindGroup = new DBRadioGroup(QStringLiteral("稅別"), {QStringLiteral("外加"), QStringLiteral("內含"), QStringLiteral("免稅")}, 3, header);
    m_taxKindGroup->setObjectName(QStringLiteral("bsSkinDBRadioGroup2"));
    m_taxKindGroup->setGeometry(544, 26, 190, 49);
    m_taxKindGroup->setDataSource(DataSource1);
    m_taxKindGroup->setDataField(QStringLiteral("TAX_KIND"));
    m_taxKindGroup->setVisible(false);

    m_copyButton = headerButton(QStringLiteral("單據覆製"), "bsSkinButton2", {578, 1, 75, 25}, header);
    m_terminalButton = headerButton(QStringLiteral("盤點機讀取"), "bsSkinButton1", {658, 1, 75, 25}, header);
    // Stays disabled until the header rules call setImportEnabled(true).
    m_terminalButton->setEnabled(false);

    // A new header box has to be added here as well, or Enter and Esc will not move the focus from
    // it.
    for (QWidget *box : std::initializer_list<QWidget *>{m_billDateBox, number, m_warehouseBox, m_employeeBox, name,
                                                        m_projectBox, m_projectName}) {
        keys->watch(box);
    }
    return header;
}

void TFormVendralBill::buildGrid(QWidget *page)
{
    m_grid = new DBGrid(&m_data->DataSource2, page);
    m_grid->setObjectName(QStringLiteral("bsSkinDBGrid1"));
    m_grid->setAccessibleName(QStringLiteral("明細"));
    QStringList names;
    QStringList editable;
    for (const GridColumn &c : LineColumns) {
        names << QString::fromLatin1(c.field);
        if (c.editable) {
            editable << names.last();
        }
    }
    // Set before anything below that looks up a column by field name, since those lookups go
    // through the grid's model.
    m_grid->setColumns(names);
    m_grid->setEditableColumns(editable);
    m_grid->setSkippedColumns({QStringLiteral("RECID")});
    m_grid->setButtonColumns({QStringLiteral("TEMPPRODID"), QStringLiteral("V_UNIT"), QStringLiteral("SALE_PRICE")});
    m_grid->addQuietSet(&m_data->CDS_SaleMaster);
    m_grid->verticalHeader()->setDefaultSectionSize(20);
    m_grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_grid->verticalHeader()->hide();
    // Lines out of view are told by the vertical scroll bar; the wheel still moves nothing.
    m_grid->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_grid->setSelectedColumn(m_grid->recordModel()->columnOfField(QStringLiteral("TEMPPRODID")));
    m_grid->setNewLineColumn(QStringLiteral("TEMPPRODID"));
    m_grid->setHintColumns({QStringLiteral("V_QTY"), QStringLiteral("V_PRICE")});
    m_grid->setKeyPressHandler([this](QKeyEvent &key) { bsSkinDBGrid1KeyPress(key); });
    connect(m_grid, &DBGrid::editButtonClick, this, [this] { guarded([this] { bsSkinDBGrid1EditButtonClick(); }); });
    connect(m_grid, &DBGrid::mouseMoved, this, [this] { guarded([this] { bsSkinDBGrid1MouseMove(); }); });
    fitColumns();
}

// Takes the largest of the table width, the widest sample and the title. Suppose a digit is 7
// pixels and padding is 9: AMT has width 0, so a display width of 10 gives 10 * 7 + 9 = 79; a
// formatted sample of 66 pixels needs 75, so 79 stays, and a title of 80 pixels would raise it to
// 80 + 9 + 4 = 93. A column without a field counts as 10 characters and is not widened by sample
// or title.
void TFormVendralBill::fitColumns()
{
    // The given widths, widened where the font or the display format needs more room.
    const QFontMetrics cells = m_grid->fontMetrics();
    const QFontMetrics titles = m_grid->horizontalHeader()->fontMetrics();
    // Room on both sides of the text plus one pixel: a focus margin of 2 gives 2 * (2 + 2) + 1 =
    // 9.
    const int padding = 2 * (m_grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_grid) + 2) + 1;
    const int digit = cells.horizontalAdvance(QLatin1Char('0'));
    QList<int> widths;
    for (int i = 0; i < int(std::size(LineColumns)); ++i) {
        const GridColumn &c = LineColumns[i];
        const Field *f = m_grid->recordModel()->fieldAt(i);
        int width = c.width > 0 ? c.width : (f ? f->displayWidth() : 10) * digit + padding;
        if (f && c.sample > 0) {
            // Measured through the field's own format, so separators and decimals count towards
            // the width.
            width = std::max(width, cells.horizontalAdvance(f->format(c.sample)) + padding);
        }
        if (m_grid->hasButton(i)) {
            width += DBGrid::buttonWidth();   // the current cell's button stands beside its text, not over it
        }
        if (f) {
            // Compared after the button's width is added, because the title has no button and may
            // use that room too.
            width = std::max(width, titles.horizontalAdvance(f->displayLabel()) + padding + 4);
        }
        widths << width;
    }
    // Every column up to the amount shows whole at the window's opening size: the name gives
    // up width first (down to its title), never a number.
    const RecordSetModel *model = m_grid->recordModel();
    const int name = model->columnOfField(QStringLiteral("PROD_NAME"));
    const Field *nameField = model->fieldAt(name);
    // The same formula as for titles in the loop, so the name column can shrink until just its
    // title fits.
    const int nameMinimum = nameField ? titles.horizontalAdvance(nameField->displayLabel()) + padding + 4 : 0;
    m_grid->setColumnWidths(widths, name, nameMinimum, model->columnOfField(QStringLiteral("AMT")));
}

QWidget *TFormVendralBill::buildFooter(QWidget *page)
{
    auto *footer = new QWidget(page);
    footer->setObjectName(QStringLiteral("bsSkinPanel3"));
    footer->setFixedHeight(69);

    m_codeKindGroup = new DBRadioGroup(QStringLiteral("商品選擇"),
                                       {QStringLiteral("商品編號"), QStringLiteral("第二代碼"), QStringLiteral("國際條碼"), QStringLiteral("不分碼")},
                                       2, footer);
    m_codeKindGroup->setObjectName(QStringLiteral("bsSkinRadioGroup1"));
    m_codeKindGroup->setGeometry(8, 4, 167, 60);
    // This group is bound to no field: the choice belongs to the window, not to the bill, and does
    // not change when another bill is shown.
    m_codeKindGroup->setItemIndex(lines::LineScreen::AnyCode);

    m_priceGroup = new DBRadioGroup(QStringLiteral("價格取用"), {QStringLiteral("建議售價"), QStringLiteral("歷史售價"), QStringLiteral("參考折扣")}, 3, footer);
    m_priceGroup->setObjectName(QStringLiteral("bsSkinDBRadioGroup1"));
    m_priceGroup->setGeometry(177, 4, 224, 60);
    m_priceGroup->setDataSource(DataSource1);
    m_priceGroup->setDataField(QStringLiteral("PRICE_FLAG"));

    m_noteBox = placeBox(new DBMemo(footer), QStringLiteral("備註"), {403, 5}, QStringLiteral("NOTE"), {437, 3, 188, 38});
    m_receivedBox = placeBox(new DBEdit(footer), QStringLiteral("現收"), {403, 46}, QStringLiteral("NOW_REC"), {437, 43, 92, 20});
    m_accountDateBox = placeBox(new DBDateEdit(footer), QString(), {}, QStringLiteral("ACC_DATE"), {532, 43, 93, 20});
    // A whole date beside the button, whatever the font: the box grows leftwards into the
    // received amount's room, its right edge staying under the memo's.
    const int dateWidth = std::max(m_accountDateBox->width(), m_accountDateBox->sizeHint().width());
    const int dateRight = m_accountDateBox->geometry().right();
    // The right edge stays at 532 + 93 - 1 = 624. If the date needs 110 pixels, the box starts at
    // 624 + 1 - 110 = 515 and the received box shrinks to 515 - 3 - 437 = 75. If 93 is enough,
    // both keep their placed sizes, 93 and 92.
    m_accountDateBox->setGeometry(dateRight + 1 - dateWidth, 43, dateWidth, 20);
    m_receivedBox->resize(m_accountDateBox->x() - 3 - m_receivedBox->x(), m_receivedBox->height());
    m_accountDateBox->setToolTip(QStringLiteral("帳款日期"));
    // Replaces the name placeBox took from the field's display label, so it agrees with the tool
    // tip.
    m_accountDateBox->setAccessibleName(QStringLiteral("帳款日期"));
    for (const auto &[label, labelAt, field, at, visible] :
         {std::tuple{"小計", QPoint(630, 6), "TOTAL_AMT", QRect(665, 2, 86, 20), true},
          std::tuple{"稅額", QPoint(630, 27), "TOTAL_TAX", QRect(665, 23, 86, 20), false},
          std::tuple{"總計", QPoint(630, 48), "TOTAL_MONEY", QRect(665, 44, 86, 20), true}}) {
        DBEdit *total = placeBox(new DBEdit(footer), QString::fromUtf8(label), labelAt, QString::fromLatin1(field), at);
        total->setReadOnly(true);
        total->setFocusPolicy(Qt::ClickFocus);
        if (!visible) {
            total->setVisible(false);
            // placeBox has just created this box's caption, so it is the last label in the footer.
            // This has to run in the same pass, before the next box adds its own label.
            if (QWidget *caption = footer->findChildren<QLabel *>().last()) {
                caption->setVisible(false);
            }
        }
    }
    return footer;
}

void TFormVendralBill::buildMenus()
{
    m_codeMenu = new QMenu(m_grid);
    m_codeMenu->setObjectName(QStringLiteral("PopupMenu1"));
    menuEntry(m_codeMenu, QStringLiteral("單品查詢"), "MenuItem1");
    menuEntry(m_codeMenu, QStringLiteral("包裝查詢"), "MenuItem2");

    m_unitMenu = new QMenu(m_grid);
    m_unitMenu->setObjectName(QStringLiteral("PopupUnit"));
    // Keep these in the order of the enum: the grid's button handler matches captions to entries
    // by position.
    const std::pair<const char *, lines::UnitMenu::Item> units[] = {
        {"N11", lines::UnitMenu::N11}, {"N21", lines::UnitMenu::N21}, {"N31", lines::UnitMenu::N31}};
    for (const auto &[name, item] : units) {
        // The caption stays empty until the grid's button handler fills it in for the current
        // line.
        QAction *entry = menuEntry(m_unitMenu, QString(), name);
        connect(entry, &QAction::triggered, this, [this, item] {
            // A value still being typed is stored first, so the unit change works on the finished
            // line; if the grid refuses the value, the unit stays as it was.
            if (m_grid->commitEdit()) {
                guarded([this, item] { m_popupUnit.choose(item); });
            }
        });
    }
}

// Links each widget to the one before it, starting with grid to terminal button, so a new control
// is inserted at its place in the list. The read-only boxes are absent because they take focus by
// click only. QWidget:: is needed because this method hides the static function of the same name.
void TFormVendralBill::setTabOrder()
{
    const QList<QWidget *> order = {m_grid,         m_terminalButton, m_copyButton,  m_billDateBox,   m_warehouseBox,
                                    m_employeeBox,  m_projectBox,     m_projectName, m_noteBox,       m_priceGroup,
                                    m_codeKindGroup, m_receivedBox,   m_accountDateBox};
    for (int i = 1; i < order.size(); ++i) {
        QWidget::setTabOrder(order[i - 1], order[i]);
    }
}

} // namespace vb
