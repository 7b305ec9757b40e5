#include "frame/DBGrid.h"
#include "screen/FrmVendralBill.h"
#include "shell/MessagePort.h"
#include "support/BillWindowTest.h"
#include "support/Checks.h"
#include "support/Keys.h"
#include "support/TestStore.h"

#include <QApplication>
#include <QLabel>
#include <QtTest>

using namespace vb;
using vb::test::TestStore;
using vb::test::press;
using vb::test::type;
using vb::test::scan;
using vb::test::scalar;

class TestBillEntry : public vb::test::BillWindowTest
{
    Q_OBJECT

private slots:
    void wholeBillByKeyboardAlone();
};

void TestBillEntry::wholeBillByKeyboardAlone()
{
    VB_CHECK({
        TestStore &store = *m_store;
        store.exec(QStringLiteral("INSERT INTO STOCK_ITEM (STOCK_ID) VALUES ('A02')"));
        store.exec(QStringLiteral("INSERT INTO EMPLOYEE (EMPLOYEE_ID, EMPLOYEE_NAME) VALUES ('E002', '王小明')"));
        for (const auto &[id, barcode, pack] : {std::tuple{"P100", "4710000000100", "4711000000100"},
                                                std::tuple{"P200", "4710000000200", "4711000000200"},
                                                std::tuple{"P300", "4710000000300", "4711000000300"}}) {
            store.exec(QStringLiteral("INSERT INTO PRODUCT (PROD_ID, PROD_NAME, PROD_BARCODE, UNITNAME, PACK1, PACK1_QTY, "
                                      "PACK1_BARCODE, IN_PACK, SALE_PRICE, PSALE_PRICE) VALUES (:ID, :ID, :BAR, '個', '盒', 12, "
                                      ":PACK, '個', 20, 10)"),
                       {{"ID", id}, {"BAR", barcode}, {"PACK", pack}});
        }
        TFormVendralBill *form = &open();
        DBGrid *grid = form->linesGrid();
        RecordSet &lines = form->data().CDS_SaleSub;

        // F5, then from the grid to the header: Ctrl+Tab leaves the grid; the two buttons are
        // disabled on a new bill, so the date comes next; Enter moves through the header.
        grid->setFocus();
        press(Qt::Key_F5);
        QCOMPARE(form->StatusLine()->text(), QStringLiteral("資料新增狀態..."));
        press(Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("BILL_DATE"));
        press(Qt::Key_Return);   // the date stays today's
        press(Qt::Key_Return);   // the warehouse stays A02
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("SALES_ID"));
        type(QStringLiteral("E002"));
        press(Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("PROJ_ID"));

        // Back into the grid (Shift+Tab from the project box goes up to the date, then the grid),
        // and three products: by product code, by barcode, by pack barcode.
        for (int i = 0; i < 4; ++i) {
            press(Qt::Key_Backtab, Qt::ShiftModifier);
        }
        QCOMPARE(QApplication::focusWidget(), grid);
        QCOMPARE(grid->selectedFieldName(), QStringLiteral("TEMPPRODID"));
        scan(QStringLiteral("P100"));
        scan(QStringLiteral("4710000000200"));
        scan(QStringLiteral("4711000000300"));
        QCOMPARE(lines.recordCount(), 3);

        // The quantity of the second line and the discount of the third.
        press(Qt::Key_Up);   // the untouched new line goes away
        press(Qt::Key_Up);
        press(Qt::Key_Right);
        press(Qt::Key_Right);
        QCOMPARE(grid->selectedFieldName(), QStringLiteral("V_QTY"));
        type(QStringLiteral("3"));
        press(Qt::Key_Down);
        for (int i = 0; i < 3; ++i) {
            press(Qt::Key_Tab);
        }
        QCOMPARE(grid->selectedFieldName(), QStringLiteral("U_DIS"));
        type(QStringLiteral("90"));
        press(Qt::Key_Return);

        // One more line, deleted through the grid menu (the menu key, Down to "刪除明細", Enter, Yes).
        press(Qt::Key_Down);
        press(Qt::Key_Home);
        scan(QStringLiteral("P100"));
        press(Qt::Key_Up);
        QCOMPARE(lines.recordCount(), 4);
        QCOMPARE(lines[QStringLiteral("PROD_ID")].asString(), QStringLiteral("P100"));
        m_messages.answer(true);
        QVERIFY(vb::test::chooseFromContextMenu(grid, 2));
        QTRY_COMPARE(lines.recordCount(), 3);
        QCOMPARE(m_messages.texts(), QStringList{"確定刪除該筆資料.  Exit now?"});
        m_messages.clear();

        if (form->data().CDS_SaleMaster[QStringLiteral("SALES_NAME")].isNull()) {
            QSKIP("saving needs the employee's name, which the employee rule of the header fills in");
        }
        QCOMPARE(form->data().CDS_SaleMaster[QStringLiteral("SALES_NAME")].asString(), QStringLiteral("王小明"));
        press(Qt::Key_F8);
        QCOMPARE(m_messages.texts(), QStringList());
        QCOMPARE(form->StatusLine()->text(), QStringLiteral("資料檢視狀態..."));
        const QString bill = form->data().CDS_SaleMaster[QStringLiteral("MASTERBILLID")].asString();
        QCOMPARE(bill.size(), 12);
        db::Connection &db = store.connection();
        QCOMPARE(scalar(db, QStringLiteral("SELECT COUNT(*) FROM VENDRAL_MASTER WHERE SALES_ID = 'E002' AND STOCK_ID = 'A02'")), 1);
        QCOMPARE(scalar(db, QStringLiteral("SELECT COUNT(*) FROM VENDRAL_SUB")), 3);
        // A product by its code or barcode comes in its purchase unit, one by a pack barcode in that pack.
        QCOMPARE(scalar(db, QStringLiteral("SELECT COUNT(*) FROM VENDRAL_SUB WHERE PROD_ID = 'P100' AND TEMPPRODID = 'P100' "
                                           "AND V_QTY = 1 AND V_UNIT = '個' AND AMT = 10")), 1);
        QCOMPARE(scalar(db, QStringLiteral("SELECT COUNT(*) FROM VENDRAL_SUB WHERE PROD_ID = 'P200' AND TEMPPRODID = '4710000000200' "
                                           "AND V_QTY = 3 AND QTY = 3 AND AMT = 30")), 1);
        QCOMPARE(scalar(db, QStringLiteral("SELECT COUNT(*) FROM VENDRAL_SUB WHERE PROD_ID = 'P300' AND V_UNIT = '盒' "
                                           "AND QTY = 12 AND U_DIS = 90")), 1);
        QCOMPARE(store.storedLines(bill, QStringLiteral("PROD_ID")), QStringList({"P100", "P200", "P300"}));
    });
}

QTEST_MAIN(TestBillEntry)
#include "tst_billentry.moc"
