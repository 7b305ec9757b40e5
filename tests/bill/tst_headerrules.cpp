/*
 * Checks the rules a bill's header applies from its creation to a later edit: the defaults of a
 * new bill, the drawing of its number, the refusals at posting, the values posting fills in, and
 * when an edit is blocked or undone. Each test builds its own BillFixture on the shared database,
 * drives the header and line sets as a user would, then compares the fields, the messages
 * collected in port and the stored rows. Numbering runs through the TEMP_VENDRALID counters:
 * giving a bill a valid date creates that date's row, and only posting draws from it.
 */
#include "BillFixture.h"

#include "bill/BillNumber.h"

#include <QTest>

using vb::DataSetState;
using vb::test::BillFixture;
using vb::test::TestDatabase;

namespace {

// Taken once when the program starts, in the text form the bills and counter rows use. Year, month
// and day are zero-padded, so sorting these texts sorts the dates.
const QString kToday = QDate::currentDate().toString(QStringLiteral("yyyy/MM/dd"));
// Passed to count(), this compares the LAST_ID value itself, not a number of rows. A result of 1
// means the row exists and no number has been drawn from it yet.
const QString kCounter = QStringLiteral("SELECT LAST_ID FROM TEMP_VENDRALID WHERE BILL_DATE = :D");

// Every counter row but today's, which the new-bill defaults create.
QString counters(BillFixture &f)
{
    vb::db::Query q(f.db());
    // The fixed order lets a test row compare the whole result as one text, such as "2005/08/02=1
    // 2005/08/03=2". With no rows the result is an empty text.
    q.setSql(QStringLiteral("SELECT BILL_DATE, LAST_ID FROM TEMP_VENDRALID WHERE BILL_DATE <> :TODAY ORDER BY BILL_DATE"));
    q.setParam(QStringLiteral("TODAY"), kToday);
    q.open();
    QStringList out;
    while (q.next())
        out << q.value(0).toString() + u'=' + q.value(1).toString();
    return out.join(u' ');
}

} // namespace

// Qt Test calls each _data slot before the test of the same name and then runs that test once for
// every row, so the two names must stay paired.
class TestHeaderRules : public QObject
{
    Q_OBJECT

private slots:
    void newBillDefaults();
    void numbering_data();
    void numbering();
    void postingRefusals_data();
    void postingRefusals();
    void linesCompletedAtPosting_data();
    void linesCompletedAtPosting();
    void outstandingAmount_data();
    void outstandingAmount();
    void settledBillCannotBeEdited();
    void cancelledEditShowsLinesAsLoaded();

private:
    // Shared by all tests, while several of them expect absolute results: no stored bills, or
    // counters that start at 1. Those hold only if each new BillFixture begins with these tables
    // empty, also between rows that reuse one fixture name.
    TestDatabase m_db;
};

// Calls insert() and reads the fields before anything else is set, so each value seen is a
// default. The number stays WAIT until posting draws a real one. Amounts must be 0, whereas the
// employee, customer and project must be null.
void TestHeaderRules::newBillDefaults()
{
    VB_REQUIRE_SCHEMA();
    VB_CHECK({
        BillFixture f(m_db, QStringLiteral("defaults"));
        f.header().insert();
        vb::RecordSet &h = f.header();
        QCOMPARE(h.state(), DataSetState::Insert);
        QCOMPARE(h["MASTERBILLID"].asString(), QStringLiteral("WAIT"));
        QCOMPARE(h["BILL_DATE"].asString(), kToday);
        QCOMPARE(h["ACC_DATE"].asString(), kToday);
        QCOMPARE(h["FLAG"].asString(), QStringLiteral("生鮮領料"));
        QCOMPARE(h["STOCK_ID"].asString(), QStringLiteral("W01"));
        QCOMPARE(h["STORE_ID"].asString(), QStringLiteral("S01"));
        QCOMPARE(h["CHG_USER"].asString(), QStringLiteral("E001"));
        QCOMPARE(h["TAX_KIND"].asString(), QStringLiteral("2"));
        QCOMPARE(h["PRICE_FLAG"].asString(), QStringLiteral("0"));
        for (const char *amount : {"TOTAL_AMT", "TOTAL_TAX", "TOTAL_MONEY", "TOTAL_DISCOUNT", "NOW_REC", "RECED_AMT", "SURPLUS"})
            QCOMPARE(h[QString::fromLatin1(amount)].value(), QVariant(0.0));
        for (const char *empty : {"SALES_ID", "SALES_NAME", "CUST_ID", "PROJ_ID"})
            QVERIFY(h[QString::fromLatin1(empty)].isNull());
        QVERIFY(f.lines().isEmpty());
        QVERIFY(!f.screen->importEnabled);
        QCOMPARE(f.screen->projectCleared, 1);
        // The date's counter row is there before any number is drawn.
        QCOMPARE(f.count(kCounter, {{"D", kToday}}), 1);
    });
}

// Steps: "new D" a new bill dated D; "date D" the bill date assigned; "line" a line added;
// "post"; "cancel"; "edit N" the stored bill N edited; "counter D=N" the counter set in the database.
void TestHeaderRules::numbering_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("number");     // the header's number at the end
    // LAST_ID holds the serial the next bill will take, so after a posting it stands one above the
    // number just given. Today's row is left out, since each new bill is dated today before a step
    // gives it another date.
    QTest::addColumn<QString>("counters");   // every counter row afterwards

    // The date creates its counter at 1; posting takes serial 0001 and leaves 2.
    QTest::newRow("first of a date") << QStringList{"new 2005/08/02", "line", "post"}
                                     << "200508020001" << "2005/08/02=2";
    QTest::newRow("consecutive posts")
        << QStringList{"new 2005/08/02", "line", "post", "new 2005/08/02", "line", "post"}
        << "200508020002" << "2005/08/02=3";
    // Both dates get a counter row as they are assigned, but only the date at posting is drawn
    // from: 2005/08/02 stays at 1 and 2005/08/03 goes to 2.
    QTest::newRow("date changed before posting")
        << QStringList{"new 2005/08/02", "date 2005/08/03", "line", "post"}
        << "200508030001" << "2005/08/02=1 2005/08/03=2";
    // An empty date, a day the calendar lacks and a date with the wrong separators must each pass
    // without a message or a counter row. The last step gives a valid date, which supplies the
    // number.
    QTest::newRow("cleared and impossible dates make no counter")
        << QStringList{"new 2005/08/02", "date ", "date 2005/02/30", "date 2005-08-03", "date 2005/08/03", "line", "post"}
        << "200508030001" << "2005/08/02=1 2005/08/03=2";
    // Nothing was stored, so the header is empty and has no number. The counter row outlives the
    // cancel, still at 1, so no serial is lost.
    QTest::newRow("cancelled bill") << QStringList{"new 2005/08/02", "line", "cancel"}
                                    << "" << "2005/08/02=1";
    // A stored bill keeps its number when its date changes, and the new date gets no counter row.
    QTest::newRow("edited bill's date")
        << QStringList{"new 2005/08/02", "line", "post", "edit 200508020001", "date 2005/09/09", "post"}
        << "200508020001" << "2005/08/02=2";
    // The serial is padded to at least four digits but not cut to four: 20050802 followed by 10000
    // gives a number of 13 characters.
    QTest::newRow("counter 10000")
        << QStringList{"new 2005/08/02", "counter 2005/08/02=10000", "line", "post"}
        << "2005080210000" << "2005/08/02=10001";
}

// Plays the row's steps in order on one fixture and checks only the end result. The steps must end
// with a post or a cancel, because the header has to be back in Browse with no message shown.
void TestHeaderRules::numbering()
{
    QFETCH(QStringList, steps);
    QFETCH(QString, number);
    // This local hides the counters() function above, which is why the check below calls it as
    // ::counters(f).
    QFETCH(QString, counters);
    VB_REQUIRE_SCHEMA();
    VB_CHECK({
        BillFixture f(m_db, QStringLiteral("numbering"));
        vb::RecordSet &h = f.header();
        QString accountDate;
        for (const QString &step : steps) {
            // Everything after the first space: the date, bill number or "date=value" pair. It is
            // empty for "line", "post" and "cancel", and also for "date ", which is how a row
            // clears the date.
            const QString arg = step.section(u' ', 1);
            if (step.startsWith(QLatin1String("new "))) {
                f.newBill();
                h["BILL_DATE"].setValue(arg);
            } else if (step.startsWith(QLatin1String("date "))) {
                h["BILL_DATE"].setValue(arg);
            } else if (step == QLatin1String("line")) {
                // Posting refuses a bill without lines, so a row needs this step before it posts a
                // new bill.
                f.addLine(QStringLiteral("P1"));
            } else if (step == QLatin1String("post")) {
                h.post();
            } else if (step == QLatin1String("cancel")) {
                h.cancel();
            } else if (step.startsWith(QLatin1String("edit "))) {
                QVERIFY(h.locate(QStringLiteral("MASTERBILLID"), arg));
                // Read before the edit changes the date. A non-empty value also tells the checks
                // after the loop that the row edited a stored bill.
                accountDate = h["ACC_DATE"].asString();
                h.edit();
            } else if (step.startsWith(QLatin1String("counter "))) {
                // Changes an existing row only, so a step that assigns this date has to come
                // first.
                f.db().executeScript(QStringLiteral("UPDATE TEMP_VENDRALID SET LAST_ID = %1 WHERE BILL_DATE = '%2'")
                                         .arg(arg.section(u'=', 1), arg.section(u'=', 0, 0)));
            }
        }
        QCOMPARE(f.port.texts(), QStringList());
        QCOMPARE(h.state(), DataSetState::Browse);
        QCOMPARE(h.isEmpty() ? QString() : h["MASTERBILLID"].asString(), number);
        QCOMPARE(::counters(f), counters);
        if (!accountDate.isEmpty()) {
            // A stored bill's new date leaves its account date as it was.
            QCOMPARE(h["ACC_DATE"].asString(), accountDate);
            // The expected date is fixed here, so any further row with an "edit" step must also
            // move its bill to 2005/09/09. The number looked up still begins with the old date.
            QCOMPARE(f.stored(QStringLiteral("SELECT BILL_DATE FROM VENDRAL_MASTER WHERE MASTERBILLID = :N"), {{"N", number}}),
                     QVariant(QStringLiteral("2005/09/09")));
        }
        if (!number.isEmpty())
            QCOMPARE(f.count(QStringLiteral("SELECT COUNT(*) FROM VENDRAL_SUB WHERE MASTERBILLID = :N"), {{"N", number}}), 1);
    });
}

// Each row breaks one requirement and meets the others, so the message shows which check refused
// the bill. The employee needs both a code and a name.
void TestHeaderRules::postingRefusals_data()
{
    QTest::addColumn<QString>("salesId");
    QTest::addColumn<QString>("salesName");
    QTest::addColumn<QString>("stock");
    QTest::addColumn<bool>("withLine");
    QTest::addColumn<QString>("message");
    QTest::newRow("no employee") << "" << "" << "W01" << true << "業務資料錯誤..!";
    QTest::newRow("code without name") << "E002" << "" << "W01" << true << "業務資料錯誤..!";
    QTest::newRow("no warehouse") << "E002" << "王小明" << "" << true << "倉號未設置..!";
    QTest::newRow("no lines") << "E002" << "王小明" << "W01" << false << "單據沒有明細資料，不能存檔..!";
}

// Uses insert() and then overwrites the fields, so an empty stock in a row replaces the default
// W01. The refusal has to come before the number is drawn: otherwise today's counter would read 2
// and the refused bill would leave a gap. The header stays in Insert, so the user can correct it
// and post again.
void TestHeaderRules::postingRefusals()
{
    QFETCH(QString, salesId);
    QFETCH(QString, salesName);
    QFETCH(QString, stock);
    QFETCH(bool, withLine);
    QFETCH(QString, message);
    VB_REQUIRE_SCHEMA();
    VB_CHECK({
        BillFixture f(m_db, QStringLiteral("refusals"));
        vb::RecordSet &h = f.header();
        h.insert();
        h["SALES_ID"].setValue(salesId);
        h["SALES_NAME"].setValue(salesName);
        h["STOCK_ID"].setValue(stock);
        if (withLine)
            f.addLine(QStringLiteral("P1"));
        QVERIFY(!vb::guarded([&] { h.post(); }));
        QCOMPARE(f.port.texts(), QStringList{message});
        QCOMPARE(h.state(), DataSetState::Insert);
        QCOMPARE(h["MASTERBILLID"].asString(), QStringLiteral("WAIT"));
        // No number was drawn, nothing was stored.
        QCOMPARE(f.count(kCounter, {{"D", kToday}}), 1);
        QCOMPARE(f.count(QStringLiteral("SELECT COUNT(*) FROM VENDRAL_MASTER")), 0);
    });
}

// An empty discount is filled in as the price's whole percentage of the sale price: 45 / 60 gives
// 75%. An exact half goes to the even number, so 12.5% becomes 12% and not 13%. A sale price of 0
// or null has no ratio and gives 100%. A discount already entered stays, even where the prices
// would give 75%.
void TestHeaderRules::linesCompletedAtPosting_data()
{
    QTest::addColumn<QVariant>("price");
    QTest::addColumn<QVariant>("salePrice");
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("discount");
    QTest::newRow("45 of 60") << QVariant(45.0) << QVariant(60.0) << "" << "75%";
    QTest::newRow("12.5 of 100, half to even") << QVariant(12.5) << QVariant(100.0) << "" << "12%";
    QTest::newRow("sale price 0") << QVariant(45.0) << QVariant(0.0) << "" << "100%";
    QTest::newRow("no sale price") << QVariant(45.0) << QVariant() << "" << "100%";
    QTest::newRow("given is kept") << QVariant(45.0) << QVariant(60.0) << "33%" << "33%";
}

// The warehouse is W02, not the default W01, so finding it on the lines shows that it came from
// the header. The date is given to the screen instead of BILL_DATE, yet after posting the header,
// both lines and the number must all carry it.
void TestHeaderRules::linesCompletedAtPosting()
{
    QFETCH(QVariant, price);
    QFETCH(QVariant, salePrice);
    QFETCH(QString, given);
    QFETCH(QString, discount);
    VB_REQUIRE_SCHEMA();
    VB_CHECK({
        BillFixture f(m_db, QStringLiteral("lines"));
        f.db().executeScript(QStringLiteral("INSERT INTO CUSTOMER (CUST_ID, SALES_ID) VALUES ('C01', 'E002')"));
        f.newBill();
        f.header()["CUST_ID"].setValue(QStringLiteral("C01"));
        f.header()["STOCK_ID"].setValue(QStringLiteral("W02"));
        f.screen->billDate = QDate(2005, 8, 2);
        f.addLine(QStringLiteral("P1"));
        vb::RecordSet &l = f.lines();
        // The last line is still being typed: posting the header completes it first.
        l.append();
        l["PROD_ID"].setValue(QStringLiteral("P2"));
        l["U_PRICE"].setValue(price);
        l["SALE_PRICE"].setValue(salePrice);
        l["DISCOUNT"].setValue(given);
        f.header().post();
        QCOMPARE(f.port.texts(), QStringList());
        QCOMPARE(l.recordCount(), 2);
        QCOMPARE(f.header()["BILL_DATE"].asString(), QStringLiteral("2005/08/02"));
        for (int row = 0; row < 2; ++row) {
            // Rows count from 0. The loop leaves the second line current, which is the one the
            // discount check after it reads.
            l.moveTo(row);
            // The lines were entered while the bill was still WAIT, so posting has to write the
            // drawn number into each of them.
            QCOMPARE(l["MASTERBILLID"].asString(), QStringLiteral("200508020001"));
            QCOMPARE(l["STOCK_ID"].asString(), QStringLiteral("W02"));
            QCOMPARE(l["FLAG"].asString(), QStringLiteral("生鮮領料"));
            QCOMPARE(l["CUST_ID"].asString(), QStringLiteral("C01"));
            QCOMPARE(l["BILL_DATE"].asString(), QStringLiteral("2005/08/02"));
            // The test sets neither quantity on the second line, so 1 and 0 are filled in for it.
            QCOMPARE(l["PACK_QTY"].value(), QVariant(1.0));
            QCOMPARE(l["ORDER_QTY"].value(), QVariant(0.0));
        }
        QCOMPARE(l["DISCOUNT"].asString(), discount);
        QVERIFY(!l.isEditing());
    });
}

void TestHeaderRules::outstandingAmount_data()
{
    QTest::addColumn<double>("total");
    QTest::addColumn<double>("received");
    QTest::addColumn<double>("surplus");
    QTest::addColumn<double>("receivedAmount");
    QTest::newRow("1050.5") << 1050.5 << 0.0 << 1050.0 << 0.5;
    QTest::newRow("1051.5") << 1051.5 << 0.0 << 1052.0 << -0.5;
    QTest::newRow("sum meant as a half") << (921.4 + 800.8 + 135.3) << 0.0 << 1858.0 << (921.4 + 800.8 + 135.3 - 1858.0);
    QTest::newRow("300 received of 1000") << 1000.0 << 300.0 << 700.0 << 300.0;
}

void TestHeaderRules::outstandingAmount()
{
    QFETCH(double, total);
    QFETCH(double, received);
    QFETCH(double, surplus);
    QFETCH(double, receivedAmount);
    VB_REQUIRE_SCHEMA();
    VB_CHECK({
        BillFixture f(m_db, QStringLiteral("surplus"));
        f.newBill();
        f.addLine(QStringLiteral("P1"));
        f.header()["TOTAL_MONEY"].setValue(total);
        f.header()["NOW_REC"].setValue(received);
        f.header().post();
        QCOMPARE(f.header()["SURPLUS"].asFloat(), surplus);
        QCOMPARE(f.header()["RECED_AMT"].asFloat(), receivedAmount);
    });
}

// An outstanding amount of 0 is not what blocks the edit by itself; it is a stored SURPLUS that no
// longer matches the total less the amount received, here 1000 - 300 = 700. The header is not
// refreshed after the table changes, so edit() has to look at the stored value to refuse.
void TestHeaderRules::settledBillCannotBeEdited()
{
    VB_REQUIRE_SCHEMA();
    VB_CHECK({
        BillFixture f(m_db, QStringLiteral("settled"));
        vb::RecordSet &h = f.header();
        f.newBill();
        f.addLine(QStringLiteral("P1"));
        h["TOTAL_MONEY"].setValue(1000.0);
        h["NOW_REC"].setValue(300.0);
        h.post();
        QCOMPARE(h["SURPLUS"].asFloat(), 700.0);
        h.edit();   // still 700: allowed
        QCOMPARE(h.state(), DataSetState::Edit);
        h.cancel();
        // Settled on another workstation.
        f.db().executeScript(QStringLiteral("UPDATE VENDRAL_MASTER SET SURPLUS = 0"));
        QVERIFY(!vb::guarded([&] { h.edit(); }));
        QCOMPARE(f.port.texts(), QStringList{"單據已沖帳不可修改..!"});
        QCOMPARE(h.state(), DataSetState::Browse);
    });
}

// Changes the lines in three ways during one header edit: P3 is added, P1 removed, and P2 turned
// into P9 and posted. Posting a line does not make it final; cancelling the header must bring back
// P1 and P2 in their order. The refresh beforehand makes the stored lines the state to return to.
void TestHeaderRules::cancelledEditShowsLinesAsLoaded()
{
    VB_REQUIRE_SCHEMA();
    VB_CHECK({
        BillFixture f(m_db, QStringLiteral("undo"));
        vb::RecordSet &h = f.header();
        vb::RecordSet &l = f.lines();
        f.newBill();
        f.addLine(QStringLiteral("P1"));
        f.addLine(QStringLiteral("P2"));
        h.post();
        h.refresh();   // lines as stored
        QCOMPARE(l.recordCount(), 2);
        h.edit();
        f.addLine(QStringLiteral("P3"));
        l.first();
        l.remove();
        l.first();
        l.edit();
        l["PROD_ID"].setValue(QStringLiteral("P9"));
        l.post();
        h.cancel();
        QStringList products;
        for (l.first(); !l.eof(); l.next())
            products << l["PROD_ID"].asString();
        QCOMPARE(products, QStringList({"P1", "P2"}));
        QVERIFY(!f.screen->importEnabled);
    });
}

// Starts only a QCoreApplication, so these tests cannot create widgets. The moc include after it
// is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestHeaderRules)
#include "tst_headerrules.moc"
