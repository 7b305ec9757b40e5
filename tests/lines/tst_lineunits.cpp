/*
 * Checks how a sale line gets its price, amount, margin and base-unit quantities when fields are
 * assigned, a unit is picked from the menu or deriveBaseUnits() is called. Each test builds its
 * own Lines, appends a record, assigns values one by one so that the field rules run, and reads
 * the results from the same record. LineUnits and UnitMenu both work on that one record set. The
 * order of assignment is part of the input, because a later value can overwrite what an earlier
 * rule worked out.
 */
#include "support/Checks.h"
#include "support/MemorySource.h"

#include "bill/BillData.h"
#include "bill/Rounding.h"
#include "lines/LineUnits.h"
#include "lines/UnitMenu.h"
#include "shell/MessagePort.h"

#include <QScopeGuard>
#include <QTest>
#include <cmath>

using vb::lines::UnitMenu;

namespace {

using Values = QList<QPair<QString, QVariant>>;
using Items = QList<int>;

// The bill's line set, open and empty, with the unit rules on it; no database.
struct Lines
{
    // Hands the set's own data fields back to it as source columns and opens it on a source
    // without rows. The members are constructed before this body runs, so the unit rules and the
    // menu are already attached when the set opens.
    Lines()
    {
        QVector<vb::ColumnInfo> columns;
        for (int i = 0; i < set().fieldCount(); ++i) {
            const vb::Field &f = set().fieldAt(i);
            // Fields of another role get no source column. A data field that is not text becomes a
            // number column here, whatever its type.
            if (f.role() == vb::FieldRole::Data)
                columns.push_back({f.name(), f.type() == vb::FieldType::Text ? vb::ColumnType::Text : vb::ColumnType::Number, f.size()});
        }
        vb::test::MemorySource none(columns, {});
        set().openFrom(none);
    }
    vb::RecordSet &set() { return data.CDS_SaleSub; }
    vb::Field &operator[](const char *name) { return set()[QString::fromLatin1(name)]; }
    // Assigns in the order given, each through its rule.
    void assign(const Values &values)
    {
        // A refused value throws out of this loop: the pairs before it stay assigned and the ones
        // after it are skipped. A name may occur twice; its rule then runs again and the later
        // value wins, which is how table rows override product().
        for (const auto &[name, value] : values)
            set()[name].setValue(value);
    }

    // Must stay the first member: the two below take its CDS_SaleSub when they are constructed,
    // and members are built in declaration order and destroyed in reverse.
    vb::bill::BillData data;
    vb::lines::LineUnits units{data.CDS_SaleSub};
    UnitMenu menu{data.CDS_SaleSub};
};

QPair<QString, QVariant> v(const char *name, const QVariant &value)
{
    // Only the field name passes through fromLatin1, so it has to be ASCII. Chinese text arrives
    // as a QString inside the variant.
    return {QString::fromLatin1(name), value};
}

// A product sold by the piece, in boxes of 12 and cartons of 4 boxes.
Values product(double uPrice)
{
    // PACK2_QTY counts inner packs, not pieces, so a carton holds 12 × 4 = 48 pieces. U_PRICE is
    // the price of one piece, which a choice of unit multiplies.
    return {v("UNITNAME", QStringLiteral("個")), v("PACK1_NAME", QStringLiteral("盒")), v("PACK1_QTY", 12),
            v("PACK2_NAME", QStringLiteral("箱")), v("PACK2_QTY", 4), v("U_PRICE", uPrice)};
}

} // namespace

// Qt Test runs the private slots and calls each test once for every row of the slot with the same
// name plus _data. The class has no data members, so no line carries over from one row to the
// next.
class TestLineUnits : public QObject
{
    Q_OBJECT

private slots:
    void unitMenuPricesFromBasePrice_data();
    void unitMenuPricesFromBasePrice();
    void unitMenuCaptionsAndState();
    void discountAndAmount_data();
    void discountAndAmount();
    void amountsWithBinaryFractions();
    void amountOutOfRange_data();
    void amountOutOfRange();
    void margin_data();
    void margin();
    void baseUnitDerivation_data();
    void baseUnitDerivation();
};

void TestLineUnits::unitMenuPricesFromBasePrice_data()
{
    QTest::addColumn<Values>("line");
    QTest::addColumn<Items>("chosen");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<double>("vPrice");
    QTest::addColumn<double>("amt");

    // B_PRICE 7 and U_DIS 90 price the line at 6.3 until a unit is chosen.
    const Values discounted = {v("B_PRICE", 7), v("U_DIS", 90), v("V_QTY", 3)};
    const Values three = product(10) + discounted;
    // U_PRICE 10 times 12 pieces is 120, and times V_QTY 3 is 360. The 6.3 that came from B_PRICE
    // and U_DIS has no part in it.
    QTest::newRow("inner pack") << three << Items{UnitMenu::N21} << "盒" << 120.0 << 360.0;
    QTest::newRow("outer pack") << three << Items{UnitMenu::N31} << "箱" << 480.0 << 1440.0;
    // Each choice starts from U_PRICE again, not from the price just set: 120, then 480, then 10.
    // Choices that built on each other would not come back to 10.
    QTest::newRow("inner, outer, base again")
        << three << Items{UnitMenu::N21, UnitMenu::N31, UnitMenu::N11} << "個" << 10.0 << 30.0;
    // Two empty names are equal: the first row that matches wins.
    QTest::newRow("empty base and inner names: base unit")
        << product(10) + Values{v("UNITNAME", QVariant()), v("PACK1_NAME", QVariant())} + discounted
        << Items{UnitMenu::N21} << "" << 10.0 << 30.0;
    // The empty unit is compared with the base name 個 first, which differs, and then with the
    // empty inner name, which matches. The carton's 48 pieces are not reached, so the price is 10
    // × 12 = 120.
    QTest::newRow("empty inner and outer names: inner pack")
        << product(10) + Values{v("PACK1_NAME", QVariant()), v("PACK2_NAME", QVariant())} + discounted
        << Items{UnitMenu::N31} << "" << 120.0 << 360.0;
    // A sale code's own unit, assigned by code, matches none of the names: its price stays.
    QTest::newRow("no unit matched")
        << product(10) + discounted + Values{v("V_UNIT", QStringLiteral("打"))} << Items{} << "打" << 6.3 << 18.9;
    // Unit names are compared as they are written: "KG" is not the base unit "kg".
    QTest::newRow("KG is not kg")
        << product(10) + Values{v("UNITNAME", QStringLiteral("kg"))} + discounted + Values{v("V_UNIT", QStringLiteral("KG"))}
        << Items{} << "KG" << 6.3 << 18.9;
}

void TestLineUnits::unitMenuPricesFromBasePrice()
{
    // The Values alias is needed here: QFETCH is a macro, and the comma inside the written-out
    // template type would split its arguments.
    QFETCH(Values, line);
    QFETCH(Items, chosen);
    QFETCH(QString, unit);
    QFETCH(double, vPrice);
    QFETCH(double, amt);

    Lines lines;
    // The captions are taken from the line before the first choice. Several items act on the same
    // line in turn, so the checks below see the last one; rows without items test the assigned
    // V_UNIT alone.
    VB_CHECK({
        lines.set().append();
        lines.assign(line);
        lines.menu.setCaptionsFromLine();
        for (int item : chosen)
            lines.menu.choose(UnitMenu::Item(item));
    });
    QCOMPARE(lines["V_UNIT"].asString(), unit);
    // QCOMPARE allows doubles a tiny relative difference, so a product such as 6.3 × 3 still
    // matches 18.9.
    QCOMPARE(lines["V_PRICE"].asFloat(), vPrice);
    QCOMPARE(lines["AMT"].asFloat(), amt);
    QCOMPARE(lines["V_QTY"].asFloat(), 3.0);   // the quantity is not converted
    // The entry price follows the base price; the discount columns wait for an edit.
    QCOMPARE(lines["B_PRICE"].asFloat(), 7.0);
    QCOMPARE(lines["U_DIS"].asFloat(), 90.0);
}

void TestLineUnits::unitMenuCaptionsAndState()
{
    Lines lines;
    VB_CHECK({
        lines.set().append();
        lines.assign(product(10) + Values{v("V_QTY", 2)});
        lines.set().post();
    });
    // Captions set by the product rule stay until the button names the current line's units.
    lines.menu.setCaptions(QStringLiteral("kg"), QStringLiteral("袋"), QStringLiteral("籃"));
    // The names passed to setCaptions() differ from all three on the line, so captions taken from
    // the line too early would show here.
    QCOMPARE(lines.menu.caption(UnitMenu::N21), QStringLiteral("袋"));
    lines.menu.setCaptionsFromLine();
    QCOMPARE(lines.menu.caption(UnitMenu::N11), QStringLiteral("個"));
    QCOMPARE(lines.menu.caption(UnitMenu::N21), QStringLiteral("盒"));
    QCOMPARE(lines.menu.caption(UnitMenu::N31), QStringLiteral("箱"));

    // A posted line goes into edit state; a line being inserted stays in insert state.
    VB_CHECK(lines.menu.N31Click());
    QCOMPARE(lines.set().state(), vb::DataSetState::Edit);
    // Two cartons of 48 pieces at 10 each: 480 × 2 = 960.
    QCOMPARE(lines["AMT"].asFloat(), 960.0);
    // The edited line is posted first so that a second record can be appended, and this time the
    // click comes before the post. The amount is 5 × 12 = 60 for one box.
    VB_CHECK({
        lines.set().post();
        lines.set().append();
        lines.assign(product(5) + Values{v("V_QTY", 1)});
        lines.menu.setCaptionsFromLine();
        lines.menu.N21Click();
    });
    QCOMPARE(lines.set().state(), vb::DataSetState::Insert);
    QCOMPARE(lines["V_UNIT"].asString(), QStringLiteral("盒"));
    QCOMPARE(lines["AMT"].asFloat(), 60.0);
    VB_CHECK(lines.set().post());
    // The count shows that the click neither dropped the insert nor started a further record.
    QCOMPARE(lines.set().recordCount(), 2);
}

void TestLineUnits::discountAndAmount_data()
{
    QTest::addColumn<Values>("line");
    QTest::addColumn<double>("vPrice");
    QTest::addColumn<double>("amt");

    // V_PRICE is B_PRICE × U_DIS / 100 and AMT is V_PRICE × V_QTY: 200 × 90 / 100 = 180, times 2
    // is 360. Most rows add one more assignment to this settled line, so the effect of a single
    // rule can be seen.
    const Values base = {v("V_QTY", 2), v("B_PRICE", 200), v("U_DIS", 90)};
    QTest::newRow("ten per cent off") << base << 180.0 << 360.0;
    QTest::newRow("discount back to 100") << base + Values{v("U_DIS", 100)} << 200.0 << 400.0;
    QTest::newRow("new price before discount") << base + Values{v("B_PRICE", 50)} << 45.0 << 90.0;
    QTest::newRow("quantity changed") << base + Values{v("V_QTY", 5)} << 180.0 << 900.0;
    // An empty discount counts as 0 and not as "no discount", so the price drops to 0 exactly as
    // in the next row.
    QTest::newRow("U_DIS empty") << base + Values{v("U_DIS", QVariant())} << 0.0 << 0.0;
    QTest::newRow("U_DIS 0") << base + Values{v("U_DIS", 0)} << 0.0 << 0.0;
    QTest::newRow("B_PRICE empty") << base + Values{v("B_PRICE", QVariant())} << 0.0 << 0.0;
    // An empty quantity brings the amount to 0 but leaves the unit price of 180 alone.
    QTest::newRow("V_QTY empty") << base + Values{v("V_QTY", QVariant())} << 180.0 << 0.0;
    // A directly assigned V_PRICE replaces the discounted 180, and the amount follows it: 12.5 × 2
    // = 25.
    QTest::newRow("V_PRICE by code") << base + Values{v("V_PRICE", 12.5)} << 12.5 << 25.0;
    // No rule rounds: half units stay.
    QTest::newRow("half amount kept")
        << Values{v("V_QTY", 3), v("U_DIS", 100), v("B_PRICE", 12.5)} << 12.5 << 37.5;
    // 3 × 33 / 100 is 0.99 and half of that is 0.495, which rounding to two places at the last
    // step would lose.
    QTest::newRow("fractions kept")
        << Values{v("V_QTY", 0.5), v("U_DIS", 33), v("B_PRICE", 3)} << 0.99 << 0.495;
}

void TestLineUnits::discountAndAmount()
{
    QFETCH(Values, line);
    QFETCH(double, vPrice);
    QFETCH(double, amt);

    Lines lines;
    VB_CHECK({
        lines.set().append();
        lines.assign(line);
    });
    QCOMPARE(lines["V_PRICE"].asFloat(), vPrice);
    QCOMPARE(lines["AMT"].asFloat(), amt);
}

void TestLineUnits::amountsWithBinaryFractions()
{
    Lines lines;
    // One piece at 100 per cent makes each amount equal to its price, so the fractions reach the
    // total unchanged. The lines are posted one after another before the total is read.
    VB_CHECK({
        for (double price : {921.4, 800.8, 135.3}) {
            lines.set().append();
            lines.assign({v("V_QTY", 1), v("U_DIS", 100), v("B_PRICE", price)});
            QCOMPARE(lines["AMT"].asFloat(), price);   // kept as typed, not rounded
            lines.set().post();
        }
    });
    // On paper 921.4 + 800.8 + 135.3 is 1857.5, but none of the three prices has an exact binary
    // form.
    const double sum = lines["SUB_TOTAL"].asFloat();
    // The binary sum lies just below the half that is meant...
    QVERIFY(sum < 1857.5);
    // Plain rounding sees a value below the half and gives 1857. An exact 1857.5 would have gone
    // to the even 1858, so the missing sliver changes the total by one.
    QCOMPARE(std::nearbyint(sum), 1857.0);
    // ...and the shared rounding takes the half to the even neighbour.
    QCOMPARE(vb::bill::roundHalfEven(sum), qint64(1858));
}

void TestLineUnits::amountOutOfRange_data()
{
    QTest::addColumn<Values>("line");
    QTest::addColumn<Values>("entered");
    QTest::addColumn<QString>("message");   // empty: taken
    QTest::addColumn<double>("amt");

    // One piece at 44; boxes of 12, cartons of 4 boxes.
    const Values line = product(10) + Values{v("V_QTY", 1), v("U_DIS", 100), v("B_PRICE", 44)};
    // 44 × 1e23 is 4.4e24, while the largest qint64 is about 9.22e18. The last column is the old
    // amount, 44, because a refused value changes nothing.
    QTest::newRow("quantity 1e23") << line << Values{v("V_QTY", 1e23)} << "「數量」的內容「1e+23」使金額超出範圍..!" << 44.0;
    // 44 × 1e308 is beyond the largest double and becomes infinity, so the range check has to
    // catch more than large finite numbers.
    QTest::newRow("quantity 1e308, no longer nan") << line << Values{v("V_QTY", 1e308)} << "「數量」的內容「1e+308」使金額超出範圍..!" << 44.0;
    QTest::newRow("quantity -1e23") << line << Values{v("V_QTY", -1e23)} << "「數量」的內容「-1e+23」使金額超出範圍..!" << 44.0;
    QTest::newRow("price before discount") << line << Values{v("B_PRICE", 1e19)} << "「折前單價」的內容「1e+19」使金額超出範圍..!" << 44.0;
    // 44 × 1e20 / 100 is 4.4e19. The message names the field that was assigned, although it is the
    // amount that grows too large.
    QTest::newRow("discount") << line << Values{v("U_DIS", 1e20)} << "「折扣%」的內容「1e+20」使金額超出範圍..!" << 44.0;
    QTest::newRow("price") << line << Values{v("V_PRICE", 1e19)} << "「單價」的內容「1e+19」使金額超出範圍..!" << 44.0;
    // A carton at 1e17 a piece is 4.8e18; three of them cannot be rounded.
    QTest::newRow("a carton chosen") << line + Values{v("V_QTY", 3), v("U_PRICE", 1e17)} << Values{v("V_UNIT", QStringLiteral("箱"))}
                                     << "「單位」的內容「箱」使金額超出範圍..!" << 132.0;
    // 2e17 × 44 is 8.8e18, just below the qint64 limit of about 9.22e18, so the value is taken and
    // the last column holds the new amount.
    QTest::newRow("within range") << line << Values{v("V_QTY", 2e17)} << "" << 8.8e18;
}

// A value that makes the line's amount too large to round is refused as it is entered, naming
// what was entered; the line keeps every value it had.
void TestLineUnits::amountOutOfRange()
{
    QFETCH(Values, line);
    QFETCH(Values, entered);
    QFETCH(QString, message);
    QFETCH(double, amt);

    Lines lines;
    vb::RecordingMessagePort port;
    vb::setMessagePort(&port);
    // A failing QCOMPARE returns from the function at once, so the reset is left to a scope guard.
    // Being declared after port, the guard runs before port is destroyed and no pointer to a dead
    // object stays behind.
    const auto restore = qScopeGuard([] { vb::setMessagePort(nullptr); });
    // Filled after the line's own assignments and before the value under test, so it holds the
    // state a refusal must keep.
    QVariantList before;
    VB_CHECK({
        lines.set().append();
        lines.assign(line);
        for (int i = 0; i < lines.set().fieldCount(); ++i)
            before << lines.set().fieldAt(i).value();
    });
    bool refused = false;
    try {
        lines.assign(entered);
    } catch (const vb::Abort &) {
        refused = true;
    }
    QCOMPARE(refused, !message.isEmpty());
    QCOMPARE(port.texts(), message.isEmpty() ? QStringList() : QStringList{message});
    QCOMPARE(lines["AMT"].asFloat(), amt);
    // Comparing every field, not just AMT, shows that the entered field and the prices derived
    // from it also have their former values.
    if (refused) {
        QVariantList after;
        for (int i = 0; i < lines.set().fieldCount(); ++i)
            after << lines.set().fieldAt(i).value();
        QCOMPARE(after, before);
    }
}

void TestLineUnits::margin_data()
{
    QTest::addColumn<QVariant>("uPrice");
    QTest::addColumn<QVariant>("salePrice");
    QTest::addColumn<QString>("discount");

    // The margin is U_PRICE as a percentage of SALE_PRICE, rounded half to even: 3 / 8 is 37.5 and
    // goes up to 38, while 1 / 8 is 12.5 and goes down to 12.
    QTest::newRow("37.5 to even 38") << QVariant(3) << QVariant(8) << "38%";
    QTest::newRow("12.5 to even 12") << QVariant(1) << QVariant(8) << "12%";
    QTest::newRow("above the selling price") << QVariant(10) << QVariant(8) << "125%";
    // Without a selling price there is nothing to divide by, and the margin is given as 100%.
    QTest::newRow("no selling price") << QVariant(3) << QVariant(0) << "100%";
    QTest::newRow("empty selling price") << QVariant(3) << QVariant() << "100%";
    QTest::newRow("empty price") << QVariant() << QVariant(8) << "0%";
    QTest::newRow("negative half to even") << QVariant(-3) << QVariant(8) << "-38%";
    // Binary quotients just beside the half that is meant.
    QTest::newRow("57.49999999999999 is 57.5") << QVariant(2.3) << QVariant(4) << "58%";
    // Rounding the raw quotients would miss by one in opposite directions: 57 instead of 58 in the
    // row above, and 25 instead of 24 here.
    QTest::newRow("24.500000000000004 is 24.5") << QVariant(4.9) << QVariant(20) << "24%";
    // DISCOUNT holds ten characters: a margin that does not fit is no figure at all.
    QTest::newRow("ten characters fit") << QVariant(9999999.99) << QVariant(1) << "999999999%";
    // Both signs count towards the length: a minus, eight digits and the per cent sign make ten.
    QTest::newRow("negative, ten characters") << QVariant(-999999.99) << QVariant(1) << "-99999999%";
    // 10000000 × 100 has ten digits, and the per cent sign makes eleven characters. The field is
    // left empty, since a cut-off number would look like a real margin.
    QTest::newRow("eleven characters: empty") << QVariant(10000000) << QVariant(1) << "";
    QTest::newRow("store price 100000, list price 0.001: empty") << QVariant(100000) << QVariant(0.001) << "";
    QTest::newRow("too large to round: empty") << QVariant(1e20) << QVariant(1) << "";
}

void TestLineUnits::margin()
{
    QFETCH(QVariant, uPrice);
    QFETCH(QVariant, salePrice);
    QFETCH(QString, discount);

    Lines lines;
    // SALE_PRICE goes first because assigning U_PRICE is what works out the margin. The other way
    // round, the selling price would still be empty at that moment.
    VB_CHECK({
        lines.set().append();
        lines.assign({v("SALE_PRICE", salePrice), v("U_PRICE", uPrice)});
    });
    QCOMPARE(lines["DISCOUNT"].asString(), discount);
    // A new selling price leaves the margin alone; only U_PRICE and posting refresh it.
    VB_CHECK(lines["SALE_PRICE"].setValue(1000));
    // In the first row, 3 against 1000 would read 0% if the margin were refreshed here; it still
    // reads 38%.
    QCOMPARE(lines["DISCOUNT"].asString(), discount);
}

void TestLineUnits::baseUnitDerivation_data()
{
    QTest::addColumn<int>("prodCode");
    QTest::addColumn<Values>("line");
    QTest::addColumn<double>("qty");
    QTest::addColumn<double>("giveQty");
    QTest::addColumn<double>("uPrice");
    QTest::addColumn<QString>("discount");

    // Each line starts with stale base values: QTY 7, GIVE_QTY 2, U_PRICE 3, SALE_PRICE 8 and a
    // margin that no longer fits.
    const auto line = [](const char *unit, double vQty, double vGive, double amt, double packQty = 1) {
        // The order counts. V_UNIT and V_QTY have rules that rewrite AMT, so AMT follows them;
        // U_PRICE has one that rewrites DISCOUNT, so the stale text comes last. The unit is UTF-8
        // text, unlike the ASCII field names.
        return product(10)
            + Values{v("V_UNIT", QString::fromUtf8(unit)), v("V_QTY", vQty), v("V_GIVE_QTY", vGive), v("AMT", amt),
                     v("PACK_QTY", packQty), v("QTY", 7), v("GIVE_QTY", 2), v("U_PRICE", 3), v("SALE_PRICE", 8),
                     v("DISCOUNT", QStringLiteral("stale"))};
    };
    // 2 × 48 = 96 pieces sold and 1 × 48 = 48 given. The price is 960 / 96 = 10, divided over the
    // sold pieces only, and 10 / 8 gives 125%.
    QTest::newRow("2 outer packs") << 0 << line("箱", 2, 1, 960) << 96.0 << 48.0 << 10.0 << "125%";
    QTest::newRow("3 inner packs") << 0 << line("盒", 3, 1, 360) << 36.0 << 12.0 << 10.0 << "125%";
    QTest::newRow("base unit") << 0 << line("個", 5, 1, 40) << 5.0 << 1.0 << 8.0 << "100%";
    // With no pieces the price is set to 0, which avoids dividing 0 by 0.
    QTest::newRow("V_QTY 0") << 0 << line("箱", 0, 0, 0) << 0.0 << 0.0 << 0.0 << "0%";
    QTest::newRow("amount with a binary fraction")
        << 0 << line("盒", 1, 0, 921.4 + 800.8 + 135.3) << 12.0 << 0.0 << (921.4 + 800.8 + 135.3) / 12 << "1935%";
    // An unmatched unit gives no piece count, so the quantities and the price stay. The margin is
    // still worked out from that old price: 3 / 8 is 37.5, rounded to 38%.
    QTest::newRow("no unit matched: kept, margin refreshed") << 0 << line("打", 2, 1, 960) << 7.0 << 2.0 << 3.0 << "38%";
    QTest::newRow("KG is not the base unit kg")
        << 0 << line("KG", 2, 1, 960) + Values{v("UNITNAME", QStringLiteral("kg"))} << 7.0 << 2.0 << 3.0 << "38%";
    QTest::newRow("margin too long: empty")
        << 0 << line("個", 1, 0, 100000) + Values{v("SALE_PRICE", 0.001)} << 1.0 << 0.0 << 100000.0 << "";
    // With lookup 1 a sold unit holds PACK_QTY pieces: 2 × 6 = 12, and 120 / 12 = 10. The next row
    // names the carton, yet still counts 6 pieces and not 48.
    QTest::newRow("sale code of 6") << 1 << line("打", 2, 1, 120, 6) << 12.0 << 6.0 << 10.0 << "125%";
    QTest::newRow("sale code whatever V_UNIT says") << 1 << line("箱", 2, 0, 120, 6) << 12.0 << 0.0 << 10.0 << "125%";
    QTest::newRow("sale code V_QTY 0") << 1 << line("打", 0, 0, 0, 6) << 0.0 << 0.0 << 0.0 << "0%";
    // Here even DISCOUNT keeps its stale text, unlike the unmatched unit under lookup 0.
    QTest::newRow("other lookup derives nothing") << 2 << line("箱", 2, 1, 960) << 7.0 << 2.0 << 3.0 << "stale";
}

void TestLineUnits::baseUnitDerivation()
{
    QFETCH(int, prodCode);
    QFETCH(Values, line);
    QFETCH(double, qty);
    QFETCH(double, giveQty);
    QFETCH(double, uPrice);
    QFETCH(QString, discount);

    Lines lines;
    // The derivation is called directly on a line still being inserted, so the results do not
    // depend on posting.
    VB_CHECK({
        lines.set().append();
        lines.assign(line);
        lines.units.deriveBaseUnits(prodCode);
    });
    QCOMPARE(lines["QTY"].asFloat(), qty);
    QCOMPARE(lines["GIVE_QTY"].asFloat(), giveQty);
    QCOMPARE(lines["U_PRICE"].asFloat(), uPrice);
    QCOMPARE(lines["DISCOUNT"].asString(), discount);
}

// Runs the tests without a GUI application. The moc include below is needed because a class with
// Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestLineUnits)
#include "tst_lineunits.moc"
