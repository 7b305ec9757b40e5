#include "screen/FrmVendralBill.h"
#include "shell/MessagePort.h"
#include "support/BillWindowTest.h"
#include "support/Checks.h"
#include "support/TestStore.h"

#include <QMenu>
#include <QPushButton>
#include <QtTest>

using namespace vb;
using vb::test::TestStore;

// The commands around the bill as the operator reaches them on the real window.
class TestAuxWindow : public vb::test::BillWindowTest
{
    Q_OBJECT

private slots:
    void gridMenuCopyAndTerminalButtons();
};

void TestAuxWindow::gridMenuCopyAndTerminalButtons()
{
    VB_CHECK({
        TestStore &store = *m_store;
        // A customer the copy's rules accept, with its salesperson.
        store.exec(QStringLiteral("INSERT INTO EMPLOYEE (EMPLOYEE_ID, EMPLOYEE_NAME) VALUES ('E002', '王小明')"));
        store.exec(QStringLiteral("INSERT INTO CUSTOMER (CUST_ID, CUST_NAME, STATE, U_DIS, TAX_KIND, PRICE_FLAG, SALES_ID) "
                                  "VALUES ('C001', '大華商行', 'False', 100, '0', '0', 'E002')"));
        store.addBill({{"MASTERBILLID", "200508020001"}, {"BILL_DATE", "2005/08/02"}, {"SALES_ID", "E002"},
                       {"SALES_NAME", "王小明"}, {"STOCK_ID", "W01"}, {"CUST_ID", "C001"}, {"TAX_KIND", "0"}});
        for (const char *product : {"P1", "P2"})
            store.addLine({{"MASTERBILLID", "200508020001"}, {"PROD_ID", product}, {"TEMPPRODID", product},
                           {"KEYINTIME", QStringLiteral("10:00:0%1 00").arg(product[1])}});
        store.closeConnection();
        TFormVendralBill *form = &open();
        RecordSet &h = form->data().CDS_SaleMaster;
        RecordSet &l = form->data().CDS_SaleSub;
        QCOMPARE(l.recordCount(), 2);

        // The grid's menu, by its captions.
        QMenu *menu = form->gridMenu();
        QVERIFY(menu);
        QStringList captions;
        for (QAction *a : menu->actions())
            captions << a->text();
        QCOMPARE(captions, (QStringList{"新增明細", "刪除明細", "取消編輯"}));
        QAction *remove = menu->actions().at(1);
        m_messages.answer(false);
        remove->trigger();
        QCOMPARE(l.recordCount(), 2);
        m_messages.answer(true);
        remove->trigger();
        QCOMPARE(l.recordCount(), 1);
        QCOMPARE(m_messages.texts(), QStringList(2, QStringLiteral("確定刪除該筆資料.  Exit now?")));
        QTest::keyClick(form, Qt::Key_F9);   // the bill's edit, started by the delete, undone
        QCOMPARE(h.state(), DataSetState::Browse);
        QCOMPARE(l.recordCount(), 2);

        // "盤點機讀取" without a library set: the operator is told, nothing is added.
        m_messages.clear();
        auto *terminal = form->findChild<QPushButton *>(QStringLiteral("bsSkinButton1"));
        terminal->setEnabled(true);
        QTest::mouseClick(terminal, Qt::LeftButton);
        QCOMPARE(m_messages.texts(), QStringList{"Unable to Load DLL"});
        QCOMPARE(l.recordCount(), 2);

        // "單據覆製" while browsing: a new bill waiting for its number, with the lines.
        auto *copy = form->findChild<QPushButton *>(QStringLiteral("bsSkinButton2"));
        QVERIFY(copy->isEnabled());
        m_messages.clear();
        QTest::mouseClick(copy, Qt::LeftButton);
        QCOMPARE(h.state(), DataSetState::Insert);
        QCOMPARE(h["MASTERBILLID"].asString(), QStringLiteral("WAIT"));
        QCOMPARE(h["CUST_ID"].asString(), QStringLiteral("C001"));
        QCOMPARE(l.recordCount(), 2);
        QVERIFY(!copy->isEnabled());
    });
}

// The moc include has to follow, because the Q_OBJECT class is defined in this source file and not
// in a header.
QTEST_MAIN(TestAuxWindow)
#include "tst_auxwindow.moc"
