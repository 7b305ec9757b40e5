#pragma once

#include "bill/BillData.h"
#include "bill/HeaderScreen.h"
#include "frame/FrmBaseData.h"
#include "lines/LinePosting.h"
#include "lines/LineScreen.h"
#include "lines/LineUnits.h"
#include "lines/ProductResolution.h"
#include "lines/UnitMenu.h"

#include <QStringList>
#include <memory>

class QButtonGroup;
class QComboBox;
class QPushButton;
class QTableView;
class QLineEdit;

namespace vb {

class RecordSetModel;

// The bill window "生鮮領料單據維護": bill headers, the current bill's lines and the commands
// around them. Widgets only bind to the data module and forward to its rules.
class DBEdit;
class DBDateEdit;

class TFormVendralBill : public TFormBaseData, public bill::HeaderScreen, public lines::LineScreen
{
    Q_OBJECT

public:
    // Builds the window from its definition: the main connection, the header set with every bill
    // and the first bill's lines, the projects. Throws when that fails; no window is shown then.
    explicit TFormVendralBill(QWidget *parent = nullptr);
    ~TFormVendralBill() override;

    // The whole creation: the definition, then the creation steps.
    static std::unique_ptr<TFormVendralBill> create();

    // The frame's step (the rights), then the window's own; one that fails stops the later ones.
    void FormCreate() override;
    void DataSource1StateChange() override;

    bill::BillData &data() { return *m_data; }
    QTableView *linesGrid() const { return m_grid; }
    QStringList warehouseList() const { return m_warehouses; }

    // What the header rules see of the screen.
    QDate shownBillDate() const override;
    QDate shownAccountDate() const override;
    void setImportEnabled(bool enabled) override;
    void clearProjectName() override;
    void setBusy(bool busy) override;

    // What the line rules see: the code-kind selector "商品選擇" and the grid's code cell.
    int codeKind() const override;
    void focusCodeColumn() override;

protected:
    // Creation steps, in this order.
    void readOperatorContext();
    void fillWarehouseList();
    void readSystemParameters();
    void setDisplayFormats();
    void registerForm();

private:
    void buildScreen();
    DBEdit *addFieldBox(QWidget *band, const QString &label, QPoint labelAt, const QString &field, QRect box);
    DBDateEdit *addDateBox(QWidget *band, const QString &label, QPoint labelAt, const QString &field, QRect box);
    void showWarehouse();

    std::unique_ptr<bill::BillData> m_data;
    // The line rules on the data module's line set; declared after it, so they go first.
    lines::LineUnits m_lineUnits{m_data->CDS_SaleSub};
    lines::UnitMenu m_popupUnit{m_data->CDS_SaleSub};
    lines::LinePosting m_linePosting{*m_data, m_lineUnits};
    lines::ProductResolution m_resolution{*m_data, m_popupUnit};
    RecordSetModel *m_linesModel = nullptr;
    QTableView *m_grid = nullptr;
    QComboBox *m_warehouseBox = nullptr;
    QButtonGroup *m_codeKind = nullptr;   // bsSkinRadioGroup1
    QPushButton *m_copyButton = nullptr;
    QPushButton *m_terminalButton = nullptr;
    DBDateEdit *m_billDateBox = nullptr;
    DBDateEdit *m_accountDateBox = nullptr;
    QLineEdit *m_projectName = nullptr;
    QStringList m_warehouses;
};

} // namespace vb
