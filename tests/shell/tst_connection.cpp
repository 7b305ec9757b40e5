#include "shell/db/Connection.h"
#include "shell/db/Firebird.h"
#include "shell/db/Query.h"
#include "support/TestDatabase.h"

#include <QTemporaryDir>
#include <QtTest>

using vb::ColumnType;
using vb::DbError;
using vb::VendralError;
using vb::db::Connection;
using vb::db::ConnectionSettings;
using vb::db::Query;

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

vb::test::TestDatabase &database()
{
    static vb::test::TestDatabase db{QString::fromUtf8(kSchema)};
    return db;
}

// Opens a query and returns the text of the first column of its first row.
QString firstText(Query &query)
{
    query.open();
    const QString text = query.next() ? query.value(0).toString() : QStringLiteral("<no row>");
    query.close();
    return text;
}

qint64 countItems(Connection &connection, const QString &code)
{
    return vb::test::scalar(connection, QStringLiteral("SELECT COUNT(*) FROM ITEM WHERE CODE = :CODE"),
                            {{QStringLiteral("CODE"), code}});
}

} // namespace

class TestConnection : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void settingsFromIniFile();
    void isServer_data();
    void isServer();
    void openAndClose();
    void unreachableDatabase_data();
    void unreachableDatabase();
    void namedParameters_data();
    void namedParameters();
    void unknownParameterIsRejected();
    void nullBinding();
    void textLongerThanColumn_data();
    void textLongerThanColumn();
    void columnTypesRoundTrip();
    void exactNumericText_data();
    void exactNumericText();
    void statementsArePreparedOnce();
    void autocommitAndExplicitTransactions();
    void singleRowStatementsThroughOpen();
    void scriptWithCommentsAndSetTerm();

private:
    ConnectionSettings m_settings;
    std::unique_ptr<Connection> m_connection;
};

void TestConnection::init()
{
    QString name = QString::fromLatin1(QTest::currentTestFunction());
    if (QTest::currentDataTag())
        name += QLatin1Char('-') + QString::fromUtf8(QTest::currentDataTag());
    m_settings = vb::test::TestDatabase::settingsFor(database().freshCopy(name));
    m_connection = std::make_unique<Connection>(m_settings);
    m_connection->open();
}

void TestConnection::cleanup()
{
    m_connection.reset();
}

void TestConnection::settingsFromIniFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString ini = dir.filePath(QStringLiteral("Connections.ini"));
    QFile file(ini);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[Other]\nDatabase=/elsewhere.fdb\n[storedb]\nDATABASE = data/store.fdb\nuser_name=CLERK\n");
    file.close();

    qputenv("ISC_PASSWORD", "from-environment");
    const auto settings = ConnectionSettings::fromIniFile(ini, dir.path());
    qunsetenv("ISC_PASSWORD");
    QCOMPARE(settings.database, dir.filePath(QStringLiteral("data/store.fdb")));
    QCOMPARE(settings.user, QStringLiteral("CLERK"));
    QCOMPARE(settings.password, QStringLiteral("from-environment"));
    QVERIFY(!settings.isServer());

    QVERIFY_THROWS_EXCEPTION(VendralError, ConnectionSettings::fromIniFile(ini, dir.path(), QStringLiteral("Missing")));
    QVERIFY_THROWS_EXCEPTION(VendralError, ConnectionSettings::fromIniFile(dir.filePath(QStringLiteral("none.ini")), dir.path()));
}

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
    QVERIFY(m_connection->isOpen());
    m_connection->open();   // a second open keeps the attachment
    Query query(*m_connection);
    query.setSql(QStringLiteral("SELECT NAME FROM ITEM WHERE CODE = 'SEMI'"));
    query.open();
    QVERIFY(query.isActive());
    m_connection->close();
    QVERIFY(!m_connection->isOpen());
    QVERIFY(!query.isActive());   // its cursor died with the attachment
    QVERIFY_THROWS_EXCEPTION(VendralError, query.open());
    m_connection->open();
    QCOMPARE(firstText(query), QStringLiteral("a;b -- not a comment"));

    // A query may outlive its connection; it then refuses to run instead of crashing.
    auto shortLived = std::make_unique<Connection>(m_settings);
    shortLived->open();
    Query orphan(*shortLived);
    orphan.setSql(QStringLiteral("SELECT CODE FROM ITEM"));
    orphan.open();
    shortLived.reset();
    QVERIFY(!orphan.isActive());
    QVERIFY_THROWS_EXCEPTION(VendralError, orphan.open());
}

void TestConnection::unreachableDatabase_data()
{
    QTest::addColumn<QString>("database");
    QTest::newRow("missing file") << QStringLiteral(VB_TEST_WORK_DIR "/no-such-folder/none.fdb");
    QTest::newRow("no server on the port") << QStringLiteral("127.0.0.1/1:/var/db/none.fdb");
}

void TestConnection::unreachableDatabase()
{
    QFETCH(QString, database);
    const QString password = QStringLiteral("Pw-7f3a9c");
    Connection connection(ConnectionSettings{database, QStringLiteral("CLERK"), password});
    try {
        connection.open();
        QFAIL("opened a database that does not exist");
    } catch (const DbError &e) {
        QVERIFY2(e.text().contains(database), qPrintable(e.text()));
        QVERIFY2(!e.text().contains(password), "the password is in the message");
        QVERIFY2(!QString::fromUtf8(e.what()).contains(password), "the password is in what()");
        // The server's reason follows the name.
        QVERIFY2(e.text().size() > database.size() + 30, qPrintable(e.text()));
        QVERIFY(e.gdsCode() != 0);
        QVERIFY(e.sqlCode() < 0);
    }
    QVERIFY(!connection.isOpen());
}

void TestConnection::namedParameters_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("result");
    // Each parameter is bound to its own name in lower case.
    QTest::newRow("repeated, any case")
        << "SELECT CAST(:a AS VARCHAR(5)) || '-' || CAST(:B AS VARCHAR(5)) || '-' || CAST(:A AS VARCHAR(5)) "
           "FROM RDB$DATABASE" << QStringList{"A", "B"} << "a-b-a";
    QTest::newRow("colon inside a literal")
        << "SELECT ':NOT' || CAST(:x AS VARCHAR(5)) || 'it''s :NOR' FROM RDB$DATABASE" << QStringList{"X"}
        << ":NOTxit's :NOR";
    QTest::newRow("comments and quoted names")
        << "SELECT CAST(:keep AS VARCHAR(5)) AS \"A:B\" /* :c */ FROM RDB$DATABASE -- :d" << QStringList{"KEEP"}
        << "keep";
    QTest::newRow("a WHERE clause")
        << "SELECT NAME FROM ITEM WHERE CODE = UPPER(:Code) OR NAME = :Code" << QStringList{"CODE"}
        << "a;b -- not a comment";
}

void TestConnection::namedParameters()
{
    QFETCH(QString, sql);
    QFETCH(QStringList, names);
    QFETCH(QString, result);
    Query query(*m_connection);
    query.setSql(sql);
    QCOMPARE(query.paramNames(), names);
    for (const QString &name : names)
        query.setParam(name.toLower(), name == QLatin1String("CODE") ? QStringLiteral("semi") : name.toLower());
    QCOMPARE(firstText(query), result);
}

void TestConnection::unknownParameterIsRejected()
{
    Query query(*m_connection);
    query.setSql(QStringLiteral("SELECT NAME FROM ITEM WHERE CODE = :CODE AND NAME <> ':NAME'"));
    QVERIFY_THROWS_EXCEPTION(VendralError, query.setParam(QStringLiteral("NAME"), 1));
    QVERIFY_THROWS_EXCEPTION(VendralError, query.setParam(QStringLiteral("COD"), 1));
}

void TestConnection::nullBinding()
{
    Query insert(*m_connection);
    insert.setSql(QStringLiteral("INSERT INTO ITEM (CODE, NAME, QTY, AMOUNT) VALUES (:CODE, :NAME, :QTY, :AMOUNT)"));
    // The same prepared statement takes a text and then a NULL for one parameter.
    insert.setParam(QStringLiteral("CODE"), QStringLiteral("A1"));
    insert.setParam(QStringLiteral("NAME"), QStringLiteral("first"));
    insert.setParam(QStringLiteral("QTY"), 5);
    insert.setParam(QStringLiteral("AMOUNT"), 1.5);
    QCOMPARE(insert.exec(), 1);
    insert.setParam(QStringLiteral("CODE"), QStringLiteral("A2"));
    insert.setParam(QStringLiteral("NAME"), QVariant());
    insert.setParam(QStringLiteral("QTY"), QVariant());
    insert.setParam(QStringLiteral("AMOUNT"), QVariant());
    QCOMPARE(insert.exec(), 1);

    Query select(*m_connection);
    select.setSql(QStringLiteral("SELECT NAME, QTY, AMOUNT FROM ITEM WHERE CODE = :CODE"));
    select.setParam(QStringLiteral("CODE"), QStringLiteral("A2"));
    select.open();
    QVERIFY(select.next());
    for (int i = 0; i < 3; ++i) {
        QVERIFY(select.isNull(i));
        QVERIFY(!select.value(i).isValid());
        QCOMPARE(select.displayText(i), QString());
    }
    QVERIFY(!select.next());

    // NULL never equals anything: a NULL parameter finds no row.
    select.setSql(QStringLiteral("SELECT CODE FROM ITEM WHERE NAME = :NAME"));
    select.setParam(QStringLiteral("NAME"), QVariant());
    select.open();
    QVERIFY(!select.next());
}

void TestConnection::textLongerThanColumn_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("21 letters") << QString(21, QLatin1Char('x'));
    QTest::newRow("21 Chinese characters, fewer bytes than the column holds") << QString(21, QChar(0x4E2D));
    QTest::newRow("27 Chinese characters, more bytes than the column holds") << QString(27, QChar(0x4E2D));
}

void TestConnection::textLongerThanColumn()
{
    QFETCH(QString, name);
    Query insert(*m_connection);
    insert.setSql(QStringLiteral("INSERT INTO ITEM (CODE, NAME) VALUES ('LONG', :NAME)"));
    insert.setParam(QStringLiteral("NAME"), name);
    try {
        insert.exec();
        QFAIL("a text longer than its column was stored");
    } catch (const DbError &e) {
        QVERIFY2(e.text().contains(QLatin1String("string right truncation")), qPrintable(e.text()));
        QVERIFY(e.sqlCode() < 0);
    }
    QCOMPARE(countItems(*m_connection, QStringLiteral("LONG")), 0);

    // Exactly as long as the column is fine.
    insert.setParam(QStringLiteral("NAME"), name.left(20));
    QCOMPARE(insert.exec(), 1);
}

void TestConnection::columnTypesRoundTrip()
{
    const QString chinese = QStringLiteral("生鮮領料單據維護");
    Query insert(*m_connection);
    insert.setSql(QStringLiteral("INSERT INTO ITEM (CODE, NAME, PRICE, QTY, AMOUNT, FIXED, NOTE, ACTIVE, MADE) "
                                 "VALUES (:CODE, :NAME, :PRICE, :QTY, :AMOUNT, :FIXED, :NOTE, :ACTIVE, :MADE)"));
    insert.setParam(QStringLiteral("CODE"), QStringLiteral("T1"));
    insert.setParam(QStringLiteral("NAME"), chinese);
    insert.setParam(QStringLiteral("PRICE"), 0.1);
    insert.setParam(QStringLiteral("QTY"), qlonglong(42));
    insert.setParam(QStringLiteral("AMOUNT"), 100);
    insert.setParam(QStringLiteral("FIXED"), QStringLiteral("中a"));
    insert.setParam(QStringLiteral("NOTE"), chinese + chinese);
    insert.setParam(QStringLiteral("ACTIVE"), true);
    insert.setParam(QStringLiteral("MADE"), QStringLiteral("2005-08-02"));
    QCOMPARE(insert.exec(), 1);

    Query select(*m_connection);
    select.setSql(QStringLiteral("SELECT CODE, NAME, PRICE, QTY, AMOUNT, FIXED, NOTE, ACTIVE, MADE, "
                                 "QTY * 2 AS DOUBLED FROM ITEM WHERE CODE = :CODE"));
    select.setParam(QStringLiteral("code"), QStringLiteral("T1"));
    select.open();
    QCOMPARE(select.columnCount(), 10);
    struct Expected { const char *name; ColumnType type; int length; int scale; };
    const Expected expected[] = {
        {"CODE", ColumnType::Text, 10, 0},     {"NAME", ColumnType::Text, 20, 0},
        {"PRICE", ColumnType::Number, 0, 0},   {"QTY", ColumnType::Integer, 0, 0},
        {"AMOUNT", ColumnType::Number, 0, 2},  {"FIXED", ColumnType::Text, 4, 0},
        {"NOTE", ColumnType::Text, 0, 0},      {"ACTIVE", ColumnType::Integer, 0, 0},
        {"MADE", ColumnType::Text, 10, 0},     {"DOUBLED", ColumnType::Integer, 0, 0},
    };
    for (int i = 0; i < 10; ++i) {
        const vb::ColumnInfo info = select.column(i);
        QCOMPARE(info.name, QString::fromLatin1(expected[i].name));
        QCOMPARE(info.type, expected[i].type);
        if (info.type == ColumnType::Text && expected[i].length)
            QCOMPARE(info.length, expected[i].length);
        QCOMPARE(info.scale, expected[i].scale);
    }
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
    QCOMPARE(select.value(8).toString(), QStringLiteral("2005-08-02"));
    QCOMPARE(select.integer(9), qint64(84));
    QVERIFY(!select.next());
    QVERIFY(!select.next());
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
    Query query(*m_connection);
    query.setSql(QStringLiteral("UPDATE ITEM SET AMOUNT = :AMOUNT WHERE CODE = 'SEMI' RETURNING AMOUNT"));
    query.setParam(QStringLiteral("AMOUNT"), bound);
    query.open();
    QVERIFY(query.next());
    QCOMPARE(query.displayText(0), text);
    QCOMPARE(query.number(0), number);
}

void TestConnection::statementsArePreparedOnce()
{
    const int &prepared = m_connection->impl()->prepareCount;
    const QString insertSql = QStringLiteral("INSERT INTO ITEM (CODE, QTY) VALUES (:CODE, :QTY)");
    const int before = prepared;
    for (int i = 0; i < 3; ++i) {
        Query insert(*m_connection);   // a new query object still finds the prepared text
        insert.setSql(insertSql);
        insert.setParam(QStringLiteral("CODE"), QStringLiteral("R%1").arg(i));
        insert.setParam(QStringLiteral("QTY"), i);
        insert.exec();
    }
    QCOMPARE(prepared, before + 1);

    // Two cursors of one text at the same time need two statements, each with its own rows.
    const QString selectSql = QStringLiteral("SELECT CODE FROM ITEM WHERE CODE STARTING WITH 'R' ORDER BY CODE");
    Query first(*m_connection);
    Query second(*m_connection);
    first.setSql(selectSql);
    second.setSql(selectSql);
    first.open();
    second.open();
    QCOMPARE(prepared, before + 3);
    QVERIFY(first.next());
    QVERIFY(first.next());
    QVERIFY(second.next());
    QCOMPARE(first.text(0), std::string_view("R1"));
    QCOMPARE(second.text(0), std::string_view("R0"));
    first.close();
    second.close();
    first.open();
    second.open();
    QCOMPARE(prepared, before + 3);
}

void TestConnection::autocommitAndExplicitTransactions()
{
    Connection other(m_settings);
    other.open();
    Query insert(*m_connection);
    insert.setSql(QStringLiteral("INSERT INTO ITEM (CODE) VALUES (:CODE)"));

    // Without a transaction each statement commits when it has run.
    QVERIFY(!m_connection->inTransaction());
    insert.setParam(QStringLiteral("CODE"), QStringLiteral("AUTO"));
    insert.exec();
    QCOMPARE(countItems(other, QStringLiteral("AUTO")), 1);

    m_connection->startTransaction();
    QVERIFY(m_connection->inTransaction());
    QVERIFY_THROWS_EXCEPTION(VendralError, m_connection->startTransaction());
    insert.setParam(QStringLiteral("CODE"), QStringLiteral("KEPT"));
    insert.exec();
    QCOMPARE(countItems(*m_connection, QStringLiteral("KEPT")), 1);
    QCOMPARE(countItems(other, QStringLiteral("KEPT")), 0);
    Query cursor(*m_connection);
    cursor.setSql(QStringLiteral("SELECT CODE FROM ITEM"));
    cursor.open();
    m_connection->commit();
    QVERIFY(!m_connection->inTransaction());
    QVERIFY(!cursor.isActive());   // the cursor ended with its transaction
    QCOMPARE(countItems(other, QStringLiteral("KEPT")), 1);

    m_connection->startTransaction();
    insert.setParam(QStringLiteral("CODE"), QStringLiteral("DROPPED"));
    insert.exec();
    m_connection->rollback();
    QCOMPARE(countItems(*m_connection, QStringLiteral("DROPPED")), 0);
    QCOMPARE(countItems(other, QStringLiteral("DROPPED")), 0);
    QVERIFY_THROWS_EXCEPTION(VendralError, m_connection->commit());

    // A cursor outside a transaction holds its own until it is read to the end.
    cursor.open();
    while (cursor.next()) {
    }
    QCOMPARE(countItems(other, QStringLiteral("AUTO")), 1);
}

void TestConnection::singleRowStatementsThroughOpen()
{
    Connection other(m_settings);
    other.open();
    Query draw(*m_connection);
    draw.setSql(QStringLiteral("UPDATE COUNTER SET VAL = VAL + 1 WHERE ID = :ID RETURNING VAL"));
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

    Query procedure(*m_connection);
    procedure.setSql(QStringLiteral("EXECUTE PROCEDURE TWICE(:X)"));
    procedure.setParam(QStringLiteral("X"), 21);
    procedure.open();
    QCOMPARE(procedure.column(0).name, QStringLiteral("Y"));
    QVERIFY(procedure.next());
    QCOMPARE(procedure.integer(0), qint64(42));
    QVERIFY(!procedure.next());

    QVERIFY_THROWS_EXCEPTION(VendralError, read.exec());   // rows are opened, not executed
}

void TestConnection::scriptWithCommentsAndSetTerm()
{
    // The template was built by executeScript: its statements all arrived whole.
    Query query(*m_connection);
    query.setSql(QStringLiteral("SELECT NAME FROM ITEM WHERE CODE = 'SEMI'"));
    QCOMPARE(firstText(query), QStringLiteral("a;b -- not a comment"));

    m_connection->executeScript(QStringLiteral(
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
    QCOMPARE(firstText(query), QStringLiteral("7"));

    try {
        m_connection->executeScript(QStringLiteral("INSERT INTO ITEM (CODE) VALUES ('OK1');\n\n"
                                                   "INSERT INTO NO_TABLE VALUES (1);\n"
                                                   "INSERT INTO ITEM (CODE) VALUES ('OK2');"));
        QFAIL("a script with a bad statement ran through");
    } catch (const DbError &e) {
        QVERIFY2(e.text().contains(QLatin1String("NO_TABLE")), qPrintable(e.text()));
        QVERIFY2(e.text().contains(QLatin1String("line 3")), qPrintable(e.text()));
    }
    // Statements before the failure stay committed; the rest never ran.
    QCOMPARE(countItems(*m_connection, QStringLiteral("OK1")), 1);
    QCOMPARE(countItems(*m_connection, QStringLiteral("OK2")), 0);
}

QTEST_GUILESS_MAIN(TestConnection)
#include "tst_connection.moc"
