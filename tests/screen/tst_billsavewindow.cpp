#include "frame/DBGrid.h"
#include "screen/DBDateEdit.h"
#include "screen/FrmVendralBill.h"
#include "shell/MessagePort.h"
#include "shell/ModuleState.h"
#include "support/BillWindowTest.h"
#include "support/Checks.h"
#include "support/Keys.h"
#include "support/TestStore.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

using namespace vb;
using vb::test::TestStore;
using vb::test::scalar;
using vb::test::press;
using vb::test::scan;

namespace {

// Puts a date into the box the way the operator confirms one: the date, then Enter.
void enterDate(DBDateEdit *box, const QDate &date)
{
    box->setFocus();
    box->setDate(date);
    QTest::keyClick(box, Qt::Key_Return);
}

// What the grid shows in a column, row by row.
QStringList gridColumn(const DBGrid *grid, const QString &title)
{
    const QAbstractItemModel *model = grid->model();
    int column = 0;
    while (column < model->columnCount() && model->headerData(column, Qt::Horizontal).toString() != title)
        ++column;
    QStringList out;
    for (int row = 0; row < model->rowCount(); ++row)
        out << model->index(row, column).data().toString();
    return out;
}

} // namespace

class TestBillSaveWindow : public vb::test::BillWindowTest
{
    Q_OBJECT

private slots:
    void billEnteredSavedAndDeletedThroughTheWindow();
    void cancelAfterSaveKeepsStoredLines();
    void dayPickedFromTheCalendarIsTaken();
};

void TestBillSaveWindow::billEnteredSavedAndDeletedThroughTheWindow()
{
    VB_CHECK({
        TestStore &store = *m_store;
        TFormVendralBill *form = &open();
        RecordSet &h = form->data().CDS_SaleMaster;
        RecordSet &l = form->data().CDS_SaleSub;
        auto *billDate = form->findChild<DBDateEdit *>(QStringLiteral("BILL_DATE"));
        auto *accountDate = form->findChild<DBDateEdit *>(QStringLiteral("ACC_DATE"));
        QVERIFY(billDate && accountDate);
        QCOMPARE(billDate->accessibleName(), QStringLiteral("領料日期"));
        auto *terminal = form->findChild<QPushButton *>(QStringLiteral("bsSkinButton1"));

        // F5: a new bill dated today in both boxes; another date in the box moves both.
        QTest::keyClick(form, Qt::Key_F5);
        QCOMPARE(form->StatusLine()->text(), QStringLiteral("資料新增狀態..."));
        QCOMPARE(billDate->shownDate(), QDate::currentDate());
        QCOMPARE(accountDate->shownDate(), QDate::currentDate());
        QVERIFY(!terminal->isEnabled());
        enterDate(billDate, QDate(2005, 8, 2));
        QCOMPARE(h["BILL_DATE"].asString(), QStringLiteral("2005/08/02"));
        QCOMPARE(h["MASTERBILLID"].asString(), QStringLiteral("WAIT"));
        QCOMPARE(accountDate->shownDate(), QDate(2005, 8, 2));
        QCOMPARE(scalar(store.connection(), QStringLiteral("SELECT LAST_ID FROM TEMP_VENDRALID WHERE BILL_DATE = '2005/08/02'")), 1);

        // F8 without lines: refused, nothing drawn, still a new bill.
        h["SALES_ID"].setValue(QStringLiteral("E002"));
        h["SALES_NAME"].setValue(QStringLiteral("王小明"));
        QTest::keyClick(form, Qt::Key_F8);
        QCOMPARE(m_messages.texts(), QStringList{"單據沒有明細資料，不能存檔..!"});
        QCOMPARE(form->StatusLine()->text(), QStringLiteral("資料新增狀態..."));
        QCOMPARE(scalar(store.connection(), QStringLiteral("SELECT LAST_ID FROM TEMP_VENDRALID WHERE BILL_DATE = '2005/08/02'")), 1);

        // With a line, F8 numbers and stores the bill. Posting assigns the bill date once more,
        // and a new bill's account date follows it.
        m_messages.clear();
        l.append();
        l["KEYINTIME"].setValue(QStringLiteral("10:00:00 00"));
        l["PROD_ID"].setValue(QStringLiteral("P1"));
        l["V_PRICE"].setValue(120.0);   // posting takes the amount from quantity and price
        l.post();
        enterDate(accountDate, QDate(2005, 9, 30));
        QTest::keyClick(form, Qt::Key_F8);
        QCOMPARE(m_messages.texts(), QStringList());
        QCOMPARE(form->StatusLine()->text(), QStringLiteral("資料檢視狀態..."));
        QCOMPARE(h["MASTERBILLID"].asString(), QStringLiteral("200508020001"));
        QVERIFY(!QApplication::overrideCursor());   // the hourglass is gone
        db::Connection &db = store.connection();
        QCOMPARE(scalar(db, QStringLiteral("SELECT COUNT(*) FROM VENDRAL_MASTER WHERE MASTERBILLID = '200508020001' "
                                           "AND ACC_DATE = '2005/08/02' AND BILL_DATE = '2005/08/02' AND SALES_ID = 'E002'")), 1);
        QCOMPARE(scalar(db, QStringLiteral("SELECT COUNT(*) FROM VENDRAL_SUB WHERE MASTERBILLID = '200508020001' "
                                           "AND ACC_DATE = '2005/08/02' AND PROD_ID = 'P1' AND AMT = 120")), 1);

        // F5 then F9: the new bill is dropped, the saved one is current again with its line.
        QTest::keyClick(form, Qt::Key_F5);
        QTest::keyClick(form, Qt::Key_F9);
        QCOMPARE(form->StatusLine()->text(), QStringLiteral("資料檢視狀態..."));
        QCOMPARE(h.recordCount(), 1);
        QCOMPARE(billDate->shownDate(), QDate(2005, 8, 2));
        QCOMPARE(l.recordCount(), 1);

        // A date typed into the box of a stored bill starts its edit; the number stays, and the
        // account date is the one in its box.
        enterDate(billDate, QDate(2005, 8, 5));
        QCOMPARE(form->StatusLine()->text(), QStringLiteral("資料編輯狀態..."));
        enterDate(accountDate, QDate(2005, 9, 30));
        QTest::keyClick(form, Qt::Key_F8);
        QCOMPARE(m_messages.texts(), QStringList());
        QCOMPARE(h["MASTERBILLID"].asString(), QStringLiteral("200508020001"));
        QCOMPARE(scalar(db, QStringLiteral("SELECT COUNT(*) FROM VENDRAL_MASTER WHERE BILL_DATE = '2005/08/05' "
                                           "AND ACC_DATE = '2005/09/30'")), 1);
        QCOMPARE(scalar(db, QStringLiteral("SELECT COUNT(*) FROM VENDRAL_SUB WHERE BILL_DATE = '2005/08/05' "
                                           "AND ACC_DATE = '2005/09/30'")), 1);
        QCOMPARE(scalar(db, QStringLiteral("SELECT COUNT(*) FROM TEMP_VENDRALID WHERE BILL_DATE = '2005/08/05'")), 0);

        // F6 asks, then deletes the bill and its lines.
        m_messages.answer(true);
        QTest::keyClick(form, Qt::Key_F6);
        QCOMPARE(m_messages.texts(), QStringList{"確定刪除該筆資料.  Exit now?"});
        QVERIFY(h.isEmpty());
        QCOMPARE(scalar(db, QStringLiteral("SELECT COUNT(*) FROM VENDRAL_MASTER")), 0);
        QCOMPARE(scalar(db, QStringLiteral("SELECT COUNT(*) FROM VENDRAL_SUB")), 0);
    });
}

// Save, edit and cancel, edit and save again: every save keeps what the one before stored, and a
// cancel shows the bill as last stored, in the grid as in the lines.
void TestBillSaveWindow::cancelAfterSaveKeepsStoredLines()
{
    VB_CHECK({
        TestStore &store = *m_store;
        store.exec(QStringLiteral("INSERT INTO STOCK_ITEM (STOCK_ID) VALUES ('A02')"));
        store.exec(QStringLiteral("INSERT INTO EMPLOYEE (EMPLOYEE_ID, EMPLOYEE_NAME) VALUES ('E002', '王小明')"));
        for (const char *id : {"P1", "P2", "P3", "P4", "P5"}) {
            store.exec(QStringLiteral("INSERT INTO PRODUCT (PROD_ID, PROD_NAME, UNITNAME, IN_PACK, SALE_PRICE, PSALE_PRICE) "
                                      "VALUES (:ID, :ID, '個', '個', 20, 10)"),
                       {{"ID", QString::fromLatin1(id)}});
        }
        db::Connection &db = store.connection();
        TFormVendralBill *form = &open();
        RecordSet &h = form->data().CDS_SaleMaster;
        DBGrid *grid = form->linesGrid();
        // Into the grid's code cell of a new line at the end.
        const auto newLine = [grid] {
            grid->setFocus();
            press(Qt::Key_End, Qt::ControlModifier);
            press(Qt::Key_Down);
            press(Qt::Key_Home);
        };
        const auto lines = [grid] { return gridColumn(grid, QStringLiteral("商品編號")); };

        grid->setFocus();
        press(Qt::Key_F5);
        form->findChild<QWidget *>(QStringLiteral("SALES_ID"))->setFocus();
        vb::test::type(QStringLiteral("E002"));
        press(Qt::Key_Return);
        grid->setFocus();
        scan(QStringLiteral("P1"));
        scan(QStringLiteral("P2"));
        press(Qt::Key_F8);
        QCOMPARE(m_messages.texts(), QStringList());
        const QString bill = h[QStringLiteral("MASTERBILLID")].asString();
        QCOMPARE(store.storedLines(bill, QStringLiteral("PROD_ID")), QStringList({"P1", "P2"}));

        // A third line, cancelled: the grid shows the two stored lines.
        press(Qt::Key_F7);
        newLine();
        scan(QStringLiteral("P3"));
        press(Qt::Key_F9);
        QCOMPARE(form->StatusLine()->text(), QStringLiteral("資料檢視狀態..."));
        QCOMPARE(lines(), QStringList({"P1", "P2"}));

        // A fourth line, saved: the stored lines stay.
        press(Qt::Key_F7);
        newLine();
        scan(QStringLiteral("P4"));
        press(Qt::Key_F8);
        QCOMPARE(m_messages.texts(), QStringList());
        QCOMPARE(store.storedLines(bill, QStringLiteral("PROD_ID")), QStringList({"P1", "P2", "P4"}));

        // The first line deleted through the grid menu and saved; then an edit that adds a line
        // and deletes another, cancelled: the deleted line stays gone, every row and cell of the
        // grid is the stored bill's.
        const auto deleteFirstLine = [&] {
            grid->setFocus();
            press(Qt::Key_Home, Qt::ControlModifier);
            m_messages.answer(true);
            return vb::test::chooseFromContextMenu(grid, 2);
        };
        press(Qt::Key_F7);
        QVERIFY(deleteFirstLine());
        QTRY_COMPARE(lines(), QStringList({"P2", "P4"}));
        QCOMPARE(form->data().CDS_SaleSub[QStringLiteral("PROD_ID")].asString(), QStringLiteral("P2"));
        m_messages.clear();
        press(Qt::Key_F8);
        QCOMPARE(m_messages.texts(), QStringList());
        QCOMPARE(store.storedLines(bill, QStringLiteral("PROD_ID")), QStringList({"P2", "P4"}));

        press(Qt::Key_F7);
        newLine();
        scan(QStringLiteral("P5"));
        QVERIFY(deleteFirstLine());
        QTRY_COMPARE(lines(), QStringList({"P4", "P5"}));
        m_messages.clear();
        press(Qt::Key_F9);
        QCOMPARE(lines(), QStringList({"P2", "P4"}));
        QCOMPARE(gridColumn(grid, QStringLiteral("序")), QStringList({"1", "2"}));
        QCOMPARE(gridColumn(grid, QStringLiteral("商品名稱")), QStringList({"P2", "P4"}));

        // Saved once more without a change of lines: still the stored two.
        press(Qt::Key_F7);
        form->findChild<QWidget *>(QStringLiteral("NOTE"))->setFocus();
        vb::test::type(QStringLiteral("x"));
        press(Qt::Key_F8);
        QCOMPARE(m_messages.texts(), QStringList());
        QCOMPARE(store.storedLines(bill, QStringLiteral("PROD_ID")), QStringList({"P2", "P4"}));
        QCOMPARE(scalar(db, QStringLiteral("SELECT COUNT(*) FROM VENDRAL_MASTER")), 1);
    });
}


// The calendar opens from the box's button, and a day clicked in it is the bill's date at once.
void TestBillSaveWindow::dayPickedFromTheCalendarIsTaken()
{
    VB_CHECK({
        TFormVendralBill *form = &open();
        RecordSet &h = form->data().CDS_SaleMaster;
        auto *billDate = form->findChild<DBDateEdit *>(QStringLiteral("BILL_DATE"));
        QVERIFY(billDate);
        QTest::keyClick(form, Qt::Key_F5);
        QTest::mouseClick(billDate, Qt::LeftButton, {}, QPoint(billDate->width() - 4, billDate->height() / 2));
        QCalendarWidget *calendar = billDate->calendarWidget();
        QTRY_VERIFY(calendar->isVisible());
        const QDate day(2005, 8, 2);
        calendar->setSelectedDate(day);
        emit calendar->clicked(day);   // as the calendar tells a click on that day
        QTRY_COMPARE(h["BILL_DATE"].asString(), QStringLiteral("2005/08/02"));
        QCOMPARE(h["ACC_DATE"].asString(), QStringLiteral("2005/08/02"));
        QCOMPARE(m_messages.texts(), QStringList());
    });
}

QTEST_MAIN(TestBillSaveWindow)
#include "tst_billsavewindow.moc"
