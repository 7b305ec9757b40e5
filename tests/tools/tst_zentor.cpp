// The report program of a store folder: a stored bill becomes a PDF whose text holds the bill,
// a bill that is not stored gives a clear message and no file, and its preview window carries
// the title the bill window looks for.

#include "support/Checks.h"
#include "support/ProgramRun.h"
#include "support/TestStore.h"
#include "support/VirtualDisplay.h"

#include "shell/TopWindows.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

using vb::test::ProgramRun;
using vb::test::TestStore;

namespace {

// The report program in the store folder, where the bill window starts it from.
QString placeZentor(TestStore &store)
{
    // The callers take an empty path as a failed placement and stop there.
    return store.placeProgram(QStringLiteral(VB_ZENTOR_FILE), QStringLiteral("Zentor"));
}

QString pdfText(const QString &pdf)
{
    const ProgramRun run = vb::test::runProgram(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf,
                                                                             QStringLiteral("-")}, {}, 60000);
    // A failure comes back as text instead of an empty string, so the caller's search for the
    // bill's words fails and prints the reason with it.
    return run.exitCode == 0 ? run.out : QStringLiteral("<pdftotext failed: %1>").arg(run.err);
}

// The head's totals are fixed and do not follow the lines: 11757.6 + 587.9 = 12345.5, whatever
// lineCount is, while each line holds 2.5 x 35.5 = 88.75. The total expected in the PDF is
// therefore the one stored with the bill, not a sum of its lines.
void addStoredBill(TestStore &store, const QString &number, int lineCount)
{
    store.addBill({{"MASTERBILLID", number}, {"BILL_DATE", "2005/08/02"}, {"SALES_ID", "E001"},
                   {"SALES_NAME", "陳大文"}, {"CUST_ID", "C001"}, {"CUST_NAME", "好鄰居餐廳"},
                   {"STOCK_ID", "A02"}, {"NOTE", "早上送達"}, {"TOTAL_AMT", 11757.6}, {"TOTAL_TAX", 587.9},
                   {"TOTAL_MONEY", 12345.5}});
    for (int i = 1; i <= lineCount; ++i) {
        store.addLine({{"MASTERBILLID", number}, {"KEYINTIME", QStringLiteral("08:%1:00 00").arg(i, 4, 10, QLatin1Char('0'))},
                       {"TEMPPRODID", QStringLiteral("P%1").arg(i, 3, 10, QLatin1Char('0'))},
                       {"PROD_NAME", i == 1 ? QStringLiteral("高麗菜") : QStringLiteral("品項%1").arg(i)},
                       {"V_QTY", 2.5}, {"V_UNIT", "公斤"}, {"V_PRICE", 35.5}, {"AMT", 88.75}});
    }
}

} // namespace

// No state passes between the tests. Those that print or show a bill make their own store, fill
// it, and close its connection before the report program starts; those about the command line or a
// lacking display run the program without any store.
class TestZentor : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A skip in initTestCase skips every test of the class, those that read no PDF included.
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
            QSKIP("pdftotext (poppler-utils) is not installed; scripts/install-deps tests installs it");
    }

    void writesTheStoredBillAsPdf_data()
    {
        QTest::addColumn<int>("lineCount");
        QTest::addColumn<QString>("totalDecimals");
        QTest::addColumn<QString>("shownTotal");
        QTest::addColumn<QString>("lastPage");
        // The stored total is 12345.5 in each row, and TOTAL_DOT decides how it is shown: "2"
        // gives 12,345.50, "1" gives 12,345.5, and "0" rounds to 12,346. The last column also
        // fixes the number of pages, three for 100 lines.
        QTest::newRow("one line, two decimals") << 1 << "2" << "12,345.50" << "第 1 頁 / 共 1 頁";
        QTest::newRow("one line, no decimals") << 1 << "0" << "12,346" << "第 1 頁 / 共 1 頁";
        QTest::newRow("lines over three pages") << 100 << "1" << "12,345.5" << "第 3 頁 / 共 3 頁";
    }

    void writesTheStoredBillAsPdf()
    {
        QFETCH(int, lineCount);
        QFETCH(QString, totalDecimals);
        QFETCH(QString, shownTotal);
        QFETCH(QString, lastPage);
        VB_REQUIRE_SCHEMA();
        std::unique_ptr<TestStore> store;
        // The second bill is there so that the check for its number at the end means something:
        // with one bill in the store, a report that ignored the number asked for would pass.
        VB_CHECK({
            store = std::make_unique<TestStore>(QStringLiteral("zentor"));
            addStoredBill(*store, QStringLiteral("200508020001"), lineCount);
            addStoredBill(*store, QStringLiteral("200508020002"), 1);
            QVariantMap parameters = TestStore::defaultParameters();
            parameters[QStringLiteral("TOTAL_DOT")] = totalDecimals;
            store->writeParameters(parameters);
            store->closeConnection();
        });
        const QString zentor = placeZentor(*store);
        QVERIFY(!zentor.isEmpty());
        const QString pdf = store->folder() + QStringLiteral("/bill.pdf");
        // The entry for QT_QPA_PLATFORM replaces one set for the test itself, since --pdf has to
        // work without being told a platform.
        const ProgramRun run = vb::test::runProgram(
            zentor, {QStringLiteral("--pdf"), pdf, QStringLiteral("FormVendralBill"), QStringLiteral("200508020001")},
            {{QStringLiteral("QT_QPA_PLATFORM"), QString()}}, 120000);
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));

        // Where pdftotext puts spaces depends on the glyphs' positions; the words count.
        const QString text = pdfText(pdf).remove(QLatin1Char(' '));
        // The spaces are taken out of the expected words as well, so "第 1 頁 / 共 1 頁" is looked for
        // as "第1頁/共1頁".
        for (const QString &expected : {QStringLiteral("生鮮領料單"), QStringLiteral("200508020001"),
                                        QStringLiteral("2005/08/02"), QStringLiteral("好鄰居餐廳"),
                                        QStringLiteral("高麗菜"), QStringLiteral("公斤"), QStringLiteral("88.75"),
                                        QStringLiteral("總計:") + shownTotal, lastPage})
            QVERIFY2(text.contains(QString(expected).remove(QLatin1Char(' '))), qPrintable(expected + QStringLiteral(" not in:\n") + text));
        // Every line of the bill, and nothing of the other bill.
        QVERIFY2(text.contains(QStringLiteral("P%1").arg(lineCount, 3, 10, QLatin1Char('0'))), qPrintable(text));
        QVERIFY(!text.contains(QStringLiteral("200508020002")));
    }

    void aBillNotStoredIsSaidPlainly_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        QTest::newRow("new bill") << QStringList{"FormVendralBill", "WAIT"}
                                  << "單據尚未存檔 (單據編號 WAIT), 請先存檔再列印...!";
        QTest::newRow("unknown number") << QStringList{"FormVendralBill", "209912310001"}
                                        << "查無單據編號 209912310001 的單據...!";
        // An empty number and a missing one must give the same message.
        QTest::newRow("no number") << QStringList{"FormVendralBill", ""} << "未指定單據編號, 無法列印...!";
        QTest::newRow("number left out") << QStringList{"FormVendralBill"} << "未指定單據編號, 無法列印...!";
        // The number in this row is that of the stored bill, so only the window's name can be the
        // reason for the refusal.
        QTest::newRow("another window") << QStringList{"FormOther", "200508020001"}
                                        << "不支援的視窗 FormOther, 無法列印...!";
        // What follows the window's name is the bill number, however it begins: neither this
        // program's options nor the toolkit's.
        for (const char *number : {"--pdf=elsewhere.pdf", "--help", "-style=fusion", "-", "--"})
            QTest::addRow("number %s", number) << QStringList{"FormVendralBill", QString::fromLatin1(number)}
                                               << QStringLiteral("查無單據編號 %1 的單據...!").arg(QLatin1String(number));
    }

    void aBillNotStoredIsSaidPlainly()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        VB_REQUIRE_SCHEMA();
        std::unique_ptr<TestStore> store;
        // One bill is stored, so an unknown number has to fail in the search for that number and
        // not because the store is empty.
        VB_CHECK({
            store = std::make_unique<TestStore>(QStringLiteral("zentor-missing"));
            addStoredBill(*store, QStringLiteral("200508020001"), 1);
            store->closeConnection();
        });
        const QString zentor = placeZentor(*store);
        QVERIFY(!zentor.isEmpty());
        const QString pdf = store->folder() + QStringLiteral("/bill.pdf");
        const ProgramRun run = vb::test::runProgram(zentor, QStringList{QStringLiteral("--pdf"), pdf} + arguments,
                                                    {{QStringLiteral("QT_QPA_PLATFORM"), QString()}}, 120000);
        QCOMPARE(run.exitCode, 1);
        // The message must be a whole line of its own, not a part of one; other lines on standard
        // error do not matter.
        QVERIFY2(run.err.split(QLatin1Char('\n')).contains(QStringLiteral("Zentor: ") + message), qPrintable(run.err));
        QVERIFY(!QFile::exists(pdf));
        // Any PDF counts, not just bill.pdf: the row "--pdf=elsewhere.pdf" would leave one under
        // another name if the bill number were read as an option.
        QCOMPARE(QDir(store->folder()).entryList({QStringLiteral("*.pdf")}), QStringList());
    }

    // Without a screen there is no preview: usage and a message, exit 1, never an abort.
    void aRunWithoutADisplayEndsWithItsUsage_data()
    {
        QTest::addColumn<QString>("display");
        QTest::newRow("no display named") << "";
        QTest::newRow("display unreachable") << ":987";
    }

    void aRunWithoutADisplayEndsWithItsUsage()
    {
        QFETCH(QString, display);
        const QString zentor = QStringLiteral(VB_ZENTOR_FILE);
        // WAYLAND_DISPLAY is blanked along with DISPLAY, as a developer's desktop session could
        // otherwise provide the screen that this test needs to be absent.
        const ProgramRun run = vb::test::runProgram(
            zentor, {QStringLiteral("FormVendralBill"), QStringLiteral("200508020001")},
            {{QStringLiteral("QT_QPA_PLATFORM"), QString()}, {QStringLiteral("DISPLAY"), display},
             {QStringLiteral("WAYLAND_DISPLAY"), QString()}}, 60000);
        // An abort ends the process by a signal, which QProcess reports as CrashExit. The exit
        // code means something only after this check.
        QCOMPARE(run.status, QProcess::NormalExit);
        QCOMPARE(run.exitCode, 1);
        // startsWith also demands that nothing is printed before the usage, so the program has to
        // notice the lacking display before the toolkit complains about it.
        QVERIFY2(run.err.startsWith(QStringLiteral("用法: Zentor [--pdf 檔案] 視窗名稱 [單據編號]\n")), qPrintable(run.err));
        QVERIFY2(run.err.contains(QStringLiteral("Zentor: ")) && run.err.contains(QStringLiteral("顯示器")), qPrintable(run.err));
    }

    void aCommandLineNotItsOwnGetsTheUsage_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        QTest::newRow("help") << QStringList{"--help"} << 0 << "";
        QTest::newRow("nothing") << QStringList{} << 1 << "Zentor: 未指定視窗名稱...!";
        // In front of the window's name a leading dash makes an option, and an unknown one is
        // refused; behind the name the same text is a bill number, as
        // aBillNotStoredIsSaidPlainly_data has it.
        QTest::newRow("unknown option") << QStringList{"-style=fusion", "FormVendralBill", "1"} << 1
                                        << "Zentor: 不認得的選項 -style=fusion...!";
        QTest::newRow("pdf without file") << QStringList{"--pdf"} << 1 << "Zentor: --pdf 之後少了檔案名稱...!";
        QTest::newRow("one argument too many") << QStringList{"FormVendralBill", "1", "2"} << 1
                                               << "Zentor: 單據編號之後多了引數 2...!";
    }

    void aCommandLineNotItsOwnGetsTheUsage()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        // The offscreen platform needs no display, so what ends the run can only be its arguments.
        const ProgramRun run = vb::test::runProgram(QStringLiteral(VB_ZENTOR_FILE), arguments,
                                                    {{QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen")}}, 60000);
        QCOMPARE(run.exitCode, exitCode);
        QVERIFY2(run.err.startsWith(QStringLiteral("用法: Zentor")), qPrintable(run.err));
        // The help row has no message: it gets the usage and exit code 0.
        if (!message.isEmpty())
            QVERIFY2(run.err.split(QLatin1Char('\n')).contains(message), qPrintable(run.err));
    }

    void thePreviewWindowIsTitledTFormZentor()
    {
        VB_REQUIRE_SCHEMA();
        VB_REQUIRE_VIRTUAL_DISPLAY(display);
        std::unique_ptr<TestStore> store;
        VB_CHECK({
            store = std::make_unique<TestStore>(QStringLiteral("zentor-window"));
            addStoredBill(*store, QStringLiteral("200508020001"), 3);
            store->closeConnection();
        });
        const QString zentor = placeZentor(*store);
        QVERIFY(!zentor.isEmpty());
        // Has to come before systemEnvironment() below, which copies the variables as they are at
        // that moment for the program to inherit.
        const vb::test::DisplayVariable variable(display.name());
        // Started by hand and not with runProgram, because the window must be looked for while the
        // program runs. Declared after the store, it is destroyed before it: if a check returns
        // early, the QProcess destructor kills the program while the store still exists.
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        process.setProcessEnvironment(env);
        process.start(zentor, {QStringLiteral("FormVendralBill"), QStringLiteral("200508020001")});
        const vb::WindowQuery title = vb::WindowQuery::title(QStringLiteral("TFormZentor"));
        // The wait also ends when the program does, so a failed start is reported at once, with
        // its error output, instead of after the full time.
        QTRY_VERIFY_WITH_TIMEOUT(vb::topLevelWindowExists(title) || process.state() == QProcess::NotRunning, 60000);
        QVERIFY2(vb::topLevelWindowExists(title), qPrintable(process.readAllStandardError()));
        process.terminate();
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.exitCode(), 0);   // SIGTERM ends it as closing the preview does
        // The display server may take the window away a moment after the process has ended, so
        // this check is repeated until it holds.
        QTRY_VERIFY(!vb::topLevelWindowExists(title));
    }
};

// The test has no windows of its own and does without a GUI application, so it can start where
// there is no display.
QTEST_GUILESS_MAIN(TestZentor)
#include "tst_zentor.moc"
