#pragma once

#include "shell/data/DataSource.h"
#include "shell/data/RecordSet.h"

#include <QDialog>
#include <QStringList>

class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTableView;
class QToolButton;

namespace vb {

namespace db { class Connection; }
class RecordSetModel;

// What a product pick leaves to its caller once the dialog is gone.
struct ProductPick
{
    bool picked = false;
    QStringList codes;   // the chosen codes in order of choosing, duplicates kept
    QString code;        // the code of the list's current row when confirmed
};

// Opens the multi-pick dialog on the products, modally over parent, as the bill window's product
// pick does: the dialog's own product list, searches and resets over PRODUCT limited to the
// products marked "商品", and the code of each product as prodCodeKind chooses (0 PROD_ID,
// 1 PROD_ID2, 2 PROD_BARCODE, 3 PROD_ID). The caller uses codes when not empty, else code.
ProductPick pickProducts(db::Connection &connection, int prodCodeKind, QWidget *parent = nullptr);

class TFrmgetdataMuti;
// The bill window's set-up of a fresh dialog, its product list opened; pickProducts runs it.
void prepareProductPick(TFrmgetdataMuti &dialog, int prodCodeKind);

// "資料查詢擷取(覆選)": a searchable product list; double-click or Enter on a product adds its
// code to the chosen list beside the grid, F3 confirms, Esc cancels. Both product sets fetch in
// packets of 500 rows and fetch more only as the grid scrolls.
class TFrmgetdataMuti : public QDialog
{
    Q_OBJECT

public:
    explicit TFrmgetdataMuti(db::Connection &connection, QWidget *parent = nullptr);
    ~TFrmgetdataMuti() override;

    // Set-up values, set before Execute.
    DataSource *ListSource;
    QString TableName;
    QString SearchFilter;   // follows a search's condition
    QString ListFilter;     // follows the table name when reset reloads the whole list
    int ProdCodeKind = 0;

    // Opens the dialog's own product list (the products whose stock is not deducted).
    void openProductList();
    // Shows the dialog modally; true only when confirmed.
    bool Execute();

    QStringList PickedCodes;
    QString PickedCode;

    RecordSet CDS_PRODUCT{QStringLiteral("CDS_PRODUCT")};
    RecordSet CDS_Query{QStringLiteral("CDS_Query")};
    DataSource DS_PRODUCT{QStringLiteral("DS_PRODUCT")};

    QTableView *grid() const { return m_grid; }
    RecordSetModel *gridModel() const { return m_model; }

    // The steps behind the controls.
    void chooseCurrent();          // adds the current row's code
    void removeChosen(int index);  // index in the chosen list
    void clearChosen();
    void search();                 // "開始尋找"
    void reset();                  // "條件重設"
    void confirm();                // "確定F3"

    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildScreen();
    void opening();
    void showList(RecordSet &set);
    void followCurrentRow(int row);
    void showCurrentCode();
    void refreshChosen(int select);
    QString currentCode() const;
    RecordSet *shownSet() const { return ListSource->dataSet(); }
    int matchMode() const;
    // Search.ini, section VENDRAL_PROD.
    void readChoices();
    void writeChoices();

    db::Connection &m_connection;
    bool m_picked = false;
    bool m_opened = false;
    bool m_closed = false;
    QStringList m_fieldNames;   // the hidden list beside the column list

    QComboBox *ComboBox1 = nullptr;
    QButtonGroup *RadioGroup1 = nullptr;
    QWidget *m_radioBox = nullptr;
    QLineEdit *Edit1 = nullptr;
    QLineEdit *SearchEdit1 = nullptr;
    QTableView *m_grid = nullptr;
    RecordSetModel *m_model = nullptr;
    QListWidget *ListBox1 = nullptr;
    QLabel *m_count = nullptr;
    QPushButton *BTCMDOK = nullptr;
    QPushButton *BDCMDNOT = nullptr;
    QToolButton *m_clearButton = nullptr;
    bool m_followingSet = false;
};

} // namespace vb
