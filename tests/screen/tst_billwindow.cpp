/*
 * Drives the bill window against a throwaway TestStore and checks what reaches the record sets,
 * the widgets and the database. A case puts bills, lines, settings or rights into its store, then
 * builds the form itself or lets showBillForm run it modally with a timer standing in for the
 * user. Building the form opens the header and line sets; createForm then runs the creation steps
 * that read settings and register the form. moduleState() is shared by the whole process, so
 * values set in one case stay until they are overwritten or reset.
 */
#include "bill/BillData.h"
#include "screen/FrmVendralBill.h"
#include "module/ShowForm.h"
#include "shell/MessagePort.h"
#include "shell/ModuleState.h"
#include "module/VendralBill.h"
#include "support/Checks.h"
#include "support/WindowTest.h"
#include "support/TestStore.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QtTest>

using namespace vb;
using vb::test::TestStore;

namespace {

// Collects one field over the view rows, in the order the view shows them, so a single QCOMPARE
// checks both content and sorting. An empty set gives an empty list.
QStringList column(RecordSet &set, const QString &field)
{
    QStringList out;
    for (int r = 0; r < set.viewRowCount(); ++r) {
        out << set.viewValue(r, set.fieldByName(field).index()).toString();
    }
    return out;
}

// Builds the values of a line that is complete enough to show up under its bill. The product goes
// into both PROD_ID and TEMPPRODID, and the quantity is fixed at 1, so lines differ just by bill,
// time, product and amount.
QVariantMap line(const QString &bill, const QString &time, const QString &product, double amt)
{
    return {{"MASTERBILLID", bill}, {"KEYINTIME", time}, {"PROD_ID", product}, {"TEMPPRODID", product},
            {"AMT", amt}, {"V_QTY", 1}};
}

} // namespace

namespace {

// Pairs the return value with whether a window came up. The result alone cannot tell the two
// apart: showBillForm gives 0 after a failed start and also after a window that was opened and
// closed normally.
struct ShowFormRun
{
    int result;
    bool windowShown;
    // Lets QCOMPARE check both members in one comparison.
    bool operator==(const ShowFormRun &) const = default;
};

// ShowForm with any window it shows closed at once.
ShowFormRun showFormClosingItsWindow()
{
    // Declared before the timer, so it is destroyed after it; the handler that captures it by
    // reference can therefore never run on a dead variable.
    bool windowSeen = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        // Whatever modal widget is active counts as a window, a message box included. The timer
        // keeps ticking, so a second window opened after the first is closed as well.
        if (QApplication::activeModalWidget()) {
            windowSeen = true;
            QApplication::activeModalWidget()->close();
        }
    });
    // Has to run before showBillForm, which does not return while its window is open. The ticks
    // are delivered by the event loop of that window.
    watch.start(10);
    const int result = showBillForm();
    return {result, windowSeen};
}

} // namespace

class TestBillWindow : public vb::test::WindowTest
{
    Q_OBJECT

private slots:
    void opensBillsAscendingWithTheFirstBillsLines();
    void toolbarMovesReachEveryBillAcrossPackets();
    void emptyBillTableOpensEmpty();
    void unreachableDatabaseGivesNoWindowAndAReportedError();
    void brokenOrvaneIniGivesNoWindow();
    void showFormOpenedAndClosedReturnsFalse();
    void headerTextLongerThanItsColumnIsRefused();
    void creationStepsReadSettingsAndRegisterOnce();
    // Qt Test pairs this slot with the one of the same name without _data, and runs that one once
    // for each row added here.
    void displayFormatsFollowDecimals_data();
    void displayFormatsFollowDecimals();
    void failingCreationStepStopsTheLaterOnes();
    void frameKeysDriveTheHeaderAndTheCopyButtonFollows();
    void windowWithoutBrowseRightClosesItselfAndReturnsFalse();
};

// Bills and lines are stored out of order on purpose: bill 0002 before 0001, and P2 (10:00:02)
// before P1 (10:00:01). The sets must sort bills by number and lines by KEYINTIME. The first
// bill's subtotal is 10.5 + 20 = 30.5. Each next() on the header must bring the new bill's lines
// without a further call; the third bill has none, so its SUB_TOTAL is null, not 0.
void TestBillWindow::opensBillsAscendingWithTheFirstBillsLines()
{
    VB_CHECK({
        TestStore store(QStringLiteral("ascending"));
        store.addBill({{"MASTERBILLID", "200508020002"}, {"BILL_DATE", "2005/08/02"}, {"TAX_KIND", "1"}});
        store.addBill({{"MASTERBILLID", "200508020001"}, {"BILL_DATE", "2005/08/02"}, {"NOTE", "第一張"}});
        store.addBill({{"MASTERBILLID", "200508030001"}, {"BILL_DATE", "2005/08/03"}});
        store.addLine(line("200508020001", "10:00:02 07", "P2", 20));
        store.addLine(line("200508020001", "10:00:01 500", "P1", 10.5));
        store.addLine(line("200508020002", "09:00:00 00", "Q1", 99));

        TFormVendralBill form;
        bill::BillData &d = form.data();
        QVERIFY(moduleState().headerOpened);
        QCOMPARE(column(d.CDS_SaleMaster, QStringLiteral("MASTERBILLID")),
                 (QStringList{"200508020001", "200508020002", "200508030001"}));
        QCOMPARE(column(d.CDS_SaleSub, QStringLiteral("PROD_ID")), (QStringList{"P1", "P2"}));
        QCOMPARE(d.CDS_SaleSub[QStringLiteral("SUB_TOTAL")].asFloat(), 30.5);
        QCOMPARE(d.CDS_SaleSub[QStringLiteral("RECID")].asInteger(), 1);
        QCOMPARE(form.linesGrid()->model()->rowCount(), 2);
        QCOMPARE(form.linesGrid()->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("商品編號"));
        QCOMPARE(form.findChild<QPlainTextEdit *>(QStringLiteral("NOTE"))->toPlainText(), QStringLiteral("第一張"));

        d.CDS_SaleMaster.next();
        QCOMPARE(column(d.CDS_SaleSub, QStringLiteral("PROD_ID")), QStringList{"Q1"});
        QCOMPARE(form.findChild<QLineEdit *>(QStringLiteral("MASTERBILLID"))->text(), QStringLiteral("200508020002"));
        d.CDS_SaleMaster.next();
        QVERIFY(d.CDS_SaleSub.isEmpty());
        QVERIFY(d.CDS_SaleSub[QStringLiteral("SUB_TOTAL")].isNull());
        QVERIFY(m_messages.messages().isEmpty());
    });
}

// More bills than the header set reads at a time: the moves cross the packets' seams, and the
// buttons are enabled as they would be with every bill read.
void TestBillWindow::toolbarMovesReachEveryBillAcrossPackets()
{
    // Bill numbers are padded to four digits (1 gives 200508020001) so that text order equals
    // numeric order. The only line belongs to bill number(bills - kHeaderPacket - 1), which is
    // exactly kHeaderPacket + 1 steps before the last. Finding one line there after the Prior
    // clicks shows that the lines followed the header across a packet seam.
    VB_CHECK({
        TestStore store(QStringLiteral("packets"));
        const int bills = 2 * bill::kHeaderPacket + 5;
        const auto number = [](int i) { return QStringLiteral("20050802%1").arg(i, 4, 10, QLatin1Char('0')); };
        for (int i = 1; i <= bills; ++i)
            store.addBill({{"MASTERBILLID", number(i)}, {"BILL_DATE", "2005/08/02"}});
        store.addLine(line(number(bills - bill::kHeaderPacket - 1), "10:00:00 00", "P1", 10));
        auto window = TFormVendralBill::create();
        TFormVendralBill &form = *window;
        const auto button = [&](const char *name) {
            // The result is used unchecked by the callers, so the names passed in must be the
            // object names of buttons on the form.
            return form.findChild<QAbstractButton *>(QString::fromLatin1(name));
        };
        const auto shown = [&] { return form.findChild<QLineEdit *>(QStringLiteral("MASTERBILLID"))->text(); };
        const auto enabled = [&] {
            // One digit for each button in the order First, Prior, Next, Last: "0011" means that
            // just the forward moves are possible, "1100" just the backward ones.
            QString flags;
            for (const char *name : {"dbSBtnFirst", "dbSBtnPrior", "dbSBtnNext", "dbSBtnLast"})
                flags += button(name)->isEnabled() ? u'1' : u'0';
            return flags;
        };
        QCOMPARE(form.data().CDS_SaleMaster.recordCount(), bill::kHeaderPacket);
        QCOMPARE(enabled(), QStringLiteral("0011"));
        button("dbSBtnLast")->click();
        QCOMPARE(shown(), number(bills));
        QCOMPARE(enabled(), QStringLiteral("1100"));
        for (int i = 1; i <= bill::kHeaderPacket + 1; ++i) {
            // Starts from the last bill, where Next and Last are off. The first step back must
            // turn all four on, and they stay on because the walk ends well short of the first
            // bill.
            button("dbSBtnPrior")->click();
            QCOMPARE(enabled(), QStringLiteral("1111"));
        }
        QCOMPARE(shown(), number(bills - bill::kHeaderPacket - 1));
        QCOMPARE(form.data().CDS_SaleSub.recordCount(), 1);
        button("dbSBtnFirst")->click();
        QCOMPARE(shown(), number(1));
        QCOMPARE(enabled(), QStringLiteral("0011"));
        for (int i = 2; i <= bills; ++i) {
            // Starts at 2 because First has just shown bill 1. In the last pass the last bill is
            // already shown, yet all four buttons are still on; it takes one more Next, after the
            // loop, to meet the end and switch to "1100".
            button("dbSBtnNext")->click();
            QCOMPARE(shown(), number(i));
            QCOMPARE(enabled(), QStringLiteral("1111"));
        }
        button("dbSBtnNext")->click();
        QCOMPARE(shown(), number(bills));
        QCOMPARE(enabled(), QStringLiteral("1100"));
        QVERIFY(m_messages.messages().isEmpty());
    });
}

// No bill is added, so this separates "opened with no rows" from "not opened": the header set must
// be active and empty at once. The widgets bound to it show nothing, and the title is still set.
void TestBillWindow::emptyBillTableOpensEmpty()
{
    VB_CHECK({
        TestStore store(QStringLiteral("empty"));
        TFormVendralBill form;
        QVERIFY(form.data().CDS_SaleMaster.isActive());
        QVERIFY(form.data().CDS_SaleMaster.isEmpty());
        QVERIFY(form.data().CDS_SaleSub.isEmpty());
        QCOMPARE(form.linesGrid()->model()->rowCount(), 0);
        QCOMPARE(form.findChild<QLineEdit *>(QStringLiteral("MASTERBILLID"))->text(), QString());
        QCOMPARE(form.windowTitle(), QStringLiteral("生鮮領料單據維護"));
    });
}

void TestBillWindow::unreachableDatabaseGivesNoWindowAndAReportedError()
{
    // The ini names the database by a bare file name, and the error must contain its full path in
    // the store's folder, so the name has to be resolved against that folder first. The error text
    // arrives through an application property, and the password from the ini must not appear in
    // it.
    VB_CHECK({
        TestStore store(QStringLiteral("unreachable"));
        const QString missing = store.folder() + QStringLiteral("/gone.fdb");
        store.writeFile(QStringLiteral("Connections.ini"),
                        QStringLiteral("[StoreDB]\nDatabase=gone.fdb\nUser_Name=SYSDBA\nPassword=s3cret-pw\n").toUtf8());
        QCOMPARE(showFormClosingItsWindow(), (ShowFormRun{0, false}));
        const QString error = qApp->property(VENDRALBILL_ERROR_PROPERTY).toString();
        QVERIFY2(error.contains(missing), qPrintable(error));
        QVERIFY(!error.contains(QStringLiteral("s3cret-pw")));
    });
}

// A value Orvane.ini cannot hold is a broken settings file: no window, one error naming it.
void TestBillWindow::brokenOrvaneIniGivesNoWindow()
{
    // The user id is 100000 characters long against a limit of 10. The error must give the file,
    // section, key, actual length and limit. It is handed over through the application property
    // alone; nothing goes to the message port, hence the empty list at the end.
    VB_CHECK({
        TestStore store(QStringLiteral("broken-ini"));
        store.writeFile(QStringLiteral("Orvane.ini"), "[privite]\nuserid=" + QByteArray(100000, 'E') + "\n");
        QCOMPARE(showFormClosingItsWindow(), (ShowFormRun{0, false}));
        QCOMPARE(qApp->property(VENDRALBILL_ERROR_PROPERTY).toString(),
                 QStringLiteral("%1/Orvane.ini 的 [privite] userid 太長: 100000 個字, 最多 10 個字..!").arg(store.folder()));
        QCOMPARE(m_messages.texts(), QStringList());
    });
}

// The counterpart of the two failing starts: the result is 0 here too, but a window was shown and
// the error property is empty.
void TestBillWindow::showFormOpenedAndClosedReturnsFalse()
{
    VB_CHECK({
        TestStore store(QStringLiteral("showform"));
        store.addBill({{"MASTERBILLID", "200508020001"}, {"BILL_DATE", "2005/08/02"}});
        QString title;
        QTimer::singleShot(0, [&] {
            // Runs inside the modal loop of showBillForm, the only time the window can be reached
            // from here.
            QWidget *w = QApplication::activeModalWidget();
            QVERIFY(w);
            // Taken before closing, because the caller compares it after showBillForm has
            // returned.
            title = w->windowTitle();
            w->close();
        });
        QCOMPARE(showBillForm(), 0);
        QCOMPARE(title, QStringLiteral("生鮮領料單據維護"));
        QCOMPARE(qApp->property(VENDRALBILL_ERROR_PROPERTY).toString(), QString());
    });
}

void TestBillWindow::headerTextLongerThanItsColumnIsRefused()
{
    // The text is 101 characters, one above the limit of 100. The set is put into edit first, so
    // that the length is what gets refused. The message names the field by its label, not by NOTE.
    // The bill was stored without a note, so a null field afterwards shows that no shortened text
    // was kept either.
    VB_CHECK({
        TestStore store(QStringLiteral("toolong"));
        store.addBill({{"MASTERBILLID", "200508020001"}, {"BILL_DATE", "2005/08/02"}});
        TFormVendralBill form;
        QVERIFY(form.createForm());
        RecordSet &master = form.data().CDS_SaleMaster;
        master.edit();
        QVERIFY(!guarded([&] { master[QStringLiteral("NOTE")].setValue(QString(101, QLatin1Char('x'))); }));
        QCOMPARE(m_messages.texts(), QStringList{"「備註」最多 100 個字元，輸入的內容太長..!"});
        QVERIFY(master[QStringLiteral("NOTE")].isNull());
    });
}

void TestBillWindow::creationStepsReadSettingsAndRegisterOnce()
{
    // Two rounds run the creation steps on the same store. The first has to register the form in
    // SYS_FORMDATA and the second must find that row and add no other. The first count proves
    // there is a single row, the second that it holds the right name, caption and table.
    VB_CHECK({
        TestStore store(QStringLiteral("creation"));
        for (const char *code : {"B01", "A02", "A01"}) {
            // Inserted in descending order, so the sorted warehouse list expected below cannot
            // come from insertion order.
            store.exec(QStringLiteral("INSERT INTO STOCK_ITEM (STOCK_ID) VALUES (:ID)"), {{"ID", code}});
        }
        QVariantMap params = TestStore::defaultParameters();
        params["PROD_CODE"] = "1";
        params["LOWER_QTY"] = "2";
        store.writeParameters(params);
        for (int round = 0; round < 2; ++round) {
            // A new form in each round, destroyed at its end; only the store and moduleState()
            // carry over.
            TFormVendralBill form;
            QVERIFY(form.createForm());
            QCOMPARE(form.warehouseList(), (QStringList{"A01", "A02", "B01"}));
            QCOMPARE(moduleState().operatorCode, QStringLiteral("E001"));
            QCOMPARE(moduleState().warehouseCode, QStringLiteral("A02"));
            // The parameters were written as the texts "1" and "2" and must arrive as numbers.
            QCOMPARE(moduleState().PROD_CODE, 1);
            QCOMPARE(moduleState().LOWER_QTY, 2);
            QCOMPARE(moduleState().TAX_SAL, 0.05);
        }
        QCOMPARE(vb::test::scalar(store.connection(), QStringLiteral("SELECT COUNT(*) FROM SYS_FORMDATA")), 1);
        QCOMPARE(vb::test::scalar(store.connection(),
                                  QStringLiteral("SELECT COUNT(*) FROM SYS_FORMDATA WHERE FORM_NAME = 'FormVendralBill' "
                                                 "AND FORM_CAPTION = '生鮮領料單據維護' AND MASTER_TABLE = 'VENDRAL_MASTER'")),
                 1);
        QVERIFY(m_messages.messages().isEmpty());
    });
}

void TestBillWindow::displayFormatsFollowDecimals_data()
{
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QString>("quantity");   // 1234.5 in the line grid
    QTest::addColumn<QString>("amount");     // 12.6
    QTest::addColumn<QString>("subtotal");   // 1050.456
    QTest::addColumn<QString>("total");      // 1050.456
    // With no decimals the values are rounded, not cut off: 1234.5 becomes 1,235 and 12.6 becomes
    // 13, while 1050.456 goes down to 1,050.
    QTest::newRow("0") << 0 << "1,235" << "13" << "1,050" << "1,050";
    QTest::newRow("1") << 1 << "1,234.5" << "12.6" << "1,050.5" << "1,050.5";
    QTest::newRow("2") << 2 << "1,234.50" << "12.60" << "1,050.46" << "1,050.46";
    QTest::newRow("3") << 3 << "1,234.500" << "12.600" << "1,050.456" << "1,050.456";
    // 7 is not a usable number of decimals, so each field keeps the format it had. These differ:
    // the quantity and the total show the plain number, the amount has two decimals, and the
    // subtotal has two decimals with a thousands separator.
    QTest::newRow("7 keeps the stored formats") << 7 << "1234.5" << "12.60" << "1,050.46" << "1050.456";
}

void TestBillWindow::displayFormatsFollowDecimals()
{
    // The parameters must be in the store before createForm, which turns them into display
    // formats. Texts are read from the grid model and the edits, as the user sees them; the last
    // check reads the field itself to show that formatting leaves the stored 1234.5 alone.
    VB_CHECK({
        QFETCH(int, decimals);
        QFETCH(QString, quantity);
        QFETCH(QString, amount);
        QFETCH(QString, subtotal);
        QFETCH(QString, total);
        TestStore store(QStringLiteral("formats"));
        store.addBill({{"MASTERBILLID", "200508020001"}, {"TOTAL_AMT", 1050.456}, {"TOTAL_MONEY", 1050.456}});
        store.addLine({{"MASTERBILLID", "200508020001"}, {"KEYINTIME", "10:00:00 00"}, {"V_QTY", 1234.5}, {"AMT", 12.6}});
        const QString d = QString::number(decimals);
        QVariantMap params = TestStore::defaultParameters();
        for (const char *key : {"QTY_DOT", "PRICE_DOT", "TOTAL_DOT", "TAX_DOT"}) {
            // All four settings get the same number of decimals, so one data row covers quantity,
            // amount and both totals.
            params[key] = d;
        }
        store.writeParameters(params);
        TFormVendralBill form;
        QVERIFY(form.createForm());
        const QAbstractItemModel *grid = form.linesGrid()->model();
        QCOMPARE(grid->data(grid->index(0, 3)).toString(), quantity);   // 數量
        QCOMPARE(grid->data(grid->index(0, 8)).toString(), amount);     // 金額
        QCOMPARE(form.findChild<QLineEdit *>(QStringLiteral("TOTAL_AMT"))->text(), subtotal);
        QCOMPARE(form.findChild<QLineEdit *>(QStringLiteral("TOTAL_MONEY"))->text(), total);
        QCOMPARE(form.data().CDS_SaleSub[QStringLiteral("V_QTY")].asFloat(), 1234.5);   // stored value kept
    });
}

void TestBillWindow::failingCreationStepStopsTheLaterOnes()
{
    // PROD_CODE and QTY_DOT are given values beforehand so that a skipped step leaves a trace:
    // PROD_CODE is still 1, and no format was derived from the 3 decimals. The operator code shows
    // that the steps before the failure did run, and the empty SYS_FORMDATA that registration did
    // not. The closing reset keeps these values out of the following cases.
    VB_CHECK({
        TestStore store(QStringLiteral("nodat"));
        store.removeFile(QStringLiteral("Orvane.dat"));
        moduleState().PROD_CODE = 1;
        moduleState().QTY_DOT = 3;
        TFormVendralBill form;
        QVERIFY(!form.createForm());
        QCOMPARE(m_messages.messages().size(), 1);
        QVERIFY2(m_messages.texts().first().contains(QStringLiteral("Orvane.dat")), qPrintable(m_messages.texts().first()));
        QCOMPARE(moduleState().operatorCode, QStringLiteral("E001"));   // read before the failing step
        QCOMPARE(moduleState().PROD_CODE, 1);                            // kept from before
        QCOMPARE(form.data().CDS_SaleSub[QStringLiteral("V_QTY")].displayFormat(), QString());
        QCOMPARE(vb::test::scalar(store.connection(), QStringLiteral("SELECT COUNT(*) FROM SYS_FORMDATA")), 0);
        QVERIFY(form.data().CDS_SaleMaster.isActive());   // the window still works with what it has
        moduleState() = ModuleState();
    });
}

void TestBillWindow::frameKeysDriveTheHeaderAndTheCopyButtonFollows()
{
    // F5 starts a new bill, F9 drops it, and F7 would edit. The copy button has to be enabled in
    // Browse and disabled in Insert. The rights are changed while the window is open, so
    // createForm is called again to read them; the third flag is the edit right.
    VB_CHECK({
        TestStore store(QStringLiteral("keys"));
        store.addBill({{"MASTERBILLID", "200508020001"}, {"BILL_DATE", "2005/08/02"}});
        store.addLine(line("200508020001", "10:00:00 00", "P1", 10));
        auto form = TFormVendralBill::create();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        RecordSet &master = form->data().CDS_SaleMaster;
        auto *copy = form->findChild<QPushButton *>(QStringLiteral("bsSkinButton2"));
        QVERIFY(copy->isEnabled());
        QCOMPARE(form->StatusLine()->text(), QStringLiteral("資料檢視狀態..."));

        QTest::keyClick(form.get(), Qt::Key_F5);
        QCOMPARE(master.state(), DataSetState::Insert);
        QCOMPARE(form->StatusLine()->text(), QStringLiteral("資料新增狀態..."));
        QVERIFY(!copy->isEnabled());
        QVERIFY(form->data().CDS_SaleSub.isEmpty());   // the new bill has no lines yet

        QTest::keyClick(form.get(), Qt::Key_F9);
        QCOMPARE(master.state(), DataSetState::Browse);
        QVERIFY(copy->isEnabled());

        // Without the edit right F7 is refused by the frame; the header stays browsing.
        store.writeRights(QStringLiteral("FormVendralBill"), {"1", "1", "0", "1", "1", "1"});
        QVERIFY(form->createForm());
        QTest::keyClick(form.get(), Qt::Key_F7);
        QCOMPARE(master.state(), DataSetState::Browse);
        QCOMPARE(m_messages.texts(), QStringList{"權限不足...!"});
    });
}

void TestBillWindow::windowWithoutBrowseRightClosesItselfAndReturnsFalse()
{
    // The fifth flag is the browse right. Nothing here closes the window: showBillForm can return
    // only because the form closes itself when Timer1 fires.
    VB_CHECK({
        TestStore store(QStringLiteral("nobrowse"));
        store.writeRights(QStringLiteral("FormVendralBill"), {"1", "1", "1", "1", "0", "1"});
        bool timerRunning = false;
        QTimer::singleShot(0, [&] {
            auto *form = qobject_cast<TFormBaseData *>(QApplication::activeModalWidget());
            QVERIFY(form);
            // Read before the timeout is raised, since the form closes in answer to it and is out
            // of reach once showBillForm returns.
            timerRunning = form->Timer1->isActive();
            // Called by name because QTimer::timeout is a private signal that other code cannot
            // emit directly. It spares the test the real wait.
            QMetaObject::invokeMethod(form->Timer1, "timeout");   // the second has passed
        });
        QCOMPARE(showBillForm(), 0);
        QVERIFY(timerRunning);
        QVERIFY(m_messages.messages().isEmpty());
    });
}

// Supplies main() with a QApplication, which widgets need. The moc file is included below because
// a Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestBillWindow)
#include "tst_billwindow.moc"
