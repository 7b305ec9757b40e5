#pragma once

#include "bill/BillData.h"

#include <QDialog>
#include <memory>

class QTableView;
class QLineEdit;

namespace vb {

class RecordSetModel;

// The bill window "生鮮領料單據維護": bill headers, the current bill's lines and the commands
// around them. Widgets only bind to the data module and forward to its rules.
class TFormVendralBill : public QDialog
{
    Q_OBJECT

public:
    // Builds the window from its definition: the main connection, the header set with every bill
    // and the first bill's lines, the projects. Throws when that fails; no window is shown then.
    explicit TFormVendralBill(QWidget *parent = nullptr);
    ~TFormVendralBill() override;

    // The whole creation: the definition, then the creation steps.
    static std::unique_ptr<TFormVendralBill> create();

    // The creation steps; one that fails is reported and the later ones do not run.
    void FormCreate();

    bill::BillData &data() { return *m_data; }
    QTableView *linesGrid() const { return m_grid; }

protected:
    // Creation steps, in this order.
    void readOperatorContext();
    void fillWarehouseList();
    void readSystemParameters();
    void setDisplayFormats();
    void registerForm();

private:
    void buildScreen();
    QLineEdit *addFieldBox(QWidget *band, const QString &label, QPoint labelAt, const QString &field,
                           QRect box);

    std::unique_ptr<bill::BillData> m_data;
    DataSource m_headerSource{QStringLiteral("DataSource1")};
    RecordSetModel *m_linesModel = nullptr;
    QTableView *m_grid = nullptr;
};

} // namespace vb
