/*
 * Checks what typing a product code on a sale line does: which product it finds, in which unit and
 * at what price, and what stays when it finds none or is refused. The tests build a LineFixture on
 * a shared database object, add the rows they need, open a new line, type the code and compare the
 * line's fields and the messages. The fixture's number selects the lookup: 0 resolves products and
 * their packs, 1 also takes sale codes, and 2 stands for a lookup that resolves no product.
 */
#include "LineFixture.h"

#include <QTest>

using vb::lines::LineScreen;
using vb::lines::UnitMenu;
using vb::test::LineFixture;

namespace {

// What lookup 0 reports for a code it cannot use. Lookup 1 has a different text for an unknown
// code, as refusals_data() shows.
const QString WrongCode = QStringLiteral("商品代號輸入錯誤..!");

// A second product, bought in by the box: P300, second code K300, its barcodes end in 300.
const QVariantMap P300 = {{"PROD_ID", "P300"}, {"PROD_ID2", "K300"}, {"PROD_BARCODE", "4710000000300"},
                          {"PROD_NAME", "青江菜"}, {"UNITNAME", "把"}, {"PACK1", "盒"}, {"PACK1_QTY", 10},
                          {"PACK1_BARCODE", "4711000000300"}, {"PACK2", "箱"}, {"PACK2_QTY", 5},
                          {"PACK2_BARCODE", "4712000000300"}, {"IN_PACK", "盒"}, {"SALE_PRICE", 10},
                          {"PSALE_PRICE", 9}, {"MEM_DISCOUNT", "N"}};

// The row is taken by value, so P300 itself stays unchanged for the other tests. A key that the
// row lacks is added, and an invalid QVariant as the new value makes the column empty.
QVariantMap with(QVariantMap row, const QVariantMap &changes)
{
    for (auto it = changes.begin(); it != changes.end(); ++it)
        row[it.key()] = it.value();
    return row;
}

} // namespace

class TestProductResolution : public QObject
{
    Q_OBJECT

private slots:
    void selector_data();
    void selector();
    void packUnitLine();
    void packBarcodes_data();
    void packBarcodes();
    void unknownCodeKeepsTheProduct();
    void saleCodeLines_data();
    void saleCodeLines();
    void otherLookupOnlyPromotes();
    void reenteredCode_data();
    void reenteredCode();
    void refusals_data();
    void refusals();

private:
    // Shared by the tests of this class; each fixture is given it together with a name of its own.
    vb::test::TestDatabase m_db;
};

void TestProductResolution::selector_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("product");   // empty: not found

    const struct { int kind; const char *name; } kinds[] = {
        {LineScreen::ProductCode, "商品編號"}, {LineScreen::SecondCode, "第二代碼"},
        {LineScreen::Barcode, "國際條碼"}, {LineScreen::AnyCode, "不分碼"}};
    const struct { int kind; const char *code; } codes[] = {
        {LineScreen::ProductCode, "P300"}, {LineScreen::SecondCode, "K300"}, {LineScreen::Barcode, "4710000000300"}};
    for (const auto &k : kinds) {
        for (const auto &c : codes) {
            // A code is found if its kind is the selected one or the selector takes any kind. Of
            // the twelve rows, six find P300: one for each specific kind and all three for
            // AnyCode.
            const bool found = k.kind == c.kind || k.kind == LineScreen::AnyCode;
            QTest::addRow("%s, %s", k.name, c.code) << k.kind << QString::fromLatin1(c.code)
                                                    << (found ? QStringLiteral("P300") : QString());
        }
    }
}

// A code of the selected kind is the product in its purchase packaging; another kind is unknown.
void TestProductResolution::selector()
{
    QFETCH(int, kind);
    QFETCH(QString, code);
    QFETCH(QString, product);

    VB_REQUIRE_SCHEMA();
    LineFixture f(m_db, QStringLiteral("selector"), 0);
    // Set before the code is typed, because typing is what starts the lookup.
    f.screen.kind = kind;
    VB_CHECK({
        f.addProduct(P300);
        f.newLine();
        f.type(code);
    });
    // The typed code stays on the line whether or not it is found; only PROD_ID tells the two
    // cases apart.
    QCOMPARE(f.text("TEMPPRODID"), code);
    QCOMPARE(f.text("PROD_ID"), product);
    if (product.isEmpty()) {
        // A wrong code gives exactly one message and one request to put the focus back, and the
        // product fields stay empty.
        QCOMPARE(f.bill.port.texts(), QStringList{WrongCode});
        QCOMPARE(f.screen.focusRequests, 1);
        QVERIFY(f.line("PROD_NAME").isNull());
    } else {
        QCOMPARE(f.bill.port.texts(), QStringList());
        QCOMPARE(f.screen.focusRequests, 0);
        // IN_PACK names the box, so even a code for the product itself brings a box and not a
        // single 把.
        QCOMPARE(f.text("V_UNIT"), QStringLiteral("盒"));
        QCOMPARE(f.number("V_PRICE"), 90.0);   // U_PRICE 9 times 10 pieces
    }
}

// Every column the pack-unit product rule fills, and the window state it leaves.
void TestProductResolution::packUnitLine()
{
    VB_REQUIRE_SCHEMA();
    LineFixture f(m_db, QStringLiteral("packunit"), 0);
    VB_CHECK({
        f.newLine();
        f.type(QStringLiteral("K100"));
    });
    // V_PRICE 90 is U_PRICE 90 for one 個. It is not B_PRICE 100 at U_DIS 95, which would be 95:
    // the unit's price replaces the discounted one. DISCOUNT is 90 / 100, the store price against
    // SALE_PRICE.
    const QVariantMap expected = {
        {"PROD_ID", "P100"}, {"PROD_NAME", "高麗菜"}, {"PROD_SCALE", "600g"}, {"PROD_BARCODE", "4710000000100"},
        {"SALE_PRICE", 100.0}, {"QTY", 1.0}, {"V_QTY", 1.0}, {"U_PRICE", 90.0}, {"AMT", 90.0}, {"AVG_COST", 61.5},
        {"STD_COST", 60.0}, {"PACK1_NAME", "盒"}, {"PACK2_NAME", "箱"}, {"PACK1_QTY", 12.0}, {"PACK2_QTY", 4.0},
        {"PD_ITEMID", "V01"}, {"STOCK_QTY", "Y"}, {"UNITNAME", "個"}, {"V_UNIT", "個"}, {"MS", "A"},
        {"B_PRICE", 100.0}, {"U_DIS", 95.0}, {"V_PRICE", 90.0}, {"DISCOUNT", "90%"}, {"TEMPPRODID", "K100"}};
    // Only the columns named in the map are compared, so a column newly filled by the rule has to
    // be added there to be covered.
    for (auto it = expected.begin(); it != expected.end(); ++it)
        QCOMPARE(f.lines()[it.key()].value(), it.value());
    // The unit and the member discount flag are also left in moduleState(), outside the record, so
    // comparing the line alone would miss them.
    QCOMPARE(vb::moduleState().entryUnit, QStringLiteral("個"));
    QCOMPARE(vb::moduleState().memberDiscountFlag, QStringLiteral("Y"));
    // The menu already shows the product's unit names although this test never calls
    // setCaptionsFromLine(): resolving the code set them.
    QCOMPARE(f.menu.caption(UnitMenu::N11), QStringLiteral("個"));
    QCOMPARE(f.menu.caption(UnitMenu::N21), QStringLiteral("盒"));
    QCOMPARE(f.menu.caption(UnitMenu::N31), QStringLiteral("箱"));
}

void TestProductResolution::packBarcodes_data()
{
    QTest::addColumn<QVariantList>("products");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("product");   // empty: the code is wrong
    QTest::addColumn<QString>("unit");
    QTest::addColumn<double>("vPrice");

    // A box of 10 at a store price of 9 a piece costs 90; a carton of 5 boxes, 450.
    QTest::newRow("inner pack") << QVariantList{P300} << "4711000000300" << "P300" << "盒" << 90.0;
    // PACK2_QTY counts boxes, so the carton is 5 × 10 = 50 pieces at 9, which is 450. In the row
    // after this one, P400's 籃 holds 6 × 2 = 12 pieces at 18, which is 216.
    QTest::newRow("outer pack") << QVariantList{P300} << "4712000000300" << "P300" << "箱" << 450.0;
    // The box of one is the carton of the other: the outer pack wins.
    QTest::newRow("inner pack of one, outer pack of another")
        << QVariantList{P300, QVariantMap{{"PROD_ID", "P400"}, {"PROD_NAME", "菠菜"}, {"UNITNAME", "把"}, {"PACK1", "盒"},
                                          {"PACK1_QTY", 6}, {"PACK2", "籃"}, {"PACK2_QTY", 2}, {"PACK2_BARCODE", "4711000000300"},
                                          {"SALE_PRICE", 20}, {"PSALE_PRICE", 18}}}
        << "4711000000300" << "P400" << "籃" << 216.0;
    // The barcode belongs to P300's box, but without a pack name there is no unit to put on the
    // line, so it counts as a wrong code.
    QTest::newRow("pack barcode without a pack name")
        << QVariantList{with(P300, {{"PACK1", QVariant()}})} << "4711000000300" << "" << "" << 0.0;
    // P400's outer pack carries the barcode but has no name. The search does not fall back to
    // P300's box, although that box has both a name and a quantity.
    QTest::newRow("outer pack without a name hides the inner pack")
        << QVariantList{P300, QVariantMap{{"PROD_ID", "P400"}, {"UNITNAME", "把"}, {"PACK2_BARCODE", "4711000000300"},
                                          {"SALE_PRICE", 20}, {"PSALE_PRICE", 18}}}
        << "4711000000300" << "" << "" << 0.0;
    // Bought in by nothing, without an inner pack: no unit, and the empty inner pack prices it at 0.
    QTest::newRow("IN_PACK empty") << QVariantList{with(P300, {{"IN_PACK", QVariant()}, {"PACK1", QVariant()}, {"PACK1_QTY", QVariant()}})}
                                   << "P300" << "P300" << "" << 0.0;
    // IN_PACK alone moves the line from a box at 90 to a carton at 450; the rest of the product is
    // the same.
    QTest::newRow("IN_PACK the outer pack") << QVariantList{with(P300, {{"IN_PACK", "箱"}})} << "P300" << "P300" << "箱" << 450.0;
}

// A pack barcode keeps its pack, priced from the store price by the pack's content.
void TestProductResolution::packBarcodes()
{
    QFETCH(QVariantList, products);
    QFETCH(QString, code);
    QFETCH(QString, product);
    QFETCH(QString, unit);
    QFETCH(double, vPrice);

    VB_REQUIRE_SCHEMA();
    LineFixture f(m_db, QStringLiteral("packs"), 0);
    VB_CHECK({
        for (const QVariant &row : products)
            f.addProduct(row.toMap());
        f.newLine();
        f.type(code);
    });
    QCOMPARE(f.text("PROD_ID"), product);
    // A resolved code must be silent: no message and no focus request. An empty product column
    // expects one of each.
    QCOMPARE(f.bill.port.texts(), product.isEmpty() ? QStringList{WrongCode} : QStringList());
    QCOMPARE(f.screen.focusRequests, product.isEmpty() ? 1 : 0);
    QCOMPARE(f.text("V_UNIT"), unit);
    // In the "IN_PACK empty" row the empty V_UNIT matches the empty inner pack name, whose missing
    // quantity counts as 0, so the price is 9 × 0 = 0.
    QCOMPARE(f.number("V_PRICE"), vPrice);
    // A new line sells one unit, so the amount equals the unit price.
    QCOMPARE(f.number("AMT"), vPrice);
}

void TestProductResolution::unknownCodeKeepsTheProduct()
{
    VB_REQUIRE_SCHEMA();
    LineFixture f(m_db, QStringLiteral("unknown"), 0);
    VB_CHECK({
        f.newLine();
        f.type(QStringLiteral("P100"));
    });
    // Taken after P100 has been resolved, so a field that the second code clears or changes will
    // show.
    const QVariantList before = f.snapshot();
    // Checked with VB_CHECK and not VB_REFUSED: in this lookup an unknown code is reported but
    // still accepted as the field's value.
    VB_CHECK(f.type(QStringLiteral("NOSUCH")));
    QCOMPARE(f.bill.port.texts(), QStringList{WrongCode});
    QCOMPARE(f.screen.focusRequests, 1);
    // Only the code changed: the product, its units and prices stay.
    QVariantList after = f.snapshot();
    // The snapshot is in field order, so the field's index finds the code's entry in both lists.
    const int code = f.lines()[QStringLiteral("TEMPPRODID")].index();
    QCOMPARE(after[code].toString(), QStringLiteral("NOSUCH"));
    // The code has been checked on its own; putting the old one back lets the rest be compared in
    // one step.
    after[code] = before[code];
    QCOMPARE(after, before);
}

void TestProductResolution::saleCodeLines_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QVariantMap>("expected");

    // One 把 at the store price of 9, not at SALE_PRICE 10, and 9 / 10 gives the 90%. IN_PACK plays
    // no part here, whereas lookup 0 brings the same code as a box. The empty QTY says that this
    // lookup leaves the base quantity unfilled when it resolves a code.
    QTest::newRow("product code") << "P300" << QVariantMap{
        {"PROD_ID", "P300"}, {"PROD_NAME", "青江菜"}, {"V_UNIT", "把"}, {"UNITNAME", "把"}, {"V_QTY", 1.0},
        {"PACK_QTY", 1.0}, {"B_PRICE", 9.0}, {"U_PRICE", 9.0}, {"SALE_PRICE", 10.0}, {"U_DIS", 100.0},
        {"V_PRICE", 9.0}, {"AMT", 9.0}, {"PACK1_NAME", "盒"}, {"PACK2_QTY", 5.0}, {"DISCOUNT", "90%"}, {"QTY", QVariant()}};
    // TEMPPRODID keeps what was typed, while PROD_ID holds the product it led to.
    QTest::newRow("barcode") << "4710000000300" << QVariantMap{{"PROD_ID", "P300"}, {"TEMPPRODID", "4710000000300"}, {"V_PRICE", 9.0}};
    // A sale unit of six: one unit at the sale code's price; MEM_DISCOUNT "N" leaves it undiscounted.
    QTest::newRow("sale code of 6") << "S6" << QVariantMap{
        {"PROD_ID", "P300"}, {"PROD_NAME", "青江菜"}, {"V_UNIT", "組"}, {"UNITNAME", "把"}, {"V_QTY", 1.0},
        {"PACK_QTY", 6.0}, {"B_PRICE", 50.0}, {"U_PRICE", 9.0}, {"U_DIS", 100.0}, {"V_PRICE", 50.0}, {"AMT", 50.0}};
}

void TestProductResolution::saleCodeLines()
{
    QFETCH(QString, code);
    QFETCH(QVariantMap, expected);

    VB_REQUIRE_SCHEMA();
    LineFixture f(m_db, QStringLiteral("salecode"), 1);
    // The S6 row is there for every case, so product codes and barcodes are also resolved with a
    // sale code present. S6 sells at its own price of 50 and not at 6 × 9 = 54, while U_PRICE
    // stays the product's price for one piece.
    VB_CHECK({
        f.addProduct(P300);
        f.exec("INSERT INTO PROD_SALE (PROD_ID, SAL_BARCODE, PACK_QTY, SAL_UNITNAME, SAL_PRICE) VALUES ('P300', 'S6', 6, '組', 50)");
        f.newLine();
        f.type(code);
    });
    QCOMPARE(f.bill.port.texts(), QStringList());
    // An invalid QVariant in the map expects the field to be empty, which is not the same as 0.
    for (auto it = expected.begin(); it != expected.end(); ++it)
        QCOMPARE(f.lines()[it.key()].value(), it.value());
}

// Any other lookup resolves nothing: only a promotion of the code touches the line.
void TestProductResolution::otherLookupOnlyPromotes()
{
    VB_REQUIRE_SCHEMA();
    LineFixture f(m_db, QStringLiteral("prodcode2"), 2);
    // The promotion names the code in TEMPPRODID, the column that also holds the typed code on the
    // line, so it can apply without a resolved product.
    VB_CHECK({
        f.exec("INSERT INTO INPROMOTION_MASTER (MASTERBILLID, INI_DATE, END_DATE) VALUES ('IP1', '2005/08/01', '2005/08/31')");
        f.exec("INSERT INTO INPROMOTION_SUB (MASTERBILLID, TEMPPRODID, SP_COST, PSALE_FLAG, PSALE_PRICE) VALUES ('IP1', 'P100', 50, '0', 70)");
        f.newLine();
    });
    QVariantList before = f.snapshot();
    VB_CHECK(f.type(QStringLiteral("P100")));
    QCOMPARE(f.bill.port.texts(), QStringList());
    // SP_COST becomes STD_COST, and the promotion's PSALE_PRICE becomes both SALE_PRICE and
    // B_PRICE.
    QCOMPARE(f.number("STD_COST"), 50.0);
    QCOMPARE(f.number("SALE_PRICE"), 70.0);
    QCOMPARE(f.number("B_PRICE"), 70.0);
    // 70 at the line's 95 per cent is 66.5, and for one unit the amount is the same.
    QCOMPARE(f.number("V_PRICE"), 66.5);
    QCOMPARE(f.number("AMT"), 66.5);
    // Other tests resolve P100 through lookups 0 and 1, so the empty fields come from the lookup
    // and not from a missing product.
    QVERIFY(f.line("PROD_ID").isNull());
    QVERIFY(f.line("PROD_NAME").isNull());
    // Without a promotion nothing changes but the code.
    VB_CHECK({
        f.lines().cancel();
        f.newLine();
        before = f.snapshot();
        f.type(QStringLiteral("P999"));
    });
    // The promoted line was cancelled and a new snapshot taken, so this compares an untouched new
    // line with the same line after P999 was typed.
    QVariantList after = f.snapshot();
    const int code = f.lines()[QStringLiteral("TEMPPRODID")].index();
    after[code] = before[code];
    QCOMPARE(after, before);
}

void TestProductResolution::reenteredCode_data()
{
    QTest::addColumn<int>("prodCode");
    QTest::addColumn<QString>("code");
    QTest::addColumn<double>("vPrice");
    // The store price of P100 for one 個. The box in the next row is 12 × 90 = 1080.
    QTest::newRow("pack-unit lookup") << 0 << "P100" << 90.0;
    // The box of 12 costs its pieces at 90, nothing of the line's former product.
    QTest::newRow("pack-unit lookup, a box's barcode") << 0 << "4711000000100" << 1080.0;
    // This lookup applies the 95 per cent to the store price: 90 × 0.95 = 85.5. Lookup 0 gives 90
    // for the same code.
    QTest::newRow("sale-code lookup") << 1 << "P100" << 85.5;
}

// A new code on a resolved, edited line resolves it again from scratch.
void TestProductResolution::reenteredCode()
{
    QFETCH(int, prodCode);
    QFETCH(QString, code);
    QFETCH(double, vPrice);
    VB_REQUIRE_SCHEMA();
    LineFixture f(m_db, QStringLiteral("reenter"), prodCode);
    // Gives the line a past: quantity 5 and price 3 are entries that the new code must overwrite,
    // while REMARK must survive it. Posting makes the second code arrive on an existing line and
    // not on one still being inserted.
    VB_CHECK({
        f.addProduct(P300);
        f.newLine();
        f.type(QStringLiteral("P300"));
        f.lines()[QStringLiteral("V_QTY")].setValue(5);
        f.lines()[QStringLiteral("B_PRICE")].setValue(3);
        f.lines()[QStringLiteral("REMARK")].setValue(QStringLiteral("先放冷藏"));
        f.lines().post();
    });
    // The yardstick: the same code typed on a line with no past. It needs no P300, because only
    // codes of P100 are typed here.
    LineFixture fresh(m_db, QStringLiteral("reenter-fresh"), prodCode);
    // moduleState() is common to both fixtures, so the lookup is set again before the first line
    // goes back into edit state and takes the new code.
    VB_CHECK({
        fresh.newLine();
        fresh.type(code);
        vb::moduleState().PROD_CODE = prodCode;
        f.lines().edit();
        f.type(code);
    });
    // Everything the resolution writes is as on a new line; the rest stays.
    for (const char *name : {"PROD_ID", "PROD_NAME", "PROD_SCALE", "PROD_BARCODE", "SALE_PRICE", "V_QTY", "U_PRICE", "AMT",
                             "AVG_COST", "STD_COST", "PACK1_NAME", "PACK2_NAME", "PACK1_QTY", "PACK2_QTY", "PD_ITEMID",
                             "STOCK_QTY", "UNITNAME", "V_UNIT", "MS", "B_PRICE", "PACK_QTY", "U_DIS", "V_PRICE", "DISCOUNT"})
        QCOMPARE(f.line(name), fresh.line(name));
    // The loop above only shows that both lines agree; these fixed values would catch both being
    // wrong in the same way. The quantity is back from 5 to 1.
    QCOMPARE(f.number("V_QTY"), 1.0);
    QCOMPARE(f.number("V_PRICE"), vPrice);
    // The remark belongs to the line and not to the product, so a new code leaves it alone.
    QCOMPARE(f.text("REMARK"), QStringLiteral("先放冷藏"));
}

void TestProductResolution::refusals_data()
{
    QTest::addColumn<int>("prodCode");
    QTest::addColumn<QVariantMap>("product");
    QTest::addColumn<QString>("saleCode");   // a PROD_SALE row of P300: "PACK_QTY, SAL_PRICE"
    QTest::addColumn<QString>("priceFlag");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("message");

    // A numeric price source, so that the rows using it are refused for the reason in their own
    // name.
    const QString flag0 = QStringLiteral("0");
    // The store price is empty, not 0. The line would have no price to start from, so nothing is
    // filled in and the message names the product and the missing column.
    QTest::newRow("pack unit: no store price") << 0 << with(P300, {{"PSALE_PRICE", QVariant()}}) << "" << flag0 << "P300"
                                               << "商品 P300 青江菜 沒有門市售價（PSALE_PRICE），不能帶入..!";
    QTest::newRow("sale code: product without store price") << 1 << with(P300, {{"PSALE_PRICE", QVariant()}}) << "" << flag0
                                                            << "P300" << "商品 P300 青江菜 沒有門市售價（PSALE_PRICE），不能帶入..!";
    // The line would count in the totals and never be stored.
    QTest::newRow("sale code: its product missing") << 1 << P300 << "" << flag0 << "S9" << "銷售代碼 S9 的商品 GONE 不存在，不能帶入..!";
    // S0 has an empty PROD_ID, while S9 in the row above names a product that was never added.
    // Neither leads to a product, but each has its own message.
    QTest::newRow("sale code: no product named") << 1 << P300 << "" << flag0 << "S0" << "銷售代碼 S0 沒有商品編號（PROD_ID），不能帶入..!";
    // Unlike lookup 0, which keeps an unknown code on the line with a message, this lookup refuses
    // the entry.
    QTest::newRow("sale code: unknown") << 1 << P300 << "" << flag0 << "NOSUCH" << "條碼不存在..!";
    // The two values are pasted into the INSERT as SQL text, so NULL makes the column truly empty
    // instead of storing a word.
    QTest::newRow("sale code: no price") << 1 << P300 << "6, NULL" << flag0 << "S6" << "銷售代碼 S6 沒有售價（SAL_PRICE），不能帶入..!";
    // A sale code's pieces are counted by PACK_QTY, as in 2 × 6 = 12, so without it the line could
    // not be turned into base units.
    QTest::newRow("sale code: no pack quantity") << 1 << P300 << "NULL, 50" << flag0 << "S6"
                                                 << "銷售代碼 S6 沒有包裝數量（PACK_QTY），不能帶入..!";
    // Both lookups depend on the customer's PRICE_FLAG, so both bad values are tried with each:
    // four rows. The message for "A" quotes the value, the one for an empty flag cannot.
    for (int prodCode : {0, 1}) {
        const QByteArray lookup = prodCode == 0 ? "pack unit" : "sale code";
        QTest::addRow("%s: price source empty", lookup.constData()) << prodCode << P300 << "" << "" << "P300"
                                                                 << "客戶 C01 王記商行 的價格取用（PRICE_FLAG）是空的，不能帶入商品..!";
        QTest::addRow("%s: price source not a number", lookup.constData()) << prodCode << P300 << "" << "A" << "P300"
                                                                        << "客戶 C01 王記商行 的價格取用（PRICE_FLAG）「A」不是數字，不能帶入商品..!";
    }
}

// A code that would give a half-filled or unpriced line is refused with the product, sale code
// or customer named, and the line stays exactly as it was.
void TestProductResolution::refusals()
{
    QFETCH(int, prodCode);
    QFETCH(QVariantMap, product);
    QFETCH(QString, saleCode);
    QFETCH(QString, priceFlag);
    QFETCH(QString, code);
    QFETCH(QString, message);

    VB_REQUIRE_SCHEMA();
    LineFixture f(m_db, QStringLiteral("refusals"), prodCode);
    // P100 is resolved before PRICE_FLAG gets the row's value. With the bad flag already in the
    // header, that first code would be refused as well and there would be no filled line to
    // protect.
    VB_CHECK({
        f.addProduct(product);
        if (!saleCode.isEmpty())
            f.exec(QStringLiteral("INSERT INTO PROD_SALE (PROD_ID, SAL_BARCODE, PACK_QTY, SAL_UNITNAME, SAL_PRICE) "
                                  "VALUES ('P300', 'S6', %1, '組', %2)")
                       .arg(saleCode.section(u',', 0, 0).trimmed(), saleCode.section(u',', 1, 1).trimmed()));
        f.exec("INSERT INTO PROD_SALE (PROD_ID, SAL_BARCODE, PACK_QTY, SAL_UNITNAME, SAL_PRICE) VALUES ('GONE', 'S9', 12, '打', 60)");
        f.exec("INSERT INTO PROD_SALE (PROD_ID, SAL_BARCODE, PACK_QTY, SAL_UNITNAME, SAL_PRICE) VALUES ('', 'S0', 12, '打', 60)");
        f.newLine();
        f.type(QStringLiteral("P100"));
        f.header("PRICE_FLAG", priceFlag);
    });
    // The line holds a resolved P100 here, so the comparison below covers units and prices as well
    // as the code.
    const QVariantList before = f.snapshot();
    // The entry as a whole must be refused, not just reported, so even TEMPPRODID goes back to
    // P100. In unknownCodeKeepsTheProduct() the wrong code stays on the line.
    VB_REFUSED(f.type(code));
    QCOMPARE(f.bill.port.texts(), QStringList{message});
    QCOMPARE(f.snapshot(), before);
    QCOMPARE(f.text("TEMPPRODID"), QStringLiteral("P100"));
}

QTEST_GUILESS_MAIN(TestProductResolution)
#include "tst_productresolution.moc"
