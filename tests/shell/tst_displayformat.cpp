/*
 * Checks the text that vb::formatNumber gives for a double and a format string, and the format
 * string that vb::formatForDecimals gives for a count of decimals. Rows added in a _data method
 * feed the test method of the same name, which QtTest runs once for each row. The last test chains
 * both functions, so a format made from a count is also used to print a number. One test swaps the
 * process-wide default QLocale and puts it back before it compares.
 */
#include "shell/DisplayFormat.h"

#include <QLocale>
#include <QTest>

#include <limits>

class tst_DisplayFormat : public QObject
{
    Q_OBJECT

private slots:
    void formatNumber_data();
    void formatNumber();
    void ignoresSystemLocale();
    void formatForDecimals_data();
    void formatForDecimals();
};

void tst_DisplayFormat::formatNumber_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("expected");

    QTest::newRow("quantity with two decimals") << "#,#0.00" << 1234.5 << "1,234.50";
    QTest::newRow("price rounded to whole") << "#,#0" << 12.6 << "13";
    QTest::newRow("three decimals, millions") << "#,#0.000" << 1234567.891 << "1,234,567.891";
    QTest::newRow("zero keeps its decimals") << "#,#0.00" << 0.0 << "0.00";
    QTest::newRow("negative grouped") << "#,0.00" << -1234.5 << "-1,234.50";
    QTest::newRow("half rounds up") << "#,#0" << 0.5 << "1";
    QTest::newRow("half away from zero, not to even") << "#,#0" << 2.5 << "3";
    QTest::newRow("negative half away from zero") << "#,#0" << -2.5 << "-3";
    QTest::newRow("binary half rounds up") << "#,#0.0" << 0.25 << "0.3";
    // The double nearest to 1.005 lies slightly below it, at 1.00499999..., so rounding the binary
    // value would give 1.00. The expected 1.01 needs rounding on the decimal digits.
    QTest::newRow("decimal as written, not its binary neighbour") << "#,#0.00" << 1.005 << "1.01";
    // The carry turns six whole digits into seven, so the groups have to be set after rounding.
    QTest::newRow("carry through every digit and a new group") << "#,#0.00" << 999999.995 << "1,000,000.00";
    QTest::newRow("no grouping") << "#0.00" << 1050.0 << "1050.00";
    QTest::newRow("three digits are one group") << "#,#0" << 999.0 << "999";
    QTest::newRow("four digits are two groups") << "#,#0" << 1000.0 << "1,000";
    // 1e20 is beyond the range of a 64-bit integer, so the digits cannot come from a cast to one.
    QTest::newRow("large value without exponent") << "#,#0" << 1e20 << "100,000,000,000,000,000,000";
    // The sign has to be decided after rounding, when -0.004 has become 0.00.
    QTest::newRow("negative rounding to zero has no sign") << "#,#0.00" << -0.004 << "0.00";
    QTest::newRow("negative zero") << "#,#0" << -0.0 << "0";
    QTest::newRow("tiny value") << "#,#0.000" << 1e-7 << "0.000";
    QTest::newRow("one decimal") << "#,#0.0" << 7.25 << "7.3";
    QTest::newRow("empty: decimal") << "" << 12.5 << "12.5";
    QTest::newRow("empty: whole") << "" << 3.0 << "3";
    QTest::newRow("empty: no grouping") << "" << 1234567.0 << "1234567";
    QTest::newRow("empty: negative") << "" << -0.75 << "-0.75";
    QTest::newRow("empty: tiny in exponent form") << "" << 1e-7 << "1e-07";
    QTest::newRow("empty: negative zero") << "" << -0.0 << "0";
    // The sum is not the double nearest to 0.3 and needs 17 significant digits to read back
    // unchanged.
    QTest::newRow("empty: shortest round trip") << "" << 0.1 + 0.2 << "0.30000000000000004";
    QTest::newRow("not a number") << "#,#0.00" << std::numeric_limits<double>::quiet_NaN() << "NAN";
}

void tst_DisplayFormat::formatNumber()
{
    QFETCH(QString, format);
    QFETCH(double, value);
    QFETCH(QString, expected);
    QCOMPARE(vb::formatNumber(value, format), expected);
}

void tst_DisplayFormat::ignoresSystemLocale()
{
    // German writes 1.234,50; the formats always group with ',' and use '.' as the point.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QString grouped = vb::formatNumber(1234.5, QStringLiteral("#,#0.00"));
    const QString shortest = vb::formatNumber(1234.5, QString());
    // Put back before the comparisons: a failing QCOMPARE leaves the method at once and the German
    // default would stay for the tests that follow.
    QLocale::setDefault(previous);
    QCOMPARE(grouped, QStringLiteral("1,234.50"));
    QCOMPARE(shortest, QStringLiteral("1234.5"));
}

void tst_DisplayFormat::formatForDecimals_data()
{
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("shown");   // 1234.5678 in that format

    QTest::newRow("0") << 0 << "#,#0" << "1,235";
    QTest::newRow("1") << 1 << "#,#0.0" << "1,234.6";
    QTest::newRow("2") << 2 << "#,#0.00" << "1,234.57";
    QTest::newRow("3") << 3 << "#,#0.000" << "1,234.568";
    QTest::newRow("7 keeps the field's format") << 7 << "" << "1234.5678";
    QTest::newRow("negative keeps the field's format") << -1 << "" << "1234.5678";
}

void tst_DisplayFormat::formatForDecimals()
{
    QFETCH(int, decimals);
    QFETCH(QString, format);
    QFETCH(QString, shown);
    QCOMPARE(vb::formatForDecimals(decimals), format);
    QCOMPARE(vb::formatNumber(1234.5678, vb::formatForDecimals(decimals)), shown);
}

QTEST_GUILESS_MAIN(tst_DisplayFormat)
#include "tst_displayformat.moc"
