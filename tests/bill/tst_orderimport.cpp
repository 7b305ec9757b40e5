/*
 * Checks what happens when an order number is put into the SOURCEID field of a new bill: which
 * order lines arrive, what the header then holds, which messages appear and whether the number is
 * kept. SQL text built by the helpers below fills the database, and Fixture opens a bill on it
 * with the line rules attached. Each test then sets the global module state and the customer,
 * clears the message port and assigns SOURCEID inside vb::guarded, whose result tells whether the
 * assignment went through. The customer has to be set before SOURCEID, because the import behaves
 * differently on a bill without one.
 */
#include "BillFixture.h"

#include "lines/LinePosting.h"
#include "lines/LineScreen.h"
#include "lines/LineUnits.h"
#include "lines/ProductResolution.h"
#include "lines/UnitMenu.h"

#include <QTest>

using vb::DataSetState;
using vb::test::BillFixture;
using vb::test::TestDatabase;

namespace {

// The values are chosen so that each source of a price or discount can be told apart. Customer C01
// has a discount of 90 and an earlier price of 26 for P1, while the product itself says 30 and 28
// and the orders say 20. C04 differs from C02 by STATE 'True', which marks a stopped customer.
// C99, used by order O8, is left out on purpose.
const QString kMasters = QStringLiteral(
    "INSERT INTO EMPLOYEE (EMPLOYEE_ID, EMPLOYEE_NAME) VALUES ('E002', '王小明');"
    "INSERT INTO CUSTOMER (CUST_ID, CUST_NAME, STATE, U_DIS, TAX_KIND, PRICE_FLAG, SALES_ID, FREI_ADD, TEL_1)"
    " VALUES ('C01', '大華超市', 'False', 90, '2', '1', 'E002', '台北市中山路1號', '02-1234');"
    "INSERT INTO STORY_SAL (CUST_ID, PROD_ID, U_PRICE) VALUES ('C01', 'P1', 26);"
    "INSERT INTO CUSTOMER (CUST_ID, CUST_NAME, STATE) VALUES ('C02', '小農', 'False');"
    "INSERT INTO CUSTOMER (CUST_ID, CUST_NAME, STATE) VALUES ('C04', '倒閉行', 'True');"
    "INSERT INTO PRODUCT (PROD_ID, PROD_NAME, UNITNAME, PACK1, PACK1_QTY, SALE_PRICE, PSALE_PRICE, STD_COST, AVG_COST)"
    " VALUES ('P1', '高麗菜', '個', '箱', 12, 30, 28, 20, 20);"
    "INSERT INTO PRODUCT (PROD_ID, PROD_NAME, UNITNAME, PACK1, PACK1_QTY, SALE_PRICE, PSALE_PRICE, STD_COST, AVG_COST)"
    " VALUES ('P2', '雞蛋', '個', '盒', 10, 5, 4, 3, 3);"
    "INSERT INTO PRODUCT (PROD_ID, PROD_NAME, UNITNAME, SALE_PRICE, PSALE_PRICE, STD_COST, AVG_COST)"
    " VALUES ('P3', '蘋果', '個', 25, 24, 15, 15);"
    "INSERT INTO STORE_QTY (PROD_ID, STOCK_ID, NOW_QTY) VALUES ('P2', 'W01', 100);"
    "INSERT INTO STORE_QTY (PROD_ID, STOCK_ID, NOW_QTY) VALUES ('P3', 'W01', 100);");

QString order(const char *number, const char *customer, const char *flag)
{
    // A null pointer becomes SQL NULL and an empty string becomes '', so the two can be tested as
    // separate cases. The texts are put between quotes as they are, so they must not contain a
    // quote themselves.
    return QStringLiteral("INSERT INTO ORDER_MASTER (MASTERBILLID, CUST_ID, DISABLE_FLAG) VALUES ('%1', %2, %3);")
        .arg(QLatin1String(number),
             customer ? QStringLiteral("'%1'").arg(QLatin1String(customer)) : QStringLiteral("NULL"),
             flag ? QStringLiteral("'%1'").arg(QLatin1String(flag)) : QStringLiteral("NULL"));
}

// values: TEMPPRODID, V_UNIT, V_QTY, B_PRICE, U_DIS, QTY, OUT_QTY as SQL.
QString orderLine(const char *number, int seq, const QString &values)
{
    // The sequence number is padded to two digits, so seq 2 gives KEYINTIME '09:00:02 00' and text
    // order equals line order up to 99. orderWithEmpty finds its line by exactly this text, so
    // both formats must change together.
    return QStringLiteral("INSERT INTO ORDER_SUB (MASTERBILLID, KEYINTIME, TEMPPRODID, V_UNIT, V_QTY, B_PRICE, U_DIS, QTY, "
                          "OUT_QTY) VALUES ('%1', '09:00:%2 00', %3);")
        .arg(QLatin1String(number)).arg(seq, 2, 10, QLatin1Char('0')).arg(values);
}

QString orders()
{
    QString sql;
    // O1: three lines, the third delivered in full, the first partly.
    sql += order("O1", "C01", "False");
    // 4 of 10 are delivered and 6 are open, yet the tests expect a quantity of 10 on the bill: the
    // import takes V_QTY as ordered, not the remainder.
    sql += orderLine("O1", 1, QStringLiteral("'P1', '個', 10, 20, 90, 10, 4"));
    sql += orderLine("O1", 2, QStringLiteral("'P2', '盒', 2, 100, 100, 2, 0"));
    // QTY and OUT_QTY are both 5, so nothing is open and no expected result contains P3 from this
    // order.
    sql += orderLine("O1", 3, QStringLiteral("'P3', '個', 5, 30, 100, 5, 5"));
    // Orders that are not to be used, each with an open line.
    sql += order("O2", "C01", "True") + orderLine("O2", 1, QStringLiteral("'P1', '個', 1, 20, 100, 1, 0"));
    // An empty flag, the lower-case "false" of O4 and the NULL of O5 all count as not usable; only
    // the exact text "False" lets an order through.
    sql += order("O3", "C01", "") + orderLine("O3", 1, QStringLiteral("'P1', '個', 1, 20, 100, 1, 0"));
    sql += order("O4", "C01", "false") + orderLine("O4", 1, QStringLiteral("'P1', '個', 1, 20, 100, 1, 0"));
    sql += order("O5", "C01", nullptr) + orderLine("O5", 1, QStringLiteral("'P1', '個', 1, 20, 100, 1, 0"));
    // Usable orders of another, a stopped and an unknown customer; lines without their order.
    sql += order("O6", "C02", "False") + orderLine("O6", 1, QStringLiteral("'P3', '個', 3, 25, 100, 3, 0"));
    sql += order("O7", "C04", "False") + orderLine("O7", 1, QStringLiteral("'P3', '個', 3, 25, 100, 3, 0"));
    sql += order("O8", "C99", "False") + orderLine("O8", 1, QStringLiteral("'P3', '個', 3, 25, 100, 3, 0"));
    // No ORDER_MASTER row is written for O10, so its line alone must not be enough to supply a
    // customer.
    sql += orderLine("O10", 1, QStringLiteral("'P3', '個', 3, 25, 100, 3, 0"));
    // A line whose code names no product, between two that do.
    sql += order("O11", "C01", "False");
    sql += orderLine("O11", 1, QStringLiteral("'P1', '個', 10, 20, 90, 10, 0"));
    sql += orderLine("O11", 2, QStringLiteral("'PX', '個', 1, 20, 100, 1, 0"));
    sql += orderLine("O11", 3, QStringLiteral("'P3', '個', 1, 25, 100, 1, 0"));
    return sql;
}

// A bill's data module with the line rules the window puts on its lines, the masters and the
// orders in its database, and a new bill. P1 has no stock in W01.
struct Fixture : BillFixture
{
    // The default initialisers of the members below run before this body, so the line rules are
    // already attached when the header goes into insert. The parameter db hides the member
    // function of that name, hence this->db().
    Fixture(TestDatabase &db, const QString &name, const QString &extra = {}) : BillFixture(db, name)
    {
        // The extra SQL comes last so that it can change rows the earlier parts inserted. The port
        // is cleared after the insert, so messages from opening the bill do not count in a test.
        this->db().executeScript(kMasters + orders() + extra);
        header().insert();
        port.clear();
    }
    ~Fixture()
    {
        // The module state is global and outlives the fixture. Resetting it in the destructor also
        // covers a test that returns early on a failed check, so the next row starts from 0.
        vb::moduleState().PROD_CODE = 0;
        vb::moduleState().LOWER_QTY = 0;
    }

    // Each line as "TEMPPRODID|V_UNIT|V_QTY|U_DIS", "-" for an empty value.
    QStringList lineTexts()
    {
        // The view rows include the line still being entered, which is why a test can count the
        // last imported line before it is posted.
        QStringList out;
        vb::RecordSet &l = lines();
        for (int row = 0; row < l.viewRowCount(); ++row) {
            QStringList cells;
            for (const char *name : {"TEMPPRODID", "V_UNIT", "V_QTY", "U_DIS"}) {
                // Reading by row leaves the current record where it is; moving to each row instead
                // would end the entry of the last line, whose state the tests check afterwards.
                const QVariant v = l.viewValue(row, l[QString::fromLatin1(name)].index());
                cells << (v.isNull() ? QStringLiteral("-") : v.toString());
            }
            out << cells.join(u'|');
        }
        return out;
    }

    // The order of these members matters: posting is built from units and resolution from menu, so
    // each must be declared after the one it uses.
    vb::lines::LineUnits units{lines()};
    vb::lines::UnitMenu menu{lines()};
    vb::lines::LinePosting posting{*data, units};
    vb::lines::ProductResolution resolution{*data, menu};
};

} // namespace

class TestOrderImport : public QObject
{
    Q_OBJECT

private slots:
    void importOrder_data();
    void importOrder();
    void importEnds_data();
    void importEnds();
    void databaseErrorRefusesOrder();

private:
    // Handed by reference to every Fixture, which lives only for one data row.
    TestDatabase m_db;
};

void TestOrderImport::importOrder_data()
{
    QTest::addColumn<QString>("customer");     // the bill's customer before; empty: none
    QTest::addColumn<QString>("number");
    // Goes into PROD_CODE. With 0 and 1 the lines are expected to carry the order's unit, quantity
    // and discount, with 2 only its product code.
    QTest::addColumn<int>("prodCode");
    // How often the same number is assigned. A second assignment must import again although the
    // field already holds that value, so O1 given twice yields four lines.
    QTest::addColumn<int>("times");
    QTest::addColumn<QString>("message");      // empty: the order number is taken
    QTest::addColumn<QString>("customerAfter");
    QTest::addColumn<QStringList>("lines");    // "*" for a value the order does not give

    const QStringList o1 = {"P1|個|10|90", "P2|盒|2|100"};
    QTest::newRow("two open lines of three") << "C01" << "O1" << 0 << 1 << "" << "C01" << o1;
    QTest::newRow("the same order again adds again") << "C01" << "O1" << 0 << 2 << "" << "C01" << (o1 + o1);
    QTest::newRow("sale-code lookup copies the numbers") << "C01" << "O1" << 1 << 1 << "" << "C01" << o1;
    // The test reads the first line whenever prodCode is 2, so a row with that value has to expect
    // at least one line.
    QTest::newRow("other lookup copies the code only") << "C01" << "O1" << 2 << 1 << "" << "C01"
                                                       << QStringList{"P1|*|*|*", "P2|*|*|*"};
    // With a customer already on the bill, an order that cannot be used is no error: the number
    // stays in SOURCEID, no message appears and no line is added.
    QTest::newRow("DISABLE_FLAG True") << "C01" << "O2" << 0 << 1 << "" << "C01" << QStringList();
    QTest::newRow("DISABLE_FLAG empty") << "C01" << "O3" << 0 << 1 << "" << "C01" << QStringList();
    QTest::newRow("DISABLE_FLAG false") << "C01" << "O4" << 0 << 1 << "" << "C01" << QStringList();
    QTest::newRow("DISABLE_FLAG NULL") << "C01" << "O5" << 0 << 1 << "" << "C01" << QStringList();
    QTest::newRow("another customer's order") << "C01" << "O6" << 0 << 1 << "" << "C01" << QStringList();
    QTest::newRow("no such order") << "C01" << "O99" << 0 << 1 << "" << "C01" << QStringList();
    // Without a customer the order has to supply one. If it cannot, the assignment is refused, and
    // both SOURCEID and CUST_ID must still be empty afterwards.
    QTest::newRow("no customer: the order's") << "" << "O1" << 0 << 1 << "" << "C01" << o1;
    QTest::newRow("no customer, no such order") << "" << "O99" << 0 << 1 << "客戶代號輸入錯誤..!" << "-" << QStringList();
    QTest::newRow("no customer, lines without order") << "" << "O10" << 0 << 1 << "客戶代號輸入錯誤..!" << "-" << QStringList();
    QTest::newRow("no customer, stopped customer") << "" << "O7" << 0 << 1 << "客戶已列入停止往來..!" << "-" << QStringList();
    QTest::newRow("no customer, unknown customer") << "" << "O8" << 0 << 1 << "客戶代號輸入錯誤..!" << "-" << QStringList();
}

void TestOrderImport::importOrder()
{
    QFETCH(QString, customer);
    QFETCH(QString, number);
    QFETCH(int, prodCode);
    QFETCH(int, times);
    QFETCH(QString, message);
    QFETCH(QString, customerAfter);
    QFETCH(QStringList, lines);
    VB_REQUIRE_SCHEMA();
    // PROD_CODE is set before anything is typed into the header, and the port is cleared after the
    // customer is given, so only messages of the import itself are compared. The recording handler
    // is attached before SOURCEID is set, or the first line would be missed.
    VB_CHECK({
        Fixture f(m_db, QStringLiteral("import"));
        vb::RecordSet &h = f.header();
        vb::RecordSet &l = f.lines();
        vb::moduleState().PROD_CODE = prodCode;
        if (!customer.isEmpty())
            h["CUST_ID"].setValue(customer);
        // What the header holds when each line is created.
        QStringList seenByLines;
        l.onNewRecord.add([&](vb::RecordSet &) {
            // Yields text such as "C01/90/1/O1". The first entry proves that the header was
            // complete before any line was created, which its final state could not show.
            seenByLines << h["CUST_ID"].asString() + u'/' + h["U_DIS"].asString() + u'/' + h["PRICE_FLAG"].asString() +
                               u'/' + h["SOURCEID"].asString();
        });
        f.port.clear();

        for (int i = 0; i < times; ++i)
            QCOMPARE(vb::guarded([&] { h["SOURCEID"].setValue(number); }), message.isEmpty());
        QCOMPARE(f.port.texts(), message.isEmpty() ? QStringList() : QStringList{message});
        QCOMPARE(h["SOURCEID"].isNull() ? QStringLiteral("-") : h["SOURCEID"].asString(),
                 message.isEmpty() ? number : QStringLiteral("-"));
        QCOMPARE(h["CUST_ID"].isNull() ? QStringLiteral("-") : h["CUST_ID"].asString(), customerAfter);
        QCOMPARE(h.state(), DataSetState::Insert);

        const QStringList got = f.lineTexts();
        QCOMPARE(got.size(), lines.size());
        for (int i = 0; i < lines.size(); ++i) {
            // A "*" is copied over the value found, so that column always matches: "P1|個|1|90"
            // against "P1|*|*|*" becomes "P1|*|*|*" before the two are compared.
            const QStringList want = lines[i].split(u'|');
            QStringList have = got[i].split(u'|');
            for (int c = 0; c < want.size(); ++c) {
                if (want[c] == QLatin1String("*"))
                    have[c] = want[c];
            }
            QCOMPARE(have.join(u'|'), lines[i]);
        }
        if (prodCode == 2)   // the order's numbers were not taken
            QVERIFY(got.first().section(u'|', 2, 2) != QLatin1String("10"));
        if (lines.isEmpty()) {
            // The handler must not have run at all, which also rules out a line that was started
            // and then dropped. The checks further down need a first line, so the test ends here.
            QVERIFY(seenByLines.isEmpty());
            return;
        }
        // The last line is still being entered; every line is priced from its own B_PRICE.
        QCOMPARE(l.state(), DataSetState::Insert);
        if (prodCode != 2) {
            // Comes after the check for Insert, because moveTo leaves the line being entered.
            for (int row = 0; row < l.viewRowCount(); ++row) {
                // The line being entered appears in the view but need not be counted by
                // recordCount(). For such a row there is nothing to move to, and the current
                // record is read.
                if (row < l.recordCount())
                    l.moveTo(row);
                // For the first line of O1 this is 26 * 90 / 100 = 23.4, and the amount is 10 *
                // 23.4 = 234. QCOMPARE allows for rounding in floating-point values.
                QCOMPARE(l["V_PRICE"].asFloat(), l["B_PRICE"].asFloat() * l["U_DIS"].asFloat() / 100);
                QCOMPARE(l["AMT"].asFloat(), l["V_QTY"].asFloat() * l["V_PRICE"].asFloat());
            }
        }
        // The customer, its discount and price source are in the header before the first line:
        // the first line is priced from the customer's history, not from the order.
        if (prodCode != 2) {
            l.first();
            // The order says 20 for this line; 26 can only come from the STORY_SAL row of C01 and
            // P1.
            QCOMPARE(l["B_PRICE"].asFloat(), 26.0);
            QCOMPARE(l["V_PRICE"].asFloat(), 26 * 0.9);
        }
        QCOMPARE(seenByLines.first(), QStringLiteral("C01/90/1/") + number);
        QCOMPARE(h["CUST_NAME"].asString(), QStringLiteral("大華超市"));
        QCOMPARE(h["SALES_NAME"].asString(), QStringLiteral("王小明"));
        QCOMPARE(h["REC_ADD"].asString(), QStringLiteral("台北市中山路1號"));
    });
}

// Builds order O9 with three good lines and then empties the named columns of the second. The
// names are separated by commas without spaces, and at least one is needed.
QString orderWithEmpty(const QString &columns)
{
    QString sql = order("O9", "C01", "False");
    sql += orderLine("O9", 1, QStringLiteral("'P2', '個', 4, 20, 100, 4, 0"));
    sql += orderLine("O9", 2, QStringLiteral("'P1', '箱', 2, 100, 95, 2, 0"));
    sql += orderLine("O9", 3, QStringLiteral("'P3', '個', 1, 25, 100, 1, 0"));
    // The join supplies " = NULL" after every name but the last, whose own comes from the pattern:
    // "TEMPPRODID,V_QTY" becomes "SET TEMPPRODID = NULL, V_QTY = NULL".
    return sql + QStringLiteral("UPDATE ORDER_SUB SET %1 = NULL WHERE MASTERBILLID = 'O9' AND KEYINTIME = '09:00:02 00'")
                     .arg(columns.split(u',').join(QStringLiteral(" = NULL, ")));
}

void TestOrderImport::importEnds_data()
{
    QTest::addColumn<QString>("extra");
    QTest::addColumn<int>("prodCode");
    // Goes into LOWER_QTY. With 0 a line of P1 posts although it has no stock; with 2 the same
    // line is refused.
    QTest::addColumn<int>("lowerQty");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("message");
    // Needed beside the message, because an import can warn about one line and still be taken.
    QTest::addColumn<bool>("taken");
    QTest::addColumn<QStringList>("lines");   // "*" for a value the order does not give

    // Just the line before the bad one: the missing value is noticed before a second line is
    // started. The 100 is the order's discount, where a fresh line would show the customer's 90.
    const QStringList first = {"P2|個|4|100"};
    QTest::newRow("empty quantity") << orderWithEmpty("V_QTY") << 0 << 0 << "O9"
                                    << "訂單 O9 的第 2 筆明細（商品 P1）沒有數量，無法轉入..!" << false << first;
    QTest::newRow("empty price") << orderWithEmpty("B_PRICE") << 1 << 0 << "O9"
                                 << "訂單 O9 的第 2 筆明細（商品 P1）沒有單價，無法轉入..!" << false << first;
    QTest::newRow("empty discount") << orderWithEmpty("U_DIS") << 0 << 0 << "O9"
                                    << "訂單 O9 的第 2 筆明細（商品 P1）沒有折扣，無法轉入..!" << false << first;
    // The message leaves out the product part when there is no code, and the quantity is what gets
    // reported.
    QTest::newRow("empty code and quantity") << orderWithEmpty("TEMPPRODID,V_QTY") << 0 << 0 << "O9"
                                             << "訂單 O9 的第 2 筆明細沒有數量，無法轉入..!" << false << first;
    // This lookup copies no numbers from the order, so a missing quantity does not stop it and all
    // three lines arrive.
    QTest::newRow("other lookup takes no numbers") << orderWithEmpty("V_QTY") << 2 << 0 << "O9" << "" << true
                                                   << QStringList{"P2|*|*|*", "P1|*|*|*", "P3|*|*|*"};
    // The sale-code lookup refuses a code it cannot find; the refused line is still being entered.
    QTest::newRow("code refused") << QString() << 1 << 0 << "O11" << "條碼不存在..!" << false
                                  << QStringList{"P1|個|10|90", "-|-|1|90"};
    // The pack-unit lookup only warns; the line without product is dropped when the next one comes.
    QTest::newRow("code unknown, import goes on") << QString() << 0 << 0 << "O11" << "商品代號輸入錯誤..!" << true
                                                  << QStringList{"P1|個|10|90", "P3|個|1|100"};
    // An amount too large to round is refused as the quantity is given, before the line holds it.
    QTest::newRow("quantity too large") << order("O12", "C01", "False") + orderLine("O12", 1, QStringLiteral("'P3', '個', 2, 30, 100, 2, 0"))
                                               + orderLine("O12", 2, QStringLiteral("'P2', '個', 1e23, 44, 100, 1e23, 0"))
                                        << 0 << 0 << "O12" << "「數量」的內容「1e+23」使金額超出範圍..!" << false
                                        << QStringList{"P3|個|2|100", "P2|個|1|90"};
    // Appending the second line posts the first, which has no stock.
    QTest::newRow("posting the line before refused") << QString() << 0 << 2 << "O1" << "庫存量不足" << false
                                                     << QStringList{"P1|個|10|90"};
}

void TestOrderImport::importEnds()
{
    QFETCH(QString, extra);
    QFETCH(int, prodCode);
    QFETCH(int, lowerQty);
    QFETCH(QString, number);
    QFETCH(QString, message);
    QFETCH(bool, taken);
    QFETCH(QStringList, lines);
    VB_REQUIRE_SCHEMA();
    // LOWER_QTY and PROD_CODE must be in place before SOURCEID is set, since the lines are created
    // and posted during that one assignment.
    VB_CHECK({
        Fixture f(m_db, QStringLiteral("ends"), extra);
        vb::moduleState().PROD_CODE = prodCode;
        vb::moduleState().LOWER_QTY = lowerQty;
        vb::RecordSet &h = f.header();
        h["CUST_ID"].setValue(QStringLiteral("C01"));
        f.port.clear();

        QCOMPARE(vb::guarded([&] { h["SOURCEID"].setValue(number); }), taken);
        QCOMPARE(f.port.texts(), message.isEmpty() ? QStringList() : QStringList{message});
        QCOMPARE(h["SOURCEID"].isNull() ? QStringLiteral("-") : h["SOURCEID"].asString(), taken ? number : QStringLiteral("-"));
        QStringList got = f.lineTexts();
        QCOMPARE(got.size(), lines.size());
        for (int i = 0; i < lines.size(); ++i) {
            // Coarser than in importOrder: a single "*" leaves only the product code to be
            // compared.
            if (lines[i].contains(u'*'))
                got[i] = got[i].section(u'|', 0, 0) + QStringLiteral("|*|*|*");
            QCOMPARE(got[i], lines[i]);
        }
        // The last line stays as it was being entered.
        QCOMPARE(f.lines().state(), DataSetState::Insert);
    });
}

// A failed read must not pass for an order without open lines. That case would keep the number
// silently, whereas here the assignment is refused, one error naming the table is shown and the
// bill stays without lines.
void TestOrderImport::databaseErrorRefusesOrder()
{
    VB_REQUIRE_SCHEMA();
    VB_CHECK({
        Fixture f(m_db, QStringLiteral("dberror"));
        vb::RecordSet &h = f.header();
        h["CUST_ID"].setValue(QStringLiteral("C01"));
        // Another connection takes the order lines away.
        f.data->writingConnection().executeScript(QStringLiteral("DROP TABLE ORDER_SUB"));
        f.port.clear();
        QVERIFY(!vb::guarded([&] { h["SOURCEID"].setValue(QStringLiteral("O1")); }));
        QCOMPARE(f.port.messages().size(), 1);
        QCOMPARE(f.port.messages().first().kind, vb::RecordingMessagePort::Message::Error);
        QVERIFY2(f.port.texts().first().contains(QStringLiteral("ORDER_SUB")), qPrintable(f.port.texts().first()));
        QVERIFY(h["SOURCEID"].isNull());
        QVERIFY(f.lines().isEmpty());
    });
}

// Runs with a QCoreApplication only, so nothing in this test may create a widget.
QTEST_GUILESS_MAIN(TestOrderImport)
#include "tst_orderimport.moc"
