// The link item the bill window publishes: who may connect, what a client is told, and a socket
// name that two users or two stores never share.

#include "shell/SaleLink.h"

#include <QFileInfo>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using vb::LinkAddress;
using vb::LinkServer;

namespace {

// The second and third parts matter to these tests: the topic goes into linkSocketName, and the
// item is what a client must ask for to be served.
const LinkAddress kAddress{QStringLiteral("vendral-host"), QStringLiteral("DdeServerSale"),
                           QStringLiteral("DdeServerSaleItem1")};

// A client that has asked for an item and keeps every line it is told.
struct Client
{
    QLocalSocket socket;
    QStringList lines;

    // Connects and sends the request in one go. A failed connection is not reported here: `lines`
    // just stays empty and the caller's QTRY_COMPARE runs out of time.
    explicit Client(const QString &name, const QByteArray &request = "DdeServerSaleItem1\n")
    {
        // The reader is attached before connecting, so no early line is missed. It captures
        // `this`, so a Client has to stay where it was built.
        QObject::connect(&socket, &QLocalSocket::readyRead, &socket, [this] {
            // canReadLine holds back a partly received line, and one signal may bring several
            // whole ones. chopped(1) drops the newline.
            while (socket.canReadLine())
                lines << QString::fromUtf8(socket.readLine()).chopped(1);
        });
        socket.connectToServer(name);
        if (socket.waitForConnected(5000))
            socket.write(request);
    }
};

} // namespace

class TestSaleLink : public QObject
{
    Q_OBJECT

private slots:
    void everyClientIsToldTheCurrentValueAndEachChange()
    {
        QTemporaryDir store;
        LinkServer server(kAddress, store.path());
        QVERIFY(server.isListening());
        server.publish(QStringLiteral("C001"));

        // This client connects after the publish, so C001 can reach it only as the current value,
        // not as a change.
        Client first(server.socketName());
        QTRY_COMPARE(first.lines, QStringList{"C001"});
        server.publish(QStringLiteral("C002"));
        Client second(server.socketName(), "ddeserversaleitem1\r\n");   // item names ignore case
        QTRY_COMPARE(second.lines, QStringList{"C002"});
        // The first client has seen both values; the second, which joined after C002, never hears
        // of C001.
        QTRY_COMPARE(first.lines, (QStringList{"C001", "C002"}));

        // One line per value, whatever the value holds; an empty value is an empty line.
        server.publish(QStringLiteral("A\nB"));
        // A newline inside a value would split it into two lines for the client, so "A\nB" is
        // expected as "A B". The first client has C001 ahead of the common list, hence mid(1)
        // below.
        server.publish(QString());
        server.publish(QStringLiteral("close"));
        const QStringList expected{"C002", "A B", "", "close"};
        QTRY_COMPARE(second.lines, expected);
        QTRY_COMPARE(first.lines.mid(1), expected);
    }

    void anotherItemIsNotServed()
    {
        QTemporaryDir store;
        LinkServer server(kAddress, store.path());
        server.publish(QStringLiteral("C001"));
        Client other(server.socketName(), "OtherItem\n");
        // The refusal shows as a closed connection without a single line, though a value was
        // already published.
        QTRY_COMPARE(other.socket.state(), QLocalSocket::UnconnectedState);
        QVERIFY(other.lines.isEmpty());
        QCOMPARE(server.clientCount(), 0);
    }

    void onlyTheOwnerMayConnect()
    {
        QTemporaryDir store;
        LinkServer server(kAddress, store.path());
        QVERIFY(server.isListening());
        struct stat info{};
        QCOMPARE(::stat(QFile::encodeName(server.socketName()).constData(), &info), 0);
        QVERIFY(S_ISSOCK(info.st_mode));
        QCOMPARE(info.st_uid, ::getuid());
        // No permission bit may be set for group or others: mode 0600 leaves 0 here, while 0660
        // would leave 060.
        QCOMPARE(info.st_mode & (S_IRWXG | S_IRWXO), 0u);
    }

    void socketNamesDifferByStoreAndUser()
    {
        QTemporaryDir a, b;
        const QString name = vb::linkSocketName(a.path(), kAddress.topic);
        // "/." names the same directory, so both spellings of a store's path must lead to one
        // socket.
        QCOMPARE(name, vb::linkSocketName(a.path() + QStringLiteral("/."), kAddress.topic));
        QVERIFY(name != vb::linkSocketName(b.path(), kAddress.topic));
        QVERIFY(name != vb::linkSocketName(a.path(), QStringLiteral("OtherTopic")));
        QVERIFY2(QFileInfo(name).fileName().contains(QStringLiteral("-%1-").arg(::getuid())), qPrintable(name));
    }

    void aLeftSocketIsTakenOverALiveServerIsNot()
    {
        QTemporaryDir store;
        const QString name = vb::linkSocketName(store.path(), kAddress.topic);
        {
            // A socket file whose program is gone.
            QFile left(name);
            // An ordinary empty file at the socket's path is enough to stand in its way; it is
            // closed before the first server starts.
            QVERIFY(left.open(QIODevice::WriteOnly));
        }
        LinkServer first(kAddress, store.path());
        QVERIFY(first.isListening());

        LinkServer second(kAddress, store.path());
        QVERIFY(!second.isListening());
        // A client that connects by name and gets this value proves that the refused second server
        // left the first one's socket in place.
        first.publish(QStringLiteral("C009"));
        Client client(name);
        QTRY_COMPARE(client.lines, QStringList{"C009"});
    }
};

QTEST_GUILESS_MAIN(TestSaleLink)
#include "tst_salelink.moc"
