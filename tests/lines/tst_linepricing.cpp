/*
 * Checks what a bill line costs once a code is typed, by running the real line code against a
 * Firebird store and reading the line's fields back. A test builds a LineFixture on the shared
 * database, seeds products, promotions, histories or discounts by SQL, sets the header, opens a
 * line, types the code and compares prices, discount and amount. Three of the tests draw their
 * cases from a paired _data function, whose rows carry the seeding statements along with the
 * expected figures. Seeding and header values must come before the typing, because the line is
 * priced at that moment. The seeds insert the same keys again from row to row, so the rows also
 * depend on a fixture starting without the previous row's changes.
 */
#include "LineFixture.h"

#include "shell/db/Firebird.h"

#include <QTest>

using vb::test::LineFixture;

namespace {

// Statements run on the store before the code is typed.
using Rows = QStringList;

const QString Code = QStringLiteral("P100");
const QString Barcode = QStringLiteral("4710000000100");

// The two statements are joined by a semicolon and callers split them there, so no value may hold
// one. The bill number is built from flag and end date to tie master and sub row together: flag 0
// ending 2005/08/10 gives IP020050810. The four-string arg() fills %1 to %4 in one go, which
// leaves %5 as the lowest marker for the price.
QString promotion(const char *flag, const char *ini, const char *end, double price)
{
    return QStringLiteral("INSERT INTO INPROMOTION_MASTER (MASTERBILLID, INI_DATE, END_DATE) VALUES ('IP%1', '%2', '%3');"
                          "INSERT INTO INPROMOTION_SUB (MASTERBILLID, TEMPPRODID, SP_COST, PSALE_FLAG, PSALE_PRICE) "
                          "VALUES ('IP%1', 'P100', 50, '%4', %5)")
        .arg(QString::fromLatin1(flag) + QString::fromLatin1(end).remove(u'/'), QString::fromLatin1(ini),
             QString::fromLatin1(end), QString::fromLatin1(flag))
        .arg(price);
}

// The entry is for P100 on the given dates, both of which count as covered. SEC_DIS N takes the
// header discount off the line, so U_DIS becomes 100.
QString priceEntry(const char *secDis, const char *ini, const char *end)
{
    return QStringLiteral("INSERT INTO PSALE_SUB (TEMPPRODID, SEC_DIS, INI_DATE, END_DATE) VALUES ('P100', '%1', '%2', '%3')")
        .arg(QString::fromLatin1(secDis), QString::fromLatin1(ini), QString::fromLatin1(end));
}

// PROD_ID receives the code as given, which may be a product code, a barcode or a sale code. The
// tests use this to tell a code's own history from that of its product.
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

// A line of one unit of `product`, made without a word and priced so.
#define VB_PRICED(f, product, bPrice, uDis, vPrice)                                                \
    do {                                                                                           \
        QCOMPARE((f).bill.port.texts(), QStringList());                                            \
        QCOMPARE((f).text("PROD_ID"), QStringLiteral(product));                                    \
        QCOMPARE((f).number("B_PRICE"), bPrice);                                                   \
        QCOMPARE((f).number("U_DIS"), uDis);                                                       \
        QCOMPARE((f).number("V_PRICE"), vPrice);                                                   \
        QCOMPARE((f).number("AMT"), vPrice);                                                       \
    } while (false)

// Qt Test runs a slot once for each row of the slot with the same name plus _data, so the columns
// added there must match the QFETCH names and types of its partner.
class TestLinePricing : public QObject
{
    Q_OBJECT

private slots:
    void outcome_data();
    void outcome();
    void packUnits_data();
    void packUnits();
    void emptyPriceSources_data();
    void emptyPriceSources();
    void promotionSetsCostAndListPrice();
    void statementsPreparedOnce();

private:
    // Shared by all tests; each hands it to its own LineFixture together with a name for the test.
    vb::test::TestDatabase m_db;
};

// One base unit of a product with SALE_PRICE 100 and PSALE_PRICE 90, header U_DIS 95, a new line.
void TestLinePricing::outcome_data()
{
    // Chooses the lookup for the fixture: 1 is the sale-code lookup, 0 the pack-unit lookup. The
    // same store and code can price differently under the two.
    QTest::addColumn<int>("prodCode");
    QTest::addColumn<QString>("priceFlag");
    QTest::addColumn<QString>("memDiscount");
    // A null value does two jobs: it empties the header discount and makes outcome() blank the
    // customer as well.
    QTest::addColumn<QVariant>("headerDiscount");
    // An entry may hold several statements joined by semicolons; outcome() runs them in order.
    QTest::addColumn<Rows>("store");
    QTest::addColumn<QString>("code");
    // Values streamed into a row must have exactly the column's type, so prices are written 90.0
    // and not 90.
    QTest::addColumn<double>("bPrice");
    QTest::addColumn<double>("uDis");
    QTest::addColumn<double>("vPrice");

    // Held as a QVariant because the column is one; a bare 95 would be an int and fail the type
    // check.
    const QVariant d95 = 95;
    // Sale-code lookup.
    QTest::newRow("sale code, source 0, member discount") << 1 << "0" << "Y" << d95 << Rows{} << Code << 90.0 << 95.0 << 85.5;
    // With MEM_DISCOUNT N the header's 95 is not applied: U_DIS is 100 and the price stays 90.
    // With Y it is 90 x 0.95 = 85.5.
    QTest::newRow("sale code, source 0, MEM_DISCOUNT N") << 1 << "0" << "N" << d95 << Rows{} << Code << 90.0 << 100.0 << 90.0;
    // The rows put the bill date at 2005/08/02. This entry and the next touch it with their last
    // and first day, which pins both ends of the range as inclusive.
    QTest::newRow("sale code, source 0, price entry N ending on the bill date")
        << 1 << "0" << "Y" << d95 << Rows{priceEntry("N", "2005/07/01", "2005/08/02")} << Code << 90.0 << 100.0 << 90.0;
    QTest::newRow("sale code, source 0, price entry N starting on the bill date")
        << 1 << "0" << "Y" << d95 << Rows{priceEntry("N", "2005/08/02", "2005/08/31")} << Code << 90.0 << 100.0 << 90.0;
    QTest::newRow("sale code, source 0, price entry N ended the day before")
        << 1 << "0" << "Y" << d95 << Rows{priceEntry("N", "2005/07/01", "2005/08/01")} << Code << 90.0 << 95.0 << 85.5;
    // Both entries cover the bill date; the one that starts on 08/01 overrides the one from 07/01.
    // The next row swaps the flags, so that neither Y nor N can win merely by its value.
    QTest::newRow("sale code, source 0, the later of two entries decides (Y)")
        << 1 << "0" << "Y" << d95 << Rows{priceEntry("N", "2005/07/01", "2005/08/31"), priceEntry("Y", "2005/08/01", "2005/08/31")}
        << Code << 90.0 << 95.0 << 85.5;
    QTest::newRow("sale code, source 0, the later of two entries decides (N)")
        << 1 << "0" << "Y" << d95 << Rows{priceEntry("Y", "2005/07/01", "2005/08/31"), priceEntry("N", "2005/08/01", "2005/08/31")}
        << Code << 90.0 << 100.0 << 90.0;
    QTest::newRow("sale code, source 0, no customer and no discount")
        << 1 << "0" << "Y" << QVariant() << Rows{} << Code << 90.0 << 100.0 << 90.0;
    // A history price is taken as it stands: U_DIS turns to 100, so the header's 95 does not
    // reduce the 80 to 76.
    QTest::newRow("sale code, source 1, history under the typed code")
        << 1 << "1" << "Y" << d95 << Rows{history("P100", 80)} << Code << 80.0 << 100.0 << 80.0;
    QTest::newRow("sale code, source 1, no history") << 1 << "1" << "Y" << d95 << Rows{} << Code << 90.0 << 95.0 << 85.5;
    // The class discount replaces the header's and is not added to it: 90 x 0.85 = 76.5.
    QTest::newRow("sale code, source 2, class discount") << 1 << "2" << "Y" << d95
        << Rows{"INSERT INTO CUST_PDCLASS_DIS (CUST_ID, PD_CLASSID, DISCOUNT) VALUES ('C01', 'C1', 85)"} << Code << 90.0 << 85.0 << 76.5;
    // The same class row has no effect when the barcode is typed, so the header's 95 applies:
    // 85.5.
    QTest::newRow("sale code, source 2, by barcode: no class") << 1 << "2" << "Y" << d95
        << Rows{"INSERT INTO CUST_PDCLASS_DIS (CUST_ID, PD_CLASSID, DISCOUNT) VALUES ('C01', 'C1', 85)"} << Barcode << 90.0 << 95.0 << 85.5;
    // The promotion replaces the store price but is still discounted: 70 x 0.95 = 66.5.
    QTest::newRow("sale code, source 0, promotion at 70")
        << 1 << "0" << "Y" << d95 << Rows{promotion("0", "2005/07/20", "2005/08/10", 70)} << Code << 70.0 << 95.0 << 66.5;
    QTest::newRow("sale code, promotion ending on the bill date")
        << 1 << "0" << "Y" << d95 << Rows{promotion("0", "2005/07/20", "2005/08/02", 70)} << Code << 70.0 << 95.0 << 66.5;
    QTest::newRow("sale code, promotion ended the day before")
        << 1 << "0" << "Y" << d95 << Rows{promotion("0", "2005/07/20", "2005/08/01", 70)} << Code << 90.0 << 95.0 << 85.5;
    // The dates cover the bill, so it is PSALE_FLAG 1 alone that keeps the 70 out.
    QTest::newRow("sale code, promotion flag 1 changes nothing")
        << 1 << "0" << "Y" << d95 << Rows{promotion("1", "2005/07/20", "2005/08/10", 70)} << Code << 90.0 << 95.0 << 85.5;
    QTest::newRow("sale code, another price source") << 1 << "7" << "Y" << d95 << Rows{} << Code << 90.0 << 95.0 << 85.5;

    // History by what was typed: a product's own history holds for units of one base unit only.
    QTest::newRow("history: barcode, product's history") << 1 << "1" << "Y" << d95 << Rows{history("P100", 80)} << Barcode << 80.0 << 100.0 << 80.0;
    // The typed code's history goes before the product's, so 75 wins over 80.
    QTest::newRow("history: barcode, its own history first")
        << 1 << "1" << "Y" << d95 << Rows{history("P100", 80), history("4710000000100", 75)} << Barcode << 75.0 << 100.0 << 75.0;
    // The 80 is the price of one piece while S6 sells six, so the line falls back to the sale
    // code's own price: 500 x 0.95 = 475.
    QTest::newRow("history: sale code of 6, product's history not taken")
        << 1 << "1" << "Y" << d95 << Rows{SaleCodes, history("P100", 80)} << "S6" << 500.0 << 95.0 << 475.0;
    QTest::newRow("history: sale code of 6, its own history")
        << 1 << "1" << "Y" << d95 << Rows{SaleCodes, history("P100", 80), history("S6", 450)} << "S6" << 450.0 << 100.0 << 450.0;
    // S1 holds a single piece, so the product's history of 80 fits it and goes before the sale
    // code's price of 95.
    QTest::newRow("history: sale code of 1, product's history")
        << 1 << "1" << "Y" << d95 << Rows{SaleCodes, history("P100", 80)} << "S1" << 80.0 << 100.0 << 80.0;
    QTest::newRow("history: another customer's") << 1 << "1" << "Y" << d95
        << Rows{"INSERT INTO STORY_SAL (CUST_ID, PROD_ID, U_PRICE) VALUES ('C02', 'P100', 80)"} << Code << 90.0 << 95.0 << 85.5;

    // Pack-unit lookup, entered by code, bought in by the base unit.
    QTest::newRow("pack unit, source 0") << 0 << "0" << "Y" << d95 << Rows{} << Code << 100.0 << 95.0 << 90.0;
    // History sets both prices to 80, and unlike in the sale-code lookup U_DIS keeps the header's
    // 95.
    QTest::newRow("pack unit, source 1, history 80") << 0 << "1" << "Y" << d95 << Rows{history("P100", 80)} << Code << 80.0 << 95.0 << 80.0;
    QTest::newRow("pack unit, source 1, no history") << 0 << "1" << "Y" << d95 << Rows{} << Code << 90.0 << 95.0 << 90.0;
    // A promotion is the case in this lookup where the discount does count: 70 x 0.95 = 66.5.
    QTest::newRow("pack unit, source 0, promotion at 70")
        << 0 << "0" << "Y" << d95 << Rows{promotion("0", "2005/07/20", "2005/08/10", 70)} << Code << 70.0 << 95.0 << 66.5;
    // B_PRICE is 0 because source 2 gives no price here, yet the line still sells at the store
    // price of 90.
    QTest::newRow("pack unit, source 2 prices nothing") << 0 << "2" << "Y" << d95 << Rows{} << Code << 0.0 << 95.0 << 90.0;
    // Without a discount on the header a line takes none: U_DIS 100.
    QTest::newRow("pack unit, source 0, no customer and no discount")
        << 0 << "0" << "Y" << QVariant() << Rows{} << Code << 100.0 << 100.0 << 90.0;
}

// Seeds the store, sets the header, then types the code last, so that everything the pricing reads
// is already in place. A blank customer has to exist in CUSTOMER before the header can take it.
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
            // split() keeps empty parts, so a semicolon at the end of a store entry would send an
            // empty statement to the database.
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
    // Compared before the prices, so that an unexpected message shows up by its text and not as a
    // wrong figure.
    QCOMPARE(f.bill.port.texts(), QStringList());
    // QCOMPARE allows doubles a small relative difference, so products such as 90 x 0.95 need not
    // match to the last bit.
    QCOMPARE(f.number("B_PRICE"), bPrice);
    QCOMPARE(f.number("U_DIS"), uDis);
    QCOMPARE(f.number("V_PRICE"), vPrice);
    QCOMPARE(f.number("AMT"), vPrice);   // one unit
    // The line keeps the code as typed in TEMPPRODID, while PROD_ID names the product it led to:
    // typing S6 leaves S6 in one and P100 in the other.
    QCOMPARE(f.text("TEMPPRODID"), code);
    QCOMPARE(f.text("PROD_ID"), QStringLiteral("P100"));
}

namespace {

// Store price 90 a piece, list price 100; boxes of 9 pieces, cartons of 4 boxes; bought in by
// the box unless a test says otherwise.
const QString P900 = QStringLiteral(
    "INSERT INTO PRODUCT (PROD_ID, PROD_NAME, PROD_BARCODE, UNITNAME, PACK1, PACK1_QTY, PACK1_BARCODE, PACK2, "
    "PACK2_QTY, PACK2_BARCODE, IN_PACK, SALE_PRICE, PSALE_PRICE, MEM_DISCOUNT) VALUES ('P900', '小黃瓜', "
    "'4710000000900', '條', '盒', 9, '4711000000900', '箱', 4, '4712000000900', '盒', 100, 90, 'Y')");
// The PACK1_BARCODE of P900: one scan stands for 9 pieces.
const QString Box = QStringLiteral("4711000000900");
// The PACK2_BARCODE of P900: 4 boxes of 9, so one scan stands for 36 pieces.
const QString Carton = QStringLiteral("4712000000900");

// Kept under the product code and meant per piece, so a box at 80 should come to 9 x 80 = 720.
QString history900(double price)
{
    return QStringLiteral("INSERT INTO STORY_SAL (CUST_ID, PROD_ID, U_PRICE) VALUES ('C01', 'P900', %1)").arg(price);
}

// Kept under whichever code is passed, since a promotion applies to the code typed. The bill
// number is fixed, so a store can hold one such promotion at a time.
QString promotion900(const QString &code, double price)
{
    return QStringLiteral("INSERT INTO INPROMOTION_MASTER (MASTERBILLID, INI_DATE, END_DATE) VALUES ('IP9', '2005/08/01', "
                          "'2005/08/31');INSERT INTO INPROMOTION_SUB (MASTERBILLID, TEMPPRODID, SP_COST, PSALE_FLAG, "
                          "PSALE_PRICE) VALUES ('IP9', '%1', 50, '0', %2)")
        .arg(code)
        .arg(price);
}

// Runs the entries in order, cutting them at semicolons; a later statement may therefore rely on
// an earlier one.
void runAll(LineFixture &f, const Rows &store)
{
    for (const QString &rows : store) {
        for (const QString &statement : rows.split(u';'))
            f.exec(statement);
    }
}

} // namespace

// A pack is priced as what it holds, however it was entered: the store price (or the customer's
// history price) of a piece times the pieces in the pack, header U_DIS 95. Only a promotion, kept
// under the code typed, prices what that code sells by itself.
void TestLinePricing::packUnits_data()
{
    QTest::addColumn<QString>("priceFlag");
    QTest::addColumn<QVariant>("headerDiscount");
    QTest::addColumn<Rows>("store");
    QTest::addColumn<QString>("code");
    // Expected V_UNIT. It shows which pack the line was entered in, which B_PRICE does not, as
    // that stays a price per piece outside promotions.
    QTest::addColumn<QString>("unit");
    QTest::addColumn<double>("bPrice");
    QTest::addColumn<double>("uDis");
    QTest::addColumn<double>("vPrice");   // one unit: also AMT

    const QVariant d95 = 95;
    const QString p900 = QStringLiteral("P900");
    // Makes the product code stand for one piece and no longer a box. It works because packUnits()
    // inserts P900 before it runs the store.
    const Rows byPiece = {QStringLiteral("UPDATE PRODUCT SET IN_PACK = '條' WHERE PROD_ID = 'P900'")};
    // The five cases that a box scanned by its barcode once priced as one piece (95 and 76).
    QTest::newRow("own code, IN_PACK the box, source 0") << "0" << d95 << Rows{} << p900 << "盒" << 100.0 << 95.0 << 810.0;
    QTest::newRow("the box's barcode, source 0") << "0" << d95 << Rows{} << Box << "盒" << 100.0 << 95.0 << 810.0;
    // 4 boxes x 9 pieces x 90 = 3240.
    QTest::newRow("the carton's barcode, source 0") << "0" << d95 << Rows{} << Carton << "箱" << 100.0 << 95.0 << 3240.0;
    QTest::newRow("own code, IN_PACK the box, history 80") << "1" << d95 << Rows{history900(80)} << p900 << "盒" << 80.0 << 95.0 << 720.0;
    QTest::newRow("the box's barcode, history 80") << "1" << d95 << Rows{history900(80)} << Box << "盒" << 80.0 << 95.0 << 720.0;

    // 36 pieces at the history price of 80 make 2880; B_PRICE still shows the 80 for one piece.
    QTest::newRow("the carton's barcode, history 80") << "1" << d95 << Rows{history900(80)} << Carton << "箱" << 80.0 << 95.0 << 2880.0;
    QTest::newRow("the box's barcode, no history") << "1" << d95 << Rows{} << Box << "盒" << 90.0 << 95.0 << 810.0;
    QTest::newRow("the box's barcode, source 2") << "2" << d95 << Rows{} << Box << "盒" << 0.0 << 95.0 << 810.0;
    // The price is 810 with or without the header's 95, which shows that the discount is noted on
    // the line but not taken from a store price.
    QTest::newRow("the box's barcode, no discount on the header") << "0" << QVariant() << Rows{} << Box << "盒" << 100.0 << 100.0 << 810.0;
    QTest::newRow("own code, bought in by the piece") << "0" << d95 << byPiece << p900 << "條" << 100.0 << 95.0 << 90.0;
    QTest::newRow("the piece's barcode, bought in by the piece") << "0" << d95 << byPiece << "4710000000900" << "條" << 100.0 << 95.0 << 90.0;
    // A scanned barcode decides the unit by itself: IN_PACK names the carton, yet the line is one
    // box at 810.
    QTest::newRow("the box's barcode, bought in by the carton")
        << "0" << d95 << Rows{QStringLiteral("UPDATE PRODUCT SET IN_PACK = '箱' WHERE PROD_ID = 'P900'")} << Box << "盒" << 100.0 << 95.0 << 810.0;
    // A promotion of the box's barcode is the price of a box; one of the product code is not.
    QTest::newRow("the box's barcode, its promotion at 700") << "0" << d95 << Rows{promotion900(Box, 700)} << Box << "盒" << 700.0 << 95.0 << 665.0;
    // The promotion stands under the product code and the barcode was typed, so it is passed over
    // and the box costs 9 x 90.
    QTest::newRow("the box's barcode, the product's promotion") << "0" << d95 << Rows{promotion900(p900, 70)} << Box << "盒" << 100.0 << 95.0 << 810.0;
    // The unit is a box, but a promotion prices the typed code as such, so the 70 is not
    // multiplied: 70 x 0.95 = 66.5.
    QTest::newRow("own code, its promotion at 70") << "0" << d95 << Rows{promotion900(p900, 70)} << p900 << "盒" << 70.0 << 95.0 << 66.5;
}

// Always uses the pack-unit lookup (0). P900 goes in first because some stores update it.
void TestLinePricing::packUnits()
{
    QFETCH(QString, priceFlag);
    QFETCH(QVariant, headerDiscount);
    QFETCH(Rows, store);
    QFETCH(QString, code);
    QFETCH(QString, unit);
    QFETCH(double, bPrice);
    QFETCH(double, uDis);
    QFETCH(double, vPrice);

    VB_REQUIRE_SCHEMA();
    LineFixture f(m_db, QStringLiteral("packunits"), 0);
    VB_CHECK({
        f.exec(P900);
        runAll(f, store);
        f.header("U_DIS", headerDiscount);
        f.header("PRICE_FLAG", priceFlag);
        f.newLine();
        f.type(code);
    });
    // The macro also compares AMT with vPrice, which holds because the line is for one unit.
    VB_PRICED(f, "P900", bPrice, uDis, vPrice);
    QCOMPARE(f.text("V_UNIT"), unit);
}

// An empty price or discount in a price source is no row of it; an empty price on the product
// refuses it only where the line's price would come from that column. P100: list price 100,
// store price 90, boxes of 12, bought in by the piece; header U_DIS 95.
void TestLinePricing::emptyPriceSources_data()
{
    QTest::addColumn<int>("prodCode");
    QTest::addColumn<QString>("priceFlag");
    QTest::addColumn<Rows>("store");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("message");   // empty: the line is made
    // A QVariant so that a row can expect an empty B_PRICE, which a double could not tell from 0.
    QTest::addColumn<QVariant>("bPrice");
    QTest::addColumn<double>("uDis");
    QTest::addColumn<double>("vPrice");
    // Expected text of DISCOUNT. In the pack-unit rows for one piece it follows the line price
    // against the list price, 80 of 100 giving 80%. In the sale-code rows it follows the store
    // price, so it stays 90% even when the line sells at 80. An empty list price gives 100%.
    QTest::addColumn<QString>("margin");

    const QString noList = QStringLiteral("UPDATE PRODUCT SET SALE_PRICE = NULL");
    const QString noStore = QStringLiteral("UPDATE PRODUCT SET PSALE_PRICE = NULL");
    const QString emptyHistory = QStringLiteral("INSERT INTO STORY_SAL (CUST_ID, PROD_ID, U_PRICE) VALUES ('C01', 'P100', NULL)");
    // Compared word for word, including the product's code and name.
    const QString refused = QStringLiteral("商品 P100 高麗菜 沒有門市售價（PSALE_PRICE），不能帶入..!");
    // Stands for an expected empty B_PRICE, and fills the column in refused rows, where it is not
    // compared.
    const QVariant none;
    const QString box = QStringLiteral("4711000000100");

    // Price sources: an empty value is as no row.
    QTest::newRow("pack unit, history without a price") << 0 << "1" << Rows{emptyHistory} << Code << "" << QVariant(90.0) << 95.0 << 90.0 << "90%";
    // Two history rows for the same customer and product: the empty one must not hide the 80.
    QTest::newRow("pack unit, history without a price beside 80")
        << 0 << "1" << Rows{emptyHistory, history("P100", 80)} << Code << "" << QVariant(80.0) << 95.0 << 80.0 << "80%";
    // The quotes in the search text limit the replacement to the product code value. replace()
    // changes its string in place, hence the copy of the constant.
    QTest::newRow("sale code, the barcode's history without a price: the product's")
        << 1 << "1" << Rows{QString(emptyHistory).replace("'P100'", "'4710000000100'"), history("P100", 80)} << Barcode << ""
        << QVariant(80.0) << 100.0 << 80.0 << "90%";
    // A class row without a figure leaves the header's discount in force: 90 x 0.95 = 85.5.
    QTest::newRow("sale code, class discount without a figure")
        << 1 << "2" << Rows{"INSERT INTO CUST_PDCLASS_DIS (CUST_ID, PD_CLASSID, DISCOUNT) VALUES ('C01', 'C1', NULL)"} << Code << ""
        << QVariant(90.0) << 95.0 << 85.5 << "90%";

    // The product's own prices: refused only where the line's price comes from the empty one.
    QTest::newRow("pack unit, no list price") << 0 << "0" << Rows{noList} << Code << "" << none << 95.0 << 90.0 << "100%";
    // 12 pieces x 90 = 1080; the missing list price does not matter to the pack either.
    QTest::newRow("pack unit, no list price, a box's barcode") << 0 << "0" << Rows{noList} << box << "" << none << 95.0 << 1080.0 << "100%";
    QTest::newRow("pack unit, no store price, history 80")
        << 0 << "1" << Rows{noStore, history("P100", 80)} << Code << "" << QVariant(80.0) << 95.0 << 80.0 << "80%";
    // Without a history the price would have to come from the empty store price, so the line is
    // refused. The zeros only fill the columns, as the test returns before comparing them.
    QTest::newRow("pack unit, no store price, no history") << 0 << "1" << Rows{noStore} << Code << refused << none << 0.0 << 0.0 << "";
    // B_PRICE could be had from the list price, but the box is priced as 12 times the empty store
    // price, so it is refused.
    QTest::newRow("pack unit, no store price, a box's barcode") << 0 << "0" << Rows{noStore} << box << refused << none << 0.0 << 0.0 << "";
    QTest::newRow("sale code, no list price, its own code") << 1 << "0" << Rows{noList} << Code << "" << QVariant(90.0) << 95.0 << 85.5 << "100%";
    // The sale code brings its own price, so the empty store price is not needed: 95 x 0.95 =
    // 90.25.
    QTest::newRow("sale code, no store price, a sale code at 95")
        << 1 << "0" << Rows{noStore, SaleCodes} << "S1" << "" << QVariant(95.0) << 95.0 << 90.25 << "0%";
    QTest::newRow("sale code, no store price, history 80")
        << 1 << "1" << Rows{noStore, history("P100", 80)} << Code << "" << QVariant(80.0) << 100.0 << 80.0 << "0%";
    QTest::newRow("sale code, no store price, no history") << 1 << "1" << Rows{noStore} << Code << refused << none << 0.0 << 0.0 << "";
}

// The header discount is not set here, so the expected 95 is the one the fixture's header starts
// with.
void TestLinePricing::emptyPriceSources()
{
    QFETCH(int, prodCode);
    QFETCH(QString, priceFlag);
    QFETCH(Rows, store);
    QFETCH(QString, code);
    QFETCH(QString, message);
    QFETCH(QVariant, bPrice);
    QFETCH(double, uDis);
    QFETCH(double, vPrice);
    QFETCH(QString, margin);

    VB_REQUIRE_SCHEMA();
    LineFixture f(m_db, QStringLiteral("emptyprices"), prodCode);
    VB_CHECK({
        runAll(f, store);
        f.header("PRICE_FLAG", priceFlag);
        f.newLine();
    });
    // Typing is kept out of the checked block above because some rows expect it to fail.
    if (!message.isEmpty()) {
        VB_REFUSED(f.type(code));
        // Comparing the whole list also rules out a second message.
        QCOMPARE(f.bill.port.texts(), QStringList{message});
        // A refused code must leave no product behind on the line.
        QVERIFY(f.line("PROD_ID").isNull());
        return;
    }
    VB_CHECK(f.type(code));
    VB_PRICED(f, "P100", bPrice.toDouble(), uDis, vPrice);
    QCOMPARE(f.line("B_PRICE").isNull(), bPrice.isNull());
    QCOMPARE(f.text("DISCOUNT"), margin);
}

// One promotion row has to reach several fields: SP_COST 50 becomes STD_COST, and PSALE_PRICE 70
// becomes both SALE_PRICE and B_PRICE.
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
    QCOMPARE(f.number("STD_COST"), 50.0);
    QCOMPARE(f.number("SALE_PRICE"), 70.0);
    QCOMPARE(f.number("B_PRICE"), 70.0);
    QCOMPARE(f.number("U_PRICE"), 90.0);   // the store price stays the base price
}

// Guards the reuse of prepared statements: once every path has run, entering the same codes again
// must not prepare anything new.
void TestLinePricing::statementsPreparedOnce()
{
    VB_REQUIRE_SCHEMA();
    LineFixture f(m_db, QStringLiteral("prepared"), 1);
    // A reference to the live counter, so it moves on as lines are entered; afterFirst below is
    // the copy that stays put.
    const int &prepared = f.bill.db().impl()->prepareCount;
    const auto enterAll = [&] {
        // Three price sources times three kinds of code take nine lines through the different
        // price lookups.
        for (const char *flag : {"0", "1", "2"}) {
            f.header("PRICE_FLAG", QString::fromLatin1(flag));
            for (const QString &code : {QStringLiteral("P100"), QStringLiteral("S6"), QStringLiteral("4710000000100")}) {
                f.newLine();
                f.type(code);
                // Posts the line before the next one is opened, so that it is counted in the
                // record count at the end.
                f.lines().post();
            }
        }
    };
    VB_CHECK({
        for (const QString &statement : SaleCodes.split(u';'))
            f.exec(statement);
        enterAll();
    });
    // Taken after a full pass, when the statements those nine lines need have been prepared.
    const int afterFirst = prepared;
    VB_CHECK(enterAll());
    QCOMPARE(prepared, afterFirst);
    // Two passes of nine lines. Without this the counter could also stand still because the second
    // pass had entered nothing.
    QCOMPARE(f.lines().recordCount(), 18);
}

// Supplies a main() with a QCoreApplication, so no display is needed. The moc include below is
// required because a class with Q_OBJECT is declared in a source file.
QTEST_GUILESS_MAIN(TestLinePricing)
#include "tst_linepricing.moc"
