/*
 * Runs the bill's SQL against copies of the Firebird database and checks that the tables accept
 * it, that lengths and keys are enforced, and that the store maker produces usable data. Most
 * tests open a copy under their own name through m_db, so that counts and duplicate keys depend on
 * that test's rows alone; createStoreRefusesToReplace works on a store folder instead. run
 * executes a statement and returns its row count, while sqlCodeOf turns a refusal into the
 * server's code for comparison. Results are collected inside VB_CHECK and often compared after it.
 */
#include "support/Checks.h"
#include "support/TestDatabase.h"

#include "bill/BillSql.h"
#include "shell/Errors.h"
#include "shell/db/Connection.h"
#include "shell/db/Query.h"

// The store maker's own code (library vb_store).
#include "DemoData.h"
#include "StoreFolder.h"

#include <QDir>
#include <QTest>

#include <cmath>
#include <memory>

using vb::db::Connection;
using vb::db::Query;
using vb::test::TestDatabase;
using vb::test::scalar;
namespace sql = vb::bill::sql;

namespace {

// Runs a statement, with every parameter bound to the same value; a SELECT is opened and fetched.
int run(Connection &connection, const QString &sql, const QVariant &value = {})
{
    // The result is the number of rows changed, or of rows fetched for a SELECT. One value for
    // every parameter is enough here, since most callers only ask whether the server takes the
    // statement.
    Query q(connection);
    q.setSql(sql);
    for (const QString &name : q.paramNames())
        q.setParam(name, value);
    // The comparison is case-sensitive and looks at the very first character, so a SELECT passed
    // to this helper must begin in capitals with no space before it.
    if (!sql.startsWith(QLatin1String("SELECT")))
        return q.execCounted();
    q.open();
    // Fetching to the end matters: the server may report a conversion or arithmetic error only
    // when it produces the row concerned.
    int rows = 0;
    while (q.next())
        ++rows;
    return rows;
}

// The server's code of a refused statement, 0 when it was accepted.
int sqlCodeOf(Connection &connection, const QString &sql, const QVariant &value = {})
{
    // Only a DbError is turned into a code. Any other exception passes through to the caller, so a
    // fault elsewhere is not mistaken for a refusal by the server.
    try {
        run(connection, sql, value);
    } catch (const vb::DbError &e) {
        return e.sqlCode();
    }
    return 0;
}

} // namespace

class TestSchema : public QObject
{
    Q_OBJECT

private slots:
    void moduleQueriesRun_data();
    void moduleQueriesRun();
    void textLengthsCountCharacters_data();
    void textLengthsCountCharacters();
    void storingTakesOnlyPlainColumnNames();
    void deletingHeaderTakesItsLines();
    void counterRowIsUniquePerDate();
    void demoStoreKeepsItsPromises();
    void demoDataIsDeterministic();
    void createStoreRefusesToReplace();

private:
    // Shared by the tests, which ask it for copies under different names such as "queries",
    // "lengths" and "cascade".
    TestDatabase m_db;
};

// The statements the bill window sends, as far as the tables are concerned: a misspelt or missing
// column makes the server refuse them at prepare time.
void TestSchema::moduleQueriesRun_data()
{
    QTest::addColumn<QString>("sql");
    QTest::newRow("product by any code")
        << "SELECT * FROM PRODUCT WHERE PROD_ID = :C OR PROD_ID2 = :C OR PROD_BARCODE = :C";
    QTest::newRow("product by pack barcode")
        << "SELECT PROD_ID, PACK1, PACK2 FROM PRODUCT WHERE PACK1_BARCODE = :C OR PACK2_BARCODE = :C";
    QTest::newRow("product prices")
        << "SELECT PSALE_PRICE, SALE_PRICE, VIP_PRICE, MEM_DISCOUNT, IN_PACK, MS, CHG_TIME FROM PRODUCT "
           "WHERE PROD_ID = :C";
    // The constants 1 stand in for prices; what counts is that the columns exist. Unquoted names
    // are folded to upper case by the server, so chg_time and CHG_TIME are the same column.
    QTest::newRow("price write-back")
        << "UPDATE PRODUCT SET SALE_PRICE = 1, PSALE_PRICE = 1, VIP_PRICE = 1, chg_time = :C WHERE PROD_ID = :C";
    QTest::newRow("sale code") << "SELECT PROD_ID, PACK_QTY, SAL_UNITNAME, SAL_PRICE FROM PROD_SALE WHERE SAL_BARCODE = :C";
    QTest::newRow("stock") << "SELECT NOW_QTY FROM STORE_QTY WHERE PROD_ID = :C AND STOCK_ID = :C";
    QTest::newRow("history") << "SELECT U_PRICE FROM STORY_SAL WHERE CUST_ID = :C AND PROD_ID = :C";
    QTest::newRow("class discount")
        << "SELECT D.DISCOUNT FROM CUST_PDCLASS_DIS D JOIN PRODUCT P ON P.PD_CLASSID = D.PD_CLASSID "
           "WHERE D.CUST_ID = :C AND P.PROD_ID = :C";
    QTest::newRow("price entries")
        << "SELECT sec_dis, tempprodid FROM psale_sub WHERE tempprodid = :C AND :C BETWEEN ini_date AND end_date "
           "ORDER BY ini_date DESC";
    // BETWEEN includes both end dates. Dates are kept as text such as 2005/08/02, year first and
    // zero-padded, so comparing the texts gives the order of the days.
    QTest::newRow("promotion")
        << "SELECT S.SP_COST, S.PSALE_FLAG, S.PSALE_PRICE FROM INPROMOTION_MASTER M JOIN INPROMOTION_SUB S "
           "ON S.MASTERBILLID = M.MASTERBILLID WHERE :C BETWEEN M.INI_DATE AND M.END_DATE AND S.TEMPPRODID = :C";
    // The conditions on ORDER_MASTER turn the LEFT JOIN into an inner one: a line without its
    // order has NULL there and fails the comparison. The same goes for a NULL DISABLE_FLAG. A line
    // with 4 of 10 delivered passes the last condition, one with 5 of 5 does not.
    QTest::newRow("order import")
        << "SELECT * FROM ORDER_SUB LEFT JOIN ORDER_MASTER ON ORDER_MASTER.MASTERBILLID = ORDER_SUB.MASTERBILLID "
           "WHERE ORDER_MASTER.MASTERBILLID = :C AND ORDER_MASTER.CUST_ID = :C AND "
           "ORDER_MASTER.DISABLE_FLAG = 'False' AND ORDER_SUB.out_QTY < ORDER_SUB.QTY";
    QTest::newRow("customer")
        << "SELECT STATE, U_DIS, CUST_NAME, TAX_KIND, PRICE_FLAG, SALES_ID, FREI_ADD, TEL_1 FROM CUSTOMER "
           "WHERE CUST_ID = :C";
    QTest::newRow("employee") << "SELECT EMPLOYEE_NAME FROM EMPLOYEE WHERE EMPLOYEE_ID = :C";
    QTest::newRow("project") << "SELECT PROJ_NAME, REMARK, CHG_DATE, CHG_USER FROM PROJ_ITEM WHERE PROJ_ID = :C";
    QTest::newRow("handed on") << "SELECT MASTERBILLID FROM POSTOSALE WHERE MASTERBILLID = :C";
    QTest::newRow("window catalogue")
        << "SELECT Form_name, Form_caption, master_table FROM SYS_FORMDATA WHERE form_name = :C";
    QTest::newRow("counter draw") << "UPDATE TEMP_VENDRALID SET LAST_ID = LAST_ID + 1 WHERE BILL_DATE = :C";
    // The bill's own statements.
    QTest::newRow("header list") << sql::headerList();
    QTest::newRow("lines of a bill") << sql::linesOfBill();
    QTest::newRow("employees") << sql::employees();
    QTest::newRow("projects") << sql::projects();
    QTest::newRow("sale codes") << sql::saleCodes();
    // insertHeader names each parameter after its column, so run can bind them all without knowing
    // the list.
    QTest::newRow("store a header") << sql::insertHeader({"MASTERBILLID", "BILL_DATE", "NOTE"});
    QTest::newRow("delete a bill") << sql::deleteBill();
}

void TestSchema::moduleQueriesRun()
{
    QFETCH(QString, sql);
    std::unique_ptr<Connection> connection;
    VB_CHECK(connection = m_db.openFreshCopy(QStringLiteral("queries")));
    // No result is compared, since a SELECT may well find nothing for "X". The case passes when
    // the statement is prepared and executed without an error.
    VB_CHECK(run(*connection, sql, QStringLiteral("X")));
}

// Lengths are characters: a 20-character bill number fits in Chinese too, a 21st does not.
void TestSchema::textLengthsCountCharacters_data()
{
    // Each statement has the tested column as its one parameter and fixed values for the keys it
    // needs, so that nothing but the text's length varies.
    QTest::addColumn<QString>("sql");
    QTest::addColumn<int>("length");
    QTest::newRow("bill number") << "INSERT INTO VENDRAL_MASTER (MASTERBILLID) VALUES (:V)" << 20;
    // The line belongs to bill 'B', which the test stores beforehand; without that header the
    // foreign key would refuse the line whatever its length.
    QTest::newRow("entry time")
        << "INSERT INTO VENDRAL_SUB (MASTERBILLID, KEYINTIME) VALUES ('B', :V)" << 20;
    QTest::newRow("tax kind") << "INSERT INTO VENDRAL_MASTER (MASTERBILLID, TAX_KIND) VALUES ('T', :V)" << 1;
    QTest::newRow("product class") << "INSERT INTO PRODUCT (PROD_ID, PD_CLASSID) VALUES ('P', :V)" << 5;
    // Ten characters are exactly a date such as 2005/08/02.
    QTest::newRow("counter date") << "INSERT INTO TEMP_VENDRALID (BILL_DATE, LAST_ID) VALUES (:V, 1)" << 10;
}

void TestSchema::textLengthsCountCharacters()
{
    QFETCH(QString, sql);
    QFETCH(int, length);
    std::unique_ptr<Connection> connection;
    VB_CHECK(connection = m_db.openFreshCopy(QStringLiteral("lengths")));
    // Stores the header that the entry-time case refers to. The other cases do not use it.
    VB_CHECK(run(*connection, sql::insertHeader({"MASTERBILLID"}), QStringLiteral("B")));

    // The same statement with one character less goes in, so the length is what refuses it.
    int tooLong = 0;
    // Both starting values would fail the checks at the end, so a result that was not set cannot
    // pass as a good one.
    int fits = -1;
    // The long text goes first. Had it been stored, the fixed key of cases such as 'P' would make
    // the second insert fail as a duplicate. The character takes three bytes in UTF-8, so 20 of
    // them are 60 bytes and a limit counted in bytes would show up.
    VB_CHECK(tooLong = sqlCodeOf(*connection, sql, QString(length + 1, u'單')));
    VB_CHECK(fits = sqlCodeOf(*connection, sql, QString(length, u'單')));
    QVERIFY(tooLong != 0);
    QCOMPARE(fits, 0);
}

// Column names become part of the statement's text, so nothing but a plain name gets there.
void TestSchema::storingTakesOnlyPlainColumnNames()
{
    // Each name appears twice in the text, once as a column and once as a parameter with a colon,
    // in the order given.
    QCOMPARE(sql::insertLine({"MASTERBILLID", "KEYINTIME"}),
             QStringLiteral("INSERT INTO VENDRAL_SUB (MASTERBILLID,KEYINTIME) VALUES (:MASTERBILLID,:KEYINTIME)"));
    QString error;
    // The second name holds a bracket, spaces and a semicolon. The builder has to throw before any
    // statement exists, and the error quotes the table and the whole name.
    VB_ERROR_TEXT(sql::insertHeader({"MASTERBILLID", "NOTE) VALUES (1); --"}), error);
    QCOMPARE(error, QStringLiteral("VENDRAL_MASTER：欄位名稱「NOTE) VALUES (1); --」不正確"));
    // An empty list would give a statement without columns or values, so it is an error of its
    // own.
    VB_ERROR_TEXT(sql::insertLine({}), error);
    QCOMPARE(error, QStringLiteral("VENDRAL_SUB：沒有要寫入的欄位"));
}

// Stores two bills with two lines and one line, deletes the first and counts what is left of each.
// The second bill shows that the deletion stays with the number it was given.
void TestSchema::deletingHeaderTakesItsLines()
{
    std::unique_ptr<Connection> connection;
    VB_CHECK(connection = m_db.openFreshCopy(QStringLiteral("cascade")));
    Connection &c = *connection;
    const QString lines = QStringLiteral("SELECT COUNT(*) FROM VENDRAL_SUB WHERE MASTERBILLID = :MASTERBILLID");
    int deleted = 0;
    int orphan = 0;
    VB_CHECK({
        Query header(c);
        header.setSql(sql::insertHeader({"MASTERBILLID"}));
        Query line(c);
        line.setSql(sql::insertLine({"MASTERBILLID", "KEYINTIME"}));
        for (const char *bill : {"200508020001", "200508020002"}) {
            // Headers go in before the lines, because a line is refused while its bill does not
            // exist.
            header.setParam(QStringLiteral("MASTERBILLID"), bill);
            header.exec();
        }
        for (const auto &[bill, time] : {std::pair{"200508020001", "10:00:00 01"}, std::pair{"200508020001", "10:00:01 02"},
                                         std::pair{"200508020002", "10:00:02 03"}}) {
            // The prepared statement is used again with new parameter values for each line;
            // KEYINTIME differs each time.
            line.setParam(QStringLiteral("MASTERBILLID"), bill);
            line.setParam(QStringLiteral("KEYINTIME"), time);
            line.exec();
        }
        deleted = run(c, sql::deleteBill(), QStringLiteral("200508020001"));
        // Nor can a line be stored for a bill that is not there.
        orphan = sqlCodeOf(c, sql::insertLine({"MASTERBILLID"}), QStringLiteral("200508020001"));
    });
    // The count covers the header alone, although two lines disappear with it.
    QCOMPARE(deleted, 1);
    VB_CHECK({
        QCOMPARE(scalar(c, lines, {{"MASTERBILLID", "200508020001"}}), 0);
        QCOMPARE(scalar(c, lines, {{"MASTERBILLID", "200508020002"}}), 1);
    });
    // -530 is Firebird's code for a violated foreign key. Checking the exact code rules out a
    // refusal for another reason, such as a column left empty.
    QCOMPARE(orphan, -530);
}

// Drawing a number updates the counter by BILL_DATE, so a second row for the same day would give
// two counters for one date.
void TestSchema::counterRowIsUniquePerDate()
{
    std::unique_ptr<Connection> connection;
    VB_CHECK(connection = m_db.openFreshCopy(QStringLiteral("counter")));
    const QString insert = QStringLiteral("INSERT INTO TEMP_VENDRALID (BILL_DATE, LAST_ID) VALUES (:D, 1)");
    QList<int> codes;
    VB_CHECK(for (const char *date : {"2005/08/02", "2005/08/02", "2005/08/03"}) codes
             << sqlCodeOf(*connection, insert, QString::fromLatin1(date)));
    // -803 is Firebird's code for a duplicate key. The third insert must still work after the
    // refused one. The extra parentheses keep the commas in the braces from being read as separate
    // macro arguments.
    QCOMPARE(codes, (QList<int>{0, -803, 0}));
    VB_CHECK(QCOMPARE(scalar(*connection, QStringLiteral("SELECT COUNT(*) FROM TEMP_VENDRALID")), 2));
}

void TestSchema::demoStoreKeepsItsPromises()
{
    std::unique_ptr<Connection> connection;
    VB_CHECK(connection = m_db.openFreshCopy(QStringLiteral("demo")));
    Connection &c = *connection;
    vb::store::DemoOptions options;
    // A fixed day keeps the result independent of the clock. The promotion check further down
    // contains the same date as text, so the two have to be changed together.
    options.today = QDate(2005, 8, 2);
    VB_CHECK(vb::store::fillDemoData(c, options));

    VB_CHECK({
        QVERIFY(scalar(c, QStringLiteral("SELECT COUNT(*) FROM PRODUCT")) >= 2000);
        QVERIFY(scalar(c, QStringLiteral("SELECT COUNT(*) FROM PRODUCT WHERE STOCK_QTY = 'N' AND FLAG = '商品'")) > 0);
        QCOMPARE(scalar(c, QStringLiteral("SELECT COUNT(*) FROM CUSTOMER WHERE STATE = 'True'")), 1);
        QCOMPARE(scalar(c, QStringLiteral("SELECT COUNT(*) FROM CUSTOMER WHERE STATE <> 'False' AND STATE <> 'True'")), 0);
        // Sale codes point at real products.
        QVERIFY(scalar(c, QStringLiteral("SELECT COUNT(*) FROM PROD_SALE")) > 0);
        QCOMPARE(scalar(c, QStringLiteral("SELECT COUNT(*) FROM PROD_SALE S LEFT JOIN PRODUCT P ON P.PROD_ID = S.PROD_ID "
                                          "WHERE P.PROD_ID IS NULL")), 0);
        // An order the import can use: open, of a customer still dealt with, with an undelivered line.
        QVERIFY(scalar(c, QStringLiteral("SELECT COUNT(*) FROM ORDER_MASTER M JOIN CUSTOMER C ON C.CUST_ID = M.CUST_ID "
                                         "WHERE M.DISABLE_FLAG = 'False' AND C.STATE = 'False' AND EXISTS (SELECT 1 FROM "
                                         "ORDER_SUB S WHERE S.MASTERBILLID = M.MASTERBILLID AND S.out_QTY < S.QTY)")) > 0);
        // A promotion running on the day the store was made for.
        QVERIFY(scalar(c, QStringLiteral("SELECT COUNT(*) FROM INPROMOTION_MASTER M JOIN INPROMOTION_SUB S ON "
                                         "S.MASTERBILLID = M.MASTERBILLID WHERE '2005/08/02' BETWEEN M.INI_DATE AND "
                                         "M.END_DATE AND S.PSALE_FLAG STARTING WITH '0'")) > 0);

        // Every bill has lines, every line its bill, and the numbers are the date and a counter.
        QCOMPARE(scalar(c, QStringLiteral("SELECT COUNT(*) FROM VENDRAL_MASTER")), options.bills);
        QCOMPARE(scalar(c, QStringLiteral("SELECT COUNT(*) FROM VENDRAL_MASTER M WHERE NOT EXISTS (SELECT 1 FROM "
                                          "VENDRAL_SUB S WHERE S.MASTERBILLID = M.MASTERBILLID)")), 0);
        Query bills(c);
        bills.setSql(QStringLiteral(
            "SELECT M.MASTERBILLID, M.BILL_DATE, M.TAX_KIND, M.TOTAL_AMT, M.TOTAL_TAX, M.TOTAL_MONEY, M.FLAG, "
            "SUM(S.AMT), SUM(ABS(S.AMT - S.V_QTY * S.V_PRICE)) FROM VENDRAL_MASTER M JOIN VENDRAL_SUB S ON "
            "S.MASTERBILLID = M.MASTERBILLID GROUP BY 1, 2, 3, 4, 5, 6, 7"));
        bills.open();
        QMap<QString, int> lastCounter;
        int seen = 0;
        while (bills.next()) {
            // The join would silently leave out a bill without lines. Counting here and comparing
            // with options.bills afterwards makes sure that the loop really saw them all.
            ++seen;
            const QString number = bills.value(0).toString();
            const QString date = bills.value(1).toString();
            // Bill 200508020001 belongs to 2005/08/02: eight digits of date, then a counter of
            // four. The date is copied first because remove() changes the string it is called on.
            QCOMPARE(number.left(8), QString(date).remove(u'/'));
            QCOMPARE(number.size(), 12);
            // value() gives 0 for a date not met before, so the bills may come in any order and
            // the highest counter still remains.
            lastCounter[date] = std::max(lastCounter.value(date), number.mid(8).toInt());
            QCOMPARE(bills.value(6).toString(), QStringLiteral("生鮮領料"));
            // The query adds up absolute differences, so one line that is too high cannot hide
            // another that is too low.
            QVERIFY2(bills.value(8).toDouble() < 1e-6, qPrintable(number));
            const double sum = bills.value(7).toDouble();
            const QString kind = bills.value(2).toString();
            const double amt = bills.value(3).toDouble(), tax = bills.value(4).toDouble(), money = bills.value(5).toDouble();
            // Tax is added on top: lines worth 1000 give 1000, tax 50 and 1050 in all. The total
            // is rounded from the sum itself, not made of the other two: 12.4 gives tax 1 but a
            // total of 13. In the default mode nearbyint takes a half to the even number, so 10.5
            // becomes 10.
            if (kind == QLatin1String("0")) {
                QCOMPARE(amt, sum);
                QCOMPARE(tax, std::nearbyint(sum * 0.05));
                QCOMPARE(money, std::nearbyint(sum * 1.05));
            } else if (kind == QLatin1String("1")) {
                // Tax is already contained in the lines: 1000 stays the total, 1000 / 1.05 is
                // rounded to 952, and 5 percent of that, 47.6, to 48.
                QCOMPARE(money, sum);
                QCOMPARE(amt, std::nearbyint(sum / 1.05));
                QCOMPARE(tax, std::nearbyint(amt * 0.05));
            } else {
                // Naming the kind makes a value other than 0, 1 or 2 fail instead of being checked
                // as untaxed.
                QCOMPARE(kind, QStringLiteral("2"));
                QCOMPARE(amt, sum);
                QCOMPARE(tax, 0.0);
                QCOMPARE(money, std::nearbyint(sum));
            }
        }
        QCOMPARE(seen, options.bills);

        // Each date's counter row hands out the number after the last stored one.
        Query counters(c);
        counters.setSql(QStringLiteral("SELECT BILL_DATE, LAST_ID FROM TEMP_VENDRALID"));
        counters.open();
        int dates = 0;
        while (counters.next()) {
            ++dates;
            // With 0003 as a day's last bill, LAST_ID must be 4. value() does not add missing
            // dates to the map, so the comparison of sizes afterwards still catches a counter row
            // for a day without bills.
            QCOMPARE(counters.value(1).toInt(), lastCounter.value(counters.value(0).toString()) + 1);
        }
        QCOMPARE(dates, int(lastCounter.size()));
    });
}

// Fills two separate copies with the same options and compares one hash of the contents of each.
// Tests and demonstrations can then rely on given products and bills.
void TestSchema::demoDataIsDeterministic()
{
    // Small numbers keep the run short; the day is fixed because the bill numbers contain the
    // date.
    vb::store::DemoOptions options;
    options.products = 100;
    options.customers = 15;
    options.bills = 20;
    options.today = QDate(2005, 8, 2);
    // Every product and every line, one text each, in the order they were written.
    const QString rows = QStringLiteral(
        "SELECT P.PROD_ID || P.PROD_NAME || P.SALE_PRICE || COALESCE(P.PACK1_BARCODE, '') "
        "AS X FROM PRODUCT P UNION ALL SELECT S.MASTERBILLID || S.KEYINTIME || S.PROD_ID || S.AMT FROM VENDRAL_SUB S");
    // In rows, COALESCE is needed because joining text with NULL gives NULL and LIST skips NULLs:
    // a product without a pack barcode would drop out of the comparison unnoticed.
    QList<qint64> prints;
    qint64 covered = 0;
    VB_CHECK(for (const QString &name : {QStringLiteral("same1"), QStringLiteral("same2")}) {
        auto connection = m_db.openFreshCopy(name);
        vb::store::fillDemoData(*connection, options);
        prints << scalar(*connection, QStringLiteral("SELECT HASH(LIST(X, '|')) FROM (%1)").arg(rows));
        covered = scalar(*connection, QStringLiteral("SELECT CHAR_LENGTH(LIST(X, '|')) FROM (%1)").arg(rows));
    });
    // Two empty tables would have equal hashes as well, so the length of the joined text shows
    // that there was something to compare.
    QVERIFY(covered > 1000);
    QCOMPARE(prints.at(0), prints.at(1));
}

void TestSchema::createStoreRefusesToReplace()
{
    const QString dir = QStringLiteral(VB_TEST_WORK_DIR "/tst_schema_store");
    // A folder left by an earlier run would make the first createStore refuse, as the second one
    // below is meant to.
    QDir(dir).removeRecursively();
    vb::store::StoreOptions options;
    options.schemaFile = QStringLiteral(VB_SCHEMA_FILE);
    options.demo.products = 50;
    options.demo.customers = 5;
    options.demo.bills = 3;
    VB_CHECK(vb::store::createStore(dir, options));

    const vb::db::ConnectionSettings settings = TestDatabase::settingsFor(dir + QStringLiteral("/store.fdb"));
    // The marker row tells an untouched store from a replaced one: it must survive the refusal and
    // be gone after the forced run.
    const QString kept = QStringLiteral("SELECT COUNT(*) FROM POSTOSALE WHERE BILLID = 'kept'");
    // The connection ends with this block, so none from this test is open on store.fdb when
    // createStore is called again.
    VB_CHECK({
        Connection c(settings);
        c.open();
        run(c, QStringLiteral("INSERT INTO POSTOSALE (BILLID) VALUES ('kept')"));
    });
    QString refusal;
    VB_ERROR_TEXT(vb::store::createStore(dir, options), refusal);
    QCOMPARE(refusal, dir + QStringLiteral("/store.fdb already exists; --force replaces it"));
    VB_CHECK({
        Connection c(settings);
        c.open();
        QCOMPARE(scalar(c, kept), 1);
    });
    // The marker's absence alone could also mean an empty database; the 50 products show that the
    // new store was filled again.
    options.force = true;
    VB_CHECK({
        vb::store::createStore(dir, options);
        Connection c(settings);
        c.open();
        QCOMPARE(scalar(c, kept), 0);
        QCOMPARE(scalar(c, QStringLiteral("SELECT COUNT(*) FROM PRODUCT")), 50);
    });

    // The file is opened without text mode, so the comparison covers the exact bytes, line ends
    // included. Database holds the bare file name, with no folder in it.
    QFile ini(dir + QStringLiteral("/Connections.ini"));
    QVERIFY(ini.open(QIODevice::ReadOnly));
    QCOMPARE(ini.readAll(), QByteArray("[StoreDB]\nDatabase=store.fdb\nUser_Name=SYSDBA\n"));
}

QTEST_GUILESS_MAIN(TestSchema)
#include "tst_schema.moc"
