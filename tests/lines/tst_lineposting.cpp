#include "../bill/BillFixture.h"

#include "lines/LinePosting.h"
#include "lines/LineUnits.h"

#include "bill/Rounding.h"

#include <QTest>
#include <bit>
#include <cmath>

using vb::DataSetState;
using vb::lines::LinePosting;
using vb::test::BillFixture;
using vb::test::TestDatabase;

namespace {

// The data module with the unit and posting rules on its line set, as the window has them.
struct Posting
{
    Posting(TestDatabase &db, const QString &name) : f(db, name) {}

    vb::RecordSet &header() { return f.header(); }
    vb::RecordSet &lines() { return f.lines(); }
    double total(const char *field) { return header()[QString::fromLatin1(field)].asFloat(); }
    // In the order the data rows and comparisons use: amount, tax, money.
    QList<double> totals() { return {total("TOTAL_AMT"), total("TOTAL_TAX"), total("TOTAL_MONEY")}; }

    // A line of one product at a price per piece, posted.
    void addLine(const QString &product, double price, double qty = 1)
    {
        lines().append();
        lines()[QStringLiteral("PROD_ID")].setValue(product);
        lines()[QStringLiteral("V_QTY")].setValue(qty);
        lines()[QStringLiteral("V_PRICE")].setValue(price);
        lines().post();
    }
    // Product fields as the resolution rules fill them: pieces, boxes of 12, cartons of 4 boxes.
    void setProduct(const QString &product, double unitPrice, double salePrice)
    {
        vb::RecordSet &l = lines();
        l[QStringLiteral("PROD_ID")].setValue(product);
        l[QStringLiteral("UNITNAME")].setValue(QStringLiteral("個"));
        l[QStringLiteral("PACK1_NAME")].setValue(QStringLiteral("盒"));
        l[QStringLiteral("PACK1_QTY")].setValue(12);
        l[QStringLiteral("PACK2_NAME")].setValue(QStringLiteral("箱"));
        l[QStringLiteral("PACK2_QTY")].setValue(4);
        l[QStringLiteral("SALE_PRICE")].setValue(salePrice);
        l[QStringLiteral("U_PRICE")].setValue(unitPrice);
        l[QStringLiteral("V_UNIT")].setValue(QStringLiteral("個"));
    }
    // A stored bill of two lines, 100 and 200, with tax added; the header browsing it.
    void storedBill()
    {
        f.newBill();
        header()[QStringLiteral("TAX_KIND")].setValue(QStringLiteral("0"));
        addLine(QStringLiteral("P1"), 100);
        addLine(QStringLiteral("P2"), 200);
        header().post();
    }
    // A tax-exempt bill saved by a workstation that rounds line amounts (TOTAL_KIND 1), its lines
    // entered a second apart so that they come back in the order entered.
    struct Line
    {
        QString product;
        double price;
        double qty = 1;
    };
    void storeRounded(const QList<Line> &lines)
    {
        vb::moduleState().TOTAL_KIND = 1;
        posting.setClock([this] { return vb::lines::EntryTime{QDate::currentDate(), QTime(10, 0, ++m_entered)}; });
        f.newBill();
        header()[QStringLiteral("TAX_KIND")].setValue(QStringLiteral("2"));
        for (const Line &line : lines)
            addLine(line.product, line.price, line.qty);
        header().post();
    }
    QStringList column(const char *field)
    {
        QStringList out;
        for (lines().first(); !lines().eof(); lines().next())
            out << lines()[QString::fromLatin1(field)].asString();
        return out;
    }

    // The order of these three members matters. C++ initialises them as declared, and units needs
    // the lines of f, while posting needs the data of f and units. They are destroyed in reverse,
    // so the rules go before the record sets they refer to.
    BillFixture f;
    vb::lines::LineUnits units{f.lines()};
    LinePosting posting{*f.data, units};

private:
    int m_entered = 0;
};

} // namespace

class TestLinePosting : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void keyInTime_data();
    void keyInTime();
    void newLineDefaults();
    void newLineDiscount_data();
    void newLineDiscount();
    void amountByTotalKind_data();
    void amountByTotalKind();
    void lineWithoutProduct();
    void totals_data();
    void totals();
    void totalsOutOfRange_data();
    void totalsOutOfRange();
    void totalsAreTheFreshSumAfterEveryChange_data();
    void totalsAreTheFreshSumAfterEveryChange();
    void postingCheckRefusedMidwayLeavesTotalsOfItsLines();
    void lastLineDeletedLeavesZero_data();
    void lastLineDeletedLeavesZero();
    void taxKindChange();
    void stockCheck_data();
    void stockCheck();
    void twoLinesEachWithinStock();
    void lineEditStartsHeaderEdit_data();
    void lineEditStartsHeaderEdit();
    void lineWithoutBillRefused();
    void entryOrderKept_data();
    void entryOrderKept();
    void billSavedWithBaseUnits();
    void marginTooLongIsStoredEmpty();

private:
    TestDatabase m_db;
};

// The module state outlives a test, so these settings are put back here. Otherwise a row that sets
// LOWER_QTY to 2 would make later tests refuse lines for which no stock was entered.
void TestLinePosting::init()
{
    VB_REQUIRE_SCHEMA();
    vb::ModuleState &state = vb::moduleState();
    // The pack-unit lookup, under which a line without a product is not kept.
    state.PROD_CODE = 0;
    // Amounts keep their fraction: 3 at 12.5 stays 37.5.
    state.TOTAL_KIND = 0;
    state.TAX_SAL = 0.05;
    // With 0, as with 1, a line posts whatever the stock; 2 turns the check on.
    state.LOWER_QTY = 0;
}

void TestLinePosting::keyInTime_data()
{
    QTest::addColumn<QTime>("time");
    QTest::addColumn<QString>("text");
    QTest::newRow("midnight") << QTime(0, 0, 0, 0) << "00:00:00 000";
    QTest::newRow("7 ms") << QTime(9, 5, 3, 7) << "09:05:03 007";
    QTest::newRow("46 ms") << QTime(9, 5, 3, 46) << "09:05:03 046";
    QTest::newRow("99 ms") << QTime(12, 30, 0, 99) << "12:30:00 099";
    QTest::newRow("123 ms") << QTime(12, 30, 0, 123) << "12:30:00 123";
    QTest::newRow("last of the day") << QTime(23, 59, 59, 999) << "23:59:59 999";
}

void TestLinePosting::keyInTime()
{
    QFETCH(QTime, time);
    QFETCH(QString, text);
    // The conversion is static and gets the time as an argument, so it is tested without a bill or
    // a replaced clock.
    QCOMPARE(LinePosting::keyInTime(time), text);
}

void TestLinePosting::newLineDefaults()
{
    VB_CHECK({
        Posting p(m_db, QStringLiteral("defaults"));
        p.posting.setClock([] { return vb::lines::EntryTime{QDate(2005, 8, 2), QTime(14, 2, 9, 7)}; });
        vb::moduleState().operatorCode = QStringLiteral("E009");
        p.f.newBill();
        vb::RecordSet &h = p.header();
        vb::RecordSet &l = p.lines();
        // With a customer on the bill, an order number without an open order is simply taken.
        p.f.db().executeScript(QStringLiteral("INSERT INTO CUSTOMER (CUST_ID, TAX_KIND, PRICE_FLAG) VALUES ('C01', '2', '0')"));
        h["CUST_ID"].setValue(QStringLiteral("C01"));
        h["SOURCEID"].setValue(QStringLiteral("ORD1"));
        l.append();
        QCOMPARE(l["MASTERBILLID"].asString(), QStringLiteral("WAIT"));
        QCOMPARE(l["STORE_ID"].asString(), QStringLiteral("S01"));
        QCOMPARE(l["CHG_DATE"].asString(), QStringLiteral("2005/08/02"));
        QCOMPARE(l["CHG_USER"].asString(), QStringLiteral("E009"));
        QCOMPARE(l["STOCK_ID"].asString(), QStringLiteral("W01"));
        QCOMPARE(l["KEYINTIME"].asString(), QStringLiteral("14:02:09 007"));
        QCOMPARE(l["SOURCEID"].asString(), QStringLiteral("ORD1"));
        QCOMPARE(l["V_QTY"].value(), QVariant(1.0));
        QCOMPARE(l["PACK_QTY"].value(), QVariant(1.0));
        QCOMPARE(l["U_DIS"].value(), QVariant(100.0));   // the customer has no discount
        QCOMPARE(l["V_GIVE_QTY"].value(), QVariant(0.0));
        QCOMPARE(l["GIVE_QTY"].value(), QVariant(0.0));
        QVERIFY(!l.isModified());
        l.cancel();

        // The header's discount, through the discount rule.
        h["U_DIS"].setValue(90.0);
        l.append();
        l["B_PRICE"].setValue(200.0);
        QCOMPARE(l["U_DIS"].value(), QVariant(90.0));
        QCOMPARE(l["V_PRICE"].asFloat(), 180.0);
        QCOMPARE(l["AMT"].asFloat(), 180.0);
        l["PROD_ID"].setValue(QStringLiteral("P1"));
        l.post();
        p.addLine(QStringLiteral("P2"), 5);
        QCOMPARE(p.column("RECID"), QStringList({"1", "2"}));
    });
}

void TestLinePosting::newLineDiscount_data()
{
    QTest::addColumn<QVariant>("header");
    QTest::addColumn<double>("line");
    QTest::newRow("no discount on the header: none on the line") << QVariant() << 100.0;
    QTest::newRow("90") << QVariant(90.0) << 90.0;
    QTest::newRow("0 is a discount") << QVariant(0.0) << 0.0;
}

// A new line takes the header's U_DIS, through the discount rule.
void TestLinePosting::newLineDiscount()
{
    QFETCH(QVariant, header);
    QFETCH(double, line);
    VB_CHECK({
        Posting p(m_db, QStringLiteral("newdiscount"));
        p.f.newBill();
        p.header()["U_DIS"].setValue(header);
        vb::RecordSet &l = p.lines();
        l.append();
        QCOMPARE(l["U_DIS"].asFloat(), line);
        l["B_PRICE"].setValue(200.0);
        QCOMPARE(l["V_PRICE"].asFloat(), 2 * line);
    });
}

void TestLinePosting::amountByTotalKind_data()
{
    QTest::addColumn<int>("totalKind");
    QTest::addColumn<double>("qty");
    QTest::addColumn<double>("price");
    QTest::addColumn<QVariant>("assigned");   // AMT assigned after the price; invalid: none
    QTest::addColumn<double>("amount");
    // A default QVariant is invalid, which the test reads as no assignment. A number such as 0.0
    // could not stand for that, being an amount itself.
    const QVariant none;
    QTest::newRow("0 keeps the fraction") << 0 << 3.0 << 12.5 << none << 37.5;
    QTest::newRow("0 replaces an assigned amount") << 0 << 2.0 << 10.0 << QVariant(99.0) << 20.0;
    // Halves go to the even neighbour: 37.5 becomes 38, while the 2.5 of the next row becomes 2.
    // Rounding halves up would give 3 there.
    QTest::newRow("1 half up to even") << 1 << 3.0 << 12.5 << none << 38.0;
    QTest::newRow("1 half down to even") << 1 << 1.0 << 2.5 << none << 2.0;
    // 2 at 10.25 is 20.5, which goes down to the even 20. The assigned 99 is lost because posting
    // works out quantity times price anew.
    QTest::newRow("1 replaces an assigned amount") << 1 << 2.0 << 10.25 << QVariant(99.0) << 20.0;
    // For kinds such as 2 and 7, posting leaves AMT alone, whether it was assigned, as the 99.5
    // here, or worked out when the price was set, as the 37.5 of the next row.
    QTest::newRow("other kind keeps what was assigned") << 2 << 2.0 << 10.0 << QVariant(99.5) << 99.5;
    QTest::newRow("other kind keeps the rule's amount") << 7 << 3.0 << 12.5 << none << 37.5;
}

// The order of assignments carries this test. Quantity and price already work out AMT, so an
// assigned amount has to come after them to be there still when the line is posted. The header
// total is compared too, since it must be summed from the amount as posting left it, rounded or
// not.
void TestLinePosting::amountByTotalKind()
{
    QFETCH(int, totalKind);
    QFETCH(double, qty);
    QFETCH(double, price);
    QFETCH(QVariant, assigned);
    QFETCH(double, amount);
    VB_CHECK({
        vb::moduleState().TOTAL_KIND = totalKind;
        Posting p(m_db, QStringLiteral("amount"));
        p.f.newBill();
        vb::RecordSet &l = p.lines();
        l.append();
        l["PROD_ID"].setValue(QStringLiteral("P1"));
        l["V_QTY"].setValue(qty);
        l["V_PRICE"].setValue(price);
        if (assigned.isValid())
            l["AMT"].setValue(assigned);
        l.post();
        QCOMPARE(l["AMT"].asFloat(), amount);
        QCOMPARE(p.total("TOTAL_AMT"), amount);   // tax kind "2" of a new bill
    });
}

// Whether a line may lack a product depends on PROD_CODE. With 0, a new line is dropped and an
// edited one gets back its P1 and its 10, both without a message, so the total stays 10. With 2,
// the line is kept and its 5 makes the total 15. The setting is changed with the bill open and
// holds from the next line on.
void TestLinePosting::lineWithoutProduct()
{
    VB_CHECK({
        Posting p(m_db, QStringLiteral("noproduct"));
        vb::RecordSet &l = p.lines();
        p.f.newBill();
        p.addLine(QStringLiteral("P1"), 10);

        // Pack-unit lookup: a new line without product disappears, an edited one goes back.
        l.append();
        l["V_PRICE"].setValue(5.0);
        l.post();
        QCOMPARE(l.state(), DataSetState::Browse);
        QCOMPARE(l.recordCount(), 1);
        l.edit();
        l["PROD_ID"].setValue(QString());
        l["V_PRICE"].setValue(30.0);
        l.post();
        QCOMPARE(l["PROD_ID"].asString(), QStringLiteral("P1"));
        QCOMPARE(l["AMT"].asFloat(), 10.0);
        QCOMPARE(p.total("TOTAL_MONEY"), 10.0);
        QCOMPARE(p.f.port.texts(), QStringList());

        // Another lookup keeps it, with its amount in the totals.
        vb::moduleState().PROD_CODE = 2;
        l.append();
        l["V_PRICE"].setValue(5.0);
        l.post();
        QCOMPARE(l.recordCount(), 2);
        QCOMPARE(p.total("TOTAL_MONEY"), 15.0);
    });
}

void TestLinePosting::totals_data()
{
    QTest::addColumn<QString>("taxKind");
    QTest::addColumn<double>("rate");
    QTest::addColumn<QList<double>>("amounts");
    QTest::addColumn<QList<double>>("totals");   // TOTAL_AMT, TOTAL_TAX, TOTAL_MONEY
    using L = QList<double>;
    QTest::newRow("added 1000") << "0" << 0.05 << L{600, 400} << L{1000, 50, 1050};
    QTest::newRow("added 1234") << "0" << 0.05 << L{1234} << L{1234, 62, 1296};
    QTest::newRow("added keeps the fraction") << "0" << 0.05 << L{921.4, 800.8, 135.3} << L{1857.5, 93, 1950};
    QTest::newRow("included 1050") << "1" << 0.05 << L{1000, 50} << L{1000, 50, 1050};
    QTest::newRow("included 100") << "1" << 0.05 << L{100} << L{95, 5, 100};
    // The tax is what is left of the price once the amount is taken, so the parts add up: 31 at
    // 5% is 29.52 before tax, taken as 30, and a tax of 1, where 30 × 5% would round to 2.
    QTest::newRow("included 31") << "1" << 0.05 << L{31} << L{30, 1, 31};
    QTest::newRow("included 11") << "1" << 0.05 << L{11} << L{10, 1, 11};   // 10.48; 10 × 5% = 0.5 would be 0
    QTest::newRow("included 73") << "1" << 0.05 << L{50, 23} << L{70, 3, 73};   // 69.52; 70 × 5% = 3.5 would be 4
    QTest::newRow("included 1234") << "1" << 0.05 << L{1234} << L{1175, 59, 1234};   // 1175.24
    // A price with cents cannot add up: the tax is the rounded rest.
    QTest::newRow("included 31.4") << "1" << 0.05 << L{31.4} << L{30, 1, 31.4};
    QTest::newRow("exempt") << "2" << 0.05 << L{1234.5} << L{1234.5, 0, 1234};
    QTest::newRow("exempt binary fractions") << "2" << 0.05 << L{921.4, 800.8, 135.3} << L{1857.5, 0, 1858};
    QTest::newRow("rate 0 added") << "0" << 0.0 << L{100.5} << L{100.5, 0, 100};
    QTest::newRow("rate 0 included") << "1" << 0.0 << L{100.5} << L{100, 0, 100.5};
    QTest::newRow("rate 0 exempt") << "2" << 0.0 << L{101.5} << L{101.5, 0, 102};
    // No kind chosen: the totals stay as the new bill set them.
    QTest::newRow("no kind") << "" << 0.05 << L{1000} << L{0, 0, 0};
    QTest::newRow("unknown kind") << "3" << 0.05 << L{1000} << L{0, 0, 0};
}

void TestLinePosting::totals()
{
    QFETCH(QString, taxKind);
    QFETCH(double, rate);
    QFETCH(QList<double>, amounts);
    QFETCH(QList<double>, totals);
    VB_CHECK({
        vb::moduleState().TAX_SAL = rate;
        Posting p(m_db, QStringLiteral("totals"));
        p.f.newBill();
        p.header()["TAX_KIND"].setValue(taxKind);
        for (double amount : amounts)
            p.addLine(QStringLiteral("P1"), amount);
        const QList<double> got = p.totals();
        // TOTAL_AMT carries the lines' binary fractions; the rounded totals are whole.
        QVERIFY2(qAbs(got[0] - totals[0]) < 1e-9, qPrintable(QString::number(got[0], 'g', 17)));
        QCOMPARE(got[1], totals[1]);
        QVERIFY2(qAbs(got[2] - totals[2]) < 1e-9, qPrintable(QString::number(got[2], 'g', 17)));
        // With tax included a whole price is exactly its two parts.
        if (taxKind == QLatin1String("1") && got[2] == std::trunc(got[2]))
            QCOMPARE(got[0] + got[1], got[2]);
    });
}

void TestLinePosting::totalsOutOfRange_data()
{
    QTest::addColumn<QString>("taxKind");
    QTest::addColumn<QList<double>>("amounts");   // the lines the bill has, posted
    QTest::addColumn<QString>("action");          // "append" or "edit" a line at `amount`, or a new tax kind
    QTest::addColumn<double>("amount");
    QTest::addColumn<QString>("message");         // empty: taken
    QTest::addColumn<QList<double>>("totals");    // TOTAL_AMT, TOTAL_TAX, TOTAL_MONEY afterwards
    using L = QList<double>;
    // Each line can be rounded; the bill's totals could not be, so the line is not taken.
    QTest::newRow("exempt, a second line of 5e18") << "2" << L{5e18} << "append" << 5e18
                                                   << "「金額」的內容「5e+18」使金額合計超出範圍..!" << L{5e18, 0, 5e18};
    QTest::newRow("added, 9e18 and its tax") << "0" << L{} << "append" << 9e18
                                             << "「金額」的內容「9e+18」使金額合計超出範圍..!" << L{0, 0, 0};
    // An edited line's stored amount is not counted twice.
    QTest::newRow("exempt, the line edited to 9e18") << "2" << L{5e18} << "edit" << 9e18 << "" << L{9e18, 0, 9e18};
    QTest::newRow("exempt, a second line of 4e18") << "2" << L{5e18} << "append" << 4e18 << "" << L{9e18, 0, 9e18};
    // A new tax kind whose totals could not be rounded leaves all three as they were.
    QTest::newRow("exempt 8.9e18, tax added") << "2" << L{8.9e18} << "0" << 0.0 << "金額合計 8.9e+18 超出範圍..!" << L{8.9e18, 0, 8.9e18};
}

void TestLinePosting::totalsOutOfRange()
{
    QFETCH(QString, taxKind);
    QFETCH(QList<double>, amounts);
    QFETCH(QString, action);
    QFETCH(double, amount);
    QFETCH(QString, message);
    QFETCH(QList<double>, totals);
    VB_CHECK({
        Posting p(m_db, QStringLiteral("outofrange"));
        vb::RecordSet &h = p.header();
        vb::RecordSet &l = p.lines();
        p.f.newBill();
        h["TAX_KIND"].setValue(taxKind);
        for (double a : amounts)
            p.addLine(QStringLiteral("P1"), a);
        p.f.port.clear();
        if (action == QLatin1String("append") || action == QLatin1String("edit")) {
            if (action == QLatin1String("edit"))
                l.edit();
            else
                l.append();
            l["PROD_ID"].setValue(QStringLiteral("P2"));
            l["V_PRICE"].setValue(amount);
            QCOMPARE(vb::guarded([&] { l.post(); }), message.isEmpty());
            // A refused line stays as it was being entered, for the operator to mend.
            QCOMPARE(l.isEditing(), !message.isEmpty());
            l.cancel();
        } else {
            h["TAX_KIND"].setValue(action);
        }
        QCOMPARE(p.f.port.texts(), message.isEmpty() ? QStringList() : QStringList{message});
        QCOMPARE(p.totals(), totals);
        // Nothing half computed blocks the bill: the next line and the save go through.
        if (!message.isEmpty()) {
            h["TAX_KIND"].setValue(taxKind);
            p.addLine(QStringLiteral("P3"), 10);
            h.post();
            QCOMPARE(p.f.port.texts(), QStringList{message});
            QCOMPARE(h.state(), DataSetState::Browse);
            QCOMPARE(p.f.count(QStringLiteral("SELECT COUNT(*) FROM VENDRAL_SUB")), amounts.size() + 1);
            QCOMPARE(p.f.stored(QStringLiteral("SELECT TOTAL_MONEY FROM VENDRAL_MASTER")).toDouble(), p.total("TOTAL_MONEY"));
        }
    });
}

void TestLinePosting::totalsAreTheFreshSumAfterEveryChange_data()
{
    QTest::addColumn<QList<double>>("amounts");
    QTest::addColumn<double>("second");   // the second line's new amount in the edit
    using L = QList<double>;
    // Sums at a half or a hair beside it: a sum kept by differences drifts off the fresh sum's
    // bits, and the whole total rounds a half to the even neighbour.
    QTest::newRow("tenths to a half") << L{0.1, 0.2, 0.2, 7} << 0.3;
    QTest::newRow("binary fractions") << L{921.4, 800.8, 135.3, 0.7} << 799.8;
    QTest::newRow("halves") << L{0.5, 1.5, 2.5, 3.5} << 1.0;
    QTest::newRow("order counts") << L{0.3, 0.2, 0.1, 0.05} << 0.25;
    QTest::newRow("large and small") << L{1e15, 0.5, -1e15, 0.25} << 1.5;
}

// TOTAL_AMT is the lines' sum taken afresh in line order, to the last bit, and TOTAL_MONEY its
// rounding: after lines are posted, after a line is edited and one deleted, after the edit is
// cancelled, and after the posting check, which posts every line again (here on a bill stored
// by a workstation that rounds line amounts, edited on one that does not, so every line's
// amount changes in the check).
void TestLinePosting::totalsAreTheFreshSumAfterEveryChange()
{
    QFETCH(QList<double>, amounts);
    QFETCH(double, second);
    VB_CHECK({
        Posting p(m_db, QStringLiteral("freshsum"));
        vb::RecordSet &h = p.header();
        vb::RecordSet &l = p.lines();
        const auto freshSum = [&] {
            const int amt = l.fieldByName(QStringLiteral("AMT")).index();
            double sum = 0;
            for (int row = 0; row < l.recordCount(); ++row)
                sum += l.viewValue(row, amt).toDouble();
            return sum;
        };
        const auto checkTotals = [&](const char *after) {
            const double sum = freshSum();
            QVERIFY2(std::bit_cast<quint64>(p.total("TOTAL_AMT")) == std::bit_cast<quint64>(sum),
                     qPrintable(QStringLiteral("after %1: %2, fresh %3")
                                    .arg(QLatin1String(after))
                                    .arg(p.total("TOTAL_AMT"), 0, 'g', 17)
                                    .arg(sum, 0, 'g', 17)));
            QCOMPARE(p.total("TOTAL_MONEY"), double(vb::bill::roundHalfEven(sum)));
        };
        QList<Posting::Line> lines;
        for (double amount : amounts)
            lines.push_back({QStringLiteral("P1"), amount});
        p.storeRounded(lines);
        checkTotals("saving the lines rounded");

        vb::moduleState().TOTAL_KIND = 0;
        p.f.data->loadLines();   // the stored bill, as moving onto it shows it
        h.edit();
        l.first();
        l.next();
        l.edit();
        l["V_PRICE"].setValue(second);
        l.post();
        checkTotals("an edit");
        l.first();
        l.remove();
        checkTotals("a delete");
        h.cancel();
        QCOMPARE(l.recordCount(), int(amounts.size()));
        checkTotals("a cancel");

        h.edit();
        h.post();
        QCOMPARE(l.recordCount(), int(amounts.size()));
        checkTotals("the posting check");
        QVERIFY(p.f.port.texts().isEmpty());
    });
}

// A line refused in the posting check ends it; the lines posted before it keep their new amounts
// and the totals are theirs, as after any post.
void TestLinePosting::postingCheckRefusedMidwayLeavesTotalsOfItsLines()
{
    VB_CHECK({
        Posting p(m_db, QStringLiteral("refusedcheck"));
        vb::RecordSet &h = p.header();
        // Amounts rounded to 0, 2 and 2.
        p.storeRounded({{QStringLiteral("P1"), 0.4}, {QStringLiteral("P1"), 2.5}, {QStringLiteral("P2"), 1.25, 2}});
        QCOMPARE(p.total("TOTAL_AMT"), 4.0);

        // Edited where amounts are not rounded and stock is checked: P2 has none.
        vb::ModuleState &state = vb::moduleState();
        state.TOTAL_KIND = 0;
        state.LOWER_QTY = 2;
        p.f.db().executeScript(QStringLiteral("INSERT INTO STORE_QTY (PROD_ID, STOCK_ID, NOW_QTY) VALUES ('P1', 'W01', 10)"));
        p.f.data->loadLines();
        h.edit();
        QVERIFY_THROWS_EXCEPTION(vb::Abort, h.post());
        QCOMPARE(p.f.port.texts(), QStringList{"庫存量不足"});
        QCOMPARE(h.state(), DataSetState::Edit);
        vb::RecordSet &l = p.lines();
        QCOMPARE(l.recNo(), 3);   // the refused line, still pending
        QCOMPARE(l.state(), DataSetState::Edit);
        const int amt = l.fieldByName(QStringLiteral("AMT")).index();
        QCOMPARE(l.viewValue(0, amt).toDouble(), 0.4);
        QCOMPARE(l.viewValue(1, amt).toDouble(), 2.5);
        QCOMPARE(p.total("TOTAL_AMT"), 4.9);
        QCOMPARE(p.total("TOTAL_MONEY"), 5.0);
    });
}

void TestLinePosting::lastLineDeletedLeavesZero_data()
{
    QTest::addColumn<QString>("taxKind");
    QTest::newRow("added") << "0";
    QTest::newRow("included") << "1";
    QTest::newRow("exempt") << "2";
}

// Removing a line has to update the totals just as posting one does. After the first removal the
// 200 of P2 is left, or 210 with tax added, and the set stands on that line, so the second removal
// needs no move. With the last line gone there is nothing to sum, yet the old total must not stay
// in the header.
void TestLinePosting::lastLineDeletedLeavesZero()
{
    QFETCH(QString, taxKind);
    VB_CHECK({
        Posting p(m_db, QStringLiteral("lastline"));
        p.f.newBill();
        p.header()["TAX_KIND"].setValue(taxKind);
        p.addLine(QStringLiteral("P1"), 100);
        p.addLine(QStringLiteral("P2"), 200);
        p.lines().first();
        p.lines().remove();
        QCOMPARE(p.total("TOTAL_MONEY"), taxKind == QLatin1String("0") ? 210.0 : 200.0);
        p.lines().remove();
        QVERIFY(p.lines().isEmpty());
        QCOMPARE(p.totals(), QList<double>({0, 0, 0}));
    });
}

// The 7 is a marker that no line produced: if it survives the assignment of a tax kind, the empty
// bill was not computed anew.
void TestLinePosting::taxKindChange()
{
    // With tax included, 1000 splits into 952 and 48, as 1000 over 1.05 is 952.38. The kind goes
    // back to "0" before the post, so that the first bill differs from the second, which keeps
    // "2". Moving between them then changes the current TAX_KIND without an assignment. If the
    // rule took that for a new kind, it would compute totals or take the header out of Browse.
    VB_CHECK({
        Posting p(m_db, QStringLiteral("taxkind"));
        vb::RecordSet &h = p.header();
        // A bill without lines: a new kind changes nothing.
        p.f.newBill();
        h["TOTAL_MONEY"].setValue(7.0);
        h["TAX_KIND"].setValue(QStringLiteral("0"));
        QCOMPARE(p.total("TOTAL_MONEY"), 7.0);

        // With lines, each kind assigned computes the totals anew.
        p.addLine(QStringLiteral("P1"), 1000);
        QCOMPARE(p.totals(), QList<double>({1000, 50, 1050}));
        h["TAX_KIND"].setValue(QStringLiteral("1"));
        QCOMPARE(p.totals(), QList<double>({952, 48, 1000}));
        h["TAX_KIND"].setValue(QStringLiteral("2"));
        QCOMPARE(p.totals(), QList<double>({1000, 0, 1000}));
        h["TAX_KIND"].setValue(QStringLiteral("0"));
        h.post();
        const QString first = h["MASTERBILLID"].asString();

        // A new bill starts at 0, though its default kind met the previous bill's lines.
        h.insert();
        QCOMPARE(h["TAX_KIND"].asString(), QStringLiteral("2"));
        QCOMPARE(p.totals(), QList<double>({0, 0, 0}));
        h["SALES_ID"].setValue(QStringLiteral("E002"));
        h["SALES_NAME"].setValue(QStringLiteral("王小明"));
        p.addLine(QStringLiteral("P2"), 100);
        h.post();
        const QString second = h["MASTERBILLID"].asString();

        // Moving between bills of other kinds while browsing changes no total and starts no edit.
        QVERIFY(h.locate(QStringLiteral("MASTERBILLID"), first));
        QCOMPARE(h["TAX_KIND"].asString(), QStringLiteral("0"));
        QCOMPARE(p.totals(), QList<double>({1000, 50, 1050}));
        QVERIFY(h.locate(QStringLiteral("MASTERBILLID"), second));
        QCOMPARE(h.state(), DataSetState::Browse);
        QCOMPARE(p.totals(), QList<double>({100, 0, 100}));
        QCOMPARE(p.f.port.texts(), QStringList());
    });
}

void TestLinePosting::stockCheck_data()
{
    QTest::addColumn<int>("lowerQty");
    // The text goes into the INSERT without quotes, so NULL makes a row that has no quantity,
    // while an empty text makes no row for this warehouse.
    QTest::addColumn<QString>("stock");   // NOW_QTY of the warehouse's row: "" none, "NULL", a number
    QTest::addColumn<QString>("unit");
    QTest::addColumn<double>("qty");
    QTest::addColumn<bool>("accepted");
    // The limit itself is allowed: 20 of 20 passes, 21 does not.
    QTest::newRow("within stock") << 2 << "20" << "個" << 20.0 << true;
    QTest::newRow("above stock") << 2 << "20" << "個" << 21.0 << false;
    QTest::newRow("no row") << 2 << "" << "個" << 1.0 << false;
    // A missing row is not a stock of 0. Wanting 0 would be covered by 0, yet the line is refused,
    // as it is when the row's quantity is NULL.
    QTest::newRow("no row, QTY 0") << 2 << "" << "個" << 0.0 << false;
    QTest::newRow("empty stock") << 2 << "NULL" << "個" << 0.0 << false;
    // The comparison is in base units: 1 盒 is 12 and fits into 20, while 2 are 24 and do not.
    QTest::newRow("one box of 12 against 20") << 2 << "20" << "盒" << 1.0 << true;
    QTest::newRow("two boxes of 12 against 20") << 2 << "20" << "盒" << 2.0 << false;
    QTest::newRow("other setting, no row") << 1 << "" << "個" << 5.0 << true;
    QTest::newRow("other setting, above stock") << 0 << "20" << "盒" << 2.0 << true;
}

// setProduct leaves the line in 個, so the row's unit is assigned after it. The result shows where
// the check stands within posting: a refused line already has its QTY, 24 for two boxes, but
// TOTAL_MONEY is still 0. The line also stays in Insert, so what was entered is not lost.
void TestLinePosting::stockCheck()
{
    QFETCH(int, lowerQty);
    QFETCH(QString, stock);
    QFETCH(QString, unit);
    QFETCH(double, qty);
    QFETCH(bool, accepted);
    VB_CHECK({
        vb::moduleState().LOWER_QTY = lowerQty;
        Posting p(m_db, QStringLiteral("stock"));
        // Another warehouse's stock never counts.
        p.f.db().executeScript(QStringLiteral("INSERT INTO STORE_QTY (PROD_ID, STOCK_ID, NOW_QTY) VALUES ('P1', 'W02', 1000)"));
        if (!stock.isEmpty())
            p.f.db().executeScript(QStringLiteral("INSERT INTO STORE_QTY (PROD_ID, STOCK_ID, NOW_QTY) VALUES ('P1', 'W01', %1)").arg(stock));
        p.f.newBill();
        vb::RecordSet &l = p.lines();
        l.append();
        p.setProduct(QStringLiteral("P1"), 10, 12);
        l["V_UNIT"].setValue(unit);
        l["V_QTY"].setValue(qty);
        const bool posted = vb::guarded([&] { l.post(); });
        QCOMPARE(posted, accepted);
        QCOMPARE(p.f.port.texts(), accepted ? QStringList() : QStringList{"庫存量不足"});
        // Refused, the line stays pending with what posting gave it, and the totals wait.
        QCOMPARE(l.state(), accepted ? DataSetState::Browse : DataSetState::Insert);
        QCOMPARE(l["QTY"].asFloat(), qty * (unit == QStringLiteral("盒") ? 12 : 1));
        QCOMPARE(p.total("TOTAL_MONEY"), accepted ? l["AMT"].asFloat() : 0.0);
    });
}

// Each line is compared with the stock by itself: 6 fits into 10 both times, though the two
// together take 12. The total is twice 18.
void TestLinePosting::twoLinesEachWithinStock()
{
    VB_CHECK({
        vb::moduleState().LOWER_QTY = 2;
        Posting p(m_db, QStringLiteral("twolines"));
        p.f.db().executeScript(QStringLiteral("INSERT INTO STORE_QTY (PROD_ID, STOCK_ID, NOW_QTY) VALUES ('P1', 'W01', 10)"));
        p.f.newBill();
        p.addLine(QStringLiteral("P1"), 3, 6);
        p.addLine(QStringLiteral("P1"), 3, 6);
        QCOMPARE(p.lines().recordCount(), 2);
        QCOMPARE(p.f.port.texts(), QStringList());
        QCOMPARE(p.total("TOTAL_MONEY"), 36.0);
    });
}

void TestLinePosting::lineEditStartsHeaderEdit_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<bool>("settled");
    // Each operation is run on an open bill and on a settled one, since the four reach the line
    // set by different calls and the header has to answer each of them.
    for (const char *op : {"insert", "append", "edit", "delete"}) {
        QTest::newRow(op) << QString::fromLatin1(op) << false;
        QTest::newRow(qPrintable(QStringLiteral("%1 settled").arg(QLatin1String(op)))) << QString::fromLatin1(op) << true;
    }
}

// The settled rows write SURPLUS straight to the table while the header is open and do not refresh
// it, so the refusal has to come from the stored row. A value of 0 is enough to make the bill
// count as settled.
void TestLinePosting::lineEditStartsHeaderEdit()
{
    QFETCH(QString, operation);
    QFETCH(bool, settled);
    VB_CHECK({
        Posting p(m_db, QStringLiteral("headeredit"));
        vb::RecordSet &h = p.header();
        vb::RecordSet &l = p.lines();
        p.storedBill();
        if (settled)
            p.f.db().executeScript(QStringLiteral("UPDATE VENDRAL_MASTER SET SURPLUS = 0"));
        QCOMPARE(h.state(), DataSetState::Browse);
        l.first();
        const bool done = vb::guarded([&] {
            if (operation == QLatin1String("insert"))
                l.insert();
            else if (operation == QLatin1String("append"))
                l.append();
            else if (operation == QLatin1String("edit"))
                l.edit();
            else
                l.remove();
        });
        QCOMPARE(done, !settled);
        if (settled) {
            // A refusal must leave nothing half done: a single message, neither set in an edit and
            // both lines still there.
            QCOMPARE(p.f.port.texts(), QStringList{"單據已沖帳不可修改..!"});
            QCOMPARE(h.state(), DataSetState::Browse);
            QCOMPARE(l.state(), DataSetState::Browse);
            QCOMPARE(l.recordCount(), 2);
            return;
        }
        QCOMPARE(h.state(), DataSetState::Edit);
        double sum = 300;
        if (operation == QLatin1String("delete")) {
            // The set now stands on the line that is left, so its amount is the whole sum. With
            // the 100 of P1 gone, that is 200, with 10 of tax and 210 in TOTAL_MONEY.
            QCOMPARE(l.recordCount(), 1);
            sum = l["AMT"].asFloat();
        } else {
            QVERIFY(l.isEditing());
            // For the edited line of 100 this gives 300 + 300 - 100 = 500, for a new one 600. AMT
            // has to be read here, before the price below changes it. Both sums divide evenly by
            // 20, so rounding plays no part in the comparison.
            sum += 300 - l["AMT"].asFloat();   // an edited line had its amount, a new one none
            l["PROD_ID"].setValue(QStringLiteral("P3"));
            l["V_PRICE"].setValue(300.0);
            l.post();
        }
        QCOMPARE(p.totals(), QList<double>({sum, sum / 20, sum * 21 / 20}));
        // The totals are saved with the bill.
        h.post();
        QCOMPARE(p.f.stored(QStringLiteral("SELECT TOTAL_MONEY FROM VENDRAL_MASTER")).toDouble(), p.total("TOTAL_MONEY"));
    });
}

// The refusal must not create a header record on the way, and the line set must not be left in
// Insert.
void TestLinePosting::lineWithoutBillRefused()
{
    VB_CHECK({
        Posting p(m_db, QStringLiteral("nobill"));
        QVERIFY(p.header().isEmpty());
        QVERIFY(!vb::guarded([&] { p.lines().append(); }));
        QCOMPARE(p.f.port.texts(), QStringList{"請先新增單據..!"});
        QVERIFY(p.header().isEmpty());
        QCOMPARE(p.lines().state(), DataSetState::Browse);
    });
}

void TestLinePosting::entryOrderKept_data()
{
    // The clock's reading for each new line, "yyyy/MM/dd hh:mm:ss.zzz"; the lines are P1, P2, ...
    QTest::addColumn<QStringList>("clock");
    QTest::addColumn<QStringList>("times");    // their KEYINTIME
    QTest::addColumn<QStringList>("stored");   // the products in the order they are read back
    QTest::newRow("other seconds")
        << QStringList{"2005/08/02 10:00:01.500", "2005/08/02 10:00:02.007"}
        << QStringList{"10:00:01 500", "10:00:02 007"} << QStringList{"P1", "P2"};
    QTest::newRow("two and three digits in one second")
        << QStringList{"2005/08/02 10:00:02.046", "2005/08/02 10:00:02.421", "2005/08/02 10:00:02.999"}
        << QStringList{"10:00:02 046", "10:00:02 421", "10:00:02 999"} << QStringList{"P1", "P2", "P3"};
    QTest::newRow("one millisecond")
        << QStringList{"2005/08/02 10:00:02.007", "2005/08/02 10:00:02.007", "2005/08/02 10:00:02.007"}
        << QStringList{"10:00:02 007", "10:00:02 008", "10:00:02 009"} << QStringList{"P1", "P2", "P3"};
    QTest::newRow("the clock behind the lines it was moved past")
        << QStringList{"2005/08/02 10:00:02.007", "2005/08/02 10:00:02.007", "2005/08/02 10:00:02.007", "2005/08/02 10:00:02.008"}
        << QStringList{"10:00:02 007", "10:00:02 008", "10:00:02 009", "10:00:02 010"} << QStringList{"P1", "P2", "P3", "P4"};
    QTest::newRow("into the next second")
        << QStringList{"2005/08/02 10:00:02.999", "2005/08/02 10:00:02.999"}
        << QStringList{"10:00:02 999", "10:00:03 000"} << QStringList{"P1", "P2"};
    QTest::newRow("the clock set back")
        << QStringList{"2005/08/02 10:00:05.000", "2005/08/02 10:00:04.000"}
        << QStringList{"10:00:05 000", "10:00:05 001"} << QStringList{"P1", "P2"};
    QTest::newRow("a later day by its time of day")
        << QStringList{"2005/08/02 15:00:00.000", "2005/08/03 09:00:00.000"}
        << QStringList{"15:00:00 000", "09:00:00 000"} << QStringList{"P2", "P1"};
    QTest::newRow("the day's last millisecond stays")
        << QStringList{"2005/08/02 23:59:59.999", "2005/08/02 23:59:59.999"}
        << QStringList{"23:59:59 999", "23:59:59 999"} << QStringList();
}

void TestLinePosting::entryOrderKept()
{
    QFETCH(QStringList, clock);
    QFETCH(QStringList, times);
    QFETCH(QStringList, stored);
    VB_CHECK({
        Posting p(m_db, QStringLiteral("keyintime"));
        p.posting.setClock([&clock] {
            const QDateTime at = QDateTime::fromString(clock.takeFirst(), QStringLiteral("yyyy/MM/dd hh:mm:ss.zzz"));
            return vb::lines::EntryTime{at.date(), at.time()};
        });
        p.f.newBill();
        for (int i = 1; i <= times.size(); ++i)
            p.addLine(QStringLiteral("P%1").arg(i), 1);
        QCOMPARE(p.column("KEYINTIME"), times);
        p.header().post();
        p.header().refresh();   // the lines as stored, in their stored order
        if (!stored.isEmpty())
            QCOMPARE(p.column("PROD_ID"), stored);

        // Another bill's lines start from the clock again.
        clock = QStringList{"2005/08/02 10:00:02.007"};
        p.f.newBill();
        p.lines().append();
        QCOMPARE(p.lines()["KEYINTIME"].asString(), QStringLiteral("10:00:02 007"));
    });
}

void TestLinePosting::billSavedWithBaseUnits()
{
    VB_CHECK({
        vb::moduleState().LOWER_QTY = 2;
        Posting p(m_db, QStringLiteral("baseunits"));
        p.f.db().executeScript(QStringLiteral("INSERT INTO STORE_QTY (PROD_ID, STOCK_ID, NOW_QTY) VALUES ('P1', 'W01', 96)"));
        p.f.db().executeScript(QStringLiteral("INSERT INTO STORE_QTY (PROD_ID, STOCK_ID, NOW_QTY) VALUES ('P2', 'W01', 3)"));
        vb::RecordSet &h = p.header();
        vb::RecordSet &l = p.lines();
        p.f.newBill();
        // Two cartons with one box free: 96 pieces at 10 each.
        l.append();
        p.setProduct(QStringLiteral("P1"), 10, 12);
        l["V_UNIT"].setValue(QStringLiteral("箱"));
        l["V_QTY"].setValue(2.0);
        l["V_GIVE_QTY"].setValue(1.0);
        l.post();
        // Three pieces at half price.
        l.append();
        p.setProduct(QStringLiteral("P2"), 8, 8);
        l["V_QTY"].setValue(3.0);
        l["B_PRICE"].setValue(8.0);
        l["U_DIS"].setValue(50.0);
        l.post();
        QCOMPARE(p.totals(), QList<double>({972, 0, 972}));
        h.post();
        QCOMPARE(p.f.port.texts(), QStringList());

        const QString number = h["MASTERBILLID"].asString();
        QCOMPARE(vb::test::rowTexts(p.f.db(), QStringLiteral("SELECT PROD_ID, V_QTY, QTY, GIVE_QTY, U_PRICE, DISCOUNT, AMT "
                                                             "FROM VENDRAL_SUB WHERE MASTERBILLID = :N ORDER BY PROD_ID"),
                                    {{QStringLiteral("N"), number}}),
                 QStringList({"P1 2 96 48 10 83% 960", "P2 3 3 0 4 50% 12"}));
        QCOMPARE(p.f.stored(QStringLiteral("SELECT TOTAL_MONEY FROM VENDRAL_MASTER WHERE MASTERBILLID = :N"),
                            {{QStringLiteral("N"), number}}).toDouble(), 972.0);
    });
}

// DISCOUNT holds ten characters: a store price of 100000 on a list price of 0.001 is a margin of
// 10000000000%, which neither refuses the line nor is stored cut short.
void TestLinePosting::marginTooLongIsStoredEmpty()
{
    VB_CHECK({
        Posting p(m_db, QStringLiteral("margin"));
        vb::RecordSet &l = p.lines();
        p.f.newBill();
        l.append();
        p.setProduct(QStringLiteral("P1"), 100000, 0.001);
        l["B_PRICE"].setValue(100000.0);
        l["U_DIS"].setValue(100.0);
        l.post();
        QVERIFY(l["DISCOUNT"].isNull());
        p.header().post();
        QCOMPARE(p.f.port.texts(), QStringList());
        QCOMPARE(p.f.stored(QStringLiteral("SELECT DISCOUNT FROM VENDRAL_SUB")).toString(), QString());
        QCOMPARE(p.f.stored(QStringLiteral("SELECT AMT FROM VENDRAL_SUB")).toDouble(), 100000.0);
    });
}

// Creates a QCoreApplication and no GUI application, so the tests run without a display.
QTEST_GUILESS_MAIN(TestLinePosting)
#include "tst_lineposting.moc"
