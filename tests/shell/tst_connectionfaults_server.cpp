// Faults of a server connection: a wrong login, a Chinese path under the C locale, and a network
// that breaks under an open connection (a proxy on 127.0.0.1 in front of the private server).

#include "shell/db/Connection.h"
#include "shell/db/Query.h"
#include "shell/db/Transaction.h"
#include "support/Checks.h"
#include "support/TestServer.h"
#include "tst_connection_fixture.h"

#include <QtTest>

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

VB_TEST_MAIN_WITH_CHILD(TestConnectionFaultsServer)
#include "tst_connectionfaults_server.moc"
