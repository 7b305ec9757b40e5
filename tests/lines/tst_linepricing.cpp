/*
 * Checks which price, discount and amount a new line gets when a product code, barcode or sale
 * code is typed. A data row first puts prices, promotions or history into the store with SQL, then
 * sets the header's discount and price source, starts a line and types the code; the result is
 * read from the line's fields. The order matters, since the rules look at the store and the header
 * while the code is being resolved. A further test enters the same codes twice and expects no new
 * prepared statements the second time.
 */
#include "LineFixture.h"

#include "shell/db/Firebird.h"

#include <QTest>

using vb::test::LineFixture;

namespace {

// Statements run on the store before the code is typed.
using Rows = QStringList;

// Both lead to P100, but what was typed makes a difference: a history under the typed text goes
// first, and the class discount is found by the product code and not by the barcode.
const QString Code = QStringLiteral("P100");
const QString Barcode = QStringLiteral("4710000000100");

// Gives two statements joined by a semicolon, which the callers split, so no value may contain
// one. Flag and end date form the bill number that ties the two rows together: flag 0 and
// 2005/08/10 give IP020050810. Two promotions with the same flag and end date would share a
// number. The price is filled in last, into the one marker left, %5.
QString promotion(const char *flag, const char *ini, const char *end, double price)
{
    return QStringLiteral("INSERT INTO INPROMOTION_MASTER (MASTERBILLID, INI_DATE, END_DATE) VALUES ('IP%1', '%2', '%3');"
                          "INSERT INTO INPROMOTION_SUB (MASTERBILLID, TEMPPRODID, SP_COST, PSALE_FLAG, PSALE_PRICE) "
                          "VALUES ('IP%1', 'P100', 50, '%4', %5)")
        .arg(QString::fromLatin1(flag) + QString::fromLatin1(end).remove(u'/'), QString::fromLatin1(ini),
             QString::fromLatin1(end), QString::fromLatin1(flag))
        .arg(price);
}

// An entry with N takes the discount off while its period holds the bill date; one with Y leaves
// it.
QString priceEntry(const char *secDis, const char *ini, const char *end)
{
    return QStringLiteral("INSERT INTO PSALE_SUB (TEMPPRODID, SEC_DIS, INI_DATE, END_DATE) VALUES ('P100', '%1', '%2', '%3')")
        .arg(QString::fromLatin1(secDis), QString::fromLatin1(ini), QString::fromLatin1(end));
}

// The code may be a product code, a barcode or a sale code, as PROD_ID in this table holds any of
// them. The customer is fixed to C01, so the row for another customer writes its own statement.
QString history(const char *code, double price)
{
    return QStringLiteral("INSERT INTO STORY_SAL (CUST_ID, PROD_ID, U_PRICE) VALUES ('C01', '%1', %2)")
        .arg(QString::fromLatin1(code))
        .arg(price);
}

// Sale codes of P100: six pieces at 500, and a single piece at 95.
const QString SaleCodes =
    QStringLiteral("INSERT INTO PROD_SALE (PROD_ID, SAL_BARCODE, PACK_QTY, SAL_UNITNAME, SAL_PRICE) VALUES ('P100', 'S6', 6, '組', 500);"
                   "INSERT INTO PROD_SALE (PROD_ID, SAL_BARCODE, PACK_QTY, SAL_UNITNAME, SAL_PRICE) VALUES ('P100', 'S1', 1, '個', 95)");

} // namespace

class TestLinePricing : public QObject
{
    Q_OBJECT

private slots:
    void outcome_data();
    void outcome();
    void promotionSetsCostAndListPrice();
    void statementsPreparedOnce();

private:
    vb::test::TestDatabase m_db;
};

// One base unit of a product with SALE_PRICE 100 and PSALE_PRICE 90, header U_DIS 95, a new line.
void TestLinePricing::outcome_data()
{
    // 1 is the sale-code lookup and 0 the pack-unit one. They start from different prices, 90 and
    // 100 for source 0.
    QTest::addColumn<int>("prodCode");
    QTest::addColumn<QString>("priceFlag");
    QTest::addColumn<QString>("memDiscount");
    QTest::addColumn<QVariant>("headerDiscount");
    QTest::addColumn<Rows>("store");
    QTest::addColumn<QString>("code");
    QTest::addColumn<double>("bPrice");
    QTest::addColumn<double>("uDis");
    QTest::addColumn<double>("vPrice");

    const QVariant d95 = 95;
    // Sale-code lookup.
    QTest::newRow("sale code, source 0, member discount") << 1 << "0" << "Y" << d95 << Rows{} << Code << 90.0 << 95.0 << 85.5;
    // The product's N beats the header's 95, so the full 90 is charged. With Y, as in the row
    // before, 95 percent of 90 gives 85.5.
    QTest::newRow("sale code, source 0, MEM_DISCOUNT N") << 1 << "0" << "N" << d95 << Rows{} << Code << 90.0 << 100.0 << 90.0;
    // Both ends belong to the period: an entry ending or starting on the bill date, 2005/08/02,
    // counts, while one that ended on 08/01 does not.
    QTest::newRow("sale code, source 0, price entry N ending on the bill date")
        << 1 << "0" << "Y" << d95 << Rows{priceEntry("N", "2005/07/01", "2005/08/02")} << Code << 90.0 << 100.0 << 90.0;
    QTest::newRow("sale code, source 0, price entry N starting on the bill date")
        << 1 << "0" << "Y" << d95 << Rows{priceEntry("N", "2005/08/02", "2005/08/31")} << Code << 90.0 << 100.0 << 90.0;
    QTest::newRow("sale code, source 0, price entry N ended the day before")
        << 1 << "0" << "Y" << d95 << Rows{priceEntry("N", "2005/07/01", "2005/08/01")} << Code << 90.0 << 95.0 << 85.5;
    // Both periods hold the bill date, and the one starting on 08/01 decides. The next row swaps Y
    // and N, so neither letter wins by itself.
    QTest::newRow("sale code, source 0, the later of two entries decides (Y)")
        << 1 << "0" << "Y" << d95 << Rows{priceEntry("N", "2005/07/01", "2005/08/31"), priceEntry("Y", "2005/08/01", "2005/08/31")}
        << Code << 90.0 << 95.0 << 85.5;
    QTest::newRow("sale code, source 0, the later of two entries decides (N)")
        << 1 << "0" << "Y" << d95 << Rows{priceEntry("Y", "2005/07/01", "2005/08/31"), priceEntry("N", "2005/08/01", "2005/08/31")}
        << Code << 90.0 << 100.0 << 90.0;
    QTest::newRow("sale code, source 0, no customer and no discount")
        << 1 << "0" << "Y" << QVariant() << Rows{} << Code << 90.0 << 100.0 << 90.0;
    // A price from the history is not discounted again: U_DIS becomes 100 and 80 stays 80, where
    // the header's 95 would give 76.
    QTest::newRow("sale code, source 1, history under the typed code")
        << 1 << "1" << "Y" << d95 << Rows{history("P100", 80)} << Code << 80.0 << 100.0 << 80.0;
    QTest::newRow("sale code, source 1, no history") << 1 << "1" << "Y" << d95 << Rows{} << Code << 90.0 << 95.0 << 85.5;
    // The class discount takes the place of the header's and is not added to it: 85 percent of 90
    // is 76.5.
    QTest::newRow("sale code, source 2, class discount") << 1 << "2" << "Y" << d95
        << Rows{"INSERT INTO CUST_PDCLASS_DIS (CUST_ID, PD_CLASSID, DISCOUNT) VALUES ('C01', 'C1', 85)"} << Code << 90.0 << 85.0 << 76.5;
    QTest::newRow("sale code, source 2, by barcode: no class") << 1 << "2" << "Y" << d95
        << Rows{"INSERT INTO CUST_PDCLASS_DIS (CUST_ID, PD_CLASSID, DISCOUNT) VALUES ('C01', 'C1', 85)"} << Barcode << 90.0 << 95.0 << 85.5;
    // The promotion replaces the base price but not the discount: 95 percent of 70 is 66.5.
    QTest::newRow("sale code, source 0, promotion at 70")
        << 1 << "0" << "Y" << d95 << Rows{promotion("0", "2005/07/20", "2005/08/10", 70)} << Code << 70.0 << 95.0 << 66.5;
    QTest::newRow("sale code, promotion ending on the bill date")
        << 1 << "0" << "Y" << d95 << Rows{promotion("0", "2005/07/20", "2005/08/02", 70)} << Code << 70.0 << 95.0 << 66.5;
    QTest::newRow("sale code, promotion ended the day before")
        << 1 << "0" << "Y" << d95 << Rows{promotion("0", "2005/07/20", "2005/08/01", 70)} << Code << 90.0 << 95.0 << 85.5;
    QTest::newRow("sale code, promotion flag 1 changes nothing")
        << 1 << "0" << "Y" << d95 << Rows{promotion("1", "2005/07/20", "2005/08/10", 70)} << Code << 90.0 << 95.0 << 85.5;
    QTest::newRow("sale code, another price source") << 1 << "7" << "Y" << d95 << Rows{} << Code << 90.0 << 95.0 << 85.5;

    // History by what was typed: a product's own history holds for units of one base unit only.
    QTest::newRow("history: barcode, product's history") << 1 << "1" << "Y" << d95 << Rows{history("P100", 80)} << Barcode << 80.0 << 100.0 << 80.0;
    QTest::newRow("history: barcode, its own history first")
        << 1 << "1" << "Y" << d95 << Rows{history("P100", 80), history("4710000000100", 75)} << Barcode << 75.0 << 100.0 << 75.0;
    // The 80 is a price for one piece and would be wrong for a unit of six, so the sale code's own
    // 500 is used, with the discount: 475.
    QTest::newRow("history: sale code of 6, product's history not taken")
        << 1 << "1" << "Y" << d95 << Rows{SaleCodes, history("P100", 80)} << "S6" << 500.0 << 95.0 << 475.0;
    QTest::newRow("history: sale code of 6, its own history")
        << 1 << "1" << "Y" << d95 << Rows{SaleCodes, history("P100", 80), history("S6", 450)} << "S6" << 450.0 << 100.0 << 450.0;
    QTest::newRow("history: sale code of 1, product's history")
        << 1 << "1" << "Y" << d95 << Rows{SaleCodes, history("P100", 80)} << "S1" << 80.0 << 100.0 << 80.0;
    QTest::newRow("history: another customer's") << 1 << "1" << "Y" << d95
        << Rows{"INSERT INTO STORY_SAL (CUST_ID, PROD_ID, U_PRICE) VALUES ('C02', 'P100', 80)"} << Code << 90.0 << 95.0 << 85.5;

    // Pack-unit lookup, entered by code, bought in by the base unit.
    QTest::newRow("pack unit, source 0") << 0 << "0" << "Y" << d95 << Rows{} << Code << 100.0 << 95.0 << 90.0;
    // In this lookup V_PRICE need not be B_PRICE times U_DIS: here it is 80 and not 76, although
    // U_DIS stays 95. The promotion row below does multiply, 70 by 95 percent.
    QTest::newRow("pack unit, source 1, history 80") << 0 << "1" << "Y" << d95 << Rows{history("P100", 80)} << Code << 80.0 << 95.0 << 80.0;
    QTest::newRow("pack unit, source 1, no history") << 0 << "1" << "Y" << d95 << Rows{} << Code << 90.0 << 95.0 << 90.0;
    QTest::newRow("pack unit, source 0, promotion at 70")
        << 0 << "0" << "Y" << d95 << Rows{promotion("0", "2005/07/20", "2005/08/10", 70)} << Code << 70.0 << 95.0 << 66.5;
    // B_PRICE stays 0, while V_PRICE still gets the store price of 90.
    QTest::newRow("pack unit, source 2 prices nothing") << 0 << "2" << "Y" << d95 << Rows{} << Code << 0.0 << 95.0 << 90.0;
}

// Store and header are made ready before the new line, because the line takes its discount from
// the header, and typing the code comes last, as it sets off the pricing.
void TestLinePricing::outcome()
{
    QFETCH(int, prodCode);
    QFETCH(QString, priceFlag);
    QFETCH(QString, memDiscount);
    QFETCH(QVariant, headerDiscount);
    QFETCH(Rows, store);
    QFETCH(QString, code);
    QFETCH(double, bPrice);
    QFETCH(double, uDis);
    QFETCH(double, vPrice);

    VB_REQUIRE_SCHEMA();
    LineFixture f(m_db, QStringLiteral("pricing"), prodCode);
    VB_CHECK({
        f.exec(QStringLiteral("UPDATE PRODUCT SET MEM_DISCOUNT = :M"), {{QStringLiteral("M"), memDiscount}});
        for (const QString &rows : store) {
            // A row may hold several statements, as promotions and sale codes do; a text without a
            // semicolon comes through as one.
            for (const QString &statement : rows.split(u';'))
                f.exec(statement);
        }
        if (headerDiscount.isNull()) {
            // The customer code takes only a known code: the walk-in customer's is empty.
            f.exec("INSERT INTO CUSTOMER (CUST_ID) VALUES ('')");
            f.header("CUST_ID", QString());
            f.header("CUST_NAME", QString());
        }
        f.header("U_DIS", headerDiscount);
        f.header("PRICE_FLAG", priceFlag);
        f.newLine();
        f.type(code);
    });
    QCOMPARE(f.bill.port.texts(), QStringList());
    QCOMPARE(f.number("B_PRICE"), bPrice);
    QCOMPARE(f.number("U_DIS"), uDis);
    QCOMPARE(f.number("V_PRICE"), vPrice);
    QCOMPARE(f.number("AMT"), vPrice);   // one unit
    // The line keeps what was typed, such as S6, beside the product it was resolved to.
    QCOMPARE(f.text("TEMPPRODID"), code);
    QCOMPARE(f.text("PROD_ID"), QStringLiteral("P100"));
}

void TestLinePricing::promotionSetsCostAndListPrice()
{
    VB_REQUIRE_SCHEMA();
    LineFixture f(m_db, QStringLiteral("promotion"), 0);
    VB_CHECK({
        for (const QString &statement : promotion("0", "2005/07/20", "2005/08/10", 70).split(u';'))
            f.exec(statement);
        f.newLine();
        f.type(QStringLiteral("P100"));
    });
    // The promotion's SP_COST goes to STD_COST, and its price of 70 to both SALE_PRICE and
    // B_PRICE.
    QCOMPARE(f.number("STD_COST"), 50.0);
    QCOMPARE(f.number("SALE_PRICE"), 70.0);
    QCOMPARE(f.number("B_PRICE"), 70.0);
    QCOMPARE(f.number("U_PRICE"), 90.0);   // the store price stays the base price
}

void TestLinePricing::statementsPreparedOnce()
{
    VB_REQUIRE_SCHEMA();
    LineFixture f(m_db, QStringLiteral("prepared"), 1);
    // A reference, so it follows the count as it grows; afterFirst below takes a copy to compare
    // with.
    const int &prepared = f.bill.db().impl()->prepareCount;
    // Goes through each price source with each kind of code, so that the first round has prepared
    // the statements which the second should reuse.
    const auto enterAll = [&] {
        for (const char *flag : {"0", "1", "2"}) {
            f.header("PRICE_FLAG", QString::fromLatin1(flag));
            for (const QString &code : {QStringLiteral("P100"), QStringLiteral("S6"), QStringLiteral("4710000000100")}) {
                f.newLine();
                f.type(code);
                f.lines().post();
            }
        }
    };
    VB_CHECK({
        for (const QString &statement : SaleCodes.split(u';'))
            f.exec(statement);
        enterAll();
    });
    const int afterFirst = prepared;
    VB_CHECK(enterAll());
    QCOMPARE(prepared, afterFirst);
    // Two rounds of 3 sources and 3 codes make 18 lines, which shows that the second round did
    // enter its lines and did not just skip the work.
    QCOMPARE(f.lines().recordCount(), 18);
}

QTEST_GUILESS_MAIN(TestLinePricing)
#include "tst_linepricing.moc"
