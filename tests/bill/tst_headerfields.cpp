/*
 * Checks what assigning a customer, employee or project code to a bill header does to the other
 * header fields and to the screen. The fixture starts a bill that has already taken customer C06,
 * so a test can tell a field that was overwritten from one left alone. Data rows give the code to
 * assign and the expected outcome; the matching test assigns it and compares messages, header
 * values and screen state. The rules answer a bad code differently: a customer is refused, an
 * employee code is stored beside the old name, and a project code is stored with its name blanked.
 */
#include "BillFixture.h"

#include "bill/HeaderFieldRules.h"
#include "lines/LinePosting.h"
#include "lines/LineUnits.h"

#include <QTest>

using vb::DataSetState;
using vb::test::BillFixture;
using vb::test::TestDatabase;

namespace {

// C06 is the customer a bill already has when another code is assigned.
const QString kMasters = QStringLiteral(
    "INSERT INTO EMPLOYEE (EMPLOYEE_ID, EMPLOYEE_NAME) VALUES ('E001', '陳經理');"
    "INSERT INTO EMPLOYEE (EMPLOYEE_ID, EMPLOYEE_NAME) VALUES ('E002', '王小明');"
    "INSERT INTO CUSTOMER (CUST_ID, CUST_NAME, STATE, U_DIS, TAX_KIND, PRICE_FLAG, SALES_ID, FREI_ADD, TEL_1)"
    " VALUES ('C06', '老客戶', 'False', 95, '1', '2', 'E001', '新竹市東大路', '03-5550000');"
    "INSERT INTO CUSTOMER (CUST_ID, CUST_NAME, STATE, U_DIS, TAX_KIND, PRICE_FLAG, SALES_ID, FREI_ADD, TEL_1)"
    " VALUES ('C01', '大華超市', 'False', 90, '0', '1', 'E002', '台北市中山路1號', '02-1234');"
    "INSERT INTO CUSTOMER (CUST_ID, CUST_NAME, STATE, U_DIS, TAX_KIND, PRICE_FLAG, SALES_ID, FREI_ADD, TEL_1)"
    " VALUES ('C02', '小農', 'true', 80, '2', '0', 'E002', '宜蘭', '03-9');"
    "INSERT INTO CUSTOMER (CUST_ID, CUST_NAME) VALUES ('C03', '散客');"
    "INSERT INTO CUSTOMER (CUST_ID, CUST_NAME, STATE, U_DIS, TAX_KIND, PRICE_FLAG, SALES_ID)"
    " VALUES ('C04', '倒閉行', 'True', 70, '0', '1', 'E002');"
    "INSERT INTO CUSTOMER (CUST_ID, CUST_NAME, STATE, U_DIS, TAX_KIND, PRICE_FLAG, SALES_ID)"
    " VALUES ('C05', '新客戶', '', 100, '1', '1', 'E999');"
    "INSERT INTO PROJ_ITEM (PROJ_ID, PROJ_NAME) VALUES ('PJ1', '中秋禮盒');"
    "INSERT INTO PROJ_ITEM (PROJ_ID, PROJ_NAME) VALUES ('PJ2', '年節採購');");

// The order is a contract: headerValues() returns its texts in this order, and kOldCustomer and
// the header lists in customerRule_data() are compared with it position by position. Adding or
// moving a name here means changing all of them.
const QStringList kCopied = {QStringLiteral("CUST_ID"),   QStringLiteral("U_DIS"),    QStringLiteral("CUST_NAME"),
                             QStringLiteral("TAX_KIND"),  QStringLiteral("PRICE_FLAG"), QStringLiteral("SALES_ID"),
                             QStringLiteral("SALES_NAME"), QStringLiteral("REC_MEM"),  QStringLiteral("REC_ADD"),
                             QStringLiteral("REC_PHONE")};

// The header as kCopied lists it, "-" for an empty value.
QStringList headerValues(vb::RecordSet &h)
{
    // Null is shown as "-" so that a field emptied by the rule stands out in a failed comparison.
    // An empty code that was accepted is expected as "-" too, as the last customerRule row shows.
    QStringList out;
    for (const QString &name : kCopied)
        out << (h[name].isNull() ? QStringLiteral("-") : h[name].asString());
    return out;
}

// What C06's row in kMasters brings: discount 95, tax kind 1, price flag 2, and E001 resolved to
// its name through EMPLOYEE. The customer's name appears twice because REC_MEM receives it as well
// as CUST_NAME.
const QStringList kOldCustomer = {"C06", "95", "老客戶", "1", "2", "E001", "陳經理", "老客戶", "新竹市東大路", "03-5550000"};

// A new bill that has taken C06, with the masters in its database.
struct Fixture : BillFixture
{
    Fixture(TestDatabase &db, const QString &name, const QString &extra = {}) : BillFixture(db, name)
    {
        // The masters must be stored before the header takes C06, since that assignment looks the
        // customer up. The this-> is needed because the parameter db hides the method of the same
        // name. The extra SQL runs last, so it can change rows that kMasters has just inserted.
        this->db().executeScript(kMasters + extra);
        header().insert();
        header()[QStringLiteral("CUST_ID")].setValue(QStringLiteral("C06"));
        // Drops whatever the setup reported, so that port.texts() later holds just the messages of
        // the step under test.
        port.clear();
    }
};

} // namespace

// Qt Test runs each private slot as a test and calls the slot with the same name plus _data first
// to fill its rows. A test and its _data slot must therefore keep matching names, and the QFETCH
// names must match the columns.
class TestHeaderFields : public QObject
{
    Q_OBJECT

private slots:
    void customerRule_data();
    void customerRule();
    void taxKindBeforePriceSource_data();
    void taxKindBeforePriceSource();
    void employeeRule_data();
    void employeeRule();
    void projectRule_data();
    void projectRule();
    void projectPick_data();
    void projectPick();

private:
    TestDatabase m_db;
};

void TestHeaderFields::customerRule_data()
{
    QTest::addColumn<QString>("extra");           // more rows for the case
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("importBefore");
    QTest::addColumn<QString>("message");         // empty: accepted
    QTest::addColumn<bool>("importAfter");
    QTest::addColumn<QStringList>("header");

    QTest::newRow("STATE False") << QString() << "C01" << false << "" << true
        << QStringList{"C01", "90", "大華超市", "0", "1", "E002", "王小明", "大華超市", "台北市中山路1號", "02-1234"};
    // Only the spelling 'True' refuses a customer in these rows: C02 with 'true' is accepted like
    // C01 with 'False'.
    QTest::newRow("STATE true, other case") << QString() << "C02" << false << "" << true
        << QStringList{"C02", "80", "小農", "2", "0", "E002", "王小明", "小農", "宜蘭", "03-9"};
    // Nothing but the name: discount 100, the employee code emptied and the name kept.
    QTest::newRow("STATE empty, no discount, no employee") << QString() << "C03" << false << "" << true
        << QStringList{"C03", "100", "散客", "-", "-", "-", "陳經理", "散客", "-", "-"};
    // E999 has no EMPLOYEE row, so SALES_ID changes to E999 while SALES_NAME still shows the name
    // that came with E001.
    QTest::newRow("unknown employee keeps the name") << QString() << "C05" << false << "" << true
        << QStringList{"C05", "100", "新客戶", "1", "1", "E999", "陳經理", "新客戶", "-", "-"};
    // Refused: the header keeps C06 and all it brought.
    QTest::newRow("STATE True") << QString() << "C04" << true << "客戶已列入停止往來..!" << true << kOldCustomer;
    QTest::newRow("STATE True, button off stays off") << QString() << "C04" << false << "客戶已列入停止往來..!" << false << kOldCustomer;
    // An unknown code also switches importEnabled off, here from true to false, whereas a customer
    // in state 'True' leaves the flag as it was in both directions.
    QTest::newRow("unknown code") << QString() << "C99" << true << "客戶代號輸入錯誤..!" << false << kOldCustomer;
    // C01 exists, but c01 does not match it: the lookup distinguishes case.
    QTest::newRow("code in another case") << QString() << "c01" << true << "客戶代號輸入錯誤..!" << false << kOldCustomer;
    QTest::newRow("empty code") << QString() << "" << true << "客戶代號輸入錯誤..!" << false << kOldCustomer;
    // An empty code is not refused for being empty, only for matching no customer. With such a row
    // stored it is accepted, and importEnabled goes from false to true as for other accepted
    // customers.
    QTest::newRow("empty code of a customer")
        << QStringLiteral(";INSERT INTO CUSTOMER (CUST_ID, CUST_NAME, STATE, U_DIS) VALUES ('', '現金客', 'False', 100)")
        << "" << false << "" << true << QStringList{"-", "100", "現金客", "-", "-", "-", "陳經理", "現金客", "-", "-"};
}

void TestHeaderFields::customerRule()
{
    QFETCH(QString, extra);
    QFETCH(QString, code);
    QFETCH(bool, importBefore);
    QFETCH(QString, message);
    QFETCH(bool, importAfter);
    QFETCH(QStringList, header);
    VB_REQUIRE_SCHEMA();
    // The header is compared with kOldCustomer before the assignment, since an unchanged header
    // after a refusal proves nothing unless it held C06's values to begin with. importBefore is
    // set after that, because taking C06 has itself left importEnabled true. The Insert state at
    // the end shows that a refusal does not throw the user out of the new bill.
    VB_CHECK({
        Fixture f(m_db, QStringLiteral("customer"), extra);
        vb::RecordSet &h = f.header();
        QCOMPARE(headerValues(h), kOldCustomer);
        QVERIFY(f.screen->importEnabled);
        f.screen->importEnabled = importBefore;
        const bool accepted = vb::guarded([&] { h["CUST_ID"].setValue(code); });
        QCOMPARE(accepted, message.isEmpty());
        QCOMPARE(f.port.texts(), message.isEmpty() ? QStringList() : QStringList{message});
        QCOMPARE(f.screen->importEnabled, importAfter);
        QCOMPARE(headerValues(h), header);
        QCOMPARE(h.state(), DataSetState::Insert);
    });
}

void TestHeaderFields::taxKindBeforePriceSource_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("totals");   // TOTAL_AMT/TOTAL_TAX/TOTAL_MONEY when PRICE_FLAG is assigned
    // C06 is changed to tax kind 2 for this test, so C01 with kind 0 is a real change: 1000 at a
    // rate of 0.05 gives 50 tax and 1050 in total.
    QTest::newRow("tax added: summed again") << "C01" << "1000/50/1050";
    // C02 has kind 2 like C06, so the totals are not summed again and the planted 7 survives.
    QTest::newRow("same tax kind: nothing runs") << "C02" << "1000/0/7";
}

void TestHeaderFields::taxKindBeforePriceSource()
{
    QFETCH(QString, code);
    QFETCH(QString, totals);
    VB_REQUIRE_SCHEMA();
    // The order of the copied fields is observed from inside: a rule placed on PRICE_FLAG notes
    // the totals at the moment that field is assigned. If PRICE_FLAG came before TAX_KIND, C01
    // would still show 1000/0/7 instead of 1000/50/1050.
    VB_CHECK({
        Fixture f(m_db, QStringLiteral("taxkind"), QStringLiteral(";UPDATE CUSTOMER SET TAX_KIND = '2' WHERE CUST_ID = 'C06'"));
        vb::lines::LineUnits units(f.lines());
        vb::lines::LinePosting posting(*f.data, units);
        struct TaxRate
        {
            // The rate lives in state shared by the whole module, and a failed QCOMPARE returns
            // early. Setting it through an object's lifetime puts it back to 0 on that path too,
            // so later tests do not inherit 0.05.
            TaxRate() { vb::moduleState().TAX_SAL = 0.05; }
            ~TaxRate() { vb::moduleState().TAX_SAL = 0; }
        } rate;
        vb::RecordSet &h = f.header();
        vb::RecordSet &l = f.lines();
        l.append();
        l["PROD_ID"].setValue(QStringLiteral("P1"));
        l["V_PRICE"].setValue(1000.0);
        l.post();
        QCOMPARE(h["TAX_KIND"].asString(), QStringLiteral("2"));
        QCOMPARE(h["TOTAL_MONEY"].asFloat(), 1000.0);
        // A total nothing would give, to see whether the totals ran.
        h["TOTAL_MONEY"].setValue(7.0);
        QString atPriceSource;
        h["PRICE_FLAG"].setRule([&](vb::Field &) {
            // If PRICE_FLAG were not assigned at all, this text would stay empty and the final
            // comparison would fail.
            atPriceSource = QStringList{h["TOTAL_AMT"].asString(), h["TOTAL_TAX"].asString(), h["TOTAL_MONEY"].asString()}.join(u'/');
        });
        h["CUST_ID"].setValue(code);
        QCOMPARE(f.port.texts(), QStringList());
        QCOMPARE(atPriceSource, totals);
    });
}

void TestHeaderFields::employeeRule_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("name");
    QTest::newRow("found") << "E002" << "王小明";
    // The header starts with E001 and its name, so a kept name is the one C06 brought, now
    // standing beside a code it does not belong to.
    QTest::newRow("not found keeps the name") << "E999" << "陳經理";
    QTest::newRow("other case is another code") << "e002" << "陳經理";
    QTest::newRow("empty keeps the name") << "" << "陳經理";
}

void TestHeaderFields::employeeRule()
{
    QFETCH(QString, code);
    QFETCH(QString, name);
    VB_REQUIRE_SCHEMA();
    // No message is expected in any row: unlike the customer rule, this one accepts a code it
    // cannot find and stores it.
    VB_CHECK({
        Fixture f(m_db, QStringLiteral("employee"));
        vb::RecordSet &h = f.header();
        h["SALES_ID"].setValue(code);
        QCOMPARE(f.port.texts(), QStringList());
        QCOMPARE(h["SALES_ID"].asString(), code);
        QCOMPARE(h["SALES_NAME"].asString(), name);
    });
}

void TestHeaderFields::projectRule_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("name");
    QTest::newRow("found") << "PJ1" << "中秋禮盒";
    QTest::newRow("not found shows no name") << "PJ9" << "";
    QTest::newRow("empty shows no name") << "" << "";
}

void TestHeaderFields::projectRule()
{
    QFETCH(QString, code);
    QFETCH(QString, name);
    VB_REQUIRE_SCHEMA();
    // PJ2 is assigned first so that a name is on the screen. Otherwise the rows expecting an empty
    // name would pass even if the rule did nothing.
    VB_CHECK({
        Fixture f(m_db, QStringLiteral("project"));
        vb::RecordSet &h = f.header();
        h["PROJ_ID"].setValue(QStringLiteral("PJ2"));
        QCOMPARE(f.screen->projectName, QStringLiteral("年節採購"));
        h["PROJ_ID"].setValue(code);
        QCOMPARE(f.port.texts(), QStringList());
        QCOMPARE(h["PROJ_ID"].asString(), code);
        QCOMPARE(f.screen->projectName, name);
    });
}

void TestHeaderFields::projectPick_data()
{
    QTest::addColumn<bool>("browsing");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("picked");
    QTest::newRow("another project") << false << "PJ2" << "PJ1";
    // Picking the project the header already has must still show its name again, so the display
    // may not depend on the value changing.
    QTest::newRow("the same project again") << false << "PJ1" << "PJ1";
    QTest::newRow("header browsing") << true << "PJ2" << "PJ1";
}

void TestHeaderFields::projectPick()
{
    QFETCH(bool, browsing);
    QFETCH(QString, before);
    QFETCH(QString, picked);
    VB_REQUIRE_SCHEMA();
    VB_CHECK({
        Fixture f(m_db, QStringLiteral("pick"));
        vb::RecordSet &h = f.header();
        h["SALES_NAME"].setValue(QStringLiteral("陳經理"));
        h["PROJ_ID"].setValue(before);
        if (browsing) {
            // A bill without lines is refused at posting, so one is added to get the header into
            // Browse.
            f.addLine(QStringLiteral("P1"));
            h.post();
            QCOMPARE(h.state(), DataSetState::Browse);
        }
        // What the pick's list shows, on the row picked.
        vb::RecordSet &list = f.data->CDS_Query1;
        list.setCommandText(QStringLiteral("SELECT * FROM PROJ_ITEM ORDER BY PROJ_ID"));
        list.open();
        QVERIFY(list.locate(QStringLiteral("PROJ_ID"), picked));
        f.screen->showProjectName(QStringLiteral("(stale)"));
        const int shown = f.screen->projectShown;
        f.port.clear();

        const bool taken = vb::guarded([&] { f.data->headerFieldRules().takePickedProject(list); });
        QVERIFY(!list.isActive());
        if (browsing) {
            // The list has been closed by now although the pick failed; that check stands before
            // the branch because it holds for both outcomes.
            QVERIFY(!taken);
            QCOMPARE(f.port.texts(), QStringList{QStringLiteral("CDS_SaleMaster：資料不在編輯或新增狀態..!")});
            QCOMPARE(h["PROJ_ID"].asString(), before);
            // The planted text is still there, so the name was not shown for a project the header
            // did not take.
            QCOMPARE(f.screen->projectName, QStringLiteral("(stale)"));
        } else {
            QVERIFY(taken);
            QCOMPARE(f.port.texts(), QStringList());
            QCOMPARE(h["PROJ_ID"].asString(), picked);
            // The count was read after the planted text was shown, so exactly one further display
            // is allowed, even if assigning the field and taking the pick could each show the
            // name.
            QCOMPARE(f.screen->projectShown, shown + 1);
            QCOMPARE(f.screen->projectName, QStringLiteral("中秋禮盒"));
        }
    });
}

// Supplies main() with a QCoreApplication and no GUI. The .moc include below is needed because the
// Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestHeaderFields)
#include "tst_headerfields.moc"
