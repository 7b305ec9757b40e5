/*
 * Runs the database layer against real Firebird databases: settings files, parameter scanning and
 * binding, column types, statement reuse, transactions, locks and scripts. One template database
 * is built from the schema script on first use, and each test or data row gets a connection of its
 * own from it, opened before and closed after. The tests count on starting from the script's rows
 * alone, one ITEM row with the code SEMI and a counter at 0, and state exact counts on that basis.
 * Tests about locks and visibility open further connections with the same settings, because a
 * connection cannot show what others see of it.
 */
#include "shell/db/Connection.h"
#include "shell/db/Firebird.h"
#include "shell/db/Query.h"
#include "shell/db/Transaction.h"
#include "support/Checks.h"
#include "support/TestDatabase.h"
#include "tst_connection_fixture.h"

#include <QTemporaryDir>
#include "shell/MessagePort.h"

#include <QtTest>

#include <sys/stat.h>

#include <atomic>
#include <thread>

using vb::ColumnType;
using vb::DbError;
using vb::VendralError;
using vb::db::Concurrency;
using vb::db::Connection;
using vb::db::ConnectionSettings;
using vb::db::Query;
using vb::db::Transaction;
using vb::test::countItems;

// Lets ColumnType travel through QVariant, which the data table of datesAndTimes needs for its
// column of expected types.
Q_DECLARE_METATYPE(vb::ColumnType)

namespace {

// Built through executeScript itself: comments, a string holding ';' and "--", SET TERM.
const char *const kSchema = R"sql(
-- Items of every column kind the layer reads.
CREATE TABLE ITEM (
    CODE    VARCHAR(10) CHARACTER SET UTF8 NOT NULL PRIMARY KEY,
    NAME    VARCHAR(20) CHARACTER SET UTF8,
    PRICE   DOUBLE PRECISION,
    QTY     INTEGER,
    AMOUNT  NUMERIC(8,2),
    FIXED   CHAR(4) CHARACTER SET UTF8,
    NOTE    BLOB SUB_TYPE TEXT CHARACTER SET UTF8,
    ACTIVE  BOOLEAN,
    MADE    DATE
);
/* One counter row; the draw is UPDATE ... RETURNING. */
CREATE TABLE COUNTER (ID INTEGER NOT NULL PRIMARY KEY, VAL INTEGER NOT NULL);
CREATE TABLE MOMENT (ID INTEGER NOT NULL PRIMARY KEY, D DATE, T TIME, TS TIMESTAMP);
INSERT INTO COUNTER VALUES (1, 0);
INSERT INTO ITEM (CODE, NAME) VALUES ('SEMI', 'a;b -- not a comment');
COMMIT;

SET TERM ^ ;
CREATE PROCEDURE TWICE (X INTEGER) RETURNS (Y INTEGER) AS
BEGIN
    -- the body's own ';' must not end the statement
    Y = X * 2;
END^
SET TERM ; ^
)sql";

// The function-local static is built on the first call, which comes from the first init(), and
// then serves every later test. A fault in the schema script therefore shows up before any test
// body has run.
vb::test::TestDatabase &database()
{
    static vb::test::TestDatabase db{QString::fromUtf8(kSchema)};
    return db;
}

// Opens a query and returns the text of the first column of its first row.
QString firstText(Query &query)
{
    // The marker for a missing row differs from the empty string that a NULL or an empty text
    // gives, so a comparison can tell them apart. The query is closed before returning, which
    // leaves its text and parameters ready for another call.
    query.open();
    const QString text = query.next() ? query.value(0).toString() : QStringLiteral("<no row>");
    query.close();
    return text;
}

void insertItems(Connection &connection, const QStringList &codes)
{
    // Every item gets QTY 1, and later tests calculate with it: the block that counts rows expects
    // 21, the kept statement expects "1/K2", and the failing cursor divides by QTY - 1. Outside an
    // explicit transaction each row commits on its own, so other connections see it as soon as
    // exec() returns.
    Query insert(connection);
    insert.setSql(QStringLiteral("INSERT INTO ITEM (CODE, QTY) VALUES (:CODE, 1)"));
    for (const QString &code : codes) {
        insert.setParam(QStringLiteral("CODE"), code);
        insert.exec();
    }
}

struct TransactionState
{
    bool readOnly = false;
    // The default -1 is none of the modes the test compares with, so a state that was never filled
    // in cannot pass for a real one.
    int isolation = -1;   // MON$ISOLATION_MODE: 2 read committed record version
};

// The transactions the attachment has open, as the monitoring tables show them. Each look
// runs in a transaction of its own: the monitoring snapshot lasts as long as the transaction.
QList<TransactionState> transactionsOf(Connection &monitor, qint64 attachmentId)
{
    QList<TransactionState> states;
    monitor.startTransaction();
    Query query(monitor);
    query.setSql(QStringLiteral("SELECT MON$READ_ONLY, MON$ISOLATION_MODE FROM MON$TRANSACTIONS "
                                "WHERE MON$ATTACHMENT_ID = :ID"));
    query.setParam(QStringLiteral("ID"), attachmentId);
    query.open();
    while (query.next())
        states.append({query.integer(0) != 0, int(query.integer(1))});
    query.close();
    monitor.commit();
    return states;
}

// Asked on the connection to be watched, since CURRENT_CONNECTION names the attachment that runs
// the statement. The number is what MON$ATTACHMENT_ID holds, so another connection can then look
// up this one's transactions.
qint64 attachmentId(Connection &connection)
{
    return vb::test::scalar(connection, QStringLiteral("SELECT CURRENT_CONNECTION FROM RDB$DATABASE"));
}

// Read-only transactions are left out because a connection may keep one open for its reads; only a
// transaction that can write holds row locks others would wait for.
int writeTransactions(const QList<TransactionState> &states)
{
    return int(std::count_if(states.begin(), states.end(), [](const TransactionState &s) { return !s.readOnly; }));
}

} // namespace

class TestConnection : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void settingsFromIniFile();
    void aPasswordReadableByOthersIsWarnedOf_data();
    void aPasswordReadableByOthersIsWarnedOf();
    void isServer_data();
    void isServer();
    void openAndClose();
    void namedParameters_data();
    void namedParameters();
    void unknownParameterIsRejected();
    void nullBinding();
    void typedBindingMatchesVariants_data();
    void typedBindingMatchesVariants();
    void textLongerThanColumn_data();
    void textLongerThanColumn();
    void patternLongerThanColumn_data();
    void patternLongerThanColumn();
    void parameterScanner_data();
    void parameterScanner();
    void blockAndProcedureBodies();
    void blobParameterHasNoLimit();
    void columnTypesRoundTrip();
    void datesAndTimes_data();
    void datesAndTimes();
    void datesAndTimesBound();
    void exactNumericText_data();
    void exactNumericText();
    void statementsArePreparedOnce();
    void keptStatementFollowsTextAndConnection();
    void autocommitAndExplicitTransactions();
    void singleRowStatementsThroughOpen();
    void concurrentDrawWaitsOrConflicts_data();
    void concurrentDrawWaitsOrConflicts();
    void cursorHoldsNoWriteTransaction();
    void readsSeeLaterCommits();
    void failedStatementLeavesNothingOpen_data();
    void failedStatementLeavesNothingOpen();
    void scriptWithCommentsAndSetTerm();

private:
    // Opened by init() and closed by cleanup(), which Qt Test calls around each test function and,
    // for tests with data, around each row. Nothing a row writes is expected to be there for the
    // next one.
    vb::test::FreshConnection m_case;
};

void TestConnection::init()
{
    m_case.open(database());
}

void TestConnection::cleanup()
{
    m_case.close();
}

// A warning needs two things at once: a password that is not empty and a mode that gives others
// access. Mode 0640 opens the file to the group alone and stays silent, and so does 0644 when the
// password line is absent or empty.
void TestConnection::aPasswordReadableByOthersIsWarnedOf_data()
{
    QTest::addColumn<QByteArray>("password");   // the line in [StoreDB]; empty: none
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("warned");
    QTest::newRow("password, readable by all") << QByteArray("Password=s3cret\n") << 0644 << true;
    QTest::newRow("password, writable by all") << QByteArray("Password=s3cret\n") << 0666 << true;
    QTest::newRow("password, the user's alone") << QByteArray("Password=s3cret\n") << 0600 << false;
    QTest::newRow("password, the group's too") << QByteArray("Password=s3cret\n") << 0640 << false;
    QTest::newRow("no password, readable by all") << QByteArray() << 0644 << false;
    QTest::newRow("an empty password") << QByteArray("Password=\n") << 0644 << false;
}

void TestConnection::aPasswordReadableByOthersIsWarnedOf()
{
    QFETCH(QByteArray, password);
    QFETCH(int, mode);
    QFETCH(bool, warned);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString ini = dir.filePath(QStringLiteral("Connections.ini"));
    QFile file(ini);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The password line is appended last, so it falls into the [StoreDB] section that the fixed
    // text opens.
    file.write("[StoreDB]\nDatabase=store.fdb\nUser_Name=CLERK\n" + password);
    file.close();
    // The mode is set explicitly after the file is written, because the mode a new file gets
    // depends on the umask of whoever runs the test.
    QCOMPARE(::chmod(QFile::encodeName(ini).constData(), mode_t(mode)), 0);
    vb::RecordingMessagePort port;
    vb::setMessagePort(&port);
    // The settings returned are dropped here; the test looks only at the messages that reading
    // them raises.
    ConnectionSettings::fromIniFile(ini, dir.path());
    // The port is a local object and a failing QCOMPARE returns at once, so the global pointer is
    // reset before the first check that follows.
    vb::setMessagePort(nullptr);
    // One arg() call replaces both %1 marks, so the path is expected twice: in the sentence and in
    // the chmod command it proposes.
    const QStringList expected = warned ? QStringList{QStringLiteral(
        "連線設定檔 %1 的 [StoreDB] Password 其他使用者也能讀取, 請以 chmod 600 %1 只讓本使用者讀取...!").arg(ini)}
                                        : QStringList();
    QCOMPARE(port.texts(), expected);
    // The warning may name the file and the key but must not repeat the password itself.
    QVERIFY(!port.texts().join(QString()).contains(QStringLiteral("s3cret")));
}

void TestConnection::settingsFromIniFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString ini = dir.filePath(QStringLiteral("Connections.ini"));
    QFile file(ini);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The file holds several traps at once: a section with the same key before the wanted one,
    // section and key names in another case than the reader's, spaces around an equals sign, a
    // relative database path and no password.
    file.write("[Other]\nDatabase=/elsewhere.fdb\n[storedb]\nDATABASE = data/store.fdb\nuser_name=CLERK\n");
    file.close();

    // With no password in the file, the one in ISC_PASSWORD is taken. The variable is set only
    // around this one call, so that later tests do not inherit it.
    qputenv("ISC_PASSWORD", "from-environment");
    const auto settings = ConnectionSettings::fromIniFile(ini, dir.path());
    qunsetenv("ISC_PASSWORD");
    // The relative path is resolved against the folder passed as the second argument, not against
    // the working directory of the test.
    QCOMPARE(settings.database, dir.filePath(QStringLiteral("data/store.fdb")));
    QCOMPARE(settings.user, QStringLiteral("CLERK"));
    QCOMPARE(settings.password, QStringLiteral("from-environment"));
    QVERIFY(!settings.isServer());

    // The file exists and is readable here; asking for a section it does not have is an error,
    // rather than a set of empty settings.
    QVERIFY_THROWS_EXCEPTION(VendralError, ConnectionSettings::fromIniFile(ini, dir.path(), QStringLiteral("Missing")));
    QString text;
    VB_ERROR_TEXT(ConnectionSettings::fromIniFile(dir.filePath(QStringLiteral("none.ini")), dir.path()), text);
    QVERIFY2(text.startsWith(QStringLiteral("找不到連線設定檔")), qPrintable(text));

    // A settings file that is there but is no regular file is refused as such, without waiting for
    // a writer, and is not reported as missing.
    const QString fifo = dir.filePath(QStringLiteral("fifo.ini"));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    VB_ERROR_TEXT(ConnectionSettings::fromIniFile(fifo, dir.path()), text);
    QVERIFY2(text.contains(QStringLiteral("不是一般檔案")), qPrintable(text));
}

// A colon alone does not make a server. It does not count when the text starts as an absolute
// path, as in /var/db/a:b.fdb, nor after a single drive letter. After a longer name it does, with
// or without a port, and even when an alias rather than a path follows.
void TestConnection::isServer_data()
{
    QTest::addColumn<QString>("database");
    QTest::addColumn<bool>("server");
    QTest::newRow("absolute file") << "/var/db/store.fdb" << false;
    QTest::newRow("relative file") << "data/store.fdb" << false;
    QTest::newRow("colon later in a path") << "/var/db/a:b.fdb" << false;
    QTest::newRow("drive letter") << "C:\\db\\store.fdb" << false;
    QTest::newRow("host") << "dbhost:/var/db/store.fdb" << true;
    QTest::newRow("host and port") << "127.0.0.1/3051:/var/db/store.fdb" << true;
    QTest::newRow("host and alias") << "dbhost:store" << true;
}

void TestConnection::isServer()
{
    QFETCH(QString, database);
    QFETCH(bool, server);
    QCOMPARE((ConnectionSettings{database, {}, {}}.isServer()), server);
}

void TestConnection::openAndClose()
{
    QVERIFY(m_case.connection->isOpen());
    m_case.connection->open();   // a second open keeps the attachment
    Query query(*m_case.connection);
    query.setSql(QStringLiteral("SELECT NAME FROM ITEM WHERE CODE = 'SEMI'"));
    query.open();
    QVERIFY(query.isActive());
    m_case.connection->close();
    QVERIFY(!m_case.connection->isOpen());
    QVERIFY(!query.isActive());   // its cursor died with the attachment
    // While the connection is closed the query refuses to run, yet it keeps its text: the same
    // object works again once the connection has been reopened, without another setSql().
    QVERIFY_THROWS_EXCEPTION(VendralError, query.open());
    m_case.connection->open();
    QCOMPARE(firstText(query), QStringLiteral("a;b -- not a comment"));

    // A query may outlive its connection; it then refuses to run instead of crashing.
    auto shortLived = std::make_unique<Connection>(m_case.settings);
    shortLived->open();
    Query orphan(*shortLived);
    orphan.setSql(QStringLiteral("SELECT CODE FROM ITEM"));
    orphan.open();
    // Destroys the connection while the query still has an open cursor on it, which is the hard
    // case: the query must learn that its attachment is gone.
    shortLived.reset();
    QVERIFY(!orphan.isActive());
    QVERIFY_THROWS_EXCEPTION(VendralError, orphan.open());
}

// The expected names are in upper case, listed once each in order of first appearance, while
// values may be set under a name in any case. Each row also gives the text of the single value the
// statement returns.
void TestConnection::namedParameters_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QVariantMap>("params");
    QTest::addColumn<QString>("result");
    const QString a = QStringLiteral("a");
    const QString b = QStringLiteral("b");
    QTest::newRow("repeated, any case")
        << "SELECT CAST(:a AS VARCHAR(5)) || '-' || CAST(:B AS VARCHAR(5)) || '-' || CAST(:A AS VARCHAR(5)) "
           "FROM RDB$DATABASE" << QStringList{"A", "B"} << QVariantMap{{a, a}, {b, b}} << "a-b-a";
    // With A = 1 and B = 2 the sum is 1 * 100 + 2 * 10 + 1 = 121. Swapped or shifted values would
    // change a digit, so the result shows that both places of A got its value.
    QTest::newRow("numbers, a name twice")
        << "SELECT CAST(:A AS INTEGER) * 100 + CAST(:B AS INTEGER) * 10 + CAST(:A AS INTEGER) FROM RDB$DATABASE"
        << QStringList{"A", "B"} << QVariantMap{{a, 1}, {b, qlonglong(2)}} << "121";
    // 1.25 * 2 + 0.5 is 3, and the double is shown without decimals.
    QTest::newRow("doubles")
        << "SELECT CAST(:A AS DOUBLE PRECISION) * 2 + CAST(:B AS NUMERIC(8,2)) FROM RDB$DATABASE"
        << QStringList{"A", "B"} << QVariantMap{{a, 1.25}, {b, 0.5}} << "3";
    // True AND NOT false AND true is true, and the expected text "1" shows that a boolean result
    // is read as a number.
    QTest::newRow("booleans, a name twice")
        << "SELECT :A AND NOT :B AND :A FROM RDB$DATABASE" << QStringList{"A", "B"}
        << QVariantMap{{a, true}, {b, false}} << "1";
    // True goes into the integer as 1, and 1 + 41 gives 42.
    QTest::newRow("a boolean into an integer")
        << "SELECT CAST(:A AS INTEGER) + CAST(:B AS INTEGER) FROM RDB$DATABASE" << QStringList{"A", "B"}
        << QVariantMap{{a, true}, {b, 41}} << "42";
    // The doubled quote in it''s does not end the literal, so :NOR is still text, just as :NOT is.
    // Only :x is a parameter.
    QTest::newRow("colon inside a literal")
        << "SELECT ':NOT' || CAST(:x AS VARCHAR(5)) || 'it''s :NOR' FROM RDB$DATABASE" << QStringList{"X"}
        << QVariantMap{{"x", "x"}} << ":NOTxit's :NOR";
    QTest::newRow("comments and quoted names")
        << "SELECT CAST(:keep AS VARCHAR(5)) AS \"A:B\" /* :c */ FROM RDB$DATABASE -- :d" << QStringList{"KEEP"}
        << QVariantMap{{"Keep", "keep"}} << "keep";
    // The value semi matches CODE through UPPER only; no NAME equals it. The row is found only if
    // the first of the two places is bound properly.
    QTest::newRow("a WHERE clause")
        << "SELECT NAME FROM ITEM WHERE CODE = UPPER(:Code) OR NAME = :Code" << QStringList{"CODE"}
        << QVariantMap{{"code", "semi"}} << "a;b -- not a comment";
}

void TestConnection::namedParameters()
{
    QFETCH(QString, sql);
    QFETCH(QStringList, names);
    QFETCH(QVariantMap, params);
    QFETCH(QString, result);
    Query query(*m_case.connection);
    query.setSql(sql);
    // The names are known from the text alone: nothing has been bound or opened yet.
    QCOMPARE(query.paramNames(), names);
    for (auto it = params.begin(); it != params.end(); ++it)
        query.setParam(it.key(), it.value());
    QString text;
    VB_CHECK(text = firstText(query));
    QCOMPARE(text, result);
}

// The name inside the quoted literal is no parameter, and COD must not match CODE just because it
// is the start of it. Both raise an error, so a misspelt name cannot pass unnoticed and leave the
// real parameter unset.
void TestConnection::unknownParameterIsRejected()
{
    Query query(*m_case.connection);
    query.setSql(QStringLiteral("SELECT NAME FROM ITEM WHERE CODE = :CODE AND NAME <> ':NAME'"));
    QVERIFY_THROWS_EXCEPTION(VendralError, query.setParam(QStringLiteral("NAME"), 1));
    QVERIFY_THROWS_EXCEPTION(VendralError, query.setParam(QStringLiteral("COD"), 1));
}

void TestConnection::nullBinding()
{
    Query insert(*m_case.connection);
    insert.setSql(QStringLiteral("INSERT INTO ITEM (CODE, NAME, QTY, AMOUNT) VALUES (:CODE, :NAME, :QTY, :AMOUNT)"));
    // The same prepared statement takes a text and then a NULL for one parameter.
    insert.setParam(QStringLiteral("CODE"), QStringLiteral("A1"));
    insert.setParam(QStringLiteral("NAME"), QStringLiteral("first"));
    insert.setParam(QStringLiteral("QTY"), 5);
    insert.setParam(QStringLiteral("AMOUNT"), 1.5);
    QCOMPARE(insert.execCounted(), 1);
    insert.setParam(QStringLiteral("CODE"), QStringLiteral("A2"));
    // An invalid QVariant stands for NULL. Here it replaces a text, an integer and a decimal that
    // the statement held on its previous run, so none of the old values may remain.
    insert.setParam(QStringLiteral("NAME"), QVariant());
    insert.setParam(QStringLiteral("QTY"), QVariant());
    insert.setParam(QStringLiteral("AMOUNT"), QVariant());
    QCOMPARE(insert.execCounted(), 1);

    Query select(*m_case.connection);
    select.setSql(QStringLiteral("SELECT NAME, QTY, AMOUNT FROM ITEM WHERE CODE = :CODE"));
    select.setParam(QStringLiteral("CODE"), QStringLiteral("A2"));
    select.open();
    QVERIFY(select.next());
    // The three ways of asking must agree on a NULL: isNull() is true, value() is an invalid
    // QVariant and displayText() is empty.
    for (int i = 0; i < 3; ++i) {
        QVERIFY(select.isNull(i));
        QVERIFY(!select.value(i).isValid());
        QCOMPARE(select.displayText(i), QString());
    }
    QVERIFY(!select.next());

    // NULL never equals anything: a NULL parameter finds no row.
    select.setSql(QStringLiteral("SELECT CODE FROM ITEM WHERE NAME = :NAME"));
    // Row A2 has a NULL name of its own and is still not found, because in SQL a comparison with
    // NULL is unknown rather than true.
    select.setParam(QStringLiteral("NAME"), QVariant());
    select.open();
    QVERIFY(!select.next());
}

// A typed value binds as the QVariant of the same value does, into every kind of column, and
// both kinds share one prepared statement.
void TestConnection::typedBindingMatchesVariants_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("stored");
    // In each row, kind picks the typed setter that the test calls, and stored is the display text
    // expected when the value is read back. That text follows the column, not the value bound: the
    // integer 7 in the NUMERIC(8,2) column comes back as 7.00.
    const QString chinese = QStringLiteral("生鮮領料");
    QTest::newRow("text") << "NAME" << "text" << QVariant(chinese) << chinese;
    QTest::newRow("empty text is not NULL") << "NAME" << "text" << QVariant(QStringLiteral("")) << "";
    QTest::newRow("text into a double") << "PRICE" << "text" << QVariant(QStringLiteral("2.5")) << "2.5";
    // 20,000 characters of three UTF-8 bytes each make 60,000 bytes, more than a Firebird VARCHAR
    // can hold, so the value has to travel as a blob.
    QTest::newRow("text into a blob") << "NOTE" << "text" << QVariant(QString(20000, QChar(0x4E2D)))
                                      << QString(20000, QChar(0x4E2D));
    QTest::newRow("double") << "PRICE" << "number" << QVariant(0.1) << "0.1";
    QTest::newRow("double into text") << "NAME" << "number" << QVariant(1.5) << "1.5";
    QTest::newRow("double into a numeric") << "AMOUNT" << "number" << QVariant(1.25) << "1.25";
    QTest::newRow("double into a boolean") << "ACTIVE" << "number" << QVariant(1.0) << "1";
    QTest::newRow("integer") << "QTY" << "integer" << QVariant(qlonglong(-42)) << "-42";
    QTest::newRow("integer into a numeric") << "AMOUNT" << "integer" << QVariant(qlonglong(7)) << "7.00";
    QTest::newRow("integer into text") << "NAME" << "integer" << QVariant(qlonglong(12)) << "12";
    QTest::newRow("integer into a double") << "PRICE" << "integer" << QVariant(qlonglong(3)) << "3";
    QTest::newRow("null") << "QTY" << "null" << QVariant() << "";
}

void TestConnection::typedBindingMatchesVariants()
{
    QFETCH(QString, column);
    QFETCH(QString, kind);
    QFETCH(QVariant, value);
    QFETCH(QString, stored);
    Query insert(*m_case.connection);
    insert.setSql(QStringLiteral("INSERT INTO ITEM (CODE, %1) VALUES (:CODE, :VALUE)").arg(column));
    // Indexes start at 0 and follow the order in which the names first appear: CODE is 0 and VALUE
    // is 1. The lookup ignores case, as setParam() does.
    const int code = insert.paramIndex(QStringLiteral("code"));
    const int index = insert.paramIndex(QStringLiteral("VALUE"));
    QCOMPARE(index, 1);
    // Typed, as a QVariant, and typed again: each run takes the slot its value needs.
    for (const char *row : {"TYPED", "VARIANT", "AGAIN"}) {
        insert.setText(code, row);
        if (QByteArray(row) == "VARIANT") {
            insert.setParam(QStringLiteral("VALUE"), value);
        } else if (kind == QLatin1String("text")) {
            const QByteArray utf8 = value.toString().toUtf8();
            insert.setText(index, std::string_view(utf8.constData(), size_t(utf8.size())));
        } else if (kind == QLatin1String("number")) {
            insert.setNumber(index, value.toDouble());
        } else if (kind == QLatin1String("integer")) {
            insert.setInteger(index, value.toLongLong());
        } else {
            insert.setNull(index);
        }
        VB_CHECK(QCOMPARE(insert.execCounted(), 1));
    }

    Query select(*m_case.connection);
    select.setSql(QStringLiteral("SELECT %1 FROM ITEM WHERE CODE = :CODE").arg(column));
    for (const char *row : {"TYPED", "VARIANT", "AGAIN"}) {
        select.setParam(QStringLiteral("CODE"), QString::fromLatin1(row));
        select.open();
        QVERIFY(select.next());
        // Only the row of kind null may read back as NULL. This is the check that keeps the empty
        // text apart from it, since both have the same empty display text.
        QCOMPARE(select.isNull(0), kind == QLatin1String("null"));
        QCOMPARE(select.displayText(0), stored);
        select.close();
    }
    // The statement has two parameters, so index 2 is the first one out of range. The lookup by
    // name must likewise refuse VALU, which is only the start of a name.
    QVERIFY_THROWS_EXCEPTION(VendralError, insert.setNumber(2, 1.0));
    QVERIFY_THROWS_EXCEPTION(VendralError, insert.paramIndex(QStringLiteral("VALU")));
}

void TestConnection::textLongerThanColumn_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("typed");
    // NAME holds 20 characters, for which UTF8 reserves 80 bytes. 21 Chinese characters take 63
    // bytes and would pass a check by bytes, while 27 take 81 and exceed both limits. All of them
    // must end in the same error.
    const QString insert = QStringLiteral("INSERT INTO ITEM (CODE, NAME) VALUES ('LONG', :NAME)");
    const QString update = QStringLiteral("UPDATE ITEM SET CODE = 'LONG', NAME = :NAME WHERE CODE = 'SEMI'");
    QTest::newRow("21 letters") << insert << QString(21, QLatin1Char('x')) << false;
    QTest::newRow("21 Chinese characters, fewer bytes than the column holds") << insert << QString(21, QChar(0x4E2D))
                                                                              << false;
    QTest::newRow("27 Chinese characters, more bytes than the column holds") << insert << QString(27, QChar(0x4E2D))
                                                                             << false;
    QTest::newRow("update, 21 letters") << update << QString(21, QLatin1Char('x')) << false;
    QTest::newRow("more than any text parameter holds") << insert << QString(9000, QChar(0x4E2D)) << false;
    QTest::newRow("typed, 27 Chinese characters") << insert << QString(27, QChar(0x4E2D)) << true;
    QTest::newRow("typed, more than any text parameter holds") << insert << QString(9000, QChar(0x4E2D)) << true;
}

void TestConnection::textLongerThanColumn()
{
    QFETCH(QString, sql);
    QFETCH(QString, name);
    QFETCH(bool, typed);
    Query write(*m_case.connection);
    write.setSql(sql);
    // Binds through the typed setter or through a QVariant as the row asks, so the failing write
    // and the valid one after it take the same path.
    const auto bindName = [&](const QString &text) {
        const QByteArray utf8 = text.toUtf8();
        if (typed)
            write.setText(write.paramIndex(QStringLiteral("NAME")), std::string_view(utf8.constData(), size_t(utf8.size())));
        else
            write.setParam(QStringLiteral("NAME"), text);
    };
    bindName(name);
    try {
        write.exec();
        QFAIL("a text longer than its column was stored");
    } catch (const DbError &e) {
        // The server's own message, not one of ours.
        QVERIFY2(e.text().contains(QLatin1String("string right truncation")), qPrintable(e.text()));
        QVERIFY(e.sqlCode() < 0);
    }
    // LONG is the code both statements would have written. A count of 0 shows that the insert
    // stored no row, and that the update changed neither NAME nor CODE.
    QCOMPARE(countItems(*m_case.connection, QStringLiteral("LONG")), 0);

    // Exactly as long as the column is fine.
    bindName(name.left(20));
    // The statement that has just failed is used again without a new setSql(). For the update, the
    // count of 1 also shows that the SEMI row was still there to be matched.
    QCOMPARE(write.execCounted(), 1);
}

// A search pattern may be longer than the column it is matched against.
void TestConnection::patternLongerThanColumn_data()
{
    QTest::addColumn<QString>("condition");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<int>("count");
    // SEMI is the only row in the table, so each count is 0 or 1. The padding of percent signs
    // makes a pattern long without changing what it matches.
    const QString percents(25, QLatin1Char('%'));
    QTest::newRow("LIKE, 30 characters on VARCHAR(10)") << "CODE LIKE :P" << "%SEMI" + percents << 1;
    QTest::newRow("NOT LIKE") << "CODE NOT LIKE :P" << QString(30, QLatin1Char('x')) << 1;
    // The name alone is exactly 20 characters, the full width of the column, so with the padding
    // the pattern is 45 characters long.
    QTest::newRow("LIKE with ESCAPE") << "NAME LIKE :P ESCAPE '\\'" << "a;b -- not a comment" + percents << 1;
    QTest::newRow("CONTAINING, no match") << "NAME CONTAINING :P" << "not a comment" + QString(20, QLatin1Char('!'))
                                          << 0;
    QTest::newRow("STARTING WITH, more bytes than the column") << "NAME STARTING :P" << QString(30, QChar(0x4E2D)) << 0;
    QTest::newRow("SIMILAR TO") << "CODE SIMILAR TO :P" << "SEMI" + percents << 1;
    // Every text matches a pattern made of percent signs, but the QTY of SEMI is NULL, so the
    // condition is unknown and the count is 0.
    QTest::newRow("lower case, on a number column") << "qty like :P" << QString(40, QLatin1Char('%')) << 0;
}

void TestConnection::patternLongerThanColumn()
{
    QFETCH(QString, condition);
    QFETCH(QString, pattern);
    QFETCH(int, count);
    // Starts at -1, which no COUNT can return, so a read that never took place cannot look like an
    // expected 0.
    qint64 found = -1;
    VB_CHECK(found = vb::test::scalar(*m_case.connection, QStringLiteral("SELECT COUNT(*) FROM ITEM WHERE ") + condition,
                                      {{QStringLiteral("P"), pattern}}));
    QCOMPARE(found, qint64(count));
}

// The positions list has one entry for each placeholder in the order of the text, repeats
// included. The test derives the list of distinct names from it.
void TestConnection::parameterScanner_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QStringList>("positions");
    QTest::newRow("plain, repeated") << "SELECT :A, :b, :a FROM T WHERE X=:C" << QStringList{"A", "B", "A", "C"};
    QTest::newRow("strings") << "SELECT ':X', 'it''s :Y', :Z FROM T" << QStringList{"Z"};
    // In a q-string the character after the opening quote decides what closes it, a brace being
    // closed by its counterpart. The apostrophe in it's therefore does not end the text, and :X
    // stays inside it.
    QTest::newRow("q-strings") << "SELECT q'{it's :X}', Q'!:Y!', :Z FROM T" << QStringList{"Z"};
    QTest::newRow("comments") << "SELECT /* :X */ :Y -- :Z\nFROM T" << QStringList{"Y"};
    QTest::newRow("quoted identifiers") << "SELECT \"A:B\", \":C\" FROM T WHERE X = :D" << QStringList{"D"};
    // Only the input list of the header holds parameters for the client. In the body a colon marks
    // a PSQL variable, so :X there, :Z and the INTO target must stay as they are, although X is a
    // parameter in the header.
    QTest::newRow("execute block: header only")
        << "EXECUTE BLOCK (X INTEGER = :X, S VARCHAR(10) CHARACTER SET UTF8 = :S) RETURNS (Y INTEGER) AS\n"
           "DECLARE Z INTEGER;\nBEGIN\n  SELECT COUNT(*) FROM T WHERE A = :X INTO :Z;\n  Y = :Z; SUSPEND;\nEND"
        << QStringList{"X", "S"};
    // The header ends at the word AS, but the name as_of begins with the same letters. Only a
    // whole word may end it, or :as_of in the header would be missed. The comment in front must
    // not hide that this is a block.
    QTest::newRow("execute block, lower case, comment first")
        << "/* :A */ execute\nblock (as_of int = :as_of) returns (x int) as begin x = :as_of; suspend; end"
        << QStringList{"AS_OF"};
    QTest::newRow("execute block without input")
        << "EXECUTE BLOCK RETURNS (Y INTEGER) AS BEGIN Y = 1; Y = :Y + 1; SUSPEND; END" << QStringList{};
    QTest::newRow("execute procedure") << "EXECUTE PROCEDURE P(:X, :Y)" << QStringList{"X", "Y"};
    // A statement that creates a routine has no client parameters at all; every colon in it
    // belongs to the body. The rows below cover the ALTER and RECREATE forms.
    QTest::newRow("create procedure")
        << "CREATE PROCEDURE P (X INTEGER) RETURNS (Y INTEGER) AS BEGIN Y = :X; END" << QStringList{};
    QTest::newRow("create or alter trigger")
        << "create or alter trigger T_BI for T before insert as begin if (:X is null) then new.A = 1; end"
        << QStringList{};
    QTest::newRow("recreate procedure")
        << "RECREATE PROCEDURE P AS DECLARE V INTEGER; BEGIN V = :V; END" << QStringList{};
}

void TestConnection::parameterScanner()
{
    QFETCH(QString, sql);
    QFETCH(QStringList, positions);
    const vb::db::ParsedSql parsed = vb::db::parseParameters(sql);
    QCOMPARE(QStringList(parsed.positions.begin(), parsed.positions.end()), positions);
    // Each placeholder becomes one question mark, so a repeated name needs as many marks as it has
    // places. Counting them in the whole text works because no sample contains a question mark of
    // its own.
    QCOMPARE(int(parsed.text.count('?')), int(positions.size()));
    QStringList distinct = positions;
    distinct.removeDuplicates();
    QCOMPARE(parsed.names, distinct);
}

// PSQL variables in a block or a procedure body reach the server untouched.
void TestConnection::blockAndProcedureBodies()
{
    // The two rows have QTY 1, and SEMI has none, so the block counts Z = 2 and returns 2 * 10 + 1
    // = 21. The result shows that the header got its value and that the body kept its own
    // variables.
    insertItems(*m_case.connection, {QStringLiteral("B1"), QStringLiteral("B2")});
    Query block(*m_case.connection);
    block.setSql(QStringLiteral("EXECUTE BLOCK (X INTEGER = :X) RETURNS (Y INTEGER) AS\n"
                                "DECLARE Z INTEGER;\n"
                                "BEGIN\n"
                                "  SELECT COUNT(*) FROM ITEM WHERE QTY = :X INTO :Z;\n"
                                "  Y = :Z * 10 + :X;\n"
                                "  SUSPEND;\n"
                                "END"));
    QCOMPARE(block.paramNames(), QStringList{QStringLiteral("X")});
    block.setParam(QStringLiteral("x"), 1);
    QString text;
    VB_CHECK(text = firstText(block));
    QCOMPARE(text, QStringLiteral("21"));

    Query ddl(*m_case.connection);
    ddl.setSql(QStringLiteral("CREATE PROCEDURE ADD_ONE (X INTEGER) RETURNS (Y INTEGER) AS\n"
                              "DECLARE V INTEGER;\nBEGIN\n  V = :X + 1;\n  Y = :V;\nEND"));
    // An empty list is essential here: a variable of the body taken for a parameter would be
    // replaced by a question mark before the server saw the text.
    QVERIFY(ddl.paramNames().isEmpty());
    VB_CHECK(ddl.exec());
    Query call(*m_case.connection);
    call.setSql(QStringLiteral("EXECUTE PROCEDURE ADD_ONE(:X)"));
    call.setParam(QStringLiteral("X"), 41);
    VB_CHECK(text = firstText(call));
    QCOMPARE(text, QStringLiteral("42"));
}

void TestConnection::blobParameterHasNoLimit()
{
    // 100,000 characters: Chinese, letters and one outside the basic plane, repeated.
    QString note;
    // The repeated piece is 9 UTF-16 units long, the last character taking two. 11,111 pieces make
    // 99,999 units, so the cut at 100,000 falls after the first character of the next piece and
    // does not split a surrogate pair.
    while (note.size() < 100000)
        note += QStringLiteral("生鮮領料abc") + QString::fromUcs4(U"\U0001F34E");
    note.truncate(100000);
    Query write(*m_case.connection);
    write.setSql(QStringLiteral("UPDATE ITEM SET NOTE = :NOTE WHERE CODE = :CODE"));
    write.setParam(QStringLiteral("NOTE"), note);
    write.setParam(QStringLiteral("CODE"), QStringLiteral("SEMI"));
    VB_CHECK(QCOMPARE(write.execCounted(), 1));

    Query read(*m_case.connection);
    read.setSql(QStringLiteral("SELECT NOTE, CHAR_LENGTH(NOTE) FROM ITEM WHERE CODE = 'SEMI'"));
    read.open();
    QVERIFY(read.next());
    // Three measures of length meet here: text() is compared in UTF-8 bytes, the QString counts
    // UTF-16 units, and CHAR_LENGTH on the server counts characters, which toUcs4() matches. The
    // note has 100,000 units but 88,889 characters.
    QCOMPARE(read.text(0).size(), size_t(note.toUtf8().size()));
    QVERIFY(read.value(0).toString() == note);
    QCOMPARE(read.integer(1), qint64(note.toUcs4().size()));
    read.close();
    // A blob parameter of a read, too.
    qint64 found = -1;
    VB_CHECK(found = vb::test::scalar(*m_case.connection, QStringLiteral("SELECT COUNT(*) FROM ITEM WHERE NOTE = :NOTE"),
                                      {{QStringLiteral("NOTE"), note}}));
    QCOMPARE(found, qint64(1));

    // The same statement then takes a short text and a NULL.
    write.setParam(QStringLiteral("NOTE"), QStringLiteral("短"));
    VB_CHECK(write.exec());
    QCOMPARE(firstText(read), QStringLiteral("短"));
    write.setParam(QStringLiteral("NOTE"), QVariant());
    VB_CHECK(write.exec());
    read.open();
    QVERIFY(read.next());
    QVERIFY(read.isNull(0));
    read.close();

    // Raw bytes go whole, a zero byte included.
    write.setParam(QStringLiteral("NOTE"), QByteArray("a\0b", 3));
    VB_CHECK(write.exec());
    read.open();
    QVERIFY(read.next());
    QCOMPARE(read.text(0), std::string_view("a\0b", 3));
}

void TestConnection::columnTypesRoundTrip()
{
    const QString chinese = QStringLiteral("生鮮領料單據維護");
    Query insert(*m_case.connection);
    insert.setSql(QStringLiteral("INSERT INTO ITEM (CODE, NAME, PRICE, QTY, AMOUNT, FIXED, NOTE, ACTIVE, MADE) "
                                 "VALUES (:CODE, :NAME, :PRICE, :QTY, :AMOUNT, :FIXED, :NOTE, :ACTIVE, :MADE)"));
    insert.setParam(QStringLiteral("CODE"), QStringLiteral("T1"));
    insert.setParam(QStringLiteral("NAME"), chinese);
    insert.setParam(QStringLiteral("PRICE"), 0.1);
    insert.setParam(QStringLiteral("QTY"), qlonglong(42));
    // Bound as an integer into a NUMERIC(8,2) column; the checks below expect it as 100.0 from
    // number() and as 100.00 in both texts.
    insert.setParam(QStringLiteral("AMOUNT"), 100);
    // Two characters for a CHAR(4) column: the server fills it with blanks, and the check further
    // down expects two of them.
    insert.setParam(QStringLiteral("FIXED"), QStringLiteral("中a"));
    insert.setParam(QStringLiteral("NOTE"), chinese + chinese);
    insert.setParam(QStringLiteral("ACTIVE"), true);
    insert.setParam(QStringLiteral("MADE"), QStringLiteral("2005-08-02"));
    QCOMPARE(insert.execCounted(), 1);

    Query select(*m_case.connection);
    select.setSql(QStringLiteral("SELECT CODE, NAME, PRICE, QTY, AMOUNT, FIXED, NOTE, ACTIVE, MADE, "
                                 "QTY * 2 AS DOUBLED FROM ITEM WHERE CODE = :CODE"));
    select.setParam(QStringLiteral("code"), QStringLiteral("T1"));
    select.open();
    QCOMPARE(select.columnCount(), 10);
    // A length of 0 means that the length is not checked for that column. The scale is compared
    // for all ten, and only AMOUNT has one.
    struct Expected { const char *name; ColumnType type; int length; int scale; };
    const Expected expected[] = {
        {"CODE", ColumnType::Text, 10, 0},     {"NAME", ColumnType::Text, 20, 0},
        {"PRICE", ColumnType::Number, 0, 0},   {"QTY", ColumnType::Integer, 0, 0},
        {"AMOUNT", ColumnType::Number, 0, 2},  {"FIXED", ColumnType::Text, 4, 0},
        {"NOTE", ColumnType::Text, 0, 0},      {"ACTIVE", ColumnType::Integer, 0, 0},
        {"MADE", ColumnType::Date, 10, 0},     {"DOUBLED", ColumnType::Integer, 0, 0},
    };
    for (int i = 0; i < 10; ++i) {
        const vb::ColumnInfo info = select.column(i);
        QCOMPARE(info.name, QString::fromLatin1(expected[i].name));
        QCOMPARE(info.type, expected[i].type);
        if (expected[i].length)
            QCOMPARE(info.length, expected[i].length);
        QCOMPARE(info.scale, expected[i].scale);
    }
    // Columns are found by name in any case, and an unknown name gives -1 rather than an error,
    // unlike an unknown parameter name.
    QCOMPARE(select.columnIndex(QStringLiteral("amount")), 4);
    QCOMPARE(select.columnIndex(QStringLiteral("nothing")), -1);

    QVERIFY(select.next());
    QCOMPARE(select.text(0), std::string_view("T1"));
    QCOMPARE(select.text(1), std::string_view(chinese.toUtf8().constData()));
    QCOMPARE(select.value(QStringLiteral("NAME")).toString(), chinese);
    QCOMPARE(select.number(2), 0.1);
    QCOMPARE(select.displayText(2), QStringLiteral("0.1"));
    QCOMPARE(select.integer(3), qint64(42));
    QCOMPARE(select.value(3), QVariant(qlonglong(42)));
    QCOMPARE(select.number(4), 100.0);
    QCOMPARE(select.displayText(4), QStringLiteral("100.00"));
    QCOMPARE(select.text(4), std::string_view("100.00"));
    // CHAR keeps its padding, in characters rather than in the bytes UTF8 reserves.
    QCOMPARE(select.value(5).toString(), QStringLiteral("中a  "));
    QCOMPARE(select.value(6).toString(), chinese + chinese);
    QCOMPARE(select.integer(7), qint64(1));
    QCOMPARE(select.value(8), QVariant(QDate(2005, 8, 2)));
    QCOMPARE(select.integer(9), qint64(84));
    // Asked twice on purpose: once the rows are used up, next() must go on returning false.
    QVERIFY(!select.next());
    QVERIFY(!select.next());
}

void TestConnection::datesAndTimes_data()
{
    // The lengths are those of the display texts: 10 for a date, 13 for a time with four decimals,
    // and 10 + 1 + 13 = 24 for a timestamp.
    QTest::addColumn<QString>("expression");
    QTest::addColumn<ColumnType>("type");
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QVariant>("value");
    QTest::newRow("date") << "CAST('2005-08-02' AS DATE)" << ColumnType::Date << 10 << "2005-08-02"
                          << QVariant(QDate(2005, 8, 2));
    QTest::newRow("first date") << "CAST('0001-01-01' AS DATE)" << ColumnType::Date << 10 << "0001-01-01"
                                << QVariant(QDate(1, 1, 1));
    // Firebird keeps four decimals of a second, but QTime keeps three. The text therefore has
    // .1234 while the value has 123 milliseconds.
    QTest::newRow("time in 1/10,000 s") << "CAST('23:59:58.1234' AS TIME)" << ColumnType::Time << 13
                                        << "23:59:58.1234" << QVariant(QTime(23, 59, 58, 123));
    QTest::newRow("midnight") << "CAST('00:00:00' AS TIME)" << ColumnType::Time << 13 << "00:00:00.0000"
                              << QVariant(QTime(0, 0));
    QTest::newRow("timestamp") << "CAST('2005-08-02 23:59:58.1234' AS TIMESTAMP)" << ColumnType::Timestamp << 24
                               << "2005-08-02 23:59:58.1234"
                               << QVariant(QDateTime(QDate(2005, 8, 2), QTime(23, 59, 58, 123)));
    // The extra digit is cut off and not rounded: .9999 becomes 999 milliseconds. Rounding up
    // would carry this value past the last day of the year 9999.
    QTest::newRow("last timestamp") << "CAST('9999-12-31 23:59:59.9999' AS TIMESTAMP)" << ColumnType::Timestamp << 24
                                    << "9999-12-31 23:59:59.9999"
                                    << QVariant(QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59, 999)));
}

void TestConnection::datesAndTimes()
{
    QFETCH(QString, expression);
    QFETCH(ColumnType, type);
    QFETCH(int, length);
    QFETCH(QString, text);
    QFETCH(QVariant, value);
    Query query(*m_case.connection);
    query.setSql(QStringLiteral("SELECT %1 AS V FROM RDB$DATABASE").arg(expression));
    VB_CHECK(query.open());
    QCOMPARE(query.column(0).type, type);
    QCOMPARE(query.column(0).length, length);
    QVERIFY(query.next());
    QCOMPARE(QString::fromUtf8(query.text(0).data(), qsizetype(query.text(0).size())), text);
    QCOMPARE(query.displayText(0), text);
    // Text and value are checked apart because they differ in precision: whoever needs the fourth
    // decimal has to read the text.
    QCOMPARE(query.value(0), value);
}

// Dates, times and timestamps go to the server and come back unchanged.
void TestConnection::datesAndTimesBound()
{
    // The values sit on awkward edges: a leap day, and a timestamp in the last second of a year
    // with 5 milliseconds, which needs its leading zeros to come back as .005 and not as .5.
    const QDate date(2024, 2, 29);
    const QTime time(7, 8, 9, 987);
    const QDateTime stamp(QDate(1999, 12, 31), QTime(23, 59, 59, 5));
    Query insert(*m_case.connection);
    insert.setSql(QStringLiteral("INSERT INTO MOMENT (ID, D, T, TS) VALUES (:ID, :D, :T, :TS)"));
    insert.setParam(QStringLiteral("ID"), 1);
    insert.setParam(QStringLiteral("D"), date);
    insert.setParam(QStringLiteral("T"), time);
    insert.setParam(QStringLiteral("TS"), stamp);
    VB_CHECK(insert.exec());
    // A text keeps the server's full precision.
    insert.setParam(QStringLiteral("ID"), 2);
    insert.setParam(QStringLiteral("D"), QStringLiteral("2005-08-02"));
    insert.setParam(QStringLiteral("T"), QStringLiteral("12:00:00.0001"));
    insert.setParam(QStringLiteral("TS"), QStringLiteral("2005-08-02 23:59:58.1234"));
    VB_CHECK(insert.exec());

    Query select(*m_case.connection);
    select.setSql(QStringLiteral("SELECT D, T, TS FROM MOMENT ORDER BY ID"));
    select.open();
    QVERIFY(select.next());
    QCOMPARE(select.value(0), QVariant(date));
    QCOMPARE(select.value(1), QVariant(time));
    QCOMPARE(select.value(2), QVariant(stamp));
    QVERIFY(select.next());
    QCOMPARE(select.displayText(0), QStringLiteral("2005-08-02"));
    QCOMPARE(select.displayText(1), QStringLiteral("12:00:00.0001"));
    QCOMPARE(select.displayText(2), QStringLiteral("2005-08-02 23:59:58.1234"));
}

void TestConnection::exactNumericText_data()
{
    QTest::addColumn<QVariant>("bound");
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("number");
    QTest::newRow("integer") << QVariant(100) << "100.00" << 100.0;
    QTest::newRow("double") << QVariant(12.34) << "12.34" << 12.34;
    QTest::newRow("small negative") << QVariant(-0.05) << "-0.05" << -0.05;
    QTest::newRow("zero") << QVariant(0.0) << "0.00" << 0.0;
    QTest::newRow("text") << QVariant(QStringLiteral("7.5")) << "7.50" << 7.5;
    QTest::newRow("largest") << QVariant(999999.99) << "999999.99" << 999999.99;
}

void TestConnection::exactNumericText()
{
    QFETCH(QVariant, bound);
    QFETCH(QString, text);
    QFETCH(double, number);
    Query query(*m_case.connection);
    // RETURNING hands back the value as the column stored it, so one statement covers both binding
    // and reading.
    query.setSql(QStringLiteral("UPDATE ITEM SET AMOUNT = :AMOUNT WHERE CODE = 'SEMI' RETURNING AMOUNT"));
    query.setParam(QStringLiteral("AMOUNT"), bound);
    query.open();
    QVERIFY(query.next());
    QCOMPARE(query.displayText(0), text);
    QCOMPARE(query.number(0), number);
}

void TestConnection::statementsArePreparedOnce()
{
    // A reference and not a copy: the counter is read again at each check below and shows every
    // statement the connection has prepared in between.
    const int &prepared = m_case.connection->impl()->prepareCount;
    const QString insertSql = QStringLiteral("INSERT INTO ITEM (CODE, QTY) VALUES (:CODE, :QTY)");
    const int before = prepared;
    for (int i = 0; i < 3; ++i) {
        Query insert(*m_case.connection);   // a new query object still finds the prepared text
        insert.setSql(insertSql);
        insert.setParam(QStringLiteral("CODE"), QStringLiteral("R%1").arg(i));
        insert.setParam(QStringLiteral("QTY"), i);
        insert.exec();
    }
    // Three query objects ran the same text one after another, and only the first had to prepare
    // it.
    QCOMPARE(prepared, before + 1);

    // Two cursors of one text at the same time need two statements, each with its own rows.
    const QString selectSql = QStringLiteral("SELECT CODE FROM ITEM WHERE CODE STARTING WITH 'R' ORDER BY CODE");
    Query first(*m_case.connection);
    Query second(*m_case.connection);
    first.setSql(selectSql);
    second.setSql(selectSql);
    first.open();
    second.open();
    // The select is a new text, so the first cursor prepares it. That statement is still busy when
    // the second one opens, which costs another: 1 + 2 = 3.
    QCOMPARE(prepared, before + 3);
    QVERIFY(first.next());
    QVERIFY(first.next());
    QVERIFY(second.next());
    // Two steps on one cursor and one on the other leave them on R1 and R0. A shared position
    // would show the same row in both.
    QCOMPARE(first.text(0), std::string_view("R1"));
    QCOMPARE(second.text(0), std::string_view("R0"));
    first.close();
    second.close();
    first.open();
    second.open();
    // Both statements went back when their cursors closed, so opening two cursors again costs
    // nothing new.
    QCOMPARE(prepared, before + 3);
}

void TestConnection::keptStatementFollowsTextAndConnection()
{
    Connection &connection = *m_case.connection;
    insertItems(connection, {QStringLiteral("K1"), QStringLiteral("K2")});
    const int &prepared = connection.impl()->prepareCount;
    Query query(connection);
    query.setSql(QStringLiteral("SELECT CODE FROM ITEM WHERE CODE = :CODE"));
    query.setParam(QStringLiteral("CODE"), QStringLiteral("K1"));
    QCOMPARE(firstText(query), QStringLiteral("K1"));

    // A new text on the same query runs the new text.
    query.setSql(QStringLiteral("SELECT QTY || '/' || CODE FROM ITEM WHERE CODE = :CODE"));
    query.setParam(QStringLiteral("CODE"), QStringLiteral("K2"));
    QCOMPARE(firstText(query), QStringLiteral("1/K2"));
    // Taken after both texts have run once, so the checks below count only what is prepared from
    // here on.
    const int before = prepared;
    QCOMPARE(firstText(query), QStringLiteral("1/K2"));
    QCOMPARE(prepared, before);

    // Another query of the text may take the statement while this one is closed; then this one
    // needs a statement of its own, each with its own rows.
    Query other(connection);
    other.setSql(query.sql());
    other.setParam(QStringLiteral("CODE"), QStringLiteral("K1"));
    other.open();
    query.open();
    // The open of the other query took the idle statement of this text, so the first query found
    // none free and prepared one: before + 1.
    QCOMPARE(prepared, before + 1);
    QVERIFY(other.next());
    QVERIFY(query.next());
    QCOMPARE(other.text(0), std::string_view("1/K1"));
    QCOMPARE(query.text(0), std::string_view("1/K2"));
    other.close();
    query.close();

    // The statements of an attachment end with it: after a reconnect, or a close and an open,
    // the query prepares its text on the new attachment.
    connection.reconnect();
    // The value K2 is not set again here or after the next open: parameters belong to the query
    // and outlive the attachment, while the prepared statement does not. Each new attachment costs
    // one more, so the count goes to before + 2 and then to before + 3.
    QCOMPARE(firstText(query), QStringLiteral("1/K2"));
    QCOMPARE(prepared, before + 2);
    connection.close();
    connection.open();
    QCOMPARE(firstText(query), QStringLiteral("1/K2"));
    QCOMPARE(prepared, before + 3);
}

void TestConnection::autocommitAndExplicitTransactions()
{
    // A second connection is needed as a witness: the writing connection sees its own uncommitted
    // rows, so it cannot tell whether they were committed.
    Connection other(m_case.settings);
    other.open();
    Query insert(*m_case.connection);
    insert.setSql(QStringLiteral("INSERT INTO ITEM (CODE) VALUES (:CODE)"));

    // Without a transaction each statement commits when it has run.
    QVERIFY(!m_case.connection->inTransaction());
    insert.setParam(QStringLiteral("CODE"), QStringLiteral("AUTO"));
    insert.exec();
    QCOMPARE(countItems(other, QStringLiteral("AUTO")), 1);

    m_case.connection->startTransaction();
    QVERIFY(m_case.connection->inTransaction());
    // Transactions do not nest. The refused second start must leave the first one running, for the
    // next insert still belongs to it.
    QVERIFY_THROWS_EXCEPTION(VendralError, m_case.connection->startTransaction());
    insert.setParam(QStringLiteral("CODE"), QStringLiteral("KEPT"));
    insert.exec();
    // The same row counts 1 for its own connection and 0 for the other: reads on a connection join
    // its open transaction, and nobody else sees the row before the commit.
    QCOMPARE(countItems(*m_case.connection, QStringLiteral("KEPT")), 1);
    QCOMPARE(countItems(other, QStringLiteral("KEPT")), 0);
    Query cursor(*m_case.connection);
    cursor.setSql(QStringLiteral("SELECT CODE FROM ITEM"));
    cursor.open();
    m_case.connection->commit();
    QVERIFY(!m_case.connection->inTransaction());
    QVERIFY(!cursor.isActive());   // the cursor ended with its transaction
    QCOMPARE(countItems(other, QStringLiteral("KEPT")), 1);

    m_case.connection->startTransaction();
    insert.setParam(QStringLiteral("CODE"), QStringLiteral("DROPPED"));
    insert.exec();
    m_case.connection->rollback();
    QCOMPARE(countItems(*m_case.connection, QStringLiteral("DROPPED")), 0);
    QCOMPARE(countItems(other, QStringLiteral("DROPPED")), 0);
    // The rollback has already ended the transaction, so there is nothing left to commit, and that
    // is an error rather than a silent no-op.
    QVERIFY_THROWS_EXCEPTION(VendralError, m_case.connection->commit());
}

void TestConnection::singleRowStatementsThroughOpen()
{
    Connection other(m_case.settings);
    other.open();
    Query draw(*m_case.connection);
    draw.setSql(QStringLiteral("UPDATE COUNTER SET VAL = VAL + 1 WHERE ID = :ID RETURNING VAL"));
    // The counter starts at 0 in the schema, so the draws give 1 and then 2. Reading past the
    // single row must end the result and must not run the update again.
    for (int expected = 1; expected <= 2; ++expected) {
        draw.setParam(QStringLiteral("ID"), 1);
        draw.open();
        QVERIFY(draw.next());
        QCOMPARE(draw.integer(0), qint64(expected));
        QVERIFY(!draw.next());
    }
    // Committed at once: the other connection sees the drawn value.
    Query read(other);
    read.setSql(QStringLiteral("SELECT VAL FROM COUNTER WHERE ID = 1"));
    QCOMPARE(firstText(read), QStringLiteral("2"));

    // No counter row: no row, rather than one row of NULLs.
    draw.setParam(QStringLiteral("ID"), 99);
    draw.open();
    QVERIFY(!draw.next());
    // openRow() does not ask: the row is there, NULL when nothing matched.
    draw.openRow();
    QVERIFY(draw.next());
    QVERIFY(draw.isNull(0));
    QVERIFY(!draw.next());
    draw.setParam(QStringLiteral("ID"), 1);
    draw.openRow();
    QVERIFY(draw.next());
    QCOMPARE(draw.integer(0), qint64(3));

    Query procedure(*m_case.connection);
    procedure.setSql(QStringLiteral("EXECUTE PROCEDURE TWICE(:X)"));
    procedure.setParam(QStringLiteral("X"), 21);
    procedure.open();
    // The output column is described as soon as the call is open, before the first next().
    QCOMPARE(procedure.column(0).name, QStringLiteral("Y"));
    QVERIFY(procedure.next());
    QCOMPARE(procedure.integer(0), qint64(42));
    QVERIFY(!procedure.next());

    QVERIFY_THROWS_EXCEPTION(VendralError, read.exec());   // rows are opened, not executed
}

void TestConnection::concurrentDrawWaitsOrConflicts_data()
{
    QTest::addColumn<bool>("recordVersion");
    QTest::addColumn<bool>("conflicts");
    QTest::newRow("record version") << true << true;
    QTest::newRow("wait for commit") << false << false;
}

// A draw that meets another transaction's uncommitted increment of its row: with record versions
// it fails once the other commits, without them it waits and increments the committed value.
void TestConnection::concurrentDrawWaitsOrConflicts()
{
    // The first transaction has raised the counter from 0 to 1 without committing when the second
    // one tries. With record versions the second ends in a conflict and draws nothing, so 0 stays.
    // Otherwise it waits, sees the committed 1 and draws 2.
    QFETCH(bool, recordVersion);
    QFETCH(bool, conflicts);
    const Concurrency concurrency = recordVersion ? Concurrency::RecordVersion : Concurrency::WaitForCommit;
    const QString sql = QStringLiteral("UPDATE COUNTER SET VAL = VAL + 1 WHERE ID = 1 RETURNING VAL");
    Connection other(m_case.settings);
    other.open();
    auto first = std::make_unique<Transaction>(*m_case.connection);
    Query draw(*m_case.connection);
    draw.setSql(sql);
    VB_CHECK(draw.open());
    QVERIFY(draw.next());
    QCOMPARE(draw.integer(0), qint64(1));
    draw.close();

    // Both results are written in the second thread and read here, so they are atomic. Their start
    // values mean that nothing was drawn and that no conflict was met.
    std::atomic<qint64> drawn{0};
    std::atomic<bool> conflicted{false};
    std::thread second([&] {
        try {
            Transaction t(other, concurrency);
            Query q(other);
            q.setSql(sql);
            q.open();
            drawn = q.next() ? q.integer(0) : -1;
            q.close();
            t.commit();
        } catch (const DbError &error) {
            // Only an update conflict sets the flag. Any other database error leaves both start
            // values in place, which matches neither data row, so the test fails.
            conflicted = vb::db::isUpdateConflict(error);
        }
    });
    // The pause has to outlast the start of the thread: if the second draw began only after the
    // commit, it would meet no open change and could not conflict.
    QThread::msleep(300);   // the second draw is waiting for the row by now
    VB_CHECK(first->commit());
    second.join();
    QCOMPARE(conflicted.load(), conflicts);
    QCOMPARE(drawn.load(), conflicts ? qint64(0) : qint64(2));
}

// A cursor kept open while rows remain holds only a read-only read-committed transaction.
void TestConnection::cursorHoldsNoWriteTransaction()
{
    insertItems(*m_case.connection, {QStringLiteral("C1"), QStringLiteral("C2"), QStringLiteral("C3")});
    const qint64 id = attachmentId(*m_case.connection);
    // Watches from a connection of its own, so that the transaction which reads the monitoring
    // tables is not among those of the attachment under test.
    Connection monitor(m_case.settings);
    monitor.open();

    Query cursor(*m_case.connection);
    cursor.setSql(QStringLiteral("SELECT CODE FROM ITEM ORDER BY CODE"));
    cursor.open();
    QVERIFY(cursor.next());
    QStringList codes{cursor.value(0).toString()};
    const QList<TransactionState> states = transactionsOf(monitor, id);
    // Without this check an empty list would let the loop below pass without having looked at
    // anything.
    QVERIFY(!states.isEmpty());
    for (const TransactionState &state : states) {
        QVERIFY(state.readOnly);
        QCOMPARE(state.isolation, 2);
    }
    // A write on the same connection meanwhile commits on its own and leaves the cursor going.
    insertItems(*m_case.connection, {QStringLiteral("C4")});
    QCOMPARE(writeTransactions(transactionsOf(monitor, id)), 0);
    while (cursor.next())
        codes << cursor.value(0).toString();
    for (const char *code : {"C1", "C2", "C3", "SEMI"})
        QVERIFY2(codes.contains(QLatin1String(code)), code);

    // A cursor that locks its rows writes: it runs in a transaction of its own until it is closed.
    Query locking(*m_case.connection);
    locking.setSql(QStringLiteral("SELECT CODE FROM ITEM WHERE CODE = 'C1' WITH LOCK"));
    bool row = false;
    VB_CHECK(locking.open(); row = locking.next());
    QVERIFY(row);
    // WITH LOCK makes a read into a writer, so one write transaction is open while the cursor is.
    // It is gone after close(), without any commit by the caller.
    QCOMPARE(writeTransactions(transactionsOf(monitor, id)), 1);
    locking.close();
    QCOMPARE(writeTransactions(transactionsOf(monitor, id)), 0);
}

// The long-lived read transaction sees what other connections commit after it started.
void TestConnection::readsSeeLaterCommits()
{
    Query cursor(*m_case.connection);
    cursor.setSql(QStringLiteral("SELECT CODE FROM ITEM"));
    cursor.open();   // keeps the read transaction busy
    // The count of 0 comes first to show that the row really is new to this connection. The 1
    // further down is then read while the cursor opened above still holds the read transaction.
    QCOMPARE(countItems(*m_case.connection, QStringLiteral("LATER")), 0);
    Connection other(m_case.settings);
    other.open();
    insertItems(other, {QStringLiteral("LATER")});
    QCOMPARE(countItems(*m_case.connection, QStringLiteral("LATER")), 1);
    Query update(other);
    update.setSql(QStringLiteral("UPDATE ITEM SET QTY = 9 WHERE CODE = 'LATER'"));
    update.exec();
    // The insert gave QTY 1 and the other connection changed it to 9, so a changed row is seen as
    // well as a new one.
    QCOMPARE(vb::test::scalar(*m_case.connection, QStringLiteral("SELECT QTY FROM ITEM WHERE CODE = 'LATER'")), 9);
}

void TestConnection::failedStatementLeavesNothingOpen_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<bool>("cursor");
    // The updates fail after they have changed the first row: the second takes the same key.
    QTest::newRow("exec") << "UPDATE ITEM SET CODE = 'SAME'" << false;
    // SEMI and F1 would both get the code SAME. The second breaks the primary key after the first
    // has been changed, so there is work to undo.
    QTest::newRow("returning") << "UPDATE ITEM SET CODE = 'SAME' WHERE CODE IN ('SEMI', 'F1') RETURNING CODE" << true;
    QTest::newRow("procedure call") << "EXECUTE PROCEDURE TWICE(1 / 0)" << true;
    // F1 sorts first and has QTY 1, so 1 / (1 - 1) divides by zero at the very first row.
    QTest::newRow("a cursor failing while it fetches") << "SELECT 1 / (QTY - 1) FROM ITEM ORDER BY CODE" << true;
}

// A statement that fails leaves neither a write transaction nor a lock behind it.
void TestConnection::failedStatementLeavesNothingOpen()
{
    QFETCH(QString, sql);
    QFETCH(bool, cursor);
    insertItems(*m_case.connection, {QStringLiteral("F1"), QStringLiteral("F2")});
    const qint64 id = attachmentId(*m_case.connection);
    Query query(*m_case.connection);
    query.setSql(sql);
    // The lambda puts both ways of running under one check. The error may come from open() or only
    // from a later next(), so the loop reads to the end.
    QVERIFY_THROWS_EXCEPTION(DbError, [&] {
        if (!cursor) {
            query.exec();
            return;
        }
        query.open();
        while (query.next()) {
        }
    }());

    Connection other(m_case.settings);
    other.open();
    // The items were committed before the failing statement ran, so a write transaction found here
    // could come only from that statement.
    QCOMPARE(writeTransactions(transactionsOf(other, id)), 0);
    // Another connection updates every row at once; a lock left behind would make it wait.
    std::atomic<bool> done = false;
    QString failure;
    // The update may block for as long as a lock is held, so it runs in a thread with its own
    // connection, while this one waits for a limited time only.
    std::thread writer([&] {
        try {
            Connection connection(m_case.settings);
            connection.open();
            Query update(connection);
            update.setSql(QStringLiteral("UPDATE ITEM SET NAME = 'free'"));
            update.exec();
        } catch (const VendralError &e) {
            failure = e.text();
        }
        done = true;
    });
    // Waits for at most 200 * 25 ms, that is 5 seconds, and stops as soon as the writer is done.
    for (int i = 0; i < 200 && !done; ++i)
        QThread::msleep(25);
    // Recorded before the connection is closed: closing releases the writer, which then sets done
    // and would hide that it had been blocked.
    const bool blocked = !done;
    if (blocked)
        m_case.connection->close();   // its rollback releases the writer
    // The join comes before the checks, because a failing one returns from the function, and
    // destroying a thread that is still joinable ends the program. It also makes the failure text
    // ready to read.
    writer.join();
    QVERIFY2(!blocked, "the failed statement left a lock behind");
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

void TestConnection::scriptWithCommentsAndSetTerm()
{
    // The template was built by executeScript: its statements all arrived whole.
    Query query(*m_case.connection);
    query.setSql(QStringLiteral("SELECT NAME FROM ITEM WHERE CODE = 'SEMI'"));
    QCOMPARE(firstText(query), QStringLiteral("a;b -- not a comment"));

    // The terminator has two characters here, so the semicolons inside the trigger, one of them in
    // a comment, must not split it. The insert after it relies on the switch back to a semicolon,
    // and a script may end in nothing but a comment.
    m_case.connection->executeScript(QStringLiteral(
        "SET TERM !! ;\n"
        "CREATE TRIGGER ITEM_BI FOR ITEM BEFORE INSERT AS\n"
        "BEGIN\n"
        "  /* ; inside a comment */\n"
        "  IF (NEW.QTY IS NULL) THEN NEW.QTY = 7;\n"
        "END!!\n"
        "SET TERM ; !!\n"
        "INSERT INTO ITEM (CODE) VALUES ('TRIG'); -- trailing comment\n"
        "COMMIT WORK;\n"
        "/* only a comment at the end */"));
    query.setSql(QStringLiteral("SELECT QTY FROM ITEM WHERE CODE = 'TRIG'"));
    // The insert gave no QTY, so the 7 can come only from the trigger, which shows that its body
    // arrived whole.
    QCOMPARE(firstText(query), QStringLiteral("7"));

    try {
        m_case.connection->executeScript(QStringLiteral("INSERT INTO ITEM (CODE) VALUES ('OK1');\n\n"
                                                   "INSERT INTO NO_TABLE VALUES (1);\n"
                                                   "INSERT INTO ITEM (CODE) VALUES ('OK2');"));
        QFAIL("a script with a bad statement ran through");
    } catch (const DbError &e) {
        QVERIFY2(e.text().contains(QLatin1String("NO_TABLE")), qPrintable(e.text()));
        QVERIFY2(e.text().contains(QStringLiteral("第 3 行")), qPrintable(e.text()));
    }
    // Statements before the failure stay committed; the rest never ran.
    QCOMPARE(countItems(*m_case.connection, QStringLiteral("OK1")), 1);
    QCOMPARE(countItems(*m_case.connection, QStringLiteral("OK2")), 0);
}

// The guiless main creates a QCoreApplication, so these tests run without a display. The class
// with Q_OBJECT is defined in this source and not in a header, which is why the moc output is
// included at the end.
QTEST_GUILESS_MAIN(TestConnection)
#include "tst_connection.moc"
