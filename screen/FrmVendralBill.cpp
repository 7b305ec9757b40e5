#include "screen/FrmVendralBill.h"

#include "bill/DisplayFormats.h"
#include "frame/DBControls.h"
#include "bill/HeaderRules.h"
#include "screen/DBDateEdit.h"
#include "shell/HostFolder.h"
#include "shell/MessagePort.h"
#include "shell/ModuleState.h"
#include "shell/Settings.h"
#include "shell/data/RecordSetModel.h"

#include <QApplication>
#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QRadioButton>
#include <QComboBox>
#include <QDir>
#include <QFrame>
#include <QHeaderView>
#include <QPushButton>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

namespace vb {

namespace {

struct GridColumn
{
    const char *field;
    int width;   // pixels; 0: ten characters
};

const GridColumn LineColumns[] = {
    {"RECID", 26},      {"TEMPPRODID", 113}, {"PROD_NAME", 191}, {"V_QTY", 46},     {"V_UNIT", 38},
    {"B_PRICE", 58},    {"U_DIS", 42},       {"V_PRICE", 46},    {"AMT", 0},        {"SALE_PRICE", 55},
    {"STOCK_ID", 0},    {"DISCOUNT", 48},    {"PROD_SCALE", 127}, {"REMARK", 0},
};

} // namespace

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

    DataSource1->setDataSet(&m_data->CDS_SaleMaster);
    buildScreen();
    m_data->headerRules().setScreen(this);
    m_resolution.setScreen(this);
    DataSource1StateChange();
}

TFormVendralBill::~TFormVendralBill()
{
    // The controls go before the data they show: the frame's widgets are destroyed after this
    // window's members, and a grid being hidden still asks its model.
    m_data->headerRules().setScreen(nullptr);
    m_resolution.setScreen(nullptr);
    DataSource1->setDataSet(nullptr);
    m_grid->setModel(nullptr);
    delete m_linesModel;
}

std::unique_ptr<TFormVendralBill> TFormVendralBill::create()
{
    auto form = std::make_unique<TFormVendralBill>();
    form->createForm();
    return form;
}

void TFormVendralBill::FormCreate()
{
    TFormBaseData::FormCreate();
    readOperatorContext();
    fillWarehouseList();
    readSystemParameters();
    setDisplayFormats();
    registerForm();
}

void TFormVendralBill::DataSource1StateChange()
{
    TFormBaseData::DataSource1StateChange();
    if (m_copyButton) {
        m_copyButton->setEnabled(m_data->CDS_SaleMaster.state() == DataSetState::Browse);
    }
}

void TFormVendralBill::readOperatorContext()
{
    vb::readOperatorContext(moduleState(), QDir(hostFolder()).filePath(QStringLiteral("Orvane.ini")));
}

void TFormVendralBill::fillWarehouseList()
{
    m_warehouses.clear();
    m_warehouseBox->clear();
    m_warehouses = warehouseCodes(m_data->SQLConnection1);
    m_warehouseBox->addItems(m_warehouses);
    showWarehouse();
}

void TFormVendralBill::readSystemParameters()
{
    vb::readSystemParameters(moduleState(), QDir(hostFolder()).filePath(QStringLiteral("Orvane.dat")));
}

void TFormVendralBill::setDisplayFormats()
{
    bill::applyDisplayFormats(*m_data, moduleState());
}

void TFormVendralBill::registerForm()
{
    vb::registerForm(m_data->SQLConnection1, objectName(), windowTitle(), QStringLiteral("VENDRAL_MASTER"));
}

void TFormVendralBill::showWarehouse()
{
    RecordSet &set = m_data->CDS_SaleMaster;
    const QString code = set.isActive() ? set[QStringLiteral("STOCK_ID")].asString() : QString();
    const QSignalBlocker block(m_warehouseBox);
    m_warehouseBox->setCurrentIndex(m_warehouseBox->findText(code));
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

int TFormVendralBill::codeKind() const
{
    return m_codeKind->checkedId();
}

void TFormVendralBill::focusCodeColumn()
{
    // The grid is still leaving the cell when the rule runs: go back once it has.
    QMetaObject::invokeMethod(
        m_grid,
        [this] {
            const int column = int(m_linesModel->columns().indexOf(QStringLiteral("TEMPPRODID")));
            const QModelIndex current = m_grid->currentIndex();
            if (column < 0 || !current.isValid())
                return;
            m_grid->setCurrentIndex(m_linesModel->index(current.row(), column));
            m_grid->setFocus();
        },
        Qt::QueuedConnection);
}

void TFormVendralBill::setBusy(bool busy)
{
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

// A box of the header bound to one field, named after it, labelled (or named by the field).
template <typename Box>
Box *placeBox(Box *edit, DataSource *source, const QString &label, QPoint labelAt, const QString &fieldName, QRect box)
{
    edit->setObjectName(fieldName);
    edit->setGeometry(box);
    edit->setDataSource(source);
    edit->setDataField(fieldName);
    if (!label.isEmpty()) {
        auto *caption = new QLabel(label, edit->parentWidget());
        caption->move(labelAt);
        edit->setLabel(caption);
    } else if (const RecordSet *set = source->dataSet()) {
        edit->setAccessibleName(set->fieldByName(fieldName).displayLabel());
    }
    return edit;
}

DBDateEdit *TFormVendralBill::addDateBox(QWidget *band, const QString &label, QPoint labelAt,
                                         const QString &fieldName, QRect box)
{
    return placeBox(new DBDateEdit(band), DataSource1, label, labelAt, fieldName, box);
}

DBEdit *TFormVendralBill::addFieldBox(QWidget *band, const QString &label, QPoint labelAt,
                                      const QString &fieldName, QRect box)
{
    return placeBox(new DBEdit(band), DataSource1, label, labelAt, fieldName, box);
}

void TFormVendralBill::buildScreen()
{
    auto *outer = new QVBoxLayout(ClientArea());
    outer->setContentsMargins(2, 2, 2, 2);
    auto *pages = new QTabWidget(ClientArea());
    pages->setTabPosition(QTabWidget::South);
    outer->addWidget(pages);
    auto *page = new QWidget;
    pages->addTab(page, QStringLiteral("基本模式(&X)"));
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);

    auto *header = new QWidget(page);
    header->setFixedHeight(89);
    m_billDateBox = addDateBox(header, QStringLiteral("領料日期"), {8, 8}, QStringLiteral("BILL_DATE"), {64, 4, 121, 20});
    addFieldBox(header, QStringLiteral("單據編號"), {296, 7}, QStringLiteral("MASTERBILLID"), {352, 4, 121, 20});
    header->findChild<DBEdit *>(QStringLiteral("MASTERBILLID"))->setReadOnly(true);

    // The warehouse is chosen from the list; what code assigns is not limited by it.
    m_warehouseBox = new QComboBox(header);
    m_warehouseBox->setObjectName(QStringLiteral("STOCK_ID"));
    m_warehouseBox->setGeometry(353, 28, 120, 20);
    auto *stockLabel = new QLabel(QStringLiteral("出貨倉庫"), header);
    stockLabel->move(296, 31);
    stockLabel->setBuddy(m_warehouseBox);
    m_warehouseBox->setAccessibleName(stockLabel->text());
    connect(m_warehouseBox, &QComboBox::activated, this, [this](int index) {
        RecordSet &set = m_data->CDS_SaleMaster;
        const QString code = m_warehouseBox->itemText(index);
        if (!guarded([&] {
                set.edit();
                set[QStringLiteral("STOCK_ID")].setValue(code);
            })) {
            showWarehouse();
        }
    });
    connect(DataSource1, &DataSource::dataChange, this, [this](const Field *f) {
        if (!f || f->name() == QLatin1String("STOCK_ID")) {
            showWarehouse();
        }
    });

    addFieldBox(header, QStringLiteral("領料人員"), {8, 32}, QStringLiteral("SALES_ID"), {64, 29, 73, 22});
    addFieldBox(header, QString(), {}, QStringLiteral("SALES_NAME"), {139, 30, 134, 20})->setReadOnly(true);
    addFieldBox(header, QStringLiteral("專案代號"), {7, 58}, QStringLiteral("PROJ_ID"), {64, 55, 121, 20});
    m_projectName = new QLineEdit(header);
    m_projectName->setObjectName(QStringLiteral("ProjectName"));
    m_projectName->setGeometry(186, 55, 234, 20);
    m_projectName->setAccessibleName(QStringLiteral("專案名稱"));

    // Which of a product's codes a typed code is compared with; no data behind it, the choice
    // stays until the window closes.
    auto *codeKindBox = new QGroupBox(QStringLiteral("商品選擇"), header);
    codeKindBox->setObjectName(QStringLiteral("bsSkinRadioGroup1"));
    codeKindBox->setAccessibleName(codeKindBox->title());
    codeKindBox->setGeometry(480, 28, 253, 58);
    auto *codeKindGrid = new QGridLayout(codeKindBox);
    codeKindGrid->setContentsMargins(6, 2, 6, 2);
    codeKindGrid->setVerticalSpacing(0);
    m_codeKind = new QButtonGroup(codeKindBox);
    const QStringList kinds = {QStringLiteral("商品編號"), QStringLiteral("第二代碼"), QStringLiteral("國際條碼"),
                               QStringLiteral("不分碼")};
    for (int i = 0; i < kinds.size(); ++i) {
        auto *item = new QRadioButton(kinds[i], codeKindBox);
        item->setAccessibleName(kinds[i]);
        m_codeKind->addButton(item, i);
        // Filled column by column, as the classic two-column radio group does.
        codeKindGrid->addWidget(item, i % 2, i / 2);
    }
    m_codeKind->button(lines::LineScreen::AnyCode)->setChecked(true);

    m_copyButton = new QPushButton(QStringLiteral("單據覆製"), header);
    m_copyButton->setObjectName(QStringLiteral("bsSkinButton2"));
    m_copyButton->setGeometry(578, 1, 75, 25);
    m_copyButton->setAutoDefault(false);   // Enter in a box moves on, it does not press a button
    m_terminalButton = new QPushButton(QStringLiteral("盤點機讀取"), header);
    m_terminalButton->setObjectName(QStringLiteral("bsSkinButton1"));
    m_terminalButton->setGeometry(658, 1, 75, 25);
    m_terminalButton->setAutoDefault(false);
    m_terminalButton->setEnabled(false);
    column->addWidget(header);

    m_grid = new QTableView(page);
    m_grid->setObjectName(QStringLiteral("bsSkinDBGrid1"));
    m_grid->setAccessibleName(QStringLiteral("明細"));
    m_linesModel = new RecordSetModel(&m_data->DataSource2, this);
    QStringList names;
    for (const GridColumn &c : LineColumns) {
        names << QString::fromLatin1(c.field);
    }
    m_linesModel->setColumns(names);
    m_linesModel->setActionGuard([](const std::function<void()> &action) { return guarded(action); });
    m_grid->setModel(m_linesModel);
    m_grid->verticalHeader()->setDefaultSectionSize(20);
    m_grid->verticalHeader()->hide();
    m_grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectItems);
    const int charWidth = m_grid->fontMetrics().horizontalAdvance(QLatin1Char('0'));
    for (int i = 0; i < int(std::size(LineColumns)); ++i) {
        m_grid->setColumnWidth(i, LineColumns[i].width > 0 ? LineColumns[i].width : 10 * charWidth + 6);
    }
    column->addWidget(m_grid, 1);

    auto *footer = new QWidget(page);
    footer->setFixedHeight(69);
    addFieldBox(footer, QStringLiteral("備註"), {403, 5}, QStringLiteral("NOTE"), {437, 3, 188, 38});
    addFieldBox(footer, QStringLiteral("現收"), {403, 46}, QStringLiteral("NOW_REC"), {437, 43, 92, 20});
    m_accountDateBox = addDateBox(footer, QString(), {}, QStringLiteral("ACC_DATE"), {532, 43, 93, 20});
    m_accountDateBox->setToolTip(QStringLiteral("帳款日期"));
    m_accountDateBox->setAccessibleName(QStringLiteral("帳款日期"));
    addFieldBox(footer, QStringLiteral("小計"), {630, 6}, QStringLiteral("TOTAL_AMT"), {665, 2, 86, 20})->setReadOnly(true);
    addFieldBox(footer, QStringLiteral("總計"), {630, 48}, QStringLiteral("TOTAL_MONEY"), {665, 44, 86, 20})->setReadOnly(true);
    column->addWidget(footer);
}

} // namespace vb
