// Faults of a server connection: a wrong login, a Chinese path under the C locale, a network
// that breaks or a server that falls silent under an open connection (a proxy on 127.0.0.1 in
// front of the private server), and a row that another connection holds.

#include "shell/db/Connection.h"
#include "shell/db/Faults.h"
#include "shell/db/Query.h"
#include "shell/db/Transaction.h"
#include "support/Checks.h"
#include "support/TestServer.h"
#include "tst_connection_fixture.h"

#include <QElapsedTimer>
#include <QtTest>

#include <memory>

using vb::db::Connection;
using vb::db::ConnectionSettings;
using vb::db::Query;
using vb::db::Transaction;
using vb::test::countItems;

namespace {

const QString kSchema = vb::test::itemTable();

int insertItem(Connection &connection, const QString &code)
{
    Query insert(connection);
    insert.setSql(QStringLiteral("INSERT INTO ITEM (CODE) VALUES (:CODE)"));
    insert.setParam(QStringLiteral("CODE"), code);
    return insert.execCounted();
}

} // namespace

class TestConnectionFaultsServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void wrongPasswordTextsAreUnaltered();
    void chineseServerPathUnderCLocale();
    void lostConnectionIsToldAndReconnects();
    void transactionGoesWithTheLostConnection();
    void silentServerEndsTheCall_data();
    void silentServerEndsTheCall();
    void lockWaitEndsBeforeTheLimit();

private:
    // The settings of a new database on the private server, reached through the proxy.
    ConnectionSettings throughProxy(const QString &name, const vb::test::TcpProxy &proxy);
    QString lostText(const ConnectionSettings &settings) const;

    vb::test::TestServer m_server;
};

void TestConnectionFaultsServer::initTestCase()
{
    QVERIFY2(m_server.isAvailable(), qPrintable(m_server.error()));
}

ConnectionSettings TestConnectionFaultsServer::throughProxy(const QString &name, const vb::test::TcpProxy &proxy)
{
    ConnectionSettings settings = m_server.createDatabase(name, kSchema);
    settings.database = QStringLiteral("127.0.0.1/%1:%2").arg(proxy.port()).arg(settings.serverAddress().path);
    return settings;
}

QString TestConnectionFaultsServer::lostText(const ConnectionSettings &settings) const
{
    return QStringLiteral("與資料庫的連線中斷了：主機 127.0.0.1，埠 %1，資料庫 %2\n"
                          "伺服器恢復後，下一個指令會重新連線；輸入中的單據仍在畫面上，可以再儲存。\n")
        .arg(settings.serverAddress().port, settings.serverAddress().path);
}

// The engine never puts the password in its texts, so nothing may be taken out of them: with the
// password "a" the server's reason reads as it does with any other.
void TestConnectionFaultsServer::wrongPasswordTextsAreUnaltered()
{
    ConnectionSettings settings;
    VB_CHECK(settings = m_server.createDatabase(QStringLiteral("login"), kSchema));
    const QString longPassword = QStringLiteral("Wrong-password-long-enough-1234567890-abcdef");
    QStringList texts;
    for (const QString &password : {QStringLiteral("a"), longPassword}) {
        ConnectionSettings wrong = settings;
        wrong.password = password;
        Connection connection(wrong);
        QString text;
        VB_ERROR_TEXT(connection.open(), text);
        texts << text;
    }
    QCOMPARE(texts.at(0), texts.at(1));
    QVERIFY2(texts.at(0).contains(QStringLiteral("Your user name and password are not defined")), qPrintable(texts.at(0)));
    QVERIFY(!texts.at(1).contains(longPassword));
}

void TestConnectionFaultsServer::chineseServerPathUnderCLocale()
{
    ConnectionSettings settings;
    VB_CHECK(settings = m_server.createDatabase(QStringLiteral("門市資料"), kSchema));
    const vb::test::ChildResult child = vb::test::openInCLocale(settings);
    QCOMPARE(child.output, settings.serverAddress().path);
    QCOMPARE(child.exitCode, 0);
}

void TestConnectionFaultsServer::lostConnectionIsToldAndReconnects()
{
    vb::test::TcpProxy proxy(m_server.port());
    QVERIFY(proxy.isListening());
    ConnectionSettings settings;
    VB_CHECK(settings = throughProxy(QStringLiteral("lost"), proxy));
    Connection connection(settings);
    VB_CHECK(connection.open());
    QCOMPARE(countItems(connection, QStringLiteral("A")), 0);

    proxy.cut();
    QString text;
    VB_ERROR_TEXT(countItems(connection, QStringLiteral("A")), text);
    QVERIFY2(text.startsWith(lostText(settings)), qPrintable(text));
    QVERIFY2(text.size() > lostText(settings).size(), "the engine's own text is missing");
    QVERIFY(connection.isLost());
    // Used again before it reconnects: said again, without another wait on the network.
    VB_ERROR_TEXT(insertItem(connection, QStringLiteral("A")), text);
    QCOMPARE(text, QStringLiteral("與資料庫的連線已中斷，尚未重新連線：主機 127.0.0.1，埠 %1，資料庫 %2\n請再執行一次指令，重新連線。")
                       .arg(settings.serverAddress().port, settings.serverAddress().path));

    // While the server is still away, reconnecting says so and the connection stays lost.
    VB_ERROR_TEXT(connection.reconnect(), text);
    QVERIFY2(text.startsWith(QStringLiteral("無法連上資料庫伺服器：主機 127.0.0.1，埠 %1").arg(proxy.port())), qPrintable(text));
    QVERIFY(connection.isLost());

    QVERIFY(proxy.resume());
    VB_CHECK(connection.reconnect());
    QVERIFY(!connection.isLost());
    QCOMPARE(insertItem(connection, QStringLiteral("A")), 1);
    QCOMPARE(countItems(connection, QStringLiteral("A")), 1);
}

// Work of a transaction that the broken connection took along is not half kept.
void TestConnectionFaultsServer::transactionGoesWithTheLostConnection()
{
    vb::test::TcpProxy proxy(m_server.port());
    QVERIFY(proxy.isListening());
    ConnectionSettings settings;
    VB_CHECK(settings = throughProxy(QStringLiteral("lost-transaction"), proxy));
    Connection connection(settings);
    VB_CHECK(connection.open());
    {
        Transaction transaction(connection);
        QCOMPARE(insertItem(connection, QStringLiteral("T")), 1);
        proxy.cut();
        QString text;
        VB_ERROR_TEXT(transaction.commit(), text);
        QVERIFY2(text.startsWith(lostText(settings)), qPrintable(text));
    }
    QVERIFY(proxy.resume());
    VB_CHECK(connection.reconnect());
    QTRY_COMPARE_WITH_TIMEOUT(countItems(connection, QStringLiteral("T")), 0, 10000);
    QCOMPARE(insertItem(connection, QStringLiteral("T")), 1);
}

void TestConnectionFaultsServer::silentServerEndsTheCall_data()
{
    QTest::addColumn<QString>("call");
    QTest::newRow("a read") << QStringLiteral("read");
    QTest::newRow("a write of its own") << QStringLiteral("write");
    QTest::newRow("a commit") << QStringLiteral("commit");
}

// The server stops answering while the connection stays up: the call still returns at the limit,
// the connection counts as lost, and once the server answers again it reconnects.
void TestConnectionFaultsServer::silentServerEndsTheCall()
{
    QFETCH(QString, call);
    vb::test::TcpProxy proxy(m_server.port());
    QVERIFY(proxy.isListening());
    ConnectionSettings settings;
    VB_CHECK(settings = throughProxy(QStringLiteral("silent-") + call, proxy));
    settings.readTimeout = 2;
    Connection connection(settings);
    int lostTold = 0;
    connection.setLostHandler([&] { ++lostTold; });
    VB_CHECK(connection.open());
    QCOMPARE(countItems(connection, QStringLiteral("A")), 0);

    std::unique_ptr<Transaction> transaction;
    if (call == QLatin1String("commit")) {
        transaction = std::make_unique<Transaction>(connection);
        QCOMPARE(insertItem(connection, QStringLiteral("C")), 1);
    }
    proxy.stall();
    QElapsedTimer waited;
    waited.start();
    QString text;
    if (call == QLatin1String("read"))
        VB_ERROR_TEXT(countItems(connection, QStringLiteral("A")), text);
    else if (call == QLatin1String("write"))
        VB_ERROR_TEXT(insertItem(connection, QStringLiteral("W")), text);
    else
        VB_ERROR_TEXT(transaction->commit(), text);
    const qint64 elapsed = waited.elapsed();
    QVERIFY2(elapsed >= 1900 && elapsed < 3500, qPrintable(QString::number(elapsed)));
    const QString silent = QStringLiteral("資料庫伺服器 2 秒沒有回應，連線已中斷：主機 127.0.0.1，埠 %1，資料庫 %2\n"
                                          "伺服器恢復後，下一個指令會重新連線；輸入中的單據仍在畫面上，可以再儲存。\n")
                               .arg(settings.serverAddress().port, settings.serverAddress().path);
    QVERIFY2(text.startsWith(silent), qPrintable(text));
    QVERIFY(connection.isLost());
    QCOMPARE(lostTold, 1);
    transaction.reset();   // gone with the connection: its rollback waits for nothing

    proxy.goOn();
    VB_CHECK(connection.reconnect());
    QCOMPARE(insertItem(connection, QStringLiteral("B")), 1);
    QCOMPARE(countItems(connection, QStringLiteral("B")), 1);
}

// A row that another transaction holds: the write waits the lock timeout, below the read
// timeout, and says so; it is not tried again, and the connection stays.
void TestConnectionFaultsServer::lockWaitEndsBeforeTheLimit()
{
    ConnectionSettings settings;
    VB_CHECK(settings = m_server.createDatabase(QStringLiteral("lockwait"), kSchema));
    settings.readTimeout = 3;   // the lock timeout is 2 seconds
    Connection holder(settings);
    Connection waiter(settings);
    VB_CHECK({
        holder.open();
        waiter.open();
        insertItem(holder, QStringLiteral("L"));
    });
    Transaction held(holder);
    Query update(holder);
    update.setSql(QStringLiteral("UPDATE ITEM SET NAME = 'holder' WHERE CODE = 'L'"));
    VB_CHECK(update.exec());

    int attempts = 0;
    QElapsedTimer waited;
    waited.start();
    QString text;
    VB_ERROR_TEXT(vb::db::retryOnUpdateConflict([&] {
        ++attempts;
        Transaction transaction(waiter);
        Query mine(waiter);
        mine.setSql(QStringLiteral("UPDATE ITEM SET NAME = 'waiter' WHERE CODE = 'L'"));
        mine.exec();
        transaction.commit();
    }), text);
    const qint64 elapsed = waited.elapsed();
    QVERIFY2(elapsed < 3000, qPrintable(QString::number(elapsed)));
    QVERIFY2(attempts <= 2, qPrintable(QString::number(attempts)));   // a wait may end a second early once
    QVERIFY2(text.startsWith(QStringLiteral("資料正被另一台工作站使用中，等了 2 秒仍未放開：主機 127.0.0.1")), qPrintable(text));
    QVERIFY(!waiter.isLost());

    held.commit();
    QCOMPARE(countItems(waiter, QStringLiteral("L")), 1);
}

VB_TEST_MAIN_WITH_CHILD(TestConnectionFaultsServer)
#include "tst_connectionfaults_server.moc"
