#pragma once

#include <QDialog>
#include <QString>
#include <functional>

class QLineEdit;
class QPushButton;

namespace vb {

namespace db { class Connection; }
class DataSource;
class DBEdit;

// The three list prices of a product, as the dialog writes them back.
struct ProductPrices
{
    double sale = 0;    // SALE_PRICE, market price
    double store = 0;   // PSALE_PRICE, store price
    double member = 0;  // VIP_PRICE, member price
};

// Updates the product's prices and its change time (the time of day, "hh:nn:ss") in one
// transaction on the connection. A code without a product row changes nothing.
void writeProductPrices(db::Connection &connection, const QString &prodId, const ProductPrices &prices);

// "價格回存": shows the product of the current bill line and writes its market, store and member
// prices back to the product table once the operator confirms. Typing a market price copies it
// into the store and member prices, typing a store price into the member price. Reads run on the
// reading connection, the update on the writing one (asked for only when it is needed).
class TFormPriceReSet : public QDialog
{
    Q_OBJECT

public:
    using WritingConnection = std::function<db::Connection &()>;

    // lines: the bill's line data source (its current line's product is shown).
    TFormPriceReSet(DataSource *lines, db::Connection &reading, WritingConnection writing, QWidget *parent = nullptr);

    // Reads the shown product's prices into the boxes.
    void FormShow();
    // Asks, and on Yes writes; closes after Yes and No alike. A box without a number is refused
    // and keeps the focus; a failed update is shown and the dialog stays open.
    void bsSkinButton1Click();

    DBEdit *DBEdit1 = nullptr;   // PROD_ID
    DBEdit *DBEdit2 = nullptr;   // PROD_BARCODE
    DBEdit *DBEdit3 = nullptr;   // PROD_NAME
    DBEdit *DBEdit4 = nullptr;   // PROD_SCALE
    QLineEdit *Edit1 = nullptr;  // market price
    QLineEdit *Edit2 = nullptr;  // store price
    QLineEdit *Edit3 = nullptr;  // member price
    QPushButton *bsSkinButton1 = nullptr;
    QPushButton *bsSkinButton2 = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildScreen();
    DBEdit *addProductBox(const QString &label, QPoint labelAt, const QString &field, QRect box);
    QLineEdit *addPriceBox(const QString &name, const QString &label, QPoint labelAt, QRect box);
    // The number in a box, or a warning naming the box and the focus back in it.
    bool readPrice(QLineEdit *box, double *price);

    DataSource *m_lines;
    db::Connection &m_reading;
    WritingConnection m_writing;
    bool m_shown = false;
    bool m_confirming = false;
};

// Opens the price write-back dialog for the current line of the bill's lines, modally over parent.
void showPriceReset(DataSource *lines, db::Connection &reading, TFormPriceReSet::WritingConnection writing,
                    QWidget *parent = nullptr);

} // namespace vb
