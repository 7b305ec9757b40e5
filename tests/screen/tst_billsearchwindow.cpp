#include "dialogs/Frmgetdata.h"
#include "dialogs/GetdataMuti.h"
#include "screen/FrmVendralBill.h"
#include "shell/MessagePort.h"
#include "support/BillWindowTest.h"
#include "support/Checks.h"
#include "support/TestStore.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QPushButton>
#include <QLineEdit>
#include <QRadioButton>
#include <QTableView>
#include <QTimer>
#include <QtTest>

#include <functional>

using namespace vb;
using vb::test::TestStore;

namespace {

// Runs a command of the window that opens the single-pick dialog, with the operator's steps
// in the dialog; a dialog the steps leave open is closed. Returns whether a dialog came up.
bool withDialog(const std::function<void()> &command, const std::function<void(TFrmgetdata &)> &steps)
{
    bool opened = false;
    QTimer probe;
    probe.setInterval(20);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        QPointer<TFrmgetdata> dialog = Frmgetdata;
        if (!dialog || !dialog->isVisible())
            return;   // not up yet
        probe.stop();
        opened = QTest::qWaitForWindowActive(dialog);
        if (opened)
            steps(*dialog);
        if (dialog && dialog->isVisible())
            dialog->reject();
    });
    probe.start();
    command();
    return opened;
}

// Searches the column with the given field name, exact, and lists what it found.
void search(TFrmgetdata &dialog, const QString &field, const QString &text)
{
    dialog.ComboBox1->setCurrentIndex(dialog.SearchDataSet->fieldByName(field).index());
    dialog.RadioGroup1->findChild<QRadioButton *>(QStringLiteral("RadioGroup1_0"))->setChecked(true);
    dialog.Edit1->setText(text);
    QTest::keyClick(dialog.Edit1, Qt::Key_Return);
    dialog.DBGrid1->setFocus();
}

// Searches and picks the first row found.
void searchAndConfirm(TFrmgetdata &dialog, const QString &field, const QString &text)
{
    search(dialog, field, text);
    QTest::keyClick(dialog.DBGrid1, Qt::Key_Return);
}

} // namespace

class TestBillSearchWindow : public vb::test::BillWindowTest
{
    Q_OBJECT

private slots:
    void headerAndLineSearchMoveToThePickedBill();
    void searchNeedsTheBrowseRight();
    void projectPickFillsTheHeader();
    void saleCodePickStartsALine();
    void productPickAppendsALinePerPickedProduct();
};

void TestBillSearchWindow::headerAndLineSearchMoveToThePickedBill()
{
    VB_CHECK({
        TestStore &store = *m_store;
        store.addBill({{"MASTERBILLID", "200508020001"}, {"BILL_DATE", "2005/08/02"}});
        store.addBill({{"MASTERBILLID", "200508020002"}, {"BILL_DATE", "2005/08/02"}});
        store.addBill({{"MASTERBILLID", "200508030001"}, {"BILL_DATE", "2005/08/03"}});
        store.addLine({{"MASTERBILLID", "200508020002"}, {"KEYINTIME", "09:00:00 00"}, {"PROD_ID", "Q1"},
                       {"TEMPPRODID", "Q1"}, {"AMT", 99}, {"V_QTY", 1}});
        TFormVendralBill *form = &open();
        RecordSet &header = form->data().CDS_SaleMaster;
        QCOMPARE(header["MASTERBILLID"].asString(), QStringLiteral("200508020001"));

        // F1: the dialog shows the loaded headers; a search picks the third bill.
        int listed = 0;
        QWidget *parent = nullptr;
        QString table;
        // The key reaches the command of the active window. A window manager makes the window
        // active again when the dialog closes; the offscreen platform leaves no window active.
        const auto f1 = [&] {
            form->activateWindow();
            if (QTest::qWaitForWindowActive(form))
                QTest::keyClick(form, Qt::Key_F1);
        };
        QVERIFY(withDialog(f1, [&](TFrmgetdata &dialog) {
            listed = dialog.DBGrid1->model()->rowCount();
            parent = dialog.parentWidget();
            table = dialog.TableName;
            searchAndConfirm(dialog, QStringLiteral("MASTERBILLID"), QStringLiteral("200508030001"));
        }));
        QCOMPARE(m_messages.texts(), QStringList());
        QCOMPARE(listed, 3);
        QCOMPARE(parent, form);
        QCOMPARE(table, QStringLiteral("VENDRAL_MASTER"));
        QCOMPARE(header["MASTERBILLID"].asString(), QStringLiteral("200508030001"));
        // The window's data source is the caller's set again.
        QCOMPARE(form->data().DS_Search.dataSet(), &header);

        // A bill stored after the window opened is in the table: the search moves to it, its
        // packet read or not.
        store.addBill({{"MASTERBILLID", "200508040001"}, {"BILL_DATE", "2005/08/04"}});
        QVERIFY(withDialog(f1, [&](TFrmgetdata &dialog) {
            searchAndConfirm(dialog, QStringLiteral("MASTERBILLID"), QStringLiteral("200508040001"));
        }));
        QCOMPARE(m_messages.texts(), QStringList());
        QCOMPARE(header["MASTERBILLID"].asString(), QStringLiteral("200508040001"));
        // A bill deleted elsewhere between the search and the pick is in the table no more: the
        // bill on screen stays.
        store.addBill({{"MASTERBILLID", "200508050001"}, {"BILL_DATE", "2005/08/05"}});
        QVERIFY(withDialog(f1, [&](TFrmgetdata &dialog) {
            search(dialog, QStringLiteral("MASTERBILLID"), QStringLiteral("200508050001"));
            store.exec(QStringLiteral("DELETE FROM VENDRAL_MASTER WHERE MASTERBILLID = '200508050001'"));
            QTest::keyClick(dialog.DBGrid1, Qt::Key_Return);
        }));
        QCOMPARE(m_messages.texts(), QStringList());
        QCOMPARE(header["MASTERBILLID"].asString(), QStringLiteral("200508040001"));
        header.prior();
        QCOMPARE(header["MASTERBILLID"].asString(), QStringLiteral("200508030001"));

        // "子檔查詢" searches the lines of every bill and moves to the picked line's bill.
        auto *lineSearch = form->findChild<QAction *>(QStringLiteral("N13"));
        QVERIFY(lineSearch);
        QVERIFY(withDialog([&] { lineSearch->trigger(); }, [&](TFrmgetdata &dialog) {
            table = dialog.TableName;
            searchAndConfirm(dialog, QStringLiteral("PROD_ID"), QStringLiteral("Q1"));
        }));
        QCOMPARE(m_messages.texts(), QStringList());
        QCOMPARE(table, QStringLiteral("VENDRAL_SUB"));
        QCOMPARE(header["MASTERBILLID"].asString(), QStringLiteral("200508020002"));
        QCOMPARE(form->data().CDS_SaleSub.recordCount(), 1);

        // "主檔查詢" is the search command; cancelling leaves the bill.
        QVERIFY(withDialog([&] { form->findChild<QAction *>(QStringLiteral("N12"))->trigger(); },
                           [](TFrmgetdata &dialog) { QTest::mouseClick(dialog.BDCMDNOT, Qt::LeftButton); }));
        QCOMPARE(header["MASTERBILLID"].asString(), QStringLiteral("200508020002"));
    });
}

void TestBillSearchWindow::searchNeedsTheBrowseRight()
{
    VB_CHECK({
        TestStore &store = *m_store;
        store.addBill({{"MASTERBILLID", "200508020001"}, {"BILL_DATE", "2005/08/02"}});
        TFormVendralBill *form = &open();
        store.writeRights(QStringLiteral("FormVendralBill"), {"1", "1", "1", "1", "0", "1"});
        QVERIFY(form->createForm());
        m_messages.clear();
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form));
        QVERIFY(!withDialog([&] { QTest::keyClick(form, Qt::Key_F1); }, [](TFrmgetdata &) {}));
        QVERIFY(!withDialog([&] { form->findChild<QAction *>(QStringLiteral("N13"))->trigger(); }, [](TFrmgetdata &) {}));
        QCOMPARE(m_messages.texts(), (QStringList{"權限不足...!", "權限不足...!"}));
    });
}

void TestBillSearchWindow::projectPickFillsTheHeader()
{
    VB_CHECK({
        TestStore &store = *m_store;
        store.exec(QStringLiteral("INSERT INTO PROJ_ITEM (PROJ_ID, PROJ_NAME) VALUES ('P01', '北區改裝')"));
        store.exec(QStringLiteral("INSERT INTO PROJ_ITEM (PROJ_ID, PROJ_NAME) VALUES ('P02', '南區展店')"));
        store.addBill({{"MASTERBILLID", "200508020001"}, {"BILL_DATE", "2005/08/02"}});
        TFormVendralBill *form = &open();
        RecordSet &header = form->data().CDS_SaleMaster;
        auto *pick = form->findChild<QAction *>(QStringLiteral("PROJ_IDButton"));
        auto *name = form->findChild<QLineEdit *>(QStringLiteral("Edit1"));
        QVERIFY(pick && name);

        // While the bill is browsed the set refuses the code: its error, nothing changed.
        QString table;
        QVERIFY(withDialog([&] { pick->trigger(); }, [&](TFrmgetdata &dialog) {
            table = dialog.TableName;
            searchAndConfirm(dialog, QStringLiteral("PROJ_ID"), QStringLiteral("P02"));
        }));
        QCOMPARE(table, QStringLiteral("PROJ_ITEM"));
        QCOMPARE(m_messages.texts().size(), 1);
        QCOMPARE(header["PROJ_ID"].asString(), QString());

        // Editing: the picked code, its name beside it; the same project again still runs its rule.
        m_messages.clear();
        header.edit();
        for (int round = 0; round < 2; ++round) {
            name->clear();
            QVERIFY(withDialog([&] { pick->trigger(); }, [&](TFrmgetdata &dialog) {
                searchAndConfirm(dialog, QStringLiteral("PROJ_ID"), QStringLiteral("P02"));
            }));
            QCOMPARE(m_messages.texts(), QStringList());
            QCOMPARE(header["PROJ_ID"].asString(), QStringLiteral("P02"));
            QCOMPARE(name->text(), QStringLiteral("南區展店"));
        }
        // Cancelled dialog: nothing changes.
        QVERIFY(withDialog([&] { pick->trigger(); }, [](TFrmgetdata &) {}));
        QCOMPARE(header["PROJ_ID"].asString(), QStringLiteral("P02"));
        QCOMPARE(form->data().DS_Search.dataSet(), &form->data().CDS_PROJ);
    });
}

void TestBillSearchWindow::saleCodePickStartsALine()
{
    VB_CHECK({
        TestStore &store = *m_store;
        store.exec(QStringLiteral("INSERT INTO PROD_SALE (PROD_ID, SAL_BARCODE, SAL_NAME, PACK_QTY) VALUES ('P1', 'S6', '六入', 6)"));
        store.exec(QStringLiteral("INSERT INTO PROD_SALE (PROD_ID, SAL_BARCODE, SAL_NAME, PACK_QTY) VALUES ('P1', 'S12', '打', 12)"));
        store.addBill({{"MASTERBILLID", "200508020001"}, {"BILL_DATE", "2005/08/02"}});
        TFormVendralBill *form = &open();
        RecordSet &lines = form->data().CDS_SaleSub;
        auto *entry = form->findChild<QAction *>(QStringLiteral("MenuItem2"));
        QVERIFY(entry);
        QString table;
        int listed = 0;
        // On a bill without lines the pick starts one, with the picked sale code as its code.
        QVERIFY(withDialog([&] { entry->trigger(); }, [&](TFrmgetdata &dialog) {
            table = dialog.TableName;
            listed = dialog.DBGrid1->model()->rowCount();
            searchAndConfirm(dialog, QStringLiteral("SAL_BARCODE"), QStringLiteral("S12"));
        }));
        QCOMPARE(table, QStringLiteral("PROD_SALE"));
        QCOMPARE(listed, 2);
        QCOMPARE(lines.state(), DataSetState::Insert);
        QCOMPARE(lines["TEMPPRODID"].asString(), QStringLiteral("S12"));
    });
}

// "單品查詢": every product chosen in the multi-pick list becomes a line, in the order chosen,
// the last one left open for its quantity; a cancelled pick changes nothing.
void TestBillSearchWindow::productPickAppendsALinePerPickedProduct()
{
    VB_CHECK({
        TestStore &store = *m_store;
        for (const char *id : {"P1", "P2", "P3"}) {
            store.exec(QStringLiteral("INSERT INTO PRODUCT (PROD_ID, PROD_NAME, UNITNAME, IN_PACK, STOCK_QTY, SALE_PRICE, PSALE_PRICE) "
                                      "VALUES (:ID, '菜', '個', '個', 'N', 10, 9)"),
                       {{"ID", id}});
        }
        TFormVendralBill *form = &open();
        auto *entry = form->findChild<QAction *>(QStringLiteral("MenuItem1"));
        QVERIFY(entry);
        RecordSet &lines = form->data().CDS_SaleSub;
        // Runs the command with the operator's steps in the dialog once it is up.
        const auto withPick = [&](const std::function<void(TFrmgetdataMuti &)> &steps) {
            bool opened = false;
            QTimer probe;
            probe.setInterval(20);
            QObject::connect(&probe, &QTimer::timeout, [&] {
                QPointer<TFrmgetdataMuti> dialog = qobject_cast<TFrmgetdataMuti *>(QApplication::activeModalWidget());
                if (!dialog)
                    return;
                probe.stop();
                opened = true;
                steps(*dialog);
                if (dialog && dialog->isVisible())
                    dialog->reject();
            });
            probe.start();
            entry->trigger();
            return opened;
        };
        const auto chooseRow = [](TFrmgetdataMuti &dialog, int row) {
            dialog.grid()->setCurrentIndex(dialog.grid()->model()->index(row, 0));
            dialog.chooseCurrent();
        };

        QTest::keyClick(form, Qt::Key_F5);
        QVERIFY(withPick([&](TFrmgetdataMuti &dialog) {
            chooseRow(dialog, 2);
            chooseRow(dialog, 0);
            dialog.confirm();
        }));
        QCOMPARE(m_messages.texts(), QStringList());
        QCOMPARE(lines.state(), DataSetState::Insert);   // the last line waits for its quantity
        QCOMPARE(lines["PROD_ID"].asString(), QStringLiteral("P1"));
        lines.post();
        QCOMPARE(lines.recordCount(), 2);
        lines.first();
        QCOMPARE(lines["PROD_ID"].asString(), QStringLiteral("P3"));
        QCOMPARE(lines["V_PRICE"].asFloat(), 9.0);

        QVERIFY(withPick([&](TFrmgetdataMuti &dialog) { chooseRow(dialog, 1); }));   // cancelled
        QCOMPARE(lines.recordCount(), 2);
    });
}

QTEST_MAIN(TestBillSearchWindow)
#include "tst_billsearchwindow.moc"
