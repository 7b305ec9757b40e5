#pragma once

#include "bill/BillData.h"
#include "bill/HeaderScreen.h"
#include "frame/DBGrid.h"
#include "frame/FrmBaseData.h"
#include "lines/LineCommands.h"
#include "lines/LinePosting.h"
#include "lines/LineScreen.h"
#include "lines/LineUnits.h"
#include "lines/ProductResolution.h"
#include "lines/UnitMenu.h"
#include "shell/Errors.h"

#include <QStringList>
#include <memory>

class QLineEdit;
class QMenu;
class QPushButton;
class QTabWidget;
class QToolButton;

namespace vb {

class DBComboBox;
class DBDateEdit;
class DBEdit;
class DBLookupCombo;
class DBMemo;
class DBRadioGroup;
namespace ui { class SaleLinkPublisher; }

// The bill window "生鮮領料單據維護": bill headers, the current bill's lines and the commands
// around them. Widgets only bind to the data module and forward to its rules.
class TFormVendralBill : public TFormBaseData, public bill::HeaderScreen, public lines::LineScreen
{
    Q_OBJECT

public:
    // Builds the window from its definition: the main connection, the header set with every bill
    // and the first bill's lines, the projects. Throws when that fails; no window is shown then.
    explicit TFormVendralBill(QWidget *parent = nullptr);
    ~TFormVendralBill() override;

    // The whole creation: the definition, then the creation steps. Throws BrokenSettingsFile,
    // with no window, for an Orvane.ini whose values cannot be used.
    static std::unique_ptr<TFormVendralBill> create();

    // The frame's step (the rights), then the window's own; one that fails stops the later ones.
    void FormCreate() override;
    void DataSource1StateChange() override;
    // Search: the frame's browse-right check, then the header search.
    bool SpeedButton1Click() override;
    // Print: the rights check, then the report program for the current bill.
    bool SpeedButton2Click() override;
    // "歷史售價": the sales-history viewer, unless it is open.
    void N4Click();
    void N12Click();   // search menu "主檔查詢"
    void N13Click();   // search menu "子檔查詢"

    bill::BillData &data() { return *m_data; }
    DBGrid *linesGrid() const { return m_grid; }
    QStringList warehouseList() const { return m_warehouses; }

    // What the header rules see of the screen.
    QDate shownBillDate() const override;
    QDate shownAccountDate() const override;
    void setImportEnabled(bool enabled) override;
    void clearProjectName() override;
    void showProjectName(const QString &name) override;
    void setBusy(bool busy) override;

    // What the line rules see: the code-kind selector "商品選擇" and the grid's code cell.
    int codeKind() const override;
    void focusCodeColumn() override;

    // Handlers of the window's controls.
    void bsSkinDBGrid1EditButtonClick();
    void bsSkinDBGrid1KeyPress(QKeyEvent &key);
    void bsSkinDBGrid1MouseMove();
    void DataSource1DataChange();
    void wwDBLookupCombo3BeforeDropDown();
    // Moves the header set to the bill of that number (exact match); stays when none is loaded.
    void gotoBill(const QString &number);

    // The commands around the bill: bill copy, the stock-terminal import, the lines grid's menu.
    void bsSkinButton2Click();
    void bsSkinButton1Click();
    void N1Click();
    void N2Click();
    void N3Click();
    // The project code box's button: a project picked from the list goes into the header.
    void bsSkinDBEdit13ButtonClick();
    // The code cell's menu: products from the multi-pick list, a sale code from the single-pick one.
    void MenuItem1Click();
    void MenuItem2Click();
    QMenu *gridMenu() const { return m_gridMenu; }

protected:
    // Creation steps, in this order.
    void readOperatorContext();
    void fillWarehouseList();
    void readSystemParameters();
    void setDisplayFormats();
    void registerForm();

private:
    void buildScreen();
    void buildTopBar();
    QWidget *buildHeader(QWidget *page);
    void buildGrid(QWidget *page);
    QWidget *buildFooter(QWidget *page);
    void buildMenus();
    void setTabOrder();
    void fitColumns();
    template <typename Box>
    Box *placeBox(Box *box, const QString &label, QPoint labelAt, const QString &field, QRect at);
    // The sales-history link: "其他功能", the publishing moments on the top bar and "關閉".
    void wireSalesHistory();
    void publishCustomer();
    bool eventFilter(QObject *watched, QEvent *event) override;
    void connectAuxiliaryCommands();
    // Picks a row of set in the single-pick dialog and moves to the bill it belongs to.
    void searchBill(RecordSet &set, const QString &tableName);

    std::unique_ptr<bill::BillData> m_data;
    // The line rules on the data module's line set; declared after it, so they go first.
    lines::LineUnits m_lineUnits{m_data->CDS_SaleSub};
    lines::UnitMenu m_popupUnit{m_data->CDS_SaleSub};
    lines::LinePosting m_linePosting{*m_data, m_lineUnits};
    lines::ProductResolution m_resolution{*m_data, m_popupUnit};
    lines::LineCommands m_lineCommands{m_data->CDS_SaleSub};
    QMenu *m_gridMenu = nullptr;
    QTabWidget *m_pages = nullptr;
    DBGrid *m_grid = nullptr;
    DBComboBox *m_warehouseBox = nullptr;
    DBLookupCombo *m_employeeBox = nullptr;
    DBEdit *m_projectBox = nullptr;
    QPushButton *m_copyButton = nullptr;
    QPushButton *m_terminalButton = nullptr;
    DBDateEdit *m_billDateBox = nullptr;
    DBDateEdit *m_accountDateBox = nullptr;
    DBMemo *m_noteBox = nullptr;
    DBEdit *m_receivedBox = nullptr;
    QLineEdit *m_projectName = nullptr;
    DBRadioGroup *m_taxKindGroup = nullptr;
    DBRadioGroup *m_priceGroup = nullptr;
    DBRadioGroup *m_codeKindGroup = nullptr;
    QToolButton *m_otherButton = nullptr;
    QToolButton *m_searchMenuButton = nullptr;
    QMenu *m_codeMenu = nullptr;
    QMenu *m_unitMenu = nullptr;
    QStringList m_warehouses;
    ui::SaleLinkPublisher *m_saleLink = nullptr;
    bool m_customerPending = false;   // the header changed: the viewer hears of it once, soon
    std::unique_ptr<BrokenSettingsFile> m_brokenSettings;   // Orvane.ini could not be used: no window
};

} // namespace vb
