#include "screen/DBDateEdit.h"
#include "screen/FrmVendralBill.h"
#include "shell/MessagePort.h"
#include "shell/ModuleState.h"
#include "support/Checks.h"
#include "support/WindowTest.h"
#include "support/TestStore.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

using namespace vb;
using vb::test::TestStore;
using vb::test::scalar;

namespace {

// Puts a date into the box the way the operator confirms one: the date, then Enter.
void enterDate(DBDateEdit *box, const QDate &date)
{
    box->setFocus();
    box->setDate(date);
    QTest::keyClick(box, Qt::Key_Return);
}

} // namespace

class TestBillSaveWindow : public vb::test::WindowTest
{
    Q_OBJECT

private slots:
    void billEnteredSavedAndDeletedThroughTheWindow();
};

void TestBillSaveWindow::billEnteredSavedAndDeletedThroughTheWindow()
{
    VB_CHECK({
        TestStore store(QStringLiteral("billsave"));
        auto form = TFormVendralBill::create();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        RecordSet &h = form->data().CDS_SaleMaster;
        RecordSet &l = form->data().CDS_SaleSub;
        auto *billDate = form->findChild<DBDateEdit *>(QStringLiteral("BILL_DATE"));
        auto *accountDate = form->findChild<DBDateEdit *>(QStringLiteral("ACC_DATE"));
        QVERIFY(billDate && accountDate);
        QCOMPARE(billDate->accessibleName(), QStringLiteral("領料日期"));
        auto *terminal = form->findChild<QPushButton *>(QStringLiteral("bsSkinButton1"));

        // F5: a new bill dated today in both boxes; another date in the box moves both.
        QTest::keyClick(form.get(), Qt::Key_F5);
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
        QTest::keyClick(form.get(), Qt::Key_F8);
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
        QTest::keyClick(form.get(), Qt::Key_F8);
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
        QTest::keyClick(form.get(), Qt::Key_F5);
        QTest::keyClick(form.get(), Qt::Key_F9);
        QCOMPARE(form->StatusLine()->text(), QStringLiteral("資料檢視狀態..."));
        QCOMPARE(h.recordCount(), 1);
        QCOMPARE(billDate->shownDate(), QDate(2005, 8, 2));
        QCOMPARE(l.recordCount(), 1);

        // A date typed into the box of a stored bill starts its edit; the number stays, and the
        // account date is the one in its box.
        enterDate(billDate, QDate(2005, 8, 5));
        QCOMPARE(form->StatusLine()->text(), QStringLiteral("資料編輯狀態..."));
        enterDate(accountDate, QDate(2005, 9, 30));
        QTest::keyClick(form.get(), Qt::Key_F8);
        QCOMPARE(m_messages.texts(), QStringList());
        QCOMPARE(h["MASTERBILLID"].asString(), QStringLiteral("200508020001"));
        QCOMPARE(scalar(db, QStringLiteral("SELECT COUNT(*) FROM VENDRAL_MASTER WHERE BILL_DATE = '2005/08/05' "
                                           "AND ACC_DATE = '2005/09/30'")), 1);
        QCOMPARE(scalar(db, QStringLiteral("SELECT COUNT(*) FROM VENDRAL_SUB WHERE BILL_DATE = '2005/08/05' "
                                           "AND ACC_DATE = '2005/09/30'")), 1);
        QCOMPARE(scalar(db, QStringLiteral("SELECT COUNT(*) FROM TEMP_VENDRALID WHERE BILL_DATE = '2005/08/05'")), 0);

        // F6 asks, then deletes the bill and its lines.
        m_messages.answer(true);
        QTest::keyClick(form.get(), Qt::Key_F6);
        QCOMPARE(m_messages.texts(), QStringList{"確定刪除該筆資料.  Exit now?"});
        QVERIFY(h.isEmpty());
        QCOMPARE(scalar(db, QStringLiteral("SELECT COUNT(*) FROM VENDRAL_MASTER")), 0);
        QCOMPARE(scalar(db, QStringLiteral("SELECT COUNT(*) FROM VENDRAL_SUB")), 0);
    });
}

QTEST_MAIN(TestBillSaveWindow)
#include "tst_billsavewindow.moc"
