/*
 * Stores one bill with one line, opens the bill window on it and writes a new quantity through the
 * grid's model, once with the edit right and once without. The rights, the bill and the line go
 * into the store before the window is created. With the right, the run goes on through posting the
 * line, the new totals of the master and saving with F8. Without it, the run ends once nothing is
 * seen to have changed.
 */
#include "screen/FrmVendralBill.h"
#include "shell/MessagePort.h"
#include "support/Checks.h"
#include "support/WindowTest.h"
#include "support/TestStore.h"

#include <QAbstractItemModel>
#include <QLabel>
#include <QTableView>
#include <QtTest>

using namespace vb;
using vb::test::TestStore;

// A line typed into the grid of a stored bill that the window browses: the window's rights decide
// whether the bill's edit starts, and the totals follow the line.
class TestLinePostingWindow : public vb::test::WindowTest
{
    Q_OBJECT

private slots:
    void typedLineStartsTheBillsEdit_data();
    void typedLineStartsTheBillsEdit();
};

void TestLinePostingWindow::typedLineStartsTheBillsEdit_data()
{
    QTest::addColumn<QString>("editRight");
    // The text goes unchanged into the third of the six flags given to writeRights, the only one
    // that differs between the two rows.
    QTest::newRow("granted") << "1";
    QTest::newRow("denied") << "0";
}

void TestLinePostingWindow::typedLineStartsTheBillsEdit()
{
    QFETCH(QString, editRight);
    const bool granted = editRight == QLatin1String("1");
    VB_CHECK({
        TestStore store(QStringLiteral("linerights"));
        store.writeRights(QStringLiteral("FormVendralBill"), {"1", "1", editRight, "1", "1", "1"});
        store.addBill({{"MASTERBILLID", "200508020001"}, {"BILL_DATE", "2005/08/02"}, {"TAX_KIND", "0"}, {"STOCK_ID", "W01"},
                       {"SALES_ID", "E002"}, {"SALES_NAME", "王小明"},
                       {"TOTAL_AMT", 10.0}, {"TOTAL_TAX", 1.0}, {"TOTAL_MONEY", 11.0}, {"SURPLUS", 11.0}});
        store.addLine({{"MASTERBILLID", "200508020001"}, {"KEYINTIME", "10:00:00 00"}, {"PROD_ID", "P1"},
                       {"V_QTY", 1.0}, {"V_PRICE", 10.0}, {"AMT", 10.0}});
        auto form = TFormVendralBill::create();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        RecordSet &h = form->data().CDS_SaleMaster;
        RecordSet &l = form->data().CDS_SaleSub;
        QAbstractItemModel *grid = form->linesGrid()->model();
        int qtyColumn = -1;
        for (int c = 0; c < grid->columnCount(); ++c) {
            // The column is found by its header text, so the test does not depend on the order of
            // the columns; -1 remains when no header matches.
            if (grid->headerData(c, Qt::Horizontal).toString() == QStringLiteral("數量"))
                qtyColumn = c;
        }
        QVERIFY(qtyColumn >= 0);

        const bool taken = grid->setData(grid->index(0, qtyColumn), QStringLiteral("3"), Qt::EditRole);
        QCOMPARE(taken, granted);
        if (!granted) {
            // A refused edit leaves one message and nothing else: both record sets still browse
            // and the quantity is the stored 1, not the typed 3.
            QCOMPARE(m_messages.texts(), QStringList{"權限不足...!"});
            QCOMPARE(h.state(), DataSetState::Browse);
            QCOMPARE(l.state(), DataSetState::Browse);
            QCOMPARE(l["V_QTY"].asFloat(), 1.0);
            QCOMPARE(form->StatusLine()->text(), QStringLiteral("資料檢視狀態..."));
            // The checks below need an edit in progress, which the denied row never has.
            return;
        }
        QCOMPARE(m_messages.texts(), QStringList());
        QCOMPARE(form->StatusLine()->text(), QStringLiteral("資料編輯狀態..."));
        l.post();
        QCOMPARE(h["TOTAL_AMT"].asFloat(), 30.0);
        QCOMPARE(h["TOTAL_TAX"].asFloat(), 2.0);   // 1.5 to the even neighbour
        QCOMPARE(h["TOTAL_MONEY"].asFloat(), 32.0);   // 31.5 likewise
        QTest::keyClick(form.get(), Qt::Key_F8);
        QCOMPARE(m_messages.texts(), QStringList());
        QCOMPARE(vb::test::scalar(store.connection(), QStringLiteral("SELECT TOTAL_MONEY FROM VENDRAL_MASTER")), 32);
    });
}

QTEST_MAIN(TestLinePostingWindow)
#include "tst_linepostingwindow.moc"
