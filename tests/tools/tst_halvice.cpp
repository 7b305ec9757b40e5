// The sales-history viewer of a store folder: it follows the link item through several customers,
// showing each one's price history as the bill window shows prices, and ends on "close"; it
// prints nothing; on X11 its window carries the class the bill window looks for. It follows only
// a bill window of its own user: another user's socket in the link's place, a squatted fallback
// folder or a line longer than a value is refused.

#include "support/Checks.h"
#include "support/EnvironmentVariable.h"
#include "support/OtherUser.h"
#include "support/ProgramRun.h"
#include "support/TestStore.h"
#include "support/VirtualDisplay.h"

#include "HistoryWindow.h"
#include "shell/SaleLink.h"
#include "shell/TopWindows.h"

#include <QFile>
#include <QLabel>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using vb::halvice::HistoryWindow;
using vb::test::EnvironmentVariable;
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

void addHistory(TestStore &store)
{
    store.exec(QStringLiteral("INSERT INTO CUSTOMER (CUST_ID, CUST_NAME) VALUES ('C001', '好鄰居餐廳')"));
    store.exec(QStringLiteral("INSERT INTO CUSTOMER (CUST_ID, CUST_NAME) VALUES ('C002', '海景飯店')"));
    store.exec(QStringLiteral("INSERT INTO PRODUCT (PROD_ID, PROD_NAME) VALUES ('P001', '高麗菜')"));
    store.exec(QStringLiteral("INSERT INTO PRODUCT (PROD_ID, PROD_NAME) VALUES ('P002', '青江菜')"));
    const char *rows[][5] = {{"C001", "P001", "1234.5", "2005/08/01", "S200508010003"},
                             {"C001", "P002", "20", "2005/07/01", "S200507010001"},
                             {"C001", "P001", "33", "2005/06/01", "S200506010002"},
                             {"C002", "P002", "22", "2005/08/01", "S200508010004"}};
    for (const auto &row : rows) {
        store.exec(QStringLiteral("INSERT INTO STORY_SAL (CUST_ID, PROD_ID, U_PRICE, BILL_DATE, MASTERBILLID) "
                                  "VALUES (:C, :P, :U, :D, :M)"),
                   {{"C", row[0]}, {"P", row[1]}, {"U", QString::fromLatin1(row[2]).toDouble()}, {"D", row[3]},
                    {"M", row[4]}});
    }
}

std::unique_ptr<TestStore> historyStore(const QString &name, const QString &priceDecimals = QStringLiteral("2"))
{
    auto store = std::make_unique<TestStore>(name);
    addHistory(*store);
    QVariantMap parameters = TestStore::defaultParameters();
    parameters[QStringLiteral("PRICE_DOT")] = priceDecimals;
    store->writeParameters(parameters);
    store->closeConnection();
    return store;
}

// The customers a viewer showed, "CODE<TAB>ROWS" each.
struct Shown
{
    QStringList lines;
    explicit Shown(HistoryWindow &window)
    {
        QObject::connect(&window, &HistoryWindow::customerShown, &window,
                         [this](const QString &customer, int rows) { lines << customer + u'\t' + QString::number(rows); });
    }
};

QString statusText(HistoryWindow &window)
{
    auto *status = window.findChild<QLabel *>(QStringLiteral("Status"));
    return status ? status->text() : QStringLiteral("<no status>");
}

// A folder every user may put files in, as the system's temporary folder.
bool openToAll(const QTemporaryDir &dir)
{
    return dir.isValid() && ::chmod(QFile::encodeName(dir.path()).constData(), 01777) == 0;
}

sockaddr_un unixAddress(const QByteArray &path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.constData(), sizeof address.sun_path - 1);
    return address;
}

// Another user's program in the link's place: a socket at `path` (its folder made first when
// asked) that tells every client a customer of its own and then "close".
pid_t startSquatter(const vb::test::OtherUser &user, const QByteArray &path, const QByteArray &folder)
{
    return user.start([path, folder]() -> int {
        if (!folder.isEmpty() && ::mkdir(folder.constData(), 0777) != 0)
            return 10;
        if (!folder.isEmpty())
            ::chmod(folder.constData(), 0777);
        const int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address = unixAddress(path);
        if (server < 0 || ::bind(server, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
            || ::chmod(path.constData(), 0777) != 0 || ::listen(server, 8) != 0)
            return 11;
        for (;;) {
            const int client = ::accept(server, nullptr, nullptr);
            if (client >= 0) {
                const char told[] = "C666\nclose\n";
                [[maybe_unused]] const auto written = ::write(client, told, sizeof told - 1);
                ::close(client);
            }
        }
    });
}

void stop(pid_t child)
{
    if (child > 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
}

} // namespace

class TestHalvice : public QObject
{
    Q_OBJECT

private slots:
    void followsTheCustomerAndClosesOnClose_data()
    {
        QTest::addColumn<QString>("priceDecimals");
        QTest::addColumn<QString>("shownPrice");   // of the 1234.5 paid last
        QTest::newRow("no decimals") << "0" << "1,235";
        QTest::newRow("one decimal") << "1" << "1,234.5";
        QTest::newRow("three decimals") << "3" << "1,234.500";
        QTest::newRow("no such setting: the line price's own format") << "7" << "1,234.50";
    }

    void followsTheCustomerAndClosesOnClose()
    {
        QFETCH(QString, priceDecimals);
        QFETCH(QString, shownPrice);
        VB_REQUIRE_SCHEMA();
        std::unique_ptr<TestStore> store;
        VB_CHECK(store = historyStore(QStringLiteral("halvice"), priceDecimals));
        vb::LinkServer link(kAddress, store->folder());
        QVERIFY2(link.isListening(), qPrintable(link.problem()));
        link.publish(QStringLiteral("C001"));

        HistoryWindow viewer(store->folder());
        Shown shown(viewer);
        viewer.show();
        // It connects when it is up and is told the value of the moment.
        QTRY_COMPARE_WITH_TIMEOUT(shown.lines, (QStringList{"C001\t3"}), 30000);
        QCOMPARE(link.clientCount(), 1);
        auto *table = viewer.findChild<QTableWidget *>(QStringLiteral("History"));
        QVERIFY(table);
        QCOMPARE(table->item(0, 0)->text(), QStringLiteral("P001"));
        QCOMPARE(table->item(0, 1)->text(), QStringLiteral("高麗菜"));
        QCOMPARE(table->item(0, 2)->text(), shownPrice);
        QCOMPARE(table->item(0, 3)->text(), QStringLiteral("2005/08/01"));
        QCOMPARE(table->item(0, 4)->text(), QStringLiteral("S200508010003"));

        link.publish(QStringLiteral("C002"));
        link.publish(QStringLiteral("C404"));   // no such customer: no history
        link.publish(QString());                 // a bill without customer
        link.publish(QStringLiteral("C001"));
        QTRY_COMPARE_WITH_TIMEOUT(shown.lines.size(), 5, 30000);
        QCOMPARE(shown.lines, (QStringList{"C001\t3", "C002\t1", "C404\t0", "\t0", "C001\t3"}));

        link.publish(QStringLiteral("close"));
        QTRY_VERIFY_WITH_TIMEOUT(!viewer.isVisible(), 30000);
    }

    // A line without end is no value: the viewer drops the link instead of reading on.
    void dropsALinkThatSendsAnEndlessLine()
    {
        VB_REQUIRE_SCHEMA();
        std::unique_ptr<TestStore> store;
        VB_CHECK(store = historyStore(QStringLiteral("halvice-long")));
        QLocalServer server;
        server.setSocketOptions(QLocalServer::UserAccessOption);
        const QString name = vb::linkSocketName(store->folder(), kAddress.topic);
        QLocalServer::removeServer(name);
        QVERIFY(server.listen(name));

        HistoryWindow viewer(store->folder());
        Shown shown(viewer);
        QVERIFY(server.waitForNewConnection(30000));
        QLocalSocket *client = server.nextPendingConnection();
        QVERIFY(client);
        QTRY_VERIFY(client->canReadLine());   // the item's name
        client->write(QByteArray(64 * 1024, 'C'));
        QTRY_COMPARE_WITH_TIMEOUT(client->state(), QLocalSocket::UnconnectedState, 30000);
        QVERIFY2(statusText(viewer).contains(QStringLiteral("資料過長")), qPrintable(statusText(viewer)));
        QCOMPARE(shown.lines, QStringList());
    }

    // Another local user binds the link's socket first: the bill window does not take it for its
    // own, and the viewer neither shows what it says nor closes when it says so. Once the
    // squatter is gone the viewer follows the window, and another user's client of the window
    // hears nothing.
    void aSocketOfAnotherUserIsRefused()
    {
        VB_REQUIRE_SCHEMA();
        VB_REQUIRE_OTHER_USER(other);
        std::unique_ptr<TestStore> store;
        VB_CHECK(store = historyStore(QStringLiteral("halvice-squat")));
        QTemporaryDir shared;
        QVERIFY(openToAll(shared));
        const EnvironmentVariable runtime("XDG_RUNTIME_DIR", shared.path());
        const QString name = vb::linkSocketName(store->folder(), kAddress.topic);
        QVERIFY(name.startsWith(shared.path()));

        pid_t squatter = startSquatter(other, QFile::encodeName(name), {});
        QTRY_VERIFY(QFileInfo::exists(name));
        {
            vb::LinkServer link(kAddress, store->folder());
            QVERIFY(!link.isListening());
            QVERIFY2(link.problem().contains(name), qPrintable(link.problem()));
        }
        HistoryWindow viewer(store->folder());
        Shown shown(viewer);
        viewer.show();
        QTRY_VERIFY_WITH_TIMEOUT(statusText(viewer).contains(QStringLiteral("不是本使用者")), 30000);
        QTest::qWait(1500);   // a retry meets the squatter again
        QCOMPARE(shown.lines, QStringList());
        QVERIFY(viewer.isVisible());

        stop(squatter);
        QVERIFY(QFile::remove(name));
        vb::LinkServer link(kAddress, store->folder());
        QVERIFY2(link.isListening(), qPrintable(link.problem()));
        link.publish(QStringLiteral("C002"));
        QTRY_COMPARE_WITH_TIMEOUT(shown.lines, QStringList{"C002\t1"}, 30000);

        // Even with the socket file open to all, a client of another user is dropped unheard.
        QVERIFY(::chmod(QFile::encodeName(name).constData(), 0777) == 0);
        const QByteArray path = QFile::encodeName(name);
        const pid_t client = other.start([path]() -> int {
            const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address = unixAddress(path);
            if (s < 0 || ::connect(s, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
                return 2;
            const char item[] = "DdeServerSaleItem1\n";
            if (::write(s, item, sizeof item - 1) != ssize_t(sizeof item - 1))
                return 3;
            char heard[64];
            return ::read(s, heard, sizeof heard) > 0 ? 1 : 0;   // 0: dropped without a word
        });
        int status = -1;
        bool ended = false;   // the macro asks once more after its loop: a reaped child is asked once
        QTRY_VERIFY_WITH_TIMEOUT(ended || (ended = ::waitpid(client, &status, WNOHANG) == client), 30000);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
        QCOMPARE(link.clientCount(), 1);
        QCOMPARE(shown.lines, QStringList{"C002\t1"});
    }

    // Without XDG_RUNTIME_DIR the link lives in a folder of the user's own in the temporary
    // folder; another user who made that folder first turns the link off, named in the message.
    void aFallbackFolderOfAnotherUserTurnsTheLinkOff()
    {
        QTemporaryDir temp;
        QVERIFY(openToAll(temp));
        const EnvironmentVariable runtime("XDG_RUNTIME_DIR", QString());
        const EnvironmentVariable tmp("TMPDIR", temp.path());
        VB_REQUIRE_SCHEMA();
        VB_REQUIRE_OTHER_USER(other);
        std::unique_ptr<TestStore> store;
        VB_CHECK(store = historyStore(QStringLiteral("halvice-fallback")));
        const QString folder = temp.path() + QStringLiteral("/vendral-runtime-%1").arg(::getuid());
        const QString name = vb::linkSocketName(store->folder(), kAddress.topic);

        // The user's own folder: made closed, used.
        {
            vb::LinkServer link(kAddress, store->folder());
            QVERIFY2(link.isListening(), qPrintable(link.problem()));
            QCOMPARE(QFileInfo(name).absolutePath(), folder);
            struct stat info{};
            QCOMPARE(::lstat(QFile::encodeName(folder).constData(), &info), 0);
            QCOMPARE(info.st_mode & 07777, mode_t(0700));
        }
        QVERIFY(QDir(folder).removeRecursively());

        pid_t squatter = startSquatter(other, QFile::encodeName(name), QFile::encodeName(folder));
        QTRY_VERIFY(QFileInfo::exists(name));
        vb::LinkServer link(kAddress, store->folder());
        QVERIFY(!link.isListening());
        QVERIFY2(link.problem().contains(folder) && link.problem().contains(QStringLiteral("另一個使用者")),
                 qPrintable(link.problem()));
        HistoryWindow viewer(store->folder());
        Shown shown(viewer);
        viewer.show();
        QTRY_VERIFY(statusText(viewer).contains(folder));
        QTest::qWait(1500);
        QCOMPARE(shown.lines, QStringList());
        QVERIFY(viewer.isVisible());
        stop(squatter);
        QDir(folder).removeRecursively();
    }

    void waitsForTheBillWindowAndCarriesItsClassOnX11()
    {
        VB_REQUIRE_SCHEMA();
        VB_REQUIRE_VIRTUAL_DISPLAY(display);
        std::unique_ptr<TestStore> store;
        VB_CHECK(store = historyStore(QStringLiteral("halvice-x11")));
        const QString halvice = placeHalvice(*store);
        QVERIFY(!halvice.isEmpty());
        const vb::test::DisplayVariable variable(display.name());

        // Started before the window publishes anything: it keeps asking for the link.
        QProcess viewer;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("QT_FORCE_STDERR_LOGGING"), QStringLiteral("1"));
        viewer.setProcessEnvironment(environment);
        viewer.start(halvice, {});
        const auto viewerClass = vb::WindowQuery::windowClass(QStringLiteral("TFormHalvice"));
        QTRY_VERIFY_WITH_TIMEOUT(vb::topLevelWindowExists(viewerClass) || viewer.state() == QProcess::NotRunning,
                                 60000);
        QVERIFY(vb::topLevelWindowExists(viewerClass));
        QVERIFY(!vb::topLevelWindowExists(vb::WindowQuery::title(QStringLiteral("TFormHalvice"))));

        vb::LinkServer link(kAddress, store->folder());
        link.publish(QStringLiteral("C002"));
        QTRY_COMPARE_WITH_TIMEOUT(link.clientCount(), 1, 30000);
        QTest::qWait(500);
        link.publish(QStringLiteral("close"));
        QTRY_COMPARE_WITH_TIMEOUT(viewer.state(), QProcess::NotRunning, 30000);
        QCOMPARE(viewer.exitCode(), 0);
        QVERIFY(!vb::topLevelWindowExists(viewerClass));
        // Nothing for the terminal of the program that started it.
        QCOMPARE(viewer.readAllStandardOutput(), QByteArray());
        QCOMPARE(viewer.readAllStandardError(), QByteArray());
    }
};

QTEST_MAIN(TestHalvice)
#include "tst_halvice.moc"
