// The sales-history viewer of a store folder as its own process: it follows the link item
// through several customers, showing each one's price history, and ends on "close"; on X11 its
// window carries the class the bill window looks for.

#include "support/Checks.h"
#include "support/TestStore.h"
#include "support/VirtualDisplay.h"

#include "shell/SaleLink.h"
#include "shell/TopWindows.h"

#include <QFile>
#include <QProcess>
#include <QtTest>

using vb::test::TestStore;

namespace {

// The viewer is started without arguments, so this has to be the address it looks for by itself.
// Both tests publish here, each for its own store folder.
const vb::LinkAddress kAddress{QStringLiteral("vendral-host"), QStringLiteral("DdeServerSale"),
                               QStringLiteral("DdeServerSaleItem1")};

QString placeHalvice(TestStore &store)
{
    return store.placeProgram(QStringLiteral(VB_HALVICE_FILE), QStringLiteral("Halvice"));
}

// Gives C001 three prices and C002 one. The tests expect these counts in the viewer's output, as
// "C001\t3" and "C002\t1", so a row added here changes them.
void addHistory(TestStore &store)
{
    store.exec(QStringLiteral("INSERT INTO CUSTOMER (CUST_ID, CUST_NAME) VALUES ('C001', '好鄰居餐廳')"));
    store.exec(QStringLiteral("INSERT INTO CUSTOMER (CUST_ID, CUST_NAME) VALUES ('C002', '海景飯店')"));
    store.exec(QStringLiteral("INSERT INTO PRODUCT (PROD_ID, PROD_NAME) VALUES ('P001', '高麗菜')"));
    store.exec(QStringLiteral("INSERT INTO PRODUCT (PROD_ID, PROD_NAME) VALUES ('P002', '青江菜')"));
    const char *rows[][4] = {{"C001", "P001", "35.5", "2005/08/01"}, {"C001", "P002", "20", "2005/07/01"},
                             {"C001", "P001", "33", "2005/06/01"}, {"C002", "P002", "22", "2005/08/01"}};
    for (const auto &row : rows) {
        store.exec(QStringLiteral("INSERT INTO STORY_SAL (CUST_ID, PROD_ID, U_PRICE, BILL_DATE) "
                                  "VALUES (:C, :P, :U, :D)"),
                   {{"C", row[0]}, {"P", row[1]}, {"U", QString::fromLatin1(row[2]).toDouble()}, {"D", row[3]}});
    }
}

// What the viewer says it shows, a line per customer.
struct Viewer
{
    QProcess process;
    QStringList shown;

    // The given variables are laid over this process's environment as it is at the call, so a
    // DISPLAY set earlier is passed on.
    void start(const QString &program, const QMap<QString, QString> &env)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (auto it = env.cbegin(); it != env.cend(); ++it)
            environment.insert(it.key(), it.value());
        process.setProcessEnvironment(environment);
        // Connected before the start, so no output is missed. canReadLine() leaves an unfinished
        // line in the buffer until its newline comes. trimmed() drops the line end and also a
        // leading tab: "\t0", with an empty customer, is kept as "0".
        QObject::connect(&process, &QProcess::readyReadStandardOutput, &process, [this] {
            while (process.canReadLine())
                shown << QString::fromUtf8(process.readLine()).trimmed();
        });
        process.start(program, {});
    }
    // A failed check returns from the test at once and may leave the viewer running. It is ended
    // here, while `shown` still exists for the handler above; QProcess's own destructor runs only
    // after `shown` is gone.
    ~Viewer()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }
};

} // namespace

// Each case makes a store of its own, runs the viewer from that folder and steers it through a
// LinkServer in this process. What the viewer does is read from its standard output, its exit and,
// on X11, its window.
class TestHalvice : public QObject
{
    Q_OBJECT

private slots:
    void followsTheCustomerAndClosesOnClose()
    {
        VB_REQUIRE_SCHEMA();
        std::unique_ptr<TestStore> store;
        VB_CHECK({
            store = std::make_unique<TestStore>(QStringLiteral("halvice"));
            addHistory(*store);
            store->closeConnection();
        });
        const QString halvice = placeHalvice(*store);
        QVERIFY(!halvice.isEmpty());
        // The server listens and holds a value before the viewer starts, so the first line comes
        // from connecting and not from a later change.
        vb::LinkServer link(kAddress, store->folder());
        QVERIFY(link.isListening());
        link.publish(QStringLiteral("C001"));

        Viewer viewer;
        viewer.start(halvice, {{QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen")}});
        // It connects when it is up and is told the value of the moment.
        QTRY_COMPARE_WITH_TIMEOUT(viewer.shown, QStringList{"C001\t3"}, 60000);
        QCOMPARE(link.clientCount(), 1);
        link.publish(QStringLiteral("C002"));
        // Each value is published only after the line for the one before has arrived, so none can
        // be overtaken. Only the number of lines is awaited here; their text is compared in one go
        // at the end.
        QTRY_COMPARE_WITH_TIMEOUT(viewer.shown.size(), 2, 30000);
        link.publish(QStringLiteral("C404"));   // no such customer: no history
        QTRY_COMPARE_WITH_TIMEOUT(viewer.shown.size(), 3, 30000);
        link.publish(QString());                 // a bill without customer
        QTRY_COMPARE_WITH_TIMEOUT(viewer.shown.size(), 4, 30000);
        // A known customer after two without history shows that the viewer recovers from an empty
        // result.
        link.publish(QStringLiteral("C001"));
        QTRY_COMPARE_WITH_TIMEOUT(viewer.shown.size(), 5, 30000);
        QCOMPARE(viewer.shown, (QStringList{"C001\t3", "C002\t1", "C404\t0", "0", "C001\t3"}));

        link.publish(QStringLiteral("close"));
        // The event loop runs meanwhile: the value still has to leave this process.
        QTRY_COMPARE_WITH_TIMEOUT(viewer.process.state(), QProcess::NotRunning, 30000);
        // NotRunning is also the state after a crash, so the kind of exit is checked as well as
        // the code.
        QCOMPARE(viewer.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(viewer.process.exitCode(), 0);
    }

    void waitsForTheBillWindowAndCarriesItsClassOnX11()
    {
        VB_REQUIRE_SCHEMA();
        VB_REQUIRE_VIRTUAL_DISPLAY(display);
        std::unique_ptr<TestStore> store;
        VB_CHECK({
            store = std::make_unique<TestStore>(QStringLiteral("halvice-x11"));
            addHistory(*store);
            store->closeConnection();
        });
        const QString halvice = placeHalvice(*store);
        QVERIFY(!halvice.isEmpty());
        // Must come before the viewer starts, since start() copies the environment. It is declared
        // after the display and so destroyed first: DISPLAY has its old value again before the
        // server goes away.
        const vb::test::DisplayVariable variable(display.name());

        // Started before the window publishes anything: it keeps asking for the link.
        Viewer viewer;
        viewer.start(halvice, {{QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb")}});
        const auto viewerClass = vb::WindowQuery::windowClass(QStringLiteral("TFormHalvice"));
        // Waiting also ends when the viewer quits early. The check after it then fails at once and
        // shows the viewer's error output, instead of a bare timeout after a minute.
        QTRY_VERIFY_WITH_TIMEOUT(vb::topLevelWindowExists(viewerClass) || viewer.process.state() == QProcess::NotRunning,
                                 60000);
        QVERIFY2(vb::topLevelWindowExists(viewerClass), qPrintable(viewer.process.readAllStandardError()));
        // The name is the window's class and not its title, so a look-up by title must find
        // nothing.
        QVERIFY(!vb::topLevelWindowExists(vb::WindowQuery::title(QStringLiteral("TFormHalvice"))));

        // The link appears only after the viewer's window is up, so the viewer's first attempts
        // find no server. The line awaited below proves that it tried again.
        vb::LinkServer link(kAddress, store->folder());
        link.publish(QStringLiteral("C002"));
        QTRY_COMPARE_WITH_TIMEOUT(viewer.shown, QStringList{"C002\t1"}, 30000);
        link.publish(QStringLiteral("close"));
        QTRY_COMPARE_WITH_TIMEOUT(viewer.process.state(), QProcess::NotRunning, 30000);
        QCOMPARE(viewer.process.exitCode(), 0);
        QVERIFY(!vb::topLevelWindowExists(viewerClass));
    }
};

// This process opens no window, but it needs an event loop for the link server and for the
// viewer's output.
QTEST_GUILESS_MAIN(TestHalvice)
#include "tst_halvice.moc"
