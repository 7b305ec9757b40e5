/*
 * Runs Transaction, the error classifiers and retryOnUpdateConflict against a real test database.
 * Before each test, init opens a connection to the shared database, and cleanup closes it
 * afterwards. The tests insert rows with insertItem and count them again, at times through a
 * second connection, to see what was really committed. Genuine key violations come from the
 * server, while update conflicts are thrown by hand, so no competing writer is needed.
 */
#include "shell/db/Connection.h"
#include "shell/db/Query.h"
#include "shell/db/Transaction.h"
#include "support/Checks.h"
#include "support/TestDatabase.h"
#include "tst_connection_fixture.h"

#include <QtTest>

#include <ibase.h>

using vb::DbError;
using vb::VendralError;
using vb::db::Connection;
using vb::db::ConnectionSettings;
using vb::db::Query;
using vb::test::countItems;
using vb::db::Transaction;

namespace {

// The seed row gives the tests something to collide with: code 'A' on the primary key and name
// 'first' on the unique index.
const QString kSchema = vb::test::itemTable(R"sql(
CREATE UNIQUE INDEX UX_ITEM_NAME ON ITEM (NAME);
INSERT INTO ITEM VALUES ('A', 'first');
)sql");

vb::test::TestDatabase &database()
{
    // Created at the first call and then shared by all tests, so kSchema is certain to be
    // initialised by then.
    static vb::test::TestDatabase db{kSchema};
    return db;
}

void insertItem(Connection &connection, const QString &code, const QString &name = {})
{
    Query insert(connection);
    insert.setSql(QStringLiteral("INSERT INTO ITEM (CODE, NAME) VALUES (:CODE, :NAME)"));
    insert.setParam(QStringLiteral("CODE"), code);
    // A missing name is stored as null, not as empty text. Rows without a name therefore do not
    // collide on UX_ITEM_NAME, as with KEPT and LOST in one test.
    insert.setParam(QStringLiteral("NAME"), name.isEmpty() ? QVariant() : QVariant(name));
    insert.exec();
}

// Carries isc_deadlock as its main code and isc_update_conflict behind it, the list that
// isUpdateConflict has to recognise.
DbError conflict() { return DbError(QStringLiteral("update conflict"), -913, isc_deadlock, {isc_deadlock, isc_update_conflict}); }

} // namespace

class TestTransaction : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void commitOrRollBack_data();
    void commitOrRollBack();
    void destructorLeavesOtherTransactionsAlone();
    void classifiers_data();
    void classifiers();
    void retry_data();
    void retry();

private:
    vb::test::FreshConnection m_case;
};

void TestTransaction::init()
{
    // Runs before each data row too, and each has to start from the seeded table: two rows of
    // retry commit the code R, and both expect to find it exactly once.
    m_case.open(database());
}

void TestTransaction::cleanup()
{
    m_case.close();
}

void TestTransaction::commitOrRollBack_data()
{
    QTest::addColumn<bool>("commit");
    QTest::newRow("committed") << true;
    QTest::newRow("left without commit") << false;
}

void TestTransaction::commitOrRollBack()
{
    QFETCH(bool, commit);
    // A copy would leave two objects responsible for ending one transaction, so copying is ruled
    // out at compile time.
    static_assert(!std::is_copy_constructible_v<Transaction> && !std::is_copy_assignable_v<Transaction>);
    // A second connection sees only committed rows, which makes it the witness for what the first
    // one really stored.
    Connection other(m_case.settings);
    other.open();
    {
        Transaction transaction(*m_case.connection);
        QVERIFY(m_case.connection->inTransaction());
        QVERIFY(transaction.isActive());
        QVERIFY_THROWS_EXCEPTION(VendralError, Transaction{*m_case.connection});   // one at a time
        VB_CHECK(insertItem(*m_case.connection, QStringLiteral("NEW")));
        QCOMPARE(countItems(*m_case.connection, QStringLiteral("NEW")), 1);
        // The row is visible inside its own transaction but not outside it yet.
        QCOMPARE(countItems(other, QStringLiteral("NEW")), 0);
        if (commit) {
            VB_CHECK(transaction.commit());
            QVERIFY(!transaction.isActive());
            // A finished transaction refuses a second commit with an error instead of ignoring it.
            QVERIFY_THROWS_EXCEPTION(VendralError, transaction.commit());
        }
    }
    // In the row without commit, it is the destructor at the end of the block that has rolled
    // back.
    QVERIFY(!m_case.connection->inTransaction());
    QCOMPARE(countItems(other, QStringLiteral("NEW")), commit ? 1 : 0);
    QCOMPARE(countItems(*m_case.connection, QStringLiteral("NEW")), commit ? 1 : 0);
}

// A transaction object rolls back only its own transaction, and never throws on the way out.
void TestTransaction::destructorLeavesOtherTransactionsAlone()
{
    {
        Transaction stale(*m_case.connection);
        m_case.connection->commit();             // ended behind its back
        m_case.connection->startTransaction();   // someone else's now
        insertItem(*m_case.connection, QStringLiteral("KEPT"));
    }
    // `stale` has been destroyed by now. Had it rolled back whatever was running on the
    // connection, KEPT would be gone and no transaction left to commit.
    QVERIFY(m_case.connection->inTransaction());
    m_case.connection->commit();
    QCOMPARE(countItems(*m_case.connection, QStringLiteral("KEPT")), 1);

    {
        Transaction orphan(*m_case.connection);
        insertItem(*m_case.connection, QStringLiteral("LOST"));
        m_case.connection->close();   // drops the transaction
        QVERIFY(!orphan.isActive());
        // The destructor of `orphan` runs next, on a closed connection. It has to stay quiet, as
        // an exception leaving a destructor ends the program.
        QVERIFY_THROWS_EXCEPTION(VendralError, orphan.commit());
    }
    QVERIFY_THROWS_EXCEPTION(VendralError, Transaction{*m_case.connection});   // not open
    // Opened again because the count needs a connection; LOST was never committed, so it must be
    // absent.
    m_case.connection->open();
    QCOMPARE(countItems(*m_case.connection, QStringLiteral("LOST")), 0);
}

// Real errors of the server, classified from their whole status vector.
void TestTransaction::classifiers_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("unique");
    QTest::newRow("primary key") << "A" << "other" << true;
    // The code B is new, so only the name 'first' collides, and the violation comes from the index
    // and not from the primary key.
    QTest::newRow("unique index") << "B" << "first" << true;
    // Here both values are new, and the 30 characters alone make the server refuse the row.
    QTest::newRow("too long, not a key") << "C" << QString(30, QLatin1Char('x')) << false;
}

void TestTransaction::classifiers()
{
    QFETCH(QString, code);
    QFETCH(QString, name);
    QFETCH(bool, unique);
    try {
        // Lives inside the try block, so the exception destroys it and rolls back before the
        // handler runs; the check at the end relies on this.
        Transaction transaction(*m_case.connection);
        insertItem(*m_case.connection, code, name);
        transaction.commit();
        QFAIL("the server took the row");
    } catch (const DbError &e) {
        QVERIFY(!e.gdsCodes().empty());
        // The single code of the error is the first of its whole list.
        QCOMPARE(e.gdsCodes().front(), e.gdsCode());
        QVERIFY2(vb::db::isUniqueViolation(e) == unique, qPrintable(e.text()));
        QVERIFY2(!vb::db::isUpdateConflict(e), qPrintable(e.text()));
    }
    QVERIFY(!m_case.connection->inTransaction());
}

void TestTransaction::retry_data()
{
    QTest::addColumn<int>("conflicts");   // how many runs fail with an update conflict first
    QTest::addColumn<bool>("otherError");
    QTest::addColumn<int>("runs");
    QTest::addColumn<bool>("succeeds");
    QTest::newRow("no conflict") << 0 << false << 1 << true;
    // Runs 1 and 2 throw, run 3 commits and returns 3 * 10, so the result is 30.
    QTest::newRow("two conflicts, then through") << 2 << false << 3 << true;
    // With 100 conflicts no run could get through, so the limit of 5 passed below decides the
    // number of runs.
    QTest::newRow("conflicts to the last attempt") << 100 << false << 5 << false;
    QTest::newRow("another error at once") << 0 << true << 1 << false;
}

void TestTransaction::retry()
{
    QFETCH(int, conflicts);
    QFETCH(bool, otherError);
    QFETCH(int, runs);
    QFETCH(bool, succeeds);
    int ran = 0;
    int result = 0;
    bool thrown = false;
    try {
        result = vb::db::retryOnUpdateConflict([&] {
            // Created anew in each run. A conflict unwinds it and rolls back, and without that the
            // next run could not start one, since a connection takes one transaction at a time.
            Transaction transaction(*m_case.connection);
            ++ran;
            if (otherError)
                insertItem(*m_case.connection, QStringLiteral("A"));   // a real unique violation
            if (ran <= conflicts)
                throw conflict();
            insertItem(*m_case.connection, QStringLiteral("R"));
            transaction.commit();
            return ran * 10;
        }, 5);
    } catch (const DbError &e) {
        thrown = true;
        // The caller gets the error itself, either the last conflict or the unique violation, and
        // can still classify it.
        QCOMPARE(vb::db::isUpdateConflict(e), !otherError);
    }
    QCOMPARE(ran, runs);
    QCOMPARE(!thrown, succeeds);
    // After a failure the assignment never happened, so `result` is still 0.
    QCOMPARE(result, succeeds ? runs * 10 : 0);
    QCOMPARE(countItems(*m_case.connection, QStringLiteral("R")), succeeds ? 1 : 0);
    QVERIFY(!m_case.connection->inTransaction());
}

QTEST_GUILESS_MAIN(TestTransaction)
#include "tst_transaction.moc"
