/*
 * Changes and adds bill lines in the real window and checks what follows in the header's totals,
 * the status line, the messages and the database. The first test writes a quantity through the
 * grid's model into a stored bill, once with and once without one of the window's rights. The
 * second goes through the keyboard alone, from F5 for a new bill to F8 for saving it. Both store
 * their rights or products before open().
 */
#include "screen/FrmVendralBill.h"
#include "shell/MessagePort.h"
#include "support/BillWindowTest.h"
#include "support/Checks.h"
#include "support/Keys.h"
#include "support/TestStore.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QLabel>
#include <QTableView>
#include <QtTest>

using namespace vb;
using vb::test::TestStore;

// A line typed into the grid of a stored bill that the window browses: the window's rights decide
// whether the bill's edit starts, and the totals follow the line.
class TestLinePostingWindow : public vb::test::BillWindowTest
{
    Q_OBJECT

private slots:
    void typedLineStartsTheBillsEdit_data();
    void typedLineStartsTheBillsEdit();
    void packBarcodeCostsThePack();
};

// The value becomes the third of the six rights written for the window, while the other five stay
// "1".
void TestLinePostingWindow::typedLineStartsTheBillsEdit_data()
{
    QTest::addColumn<QString>("editRight");
    QTest::newRow("granted") << "1";
    QTest::newRow("denied") << "0";
}

// With the right, setData succeeds and puts the window into editing. Posting the line then makes
// the amount 3 x 10 = 30, the tax 2 and the total 32. Without it, setData must return false and
// the quantity stay 1. The stored total is read back after F8, so it is checked in the database as
// well as on screen.
void TestLinePostingWindow::typedLineStartsTheBillsEdit()
{
    QFETCH(QString, editRight);
    const bool granted = editRight == QLatin1String("1");
    VB_CHECK({
        TestStore &store = *m_store;
        store.writeRights(QStringLiteral("FormVendralBill"), {"1", "1", editRight, "1", "1", "1"});
        store.addBill({{"MASTERBILLID", "200508020001"}, {"BILL_DATE", "2005/08/02"}, {"TAX_KIND", "0"}, {"STOCK_ID", "W01"},
                       {"SALES_ID", "E002"}, {"SALES_NAME", "王小明"},
                       {"TOTAL_AMT", 10.0}, {"TOTAL_TAX", 1.0}, {"TOTAL_MONEY", 11.0}, {"SURPLUS", 11.0}});
        store.addLine({{"MASTERBILLID", "200508020001"}, {"KEYINTIME", "10:00:00 00"}, {"PROD_ID", "P1"},
                       {"V_QTY", 1.0}, {"V_PRICE", 10.0}, {"AMT", 10.0}});
        TFormVendralBill *form = &open();
        RecordSet &h = form->data().CDS_SaleMaster;
        RecordSet &l = form->data().CDS_SaleSub;
        QAbstractItemModel *grid = form->linesGrid()->model();
        int qtyColumn = -1;
        for (int c = 0; c < grid->columnCount(); ++c) {
            // Found by its title, because setData takes a column number. The value stays -1 if no
            // title matches, which the check after the loop catches.
            if (grid->headerData(c, Qt::Horizontal).toString() == QStringLiteral("數量"))
                qtyColumn = c;
        }
        QVERIFY(qtyColumn >= 0);

        const bool taken = grid->setData(grid->index(0, qtyColumn), QStringLiteral("3"), Qt::EditRole);
        QCOMPARE(taken, granted);
        if (!granted) {
            // The refusal must be told once, and both record sets must still be browsing: neither
            // header nor line may be left half in edit.
            QCOMPARE(m_messages.texts(), QStringList{"權限不足...!"});
            QCOMPARE(h.state(), DataSetState::Browse);
            QCOMPARE(l.state(), DataSetState::Browse);
            QCOMPARE(l["V_QTY"].asFloat(), 1.0);
            QCOMPARE(form->StatusLine()->text(), QStringLiteral("資料檢視狀態..."));
            // A refused change leaves nothing to post or save, so the rest is for the granted
            // case.
            return;
        }
        QCOMPARE(m_messages.texts(), QStringList());
        QCOMPARE(form->StatusLine()->text(), QStringLiteral("資料編輯狀態..."));
        l.post();
        QCOMPARE(h["TOTAL_AMT"].asFloat(), 30.0);
        QCOMPARE(h["TOTAL_TAX"].asFloat(), 2.0);   // 1.5 to the even neighbour
        QCOMPARE(h["TOTAL_MONEY"].asFloat(), 32.0);   // 31.5 likewise
        QTest::keyClick(form, Qt::Key_F8);
        QCOMPARE(m_messages.texts(), QStringList());
        QCOMPARE(vb::test::scalar(store.connection(), QStringLiteral("SELECT TOTAL_MONEY FROM VENDRAL_MASTER")), 32);
    });
}

// A box of 9 and a carton of 4 boxes scanned by their barcodes into a new bill and saved with
// F8: each line costs what its pieces cost at the store price of 90, not what one piece costs.
void TestLinePostingWindow::packBarcodeCostsThePack()
{
    using vb::test::press;
    // A box is 9 pieces, so it costs 9 x 90 = 810. A carton is 4 boxes or 36 pieces, so it costs
    // 36 x 90 = 3240, and the bill comes to 4050. QTY holds the pieces and U_PRICE the price of
    // one, while V_QTY counts the packs. Sorting by AMT fixes the order of the two rows. The four
    // Shift+Tabs lead back from the header to the grid, and the focus is checked before scanning,
    // since the codes go to whatever has it.
    VB_CHECK({
        TestStore &store = *m_store;
        store.exec(QStringLiteral("INSERT INTO EMPLOYEE (EMPLOYEE_ID, EMPLOYEE_NAME) VALUES ('E002', '王小明')"));
        store.exec(QStringLiteral("INSERT INTO PRODUCT (PROD_ID, PROD_NAME, PROD_BARCODE, UNITNAME, PACK1, PACK1_QTY, PACK1_BARCODE, "
                                  "PACK2, PACK2_QTY, PACK2_BARCODE, IN_PACK, SALE_PRICE, PSALE_PRICE) VALUES ('P900', '小黃瓜', "
                                  "'4710000000900', '條', '盒', 9, '4711000000900', '箱', 4, '4712000000900', '盒', 100, 90)"));
        TFormVendralBill *form = &open();
        QWidget *grid = form->linesGrid();

        // F5; to the header and its employee; back into the grid's code cell.
        grid->setFocus();
        press(Qt::Key_F5);
        press(Qt::Key_Tab, Qt::ControlModifier);
        press(Qt::Key_Return);
        press(Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("SALES_ID"));
        vb::test::type(QStringLiteral("E002"));
        press(Qt::Key_Return);
        for (int i = 0; i < 4; ++i)
            press(Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), grid);
        vb::test::scan(QStringLiteral("4711000000900"));
        vb::test::scan(QStringLiteral("4712000000900"));
        press(Qt::Key_F8);
        QCOMPARE(m_messages.texts(), QStringList());
        QCOMPARE(form->StatusLine()->text(), QStringLiteral("資料檢視狀態..."));

        db::Connection &db = store.connection();
        QCOMPARE(vb::test::rowTexts(db, QStringLiteral("SELECT TEMPPRODID, V_UNIT, V_QTY, V_PRICE, AMT, QTY, U_PRICE "
                                                       "FROM VENDRAL_SUB ORDER BY AMT")),
                 (QStringList{"4711000000900 盒 1 810 810 9 90", "4712000000900 箱 1 3240 3240 36 90"}));
        QCOMPARE(vb::test::scalar(db, QStringLiteral("SELECT TOTAL_MONEY FROM VENDRAL_MASTER")), 4050);
    });
}

QTEST_MAIN(TestLinePostingWindow)
#include "tst_linepostingwindow.moc"
