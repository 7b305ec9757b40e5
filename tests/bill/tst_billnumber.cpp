/*
 * Checks how amounts are rounded to whole numbers and how bill numbers are drawn from a counter
 * kept per date. The rounding and formatting tests call plain functions with tables of values; the
 * others open a database copy, draw numbers or create counter rows, and read the tables back. They
 * rest on one rule: LAST_ID holds the number the next draw will try, so it starts at 1 and stands
 * one above the number just drawn.
 */
#include "support/Checks.h"
#include "support/TestDatabase.h"

#include "bill/BillNumber.h"
#include "bill/Rounding.h"
#include "shell/db/Connection.h"

#include <QTest>

#include <cmath>
#include <limits>

using vb::test::TestDatabase;
using vb::test::scalar;
namespace bill = vb::bill;

class TestBillNumber : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs the private slots in the order declared and takes the rows for a test from the
    // slot of the same name with _data added, so the two names must change together.
    void roundsHalvesToEven_data();
    void roundsHalvesToEven();
    void refusesWhatIsNoAmount();
    void outstandingInWholeNumbers();
    void numberForm_data();
    void numberForm();
    void drawsFromTheDatesCounter();
    void drawCreatesAMissingCounter();
    void counterRowCreatedOnce();
    void counterRowOnlyForARealDate_data();
    void counterRowOnlyForARealDate();
    void refusedDateDrawsNothing();
    void drawSkipsStoredNumbers_data();
    void drawSkipsStoredNumbers();

private:
    // Shared by the database tests, each of which opens its own copy under a label. The copy has
    // to start without counter rows each time: several tests count the whole of TEMP_VENDRALID,
    // and data rows reuse one label.
    TestDatabase m_db;
};

void TestBillNumber::roundsHalvesToEven_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<qint64>("rounded");
    // The decimals add up to 1857.5, but they have no exact binary form, so the sum may miss the
    // half by a tiny amount. It must still count as a half and go to the even 1858.
    QTest::newRow("sum meant as a half") << (921.4 + 800.8 + 135.3) << qint64(1858);
    QTest::newRow("half to even below") << 1050.5 << qint64(1050);
    QTest::newRow("half to even above") << 1051.5 << qint64(1052);
    QTest::newRow("0.5") << 0.5 << qint64(0);
    QTest::newRow("2.5") << 2.5 << qint64(2);
    // This row and the next limit how near a value must be to count as a half: 0.0001 away is
    // already too far, so ordinary rounding applies.
    QTest::newRow("just below a half") << 2.4999 << qint64(2);
    QTest::newRow("just above a half") << 2.5001 << qint64(3);
    // Even holds below zero too: -2.5 goes up to -2, while -3.5 goes down to -4.
    QTest::newRow("negative half") << -2.5 << qint64(-2);
    QTest::newRow("negative odd half") << -3.5 << qint64(-4);
    QTest::newRow("negative fraction") << -0.3 << qint64(0);
    QTest::newRow("0.1 * 3 * 5") << (0.1 * 3 * 5) << qint64(2);   // 1.5000000000000002 meant as 1.5
    // This is 2^52 + 1, where doubles are one apart. Adding 0.5 and cutting off would give
    // 4503599627370498, so a value that is already whole must come through unchanged.
    QTest::newRow("large") << 4503599627370497.0 << qint64(4503599627370497);
}

void TestBillNumber::roundsHalvesToEven()
{
    QFETCH(double, value);
    QFETCH(qint64, rounded);
    QCOMPARE(bill::roundHalfEven(value), rounded);
}

void TestBillNumber::refusesWhatIsNoAmount()
{
    QString text;
    VB_ERROR_TEXT(bill::roundHalfEven(std::numeric_limits<double>::quiet_NaN()), text);
    VB_ERROR_TEXT(bill::roundHalfEven(std::numeric_limits<double>::infinity()), text);
    // A qint64 ends near 9.22e18, so 1e19 is finite but has no whole-number form here.
    VB_ERROR_TEXT(bill::roundHalfEven(1e19), text);
    // Each amount fits a qint64 by itself, but the difference is 1.8e19, so the subtraction needs
    // its own range check.
    VB_ERROR_TEXT(bill::roundedOutstanding(9.0e18, -9.0e18, 0), text);
    QCOMPARE(text, QStringLiteral("未收金額超出範圍..!"));
}

void TestBillNumber::outstandingInWholeNumbers()
{
    QCOMPARE(bill::roundedOutstanding(1050.5, 0, 0), qint64(1050));
    QCOMPARE(bill::roundedOutstanding(1000, 0, 300), qint64(700));
    // The expected value is spelled out as amounts rounded one by one: 1857.5 to 1858, 0.5 to 0
    // and 1.5 to 2, which leaves 1856.
    QCOMPARE(bill::roundedOutstanding(921.4 + 800.8 + 135.3, 0.5, 1.5), qint64(1858 - 0 - 2));
}

// A number is the date without its slashes followed by the counter, padded with zeros to at least
// four digits.
void TestBillNumber::numberForm_data()
{
    QTest::addColumn<QString>("date");
    QTest::addColumn<qint64>("counter");
    QTest::addColumn<QString>("number");
    QTest::newRow("first") << "2005/08/02" << qint64(1) << "200508020001";
    QTest::newRow("25th") << "2005/08/02" << qint64(25) << "200508020025";
    QTest::newRow("9999") << "2005/12/31" << qint64(9999) << "200512319999";
    // Four digits are a minimum, not a limit: cutting 10000 to four would repeat a number already
    // used.
    QTest::newRow("10000 keeps every digit") << "2005/08/02" << qint64(10000) << "2005080210000";
}

void TestBillNumber::numberForm()
{
    QFETCH(QString, date);
    QFETCH(qint64, counter);
    QFETCH(QString, number);
    QCOMPARE(bill::formatBillNumber(date, counter), number);
}

void TestBillNumber::drawsFromTheDatesCounter()
{
    VB_REQUIRE_SCHEMA();
    // The counter goes 1, 2, 3 over two draws, and a second date starts again at 0001. Setting it
    // to 10000 by script then shows that the draw reads the stored value, gives five digits and
    // moves on to 10001.
    VB_CHECK({
        auto db = m_db.openFreshCopy(QStringLiteral("draws"));
        bill::ensureCounterRow(*db, bill::kCounterTable, QStringLiteral("2005/08/02"));
        const QString count = QStringLiteral("SELECT LAST_ID FROM TEMP_VENDRALID WHERE BILL_DATE = :D");
        QCOMPARE(scalar(*db, count, {{"D", "2005/08/02"}}), 1);
        QCOMPARE(bill::GetNewBillID(*db, bill::kCounterTable, QStringLiteral("2005/08/02")),
                 QStringLiteral("200508020001"));
        QCOMPARE(bill::GetNewBillID(*db, bill::kCounterTable, QStringLiteral("2005/08/02")),
                 QStringLiteral("200508020002"));
        QCOMPARE(scalar(*db, count, {{"D", "2005/08/02"}}), 3);
        // Another date has its own counter.
        bill::ensureCounterRow(*db, bill::kCounterTable, QStringLiteral("2005/08/03"));
        QCOMPARE(bill::GetNewBillID(*db, bill::kCounterTable, QStringLiteral("2005/08/03")),
                 QStringLiteral("200508030001"));
        // The counter at 10000 gives all its digits.
        db->executeScript(QStringLiteral("UPDATE TEMP_VENDRALID SET LAST_ID = 10000 WHERE BILL_DATE = '2005/08/02'"));
        QCOMPARE(bill::GetNewBillID(*db, bill::kCounterTable, QStringLiteral("2005/08/02")),
                 QStringLiteral("2005080210000"));
        QCOMPARE(scalar(*db, count, {{"D", "2005/08/02"}}), 10001);
        QVERIFY(!db->inTransaction());
    });
}

// No ensureCounterRow here: the draw makes the row itself. It is left at 2, not 1, because number
// 1 has just been given out.
void TestBillNumber::drawCreatesAMissingCounter()
{
    VB_REQUIRE_SCHEMA();
    VB_CHECK({
        auto db = m_db.openFreshCopy(QStringLiteral("missing"));
        QCOMPARE(bill::GetNewBillID(*db, bill::kCounterTable, QStringLiteral("2006/01/31")),
                 QStringLiteral("200601310001"));
        QCOMPARE(scalar(*db, QStringLiteral("SELECT LAST_ID FROM TEMP_VENDRALID WHERE BILL_DATE = '2006/01/31'")), 2);
        QCOMPARE(bill::GetNewBillID(*db, bill::kCounterTable, QStringLiteral("2006/01/31")),
                 QStringLiteral("200601310002"));
    });
}

// Setting the row back to 1 on the second call would hand out 200508020001 again. The queries need
// no date filter, as the copy holds this one row.
void TestBillNumber::counterRowCreatedOnce()
{
    VB_REQUIRE_SCHEMA();
    VB_CHECK({
        auto db = m_db.openFreshCopy(QStringLiteral("once"));
        bill::ensureCounterRow(*db, bill::kCounterTable, QStringLiteral("2005/08/02"));
        QCOMPARE(bill::GetNewBillID(*db, bill::kCounterTable, QStringLiteral("2005/08/02")),
                 QStringLiteral("200508020001"));
        // A second assignment of the date leaves the drawn counter alone.
        bill::ensureCounterRow(*db, bill::kCounterTable, QStringLiteral("2005/08/02"));
        QCOMPARE(scalar(*db, QStringLiteral("SELECT COUNT(*) FROM TEMP_VENDRALID")), 1);
        QCOMPARE(scalar(*db, QStringLiteral("SELECT LAST_ID FROM TEMP_VENDRALID")), 2);
    });
}

// A row is made only for an existing calendar day written exactly as yyyy/MM/dd.
void TestBillNumber::counterRowOnlyForARealDate_data()
{
    QTest::addColumn<QString>("date");
    QTest::addColumn<bool>("created");
    QTest::newRow("a real date") << "2005/08/02" << true;
    QTest::newRow("29 February of a leap year") << "2004/02/29" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("30 February") << "2005/02/30" << false;
    QTest::newRow("dashes") << "2005-08-02" << false;
    // Accepting this form would give 2 August a second key beside 2005/08/02, and with it a second
    // counter.
    QTest::newRow("one-digit month and day") << "2005/8/2" << false;
    QTest::newRow("two-digit year") << "05/08/02" << false;
    QTest::newRow("half typed") << "2005/08/" << false;
    QTest::newRow("more after the day") << "2005/08/021" << false;
    QTest::newRow("spaces") << "2005/08/ 2" << false;
}

// Here a wrong date is passed over without an error, whereas GetNewBillID refuses it with one.
void TestBillNumber::counterRowOnlyForARealDate()
{
    QFETCH(QString, date);
    QFETCH(bool, created);
    VB_REQUIRE_SCHEMA();
    VB_CHECK({
        auto db = m_db.openFreshCopy(QStringLiteral("realdate"));
        bill::ensureCounterRow(*db, bill::kCounterTable, date);
        QCOMPARE(scalar(*db, QStringLiteral("SELECT COUNT(*) FROM TEMP_VENDRALID")), created ? 1 : 0);
    });
}

void TestBillNumber::refusedDateDrawsNothing()
{
    VB_REQUIRE_SCHEMA();
    // The third call has a good date but a table name that is no plain identifier. The final count
    // covers all three calls: none may leave a counter row behind.
    VB_CHECK({
        auto db = m_db.openFreshCopy(QStringLiteral("baddate"));
        QString text;
        VB_ERROR_TEXT(bill::GetNewBillID(*db, bill::kCounterTable, QStringLiteral("2005-08-02")), text);
        QCOMPARE(text, QStringLiteral("單據日期「2005-08-02」不正確..!"));
        VB_ERROR_TEXT(bill::GetNewBillID(*db, bill::kCounterTable, QStringLiteral("2005/02/30")), text);
        VB_ERROR_TEXT(bill::GetNewBillID(*db, QStringLiteral("TEMP_VENDRALID; DROP"), QStringLiteral("2005/08/02")), text);
        QCOMPARE(scalar(*db, QStringLiteral("SELECT COUNT(*) FROM TEMP_VENDRALID")), 0);
    });
}

// If the counter's number is already stored, the draw takes the highest stored number of that date
// plus one; otherwise it uses the counter's number. LAST_ID ends one above the result.
void TestBillNumber::drawSkipsStoredNumbers_data()
{
    QTest::addColumn<QStringList>("stored");   // bill numbers in VENDRAL_MASTER
    QTest::addColumn<int>("counter");          // LAST_ID of 2005/08/02; 0: no counter row
    QTest::addColumn<QString>("drawn");
    QTest::addColumn<int>("after");            // LAST_ID afterwards
    QTest::newRow("counter behind the stored bills")
        << QStringList{"200508020001", "200508020002", "200508020003"} << 1 << "200508020004" << 5;
    // As text, 200508029999 sorts above 2005080210000, and the draw would then give 10000, which
    // is taken.
    QTest::newRow("compared as numbers, not as text")
        << QStringList{"200508020001", "200508029999", "2005080210000"} << 1 << "2005080210001" << 10002;
    QTest::newRow("past the highest, not into a gap")
        << QStringList{"200508020001", "200508020005"} << 1 << "200508020006" << 7;
    QTest::newRow("a free number is drawn as it is")
        << QStringList{"200508020001", "200508020005"} << 2 << "200508020002" << 3;
    // Counting 2005080290 as number 90 of the day would draw 0091; only the date followed by at
    // least four digits counts.
    QTest::newRow("other dates and other forms do not count")
        << QStringList{"200508020001", "200508030500", "20050802A900", "2005080290", "WAIT"} << 1 << "200508020002" << 3;
    QTest::newRow("no counter row yet") << QStringList{"200508020001"} << 0 << "200508020002" << 3;
}

void TestBillNumber::drawSkipsStoredNumbers()
{
    QFETCH(QStringList, stored);
    QFETCH(int, counter);
    QFETCH(QString, drawn);
    QFETCH(int, after);
    VB_REQUIRE_SCHEMA();
    // The bills go in marked 'stored', so the last count can show that the draw left them in
    // place.
    VB_CHECK({
        auto db = m_db.openFreshCopy(QStringLiteral("taken"));
        for (const QString &number : stored)
            vb::test::exec(*db, QStringLiteral("INSERT INTO VENDRAL_MASTER (MASTERBILLID, NOTE) VALUES (:N, 'stored')"), {{"N", number}});
        if (counter > 0)
            vb::test::exec(*db, QStringLiteral("INSERT INTO TEMP_VENDRALID (BILL_DATE, LAST_ID) VALUES ('2005/08/02', :C)"), {{"C", counter}});
        QCOMPARE(bill::GetNewBillID(*db, bill::kCounterTable, QStringLiteral("2005/08/02")), drawn);
        QCOMPARE(scalar(*db, QStringLiteral("SELECT LAST_ID FROM TEMP_VENDRALID WHERE BILL_DATE = '2005/08/02'")), after);
        QCOMPARE(scalar(*db, QStringLiteral("SELECT COUNT(*) FROM VENDRAL_MASTER WHERE NOTE = 'stored'")), stored.size());
        QVERIFY(!db->inTransaction());
    });
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc include below is
// required because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestBillNumber)
#include "tst_billnumber.moc"
