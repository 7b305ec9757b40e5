/*
 * Checks against a running Firebird server how two connections to one database see each other's
 * work and compete for one counter row. Each test case, and each data row of one, gets a new
 * database made from kSchema with a main and a writing connection already open on it. The helpers
 * draw() and runningStatements() supply the contended update and a view of who is waiting for it.
 * Tests that need more connections open them from the same settings, either with a password
 * changed or one for each thread.
 */
#include "shell/db/Connection.h"
#include "shell/db/Query.h"
#include "shell/db/Transaction.h"
#include "support/Checks.h"
#include "support/TestDatabase.h"
#include "support/TestServer.h"
#include "tst_connection_fixture.h"

#include <QtTest>

#include <ibase.h>
#include <iberror.h>

#include <algorithm>
#include <mutex>
#include <numeric>
#include <optional>
#include <thread>

using vb::DbError;
using vb::db::Connection;
using vb::db::ConnectionSettings;
using vb::db::Query;
using vb::test::countItems;
using vb::db::Transaction;

namespace {

// The counter starts at 0, so the first committed draw in each new database is 1.
const QString kSchema = vb::test::itemTable(R"sql(
CREATE TABLE COUNTER (ID INTEGER NOT NULL PRIMARY KEY, VAL INTEGER NOT NULL);
INSERT INTO COUNTER VALUES (1, 0);
)sql");

// Adding and reading back in one statement leaves no gap in which another connection could take
// the same value.
const QString kDraw = QStringLiteral("UPDATE COUNTER SET VAL = VAL + 1 WHERE ID = 1 RETURNING VAL");

// Runs in the transaction the caller has open on this connection. The counter row stays locked
// until that transaction ends, so a draw elsewhere has to wait for it.
qint64 draw(Connection &connection)
{
    Query query(connection);
    query.setSql(kDraw);
    query.open();
    if (!query.next())
        throw vb::VendralError(QStringLiteral("the counter row is missing"));
    return query.integer(0);
}

// Statements of other attachments that are running right now, such as one waiting for a lock.
// A transaction of its own for each look: the monitoring snapshot lasts as long as the transaction.
int runningStatements(Connection &monitor, const QString &containing)
{
    Transaction transaction(monitor);
    Query query(monitor);
    // CONTAINING ignores case and matches anywhere in the statement, so a fragment of the SQL is
    // enough. The monitor's own attachment is left out of the count.
    query.setSql(QStringLiteral("SELECT COUNT(*) FROM MON$STATEMENTS WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION "
                                "AND MON$STATE = 1 AND MON$SQL_TEXT CONTAINING :TEXT"));
    query.setParam(QStringLiteral("TEXT"), containing);
    query.open();
    return query.next() ? int(query.integer(0)) : 0;
}

} // namespace

class TestConnectionServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void mainAndWritingConnection();
    void bothConnectionsReadCommitted_data();
    void bothConnectionsReadCommitted();
    void wrongPassword();
    void concurrentCounterDraw_data();
    void concurrentCounterDraw();
    void counterDrawsNeverRepeat();

private:
    // Declared before the connections, so it is destroyed after them.
    vb::test::TestServer m_server;
    // Replaced by init() for each case; the tests' extra connections must use it to reach the same
    // database.
    ConnectionSettings m_settings;
    std::unique_ptr<Connection> m_main;
    std::unique_ptr<Connection> m_writer;
};

void TestConnectionServer::initTestCase()
{
    // No skipping: without the server these tests must fail where CI can see it.
    QVERIFY2(m_server.isAvailable(), qPrintable(m_server.error()));
}

void TestConnectionServer::init()
{
    // The data row's tag keeps the rows of one test apart, with underscores for its spaces:
    // bothConnectionsReadCommitted-main_connection.
    QString name = QString::fromLatin1(QTest::currentTestFunction());
    if (QTest::currentDataTag())
        name += QLatin1Char('-') + QString::fromUtf8(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_'));
    m_settings = m_server.createDatabase(name, kSchema);
    QVERIFY(m_settings.isServer());
    m_main = std::make_unique<Connection>(m_settings);
    m_writer = std::make_unique<Connection>(m_settings);
    m_main->open();
    m_writer->open();
}

void TestConnectionServer::cleanup()
{
    m_main.reset();
    m_writer.reset();
}

void TestConnectionServer::mainAndWritingConnection()
{
    Query insert(*m_writer);
    insert.setSql(QStringLiteral("INSERT INTO ITEM (CODE, NAME) VALUES (:CODE, :NAME)"));
    {
        // The block keeps the transaction open while both sides count: the writer already sees its
        // own row, the main connection must not.
        Transaction transaction(*m_writer);
        insert.setParam(QStringLiteral("CODE"), QStringLiteral("W1"));
        insert.setParam(QStringLiteral("NAME"), QStringLiteral("生鮮"));
        QCOMPARE(insert.execCounted(), 1);
        QCOMPARE(countItems(*m_writer, QStringLiteral("W1")), 1);
        QCOMPARE(countItems(*m_main, QStringLiteral("W1")), 0);   // not committed yet
        transaction.commit();
    }
    QCOMPARE(countItems(*m_main, QStringLiteral("W1")), 1);

    // The main connection commits statement by statement: the writer sees it at once.
    Query mainInsert(*m_main);
    mainInsert.setSql(insert.sql());
    // NAME gets no value here; the column allows null, so CODE alone makes a valid row.
    mainInsert.setParam(QStringLiteral("CODE"), QStringLiteral("M1"));
    mainInsert.exec();
    QCOMPARE(countItems(*m_writer, QStringLiteral("M1")), 1);

    Query read(*m_main);
    read.setSql(QStringLiteral("SELECT NAME FROM ITEM WHERE CODE = 'W1'"));
    read.open();
    QVERIFY(read.next());
    QCOMPARE(read.value(0).toString(), QStringLiteral("生鮮"));
}

void TestConnectionServer::bothConnectionsReadCommitted_data()
{
    QTest::addColumn<bool>("mainReads");
    QTest::newRow("main connection") << true;
    QTest::newRow("writing connection") << false;
}

// A transaction sees a row that the other connection committed after it started.
void TestConnectionServer::bothConnectionsReadCommitted()
{
    QFETCH(bool, mainReads);
    Connection &reader = mainReads ? *m_main : *m_writer;
    Connection &writer = mainReads ? *m_writer : *m_main;
    // Both counts run in this one transaction. Under snapshot isolation the second would still be
    // 0; read committed makes it 1.
    Transaction transaction(reader);
    QCOMPARE(countItems(reader, QStringLiteral("LATE")), 0);
    Query insert(writer);
    insert.setSql(QStringLiteral("INSERT INTO ITEM (CODE) VALUES ('LATE')"));
    VB_CHECK(insert.exec());
    QCOMPARE(countItems(reader, QStringLiteral("LATE")), 1);
    transaction.commit();
}

void TestConnectionServer::wrongPassword()
{
    ConnectionSettings wrong = m_settings;
    // The random number makes a chance match in the message unlikely, and the text lacks the word
    // "password", so a leaked value could not satisfy the check for the server's reason.
    wrong.password = QStringLiteral("Wrong-%1").arg(QRandomGenerator::global()->generate());
    Connection connection(wrong);
    try {
        connection.open();
        QFAIL("logged in with a wrong password");
    } catch (const DbError &e) {
        QVERIFY2(e.text().contains(wrong.displayName()), qPrintable(e.text()));
        QVERIFY2(e.text().contains(QLatin1String("password")), qPrintable(e.text()));   // the server's reason
        QVERIFY2(!e.text().contains(wrong.password), "the password is in the message");
        QCOMPARE(e.gdsCode(), long(isc_login));
    }
    QVERIFY(!connection.isOpen());
}

void TestConnectionServer::concurrentCounterDraw_data()
{
    QTest::addColumn<bool>("firstCommits");
    QTest::newRow("first commits") << true;
    QTest::newRow("first rolls back") << false;
}

// Read committed with record versions and wait: the second draw waits for the first
// transaction; when that commits the second fails with an update conflict (the caller retries),
// when it rolls back the second goes through.
void TestConnectionServer::concurrentCounterDraw()
{
    QFETCH(bool, firstCommits);
    // A third connection is needed to watch, since the main one holds the row and the writing one
    // is blocked in the other thread.
    Connection monitor(m_settings);
    monitor.open();

    // Optional, so that the transaction can be ended at a chosen moment while the second draw
    // waits.
    auto first = std::make_optional<Transaction>(*m_main);
    QCOMPARE(draw(*m_main), qint64(1));

    std::optional<Transaction> second;
    second.emplace(*m_writer);
    std::optional<qint64> drawn;
    std::optional<DbError> failure;
    // The thread only stores its outcome. The checks follow after join(), which also makes reading
    // drawn and failure without a lock correct.
    std::thread secondDraw([&] {
        try {
            drawn = draw(*m_writer);
        } catch (const DbError &e) {
            failure = e;
        }
    });
    // Wait (bounded) until the second draw is blocked on the first one's row.
    bool waiting = false;
    // At most 200 looks with 50 ms between them, so about ten seconds plus the queries' own time.
    for (int i = 0; i < 200 && !waiting; ++i) {
        waiting = runningStatements(monitor, QStringLiteral("UPDATE COUNTER")) == 1;
        if (!waiting)
            QThread::msleep(50);
    }
    if (firstCommits)
        first->commit();
    first.reset();   // rolls back unless committed
    // Joined before any check: a failing QVERIFY2 returns at once, and destroying a thread that is
    // still joinable ends the program.
    secondDraw.join();
    QVERIFY2(waiting, "the second draw never waited for the first");

    if (firstCommits) {
        QVERIFY2(failure.has_value(), "the second draw did not report the conflict");
        QCOMPARE(failure->sqlCode(), -913);
        // The server reports it as a deadlock whose detail is the update conflict.
        QCOMPARE(failure->gdsCode(), long(isc_deadlock));
        // The conflict is not the leading code, so it has to be looked for among the error's
        // further codes.
        QVERIFY(failure->hasGdsCode(isc_update_conflict));
        QVERIFY2(failure->text().contains(QLatin1String("update conflicts with concurrent update")),
                 qPrintable(failure->text()));
        QVERIFY(vb::db::isUpdateConflict(*failure));
        QVERIFY(!vb::db::isUniqueViolation(*failure));
        // The retry sees the committed value.
        second.emplace(*m_writer);
        // The failed transaction was destroyed by emplace() before the new one began. The first
        // draw committed 1, so this one gives 2.
        QCOMPARE(draw(*m_writer), qint64(2));
    } else {
        QVERIFY2(!failure.has_value(), qPrintable(failure ? failure->text() : QString()));
        // The rollback put the counter back to 0, so the second draw gets 1 as well.
        QCOMPARE(drawn, std::optional<qint64>(1));
    }
    second->commit();
    Query read(*m_main);
    read.setSql(QStringLiteral("SELECT VAL FROM COUNTER WHERE ID = 1"));
    read.open();
    QVERIFY(read.next());
    QCOMPARE(read.integer(0), qint64(firstCommits ? 2 : 1));
}

// Several workstations draw on one counter row at once: with the retry on update conflicts
// every value is handed out exactly once.
void TestConnectionServer::counterDrawsNeverRepeat()
{
    constexpr int kWorkstations = 4;
    constexpr int kDraws = 25;
    // Guards values and failures, which all the threads append to.
    std::mutex mutex;
    std::vector<qint64> values;
    QStringList failures;
    std::vector<std::thread> workstations;
    for (int w = 0; w < kWorkstations; ++w) {
        workstations.emplace_back([&] {
            try {
                Connection connection(m_settings);
                connection.open();
                for (int i = 0; i < kDraws; ++i) {
                    // The whole transaction sits inside the retried function, so a repeat starts
                    // with a new one. A value is returned only after its commit, so a draw that
                    // failed is never recorded.
                    const qint64 value = vb::db::retryOnUpdateConflict([&] {
                        Transaction transaction(connection);
                        const qint64 drawn = draw(connection);
                        transaction.commit();
                        return drawn;
                    });
                    const std::lock_guard lock(mutex);
                    values.push_back(value);
                }
            } catch (const vb::VendralError &e) {
                const std::lock_guard lock(mutex);
                failures << e.text();
            }
        });
    }
    for (std::thread &workstation : workstations)
        workstation.join();
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1Char('\n'))));
    std::sort(values.begin(), values.end());
    // Four threads with 25 draws each must give exactly 1 to 100. Sorting removes the threads'
    // interleaving; a repeated or skipped value would then break the comparison.
    std::vector<qint64> expected(kWorkstations * kDraws);
    std::iota(expected.begin(), expected.end(), 1);
    QCOMPARE(values, expected);
    // The stored counter must also be 100, so no increment was committed without its value being
    // handed out.
    QCOMPARE(vb::test::scalar(*m_main, QStringLiteral("SELECT VAL FROM COUNTER WHERE ID = 1")),
             qint64(kWorkstations * kDraws));
}

QTEST_GUILESS_MAIN(TestConnectionServer)
#include "tst_connection_server.moc"
