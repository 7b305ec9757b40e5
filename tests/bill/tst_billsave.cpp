/*
 * Drives a bill's header and line record sets the way a window would and checks that saving,
 * cancelling and deleting treat the bill as one unit. BillFixture supplies the record sets, the
 * screen values and a port that records messages; posting the header is what draws the number and
 * stores header and lines together. After each step the tests compare three sides: the rows in the
 * database, the state and values in the record sets, and the messages shown. Two fixtures on one
 * database stand for two workstations.
 */
#include "BillFixture.h"
#include "support/TestSets.h"

#include <QTest>

using vb::DataSetState;
using vb::test::BillFixture;
using vb::test::TestDatabase;

namespace {

// Counts the lines apart from the header, so the delete test would notice lines left behind
// without their bill.
const QString kLineCount = QStringLiteral("SELECT COUNT(*) FROM VENDRAL_SUB WHERE MASTERBILLID = :N");

// Reads the table with its own query instead of the window's line set, so it shows what was really
// stored. The result is sorted by product, so expected lists are in that order and not in the
// order of entry.
QStringList storedProducts(BillFixture &f, const QString &number)
{
    vb::db::Query q(f.db());
    q.setSql(QStringLiteral("SELECT PROD_ID FROM VENDRAL_SUB WHERE MASTERBILLID = :N ORDER BY PROD_ID"));
    q.setParam(QStringLiteral("N"), number);
    q.open();
    QStringList out;
    while (q.next())
        out << q.value(0).toString();
    return out;
}

} // namespace

class TestBillSave : public QObject
{
    Q_OBJECT

private slots:
    void emptyValuesWritten_data();
    void emptyValuesWritten();
    void saveReplacesTheWholeBill();
    void failedSaveKeepsBothSides();
    void newBillMeetingAStoredNumberStaysNew();
    void otherWorkstationsChangeIsNotOverwritten_data();
    void otherWorkstationsChangeIsNotOverwritten();
    void loadedBillMatchesStoredBill();
    void deletePath_data();
    void deletePath();

private:
    // Each test hands this to a BillFixture with a label of its own. Tests expect exact bill
    // counts and first numbers of a day, so they must not see each other's bills.
    TestDatabase m_db;
};

// Each row names one column of a saved bill and the value it must hold when the user entered
// little or nothing. Some columns must stay null, while others get empty text, 0, 1 or 100.
void TestBillSave::emptyValuesWritten_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QVariant>("stored");
    const QVariant null;
    // The test tells this from null by isNull(), so it relies on a QVariant that holds a null
    // QString not being null itself.
    const QVariant empty = QString();
    QTest::newRow("header U_DIS 100") << "VENDRAL_MASTER" << "U_DIS" << QVariant(100.0);
    QTest::newRow("header NOTE empty text") << "VENDRAL_MASTER" << "NOTE" << empty;
    QTest::newRow("header CUST_ID empty text") << "VENDRAL_MASTER" << "CUST_ID" << empty;
    QTest::newRow("header PROJ_ID empty text") << "VENDRAL_MASTER" << "PROJ_ID" << empty;
    QTest::newRow("header NOW_REC 0 default") << "VENDRAL_MASTER" << "NOW_REC" << QVariant(0.0);
    QTest::newRow("header TOTAL_TAX null") << "VENDRAL_MASTER" << "TOTAL_TAX" << null;
    QTest::newRow("header CHG_DATE today") << "VENDRAL_MASTER" << "CHG_DATE"
                                           << QVariant(QDate::currentDate().toString(QStringLiteral("yyyy/MM/dd")));
    // Three dates meet here. The account date box says 2005/09/30, the header's record keeps
    // 2005/08/02, and both stored ACC_DATE columns must take the box's value, while the line's
    // BILL_DATE follows the bill date.
    QTest::newRow("header ACC_DATE from its box") << "VENDRAL_MASTER" << "ACC_DATE" << QVariant(QStringLiteral("2005/09/30"));
    QTest::newRow("line ACC_DATE from the box") << "VENDRAL_SUB" << "ACC_DATE" << QVariant(QStringLiteral("2005/09/30"));
    QTest::newRow("line BILL_DATE the header's") << "VENDRAL_SUB" << "BILL_DATE" << QVariant(QStringLiteral("2005/08/02"));
    QTest::newRow("line U_DIS 100") << "VENDRAL_SUB" << "U_DIS" << QVariant(100.0);
    QTest::newRow("line ORDER_QTY 0") << "VENDRAL_SUB" << "ORDER_QTY" << QVariant(0.0);
    QTest::newRow("line STD_COST 0") << "VENDRAL_SUB" << "STD_COST" << QVariant(0.0);
    QTest::newRow("line B_PRICE 0") << "VENDRAL_SUB" << "B_PRICE" << QVariant(0.0);
    QTest::newRow("line GIVE_QTY 0") << "VENDRAL_SUB" << "GIVE_QTY" << QVariant(0.0);
    QTest::newRow("line V_GIVE_QTY 0") << "VENDRAL_SUB" << "V_GIVE_QTY" << QVariant(0.0);
    // These two must stay null: a 0 would claim a known quantity or cost where none was entered.
    QTest::newRow("line QTY null") << "VENDRAL_SUB" << "QTY" << null;
    QTest::newRow("line AVG_COST null") << "VENDRAL_SUB" << "AVG_COST" << null;
    QTest::newRow("line PACK_QTY 1 from posting") << "VENDRAL_SUB" << "PACK_QTY" << QVariant(1.0);
    QTest::newRow("line PROD_NAME empty text") << "VENDRAL_SUB" << "PROD_NAME" << empty;
    QTest::newRow("line MS empty text") << "VENDRAL_SUB" << "MS" << empty;
    // The amount given to addLine, which shows that an entered value is not replaced by a default.
    QTest::newRow("line AMT its value") << "VENDRAL_SUB" << "AMT" << QVariant(12.5);
}

void TestBillSave::emptyValuesWritten()
{
    QFETCH(QString, table);
    QFETCH(QString, column);
    QFETCH(QVariant, stored);
    VB_REQUIRE_SCHEMA();
    // TOTAL_TAX is cleared by hand so that a null reaches the save. The fixed bill date makes the
    // number 200508020001, which the query relies on. Nulls are compared first and values only
    // when one is expected. At the end busyShown proves that the busy sign came up, and busyDepth
    // 0 that every show was matched by a hide.
    VB_CHECK({
        BillFixture f(m_db, QStringLiteral("empties"));
        f.newBill();
        f.header()["TOTAL_TAX"].clear();
        f.screen->billDate = QDate(2005, 8, 2);
        f.screen->accountDate = QDate(2005, 9, 30);   // not the header's ACC_DATE
        f.addLine(QStringLiteral("P1"), 12.5);
        f.header().post();
        QCOMPARE(f.port.texts(), QStringList());
        QCOMPARE(f.header()["ACC_DATE"].asString(), QStringLiteral("2005/08/02"));
        const QVariant value = f.stored(QStringLiteral("SELECT %1 FROM %2 WHERE MASTERBILLID = '200508020001'").arg(column, table));
        QCOMPARE(value.isNull(), stored.isNull());
        if (!stored.isNull())
            QCOMPARE(value, stored);
        QVERIFY(f.screen->busyShown);
        QCOMPARE(f.screen->busyDepth, 0);
    });
}

// A save makes the stored lines equal to the window's lines: removed ones go, new ones come, and
// the bill keeps its number and its single header row. A line without a product is left out of the
// store and is gone from the window after the save.
void TestBillSave::saveReplacesTheWholeBill()
{
    VB_REQUIRE_SCHEMA();
    // The stored lines go from P1, P2 to P2, P3 when P1 is removed and P3 added. Before that, a
    // cancelled edit must bring back P1 and P2 as saved, not as first typed. The later edits check
    // that the window's own saves never look like another workstation's change, even after a
    // refresh. Last, a post without lines is refused: guarded returns false, the header stays in
    // Edit and P2 and P3 remain stored.
    VB_CHECK({
        BillFixture f(m_db, QStringLiteral("replace"));
        vb::RecordSet &h = f.header();
        vb::RecordSet &l = f.lines();
        f.newBill();
        f.addLine(QStringLiteral("P1"));
        f.addLine(QString());          // no product: not stored
        f.addLine(QStringLiteral("P2"));
        h.post();
        const QString number = h["MASTERBILLID"].asString();
        QCOMPARE(storedProducts(f, number), QStringList({"P1", "P2"}));
        // The lines are the stored ones, as loaded: a cancelled edit comes back to them.
        QCOMPARE(vb::test::columnTexts(l, QStringLiteral("PROD_ID")), QStringList({"P1", "P2"}));
        h.edit();
        f.addLine(QStringLiteral("P4"));
        l.first();
        l.remove();
        h.cancel();
        QCOMPARE(vb::test::columnTexts(l, QStringLiteral("PROD_ID")), QStringList({"P1", "P2"}));

        // Edited again in the same window: no conflict with its own save.
        h.edit();
        h["NOTE"].setValue(QStringLiteral("第二次"));
        l.first();
        l.remove();
        f.addLine(QStringLiteral("P3"));
        h.post();
        QCOMPARE(f.port.texts(), QStringList());
        QCOMPARE(h["MASTERBILLID"].asString(), number);
        QCOMPARE(storedProducts(f, number), QStringList({"P2", "P3"}));
        QCOMPARE(f.stored(QStringLiteral("SELECT NOTE FROM VENDRAL_MASTER WHERE MASTERBILLID = :N"), {{"N", number}}),
                 QVariant(QStringLiteral("第二次")));
        QCOMPARE(f.count(QStringLiteral("SELECT COUNT(*) FROM VENDRAL_MASTER")), 1);

        // Away and back: the bill as this window saved it is still no conflict.
        h.refresh();
        h.edit();
        h["NOTE"].setValue(QStringLiteral("第三次"));
        h.post();
        QCOMPARE(f.port.texts(), QStringList());

        // All lines deleted: refused, the stored bill stays whole.
        h.edit();
        while (!l.isEmpty())
            l.remove();
        QVERIFY(!vb::guarded([&] { h.post(); }));
        QCOMPARE(f.port.texts(), QStringList{"單據沒有明細資料，不能存檔..!"});
        QCOMPARE(h.state(), DataSetState::Edit);
        QCOMPARE(storedProducts(f, number), QStringList({"P2", "P3"}));
    });
}

// A save that the database breaks off must change nothing in the tables and lose nothing in the
// window. The user can mend the entry and save again.
void TestBillSave::failedSaveKeepsBothSides()
{
    VB_REQUIRE_SCHEMA();
    // The trigger refuses only product BAD; SET TERM is needed because its body contains
    // semicolons. BAD is added after P2, so the save fails part-way and must be undone as a whole:
    // only P1 stays stored, while the window keeps all three lines. h.next() posts the pending
    // edit first, so it fails too and does not move. For a new bill that fails, the state becomes
    // Edit and the drawn number is kept, though no header row has it; cancel then drops the bill
    // and returns to the earlier one.
    VB_CHECK({
        BillFixture f(m_db, QStringLiteral("failing"));
        vb::RecordSet &h = f.header();
        vb::RecordSet &l = f.lines();
        f.db().executeScript(QStringLiteral(
            "CREATE EXCEPTION E_REFUSED 'line refused';\n"
            "SET TERM ^ ;\n"
            "CREATE TRIGGER T_REFUSE FOR VENDRAL_SUB BEFORE INSERT AS BEGIN "
            "IF (NEW.PROD_ID = 'BAD') THEN EXCEPTION E_REFUSED; END^\n"
            "SET TERM ; ^\n"));
        f.newBill();
        f.addLine(QStringLiteral("P1"));
        h.post();
        const QString number = h["MASTERBILLID"].asString();

        // An edit whose second line the database refuses half-way.
        h.edit();
        h["NOTE"].setValue(QStringLiteral("未存"));
        f.addLine(QStringLiteral("P2"));
        f.addLine(QStringLiteral("BAD"));
        QVERIFY(!vb::guarded([&] { h.post(); }));
        QCOMPARE(f.port.messages().size(), 1);
        QCOMPARE(f.port.messages().first().kind, vb::RecordingMessagePort::Message::Error);
        QVERIFY2(f.port.texts().first().contains(QLatin1String("line refused")), qPrintable(f.port.texts().first()));
        QCOMPARE(f.screen->busyDepth, 0);
        // Stored as before; in the window as entered, unsaved, with its number.
        QCOMPARE(storedProducts(f, number), QStringList{"P1"});
        QCOMPARE(f.stored(QStringLiteral("SELECT NOTE FROM VENDRAL_MASTER WHERE MASTERBILLID = :N"), {{"N", number}}), QVariant(QString()));
        QCOMPARE(h.state(), DataSetState::Edit);
        QVERIFY(h.isModified());
        QCOMPARE(h["MASTERBILLID"].asString(), number);
        QCOMPARE(h["NOTE"].asString(), QStringLiteral("未存"));
        QCOMPARE(l.recordCount(), 3);

        // Moving on tries the save again first, and stays while it fails.
        f.port.clear();
        QVERIFY(!vb::guarded([&] { h.next(); }));
        QCOMPARE(h.state(), DataSetState::Edit);
        QCOMPARE(f.port.messages().size(), 1);

        // Once the line is mended, saving again stores the bill under the same number.
        f.port.clear();
        QVERIFY(l.locate(QStringLiteral("PROD_ID"), QStringLiteral("BAD")));
        l.edit();
        l["PROD_ID"].setValue(QStringLiteral("P3"));
        l.post();
        h.post();
        QCOMPARE(f.port.texts(), QStringList());
        QCOMPARE(h.state(), DataSetState::Browse);
        QCOMPARE(storedProducts(f, number), QStringList({"P1", "P2", "P3"}));

        // A new bill that fails keeps the number it drew; F9 then shows what is stored.
        f.newBill();
        f.addLine(QStringLiteral("BAD"));
        QVERIFY(!vb::guarded([&] { h.post(); }));
        QCOMPARE(h.state(), DataSetState::Edit);
        const QString drawn = h["MASTERBILLID"].asString();
        QVERIFY(drawn != QLatin1String("WAIT"));
        QCOMPARE(f.count(QStringLiteral("SELECT COUNT(*) FROM VENDRAL_MASTER WHERE MASTERBILLID = :N"), {{"N", drawn}}), 0);
        h.cancel();
        QCOMPARE(h.recordCount(), 1);
        QCOMPARE(h["MASTERBILLID"].asString(), number);
    });
}

// A bill stored under the new bill's number after the draw (brought in from elsewhere): the save
// leaves it alone, and the new bill stays new, as entered, to draw again.
void TestBillSave::newBillMeetingAStoredNumberStaysNew()
{
    VB_REQUIRE_SCHEMA();
    // The first post draws 200508020001, finds it taken and puts the bill back to Insert with the
    // number WAIT. This differs from a save that fails for another reason, where the bill keeps
    // its number. The second post draws afresh and gets 200508020002, so two headers exist at the
    // end and the other bill still has its own line X9.
    VB_CHECK({
        BillFixture f(m_db, QStringLiteral("taken"));
        vb::RecordSet &h = f.header();
        vb::RecordSet &l = f.lines();
        f.screen->billDate = QDate(2005, 8, 2);
        f.newBill();
        h["NOTE"].setValue(QStringLiteral("新單"));
        f.addLine(QStringLiteral("P1"));
        f.addLine(QStringLiteral("P2"));
        bool broughtIn = false;
        l.beforePost.add([&](vb::RecordSet &) {
            // Read on each call, because the header changes from WAIT to the drawn number while it
            // is being posted.
            const QString number = h["MASTERBILLID"].asString();
            // Nothing is inserted while the header still says WAIT, since there is no number to
            // clash with yet. The flag limits it to one insert: the handler runs for each line
            // posted, and again during the second save.
            if (broughtIn || number == QLatin1String("WAIT"))
                return;
            broughtIn = true;
            // The rows go in after the draw but before the bill is stored, so the draw could not
            // have skipped this number. The different note and the product X9 let the checks below
            // tell this bill from the new one.
            vb::test::exec(f.db(), QStringLiteral("INSERT INTO VENDRAL_MASTER (MASTERBILLID, NOTE) VALUES (:N, '別處')"), {{"N", number}});
            vb::test::exec(f.db(), QStringLiteral("INSERT INTO VENDRAL_SUB (MASTERBILLID, KEYINTIME, PROD_ID) VALUES (:N, '09:00:00 000', 'X9')"),
                           {{"N", number}});
        });
        QVERIFY(!vb::guarded([&] { h.post(); }));
        QVERIFY(broughtIn);
        const QString taken = QStringLiteral("200508020001");
        QCOMPARE(f.stored(QStringLiteral("SELECT MASTERBILLID FROM VENDRAL_MASTER WHERE NOTE = '別處'")), QVariant(taken));
        QCOMPARE(f.port.texts(), QStringList{"單據編號「200508020001」已被其他單據使用，未存檔..!\n按「儲存F8」以新的編號存檔..!"});
        QCOMPARE(h.state(), DataSetState::Insert);
        QCOMPARE(h["MASTERBILLID"].asString(), QStringLiteral("WAIT"));
        QCOMPARE(h["NOTE"].asString(), QStringLiteral("新單"));
        QCOMPARE(vb::test::columnTexts(l, QStringLiteral("PROD_ID")), QStringList({"P1", "P2"}));
        QCOMPARE(storedProducts(f, taken), QStringList{"X9"});

        // The next posting draws a free number and stores the bill under it.
        f.port.clear();
        h.post();
        QCOMPARE(f.port.texts(), QStringList());
        QCOMPARE(h.state(), DataSetState::Browse);
        const QString number = h["MASTERBILLID"].asString();
        QCOMPARE(number, QStringLiteral("200508020002"));
        QCOMPARE(storedProducts(f, number), QStringList({"P1", "P2"}));
        QCOMPARE(storedProducts(f, taken), QStringList{"X9"});
        QCOMPARE(f.count(QStringLiteral("SELECT COUNT(*) FROM VENDRAL_MASTER")), 2);
    });
}

// The second window holds an edit while the first changes or deletes the same bill. Its save must
// be refused in each case.
void TestBillSave::otherWorkstationsChangeIsNotOverwritten_data()
{
    QTest::addColumn<bool>("deleted");     // the other workstation deleted the bill instead
    QTest::addColumn<bool>("lineFirst");   // this window's first change is a line, then the header
    QTest::newRow("changed") << false << false;
    QTest::newRow("deleted") << true << false;
    // Adding a line changes the bill before its header enters Edit, so the state to compare with
    // must be the one from before that line.
    QTest::newRow("changed, a line added first") << false << true;
}

void TestBillSave::otherWorkstationsChangeIsNotOverwritten()
{
    QFETCH(bool, deleted);
    QFETCH(bool, lineFirst);
    VB_REQUIRE_SCHEMA();
    // Both windows load the same bill, then both edit it, and the first one finishes. The message
    // port is shared by the whole program, so it is switched to the window about to act; otherwise
    // its messages would land in the other window's list.
    VB_CHECK({
        BillFixture first(m_db, QStringLiteral("conflict"));
        first.newBill();
        first.addLine(QStringLiteral("P1"));
        first.header().post();
        const QString number = first.header()["MASTERBILLID"].asString();

        BillFixture second(first, 0);
        vb::setMessagePort(&first.port);
        first.header().refresh();
        QCOMPARE(second.header()["MASTERBILLID"].asString(), number);
        first.header().edit();
        if (lineFirst)
            second.addLine(QStringLiteral("P3"));   // the line set changes before the header does
        second.header().edit();
        first.header()["NOTE"].setValue(QStringLiteral("一號"));
        second.header()["NOTE"].setValue(QStringLiteral("二號"));
        first.addLine(QStringLiteral("P2"));
        if (deleted) {
            // The pending edit is dropped first, so the delete starts from the stored bill.
            first.header().cancel();
            // The answer has to be ready before remove() is called, because remove() asks its
            // question at once.
            first.port.answer(true);
            first.header().remove();
        } else {
            first.header().post();
        }
        QCOMPARE(first.port.texts(), deleted ? QStringList{"確定刪除該筆資料.  Exit now?"} : QStringList());

        vb::setMessagePort(&second.port);
        QVERIFY(!vb::guarded([&] { second.header().post(); }));
        // The message says what F9 does next: load the stored bill, or leave the one that is gone.
        QCOMPARE(second.port.texts(), deleted ? QStringList{"單據已被其他工作站刪除，未存檔..!\n按「還原F9」離開此單據..!"}
                                              : QStringList{"單據已被其他工作站修改或刪除，未存檔..!\n按「還原F9」載入已存檔的單據..!"});
        QCOMPARE(second.header().state(), DataSetState::Edit);
        QCOMPARE(second.header()["NOTE"].asString(), QStringLiteral("二號"));
        if (deleted) {
            // The refused save must not bring the deleted bill back.
            QCOMPARE(first.count(QStringLiteral("SELECT COUNT(*) FROM VENDRAL_MASTER")), 0);
        } else {
            // The first window's note and its line P2 stand; neither the second window's note nor
            // its line P3 got in.
            QCOMPARE(first.stored(QStringLiteral("SELECT NOTE FROM VENDRAL_MASTER WHERE MASTERBILLID = :N"), {{"N", number}}),
                     QVariant(QStringLiteral("一號")));
            QCOMPARE(storedProducts(first, number), QStringList({"P1", "P2"}));
        }
        // Cancel shows what is stored now; editing that and saving works.
        second.header().cancel();
        if (!deleted) {
            // Cancel reads the bill again from the database: it shows the first window's note, not
            // the one the second window loaded at the start.
            QCOMPARE(second.header()["NOTE"].asString(), QStringLiteral("一號"));
            // If the state to compare with were taken only at header().edit(), P4 would already be
            // part of it, and the save would report a conflict that nobody caused.
            if (lineFirst)
                second.addLine(QStringLiteral("P4"));
            second.header().edit();
            second.header()["NOTE"].setValue(QStringLiteral("二號"));
            second.header().post();
            // Still the one message from the refused save, so this second save raised none.
            QCOMPARE(second.port.texts().size(), 1);
            QCOMPARE(first.stored(QStringLiteral("SELECT NOTE FROM VENDRAL_MASTER WHERE MASTERBILLID = :N"), {{"N", number}}),
                     QVariant(QStringLiteral("二號")));
            // P3 went with the cancel and P2 came with the reload; P4 is there only if it was
            // added after that.
            QCOMPARE(storedProducts(first, number),
                     lineFirst ? QStringList({"P1", "P2", "P4"}) : QStringList({"P1", "P2"}));
        } else {
            // It was the only bill, so nothing is left to show once the deleted one is dropped.
            QVERIFY(second.header().isEmpty());
        }
    });
}

// The bill a window loaded or wrote is the stored bill whatever the order of its lines (entry
// times out of the set's order, two of them equal), and a line changed elsewhere is seen.
void TestBillSave::loadedBillMatchesStoredBill()
{
    VB_REQUIRE_SCHEMA();
    // The first window saves twice and a second one loads and saves the same bill, all without a
    // conflict, although the line order is ambiguous and one name is not ASCII. Then a script
    // changes only P2's amount, from 2.25 to 2.5. The header row is untouched, so a check of the
    // header alone would miss it; the next save must be refused and the stored note must stay as
    // it was.
    VB_CHECK({
        BillFixture first(m_db, QStringLiteral("digest"));
        vb::RecordSet &l = first.lines();
        first.newBill();
        first.addLine(QStringLiteral("P1"), 1.5);
        first.addLine(QStringLiteral("P2"), 2.25);
        first.addLine(QStringLiteral("P3"), 3);
        const char *const times[] = {"10:00:09 00", "10:00:02 00", "10:00:02 00"};
        l.first();
        for (const char *time : times) {
            // P1 gets the latest time and P2 and P3 share an earlier one. Sorting by KEYINTIME
            // would thus move P1 to the end and leave the order of the other two open.
            l.edit();
            l["KEYINTIME"].setValue(QString::fromLatin1(time));
            l.post();
            l.next();
        }
        l.first();
        l.edit();
        l["PROD_NAME"].setValue(QStringLiteral("高麗菜"));
        l.post();
        first.header().post();
        const QString number = first.header()["MASTERBILLID"].asString();
        first.header().edit();
        first.header()["NOTE"].setValue(QStringLiteral("再存"));
        first.header().post();
        QCOMPARE(first.port.texts(), QStringList());

        BillFixture second(first, 0);
        QCOMPARE(second.header()["MASTERBILLID"].asString(), number);
        QCOMPARE(second.lines().recordCount(), 3);
        second.header().edit();
        second.header()["NOTE"].setValue(QStringLiteral("另一窗"));
        second.header().post();
        QCOMPARE(second.port.texts(), QStringList());
        QCOMPARE(second.stored(QStringLiteral("SELECT NOTE FROM VENDRAL_MASTER WHERE MASTERBILLID = :N"), {{"N", number}}),
                 QVariant(QStringLiteral("另一窗")));

        second.db().executeScript(QStringLiteral("UPDATE VENDRAL_SUB SET AMT = 2.5 WHERE PROD_ID = 'P2'"));
        second.header().edit();
        second.header()["NOTE"].setValue(QStringLiteral("第三次"));
        QVERIFY(!vb::guarded([&] { second.header().post(); }));
        QCOMPARE(second.port.texts(), QStringList{"單據已被其他工作站修改或刪除，未存檔..!\n按「還原F9」載入已存檔的單據..!"});
        QCOMPARE(second.stored(QStringLiteral("SELECT NOTE FROM VENDRAL_MASTER WHERE MASTERBILLID = :N"), {{"N", number}}),
                 QVariant(QStringLiteral("另一窗")));
    });
}

// The columns are the answer to the question, whether POSTOSALE refers to the bill, the messages
// expected in order, and whether the bill survives.
void TestBillSave::deletePath_data()
{
    QTest::addColumn<bool>("yes");
    QTest::addColumn<bool>("carried");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<bool>("kept");
    const QString ask = QStringLiteral("確定刪除該筆資料.  Exit now?");
    QTest::newRow("deleted") << true << false << QStringList{ask} << false;
    QTest::newRow("answered no") << false << false << QStringList{ask} << true;
    // The question comes first and the refusal only after a yes, so both messages are expected and
    // the bill stays.
    QTest::newRow("carried into POSTOSALE") << true << true << QStringList{ask, "該單不可任意刪除..!"} << true;
}

void TestBillSave::deletePath()
{
    QFETCH(bool, yes);
    QFETCH(bool, carried);
    QFETCH(QStringList, messages);
    QFETCH(bool, kept);
    VB_REQUIRE_SCHEMA();
    // The result of guarded is ignored, because the messages and counts show the outcome in every
    // row. Each bill has one line, so header and line counts are both 1 or both 0. After the
    // delete the line set must already belong to the bill that became current. The last part
    // removes a bill still in Insert: that acts as a cancel, with no question and no change to the
    // number of bills.
    VB_CHECK({
        BillFixture f(m_db, QStringLiteral("delete"));
        vb::RecordSet &h = f.header();
        for (const char *product : {"P1", "P2"}) {
            // Two bills are stored so that one remains after the delete and can become current.
            f.newBill();
            f.addLine(QString::fromLatin1(product));
            h.post();
        }
        h.first();
        const QString number = h["MASTERBILLID"].asString();
        if (carried) {
            // The row refers to the first bill, the one about to be removed; the number is put
            // into the text because the script call is given no parameters.
            f.db().executeScript(QStringLiteral("INSERT INTO POSTOSALE (BILLID, MASTERBILLID) VALUES ('X1', '%1')").arg(number));
        }
        f.port.answer(yes);
        vb::guarded([&] { h.remove(); });
        QCOMPARE(f.port.texts(), messages);
        QCOMPARE(f.count(QStringLiteral("SELECT COUNT(*) FROM VENDRAL_MASTER WHERE MASTERBILLID = :N"), {{"N", number}}), kept ? 1 : 0);
        QCOMPARE(f.count(kLineCount, {{"N", number}}), kept ? 1 : 0);
        QCOMPARE(h.recordCount(), kept ? 2 : 1);
        // The bill now current shows its own lines.
        QCOMPARE(f.lines()["MASTERBILLID"].asString(), h["MASTERBILLID"].asString());

        // A bill still being inserted is cancelled: no question, nothing written.
        f.port.clear();
        f.newBill();
        h.remove();
        QCOMPARE(f.port.texts(), QStringList());
        QCOMPARE(h.state(), DataSetState::Browse);
        QCOMPARE(h.recordCount(), kept ? 2 : 1);
    });
}

// Needs no display, like the record sets under test, which run here without real windows.
QTEST_GUILESS_MAIN(TestBillSave)
#include "tst_billsave.moc"
