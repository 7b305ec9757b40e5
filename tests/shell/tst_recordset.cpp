/*
 * Exercises an in-memory record set from the outside: its browse, edit and insert states, its
 * events, field conversion, sums, change undo, packet and query loading, and the notices it sends.
 * Small helpers build a set, turn a thrown error into its text or log events in order; the tests
 * then drive the set through its public calls and compare state, position, row counts and texts.
 * Rows come from memory sources, from data packets, from another set or from a fresh test
 * database. Tests share no state, since each one builds its own sets, so they may be run singly.
 * The data-driven ones take their rows from the slot of the same name ending in _data.
 */
#include "shell/data/DataPacket.h"
#include "shell/data/DataSource.h"
#include "shell/data/RecordSet.h"
#include "shell/db/Connection.h"
#include "support/Checks.h"
#include "support/MemorySource.h"
#include "support/TestSets.h"
#include "support/TestDatabase.h"

#include <QSignalSpy>
#include <bit>
#include <QtTest>

using namespace vb;
using vb::test::MemorySource;
using vb::test::codes;

namespace {

// The tests below count on what these rows hold: CODE is P1, P2 and so on, QTY is 1 in the first
// row and 3 in the third, and AMT is 10 in the first and adds up to 60 over three rows. SUB_TOTAL
// sums AMT and RECID numbers the records. CODE is required and takes 5 characters. Changing the
// helper's rows breaks many expected numbers here.
std::unique_ptr<RecordSet> makeSet(int rows)
{
    return vb::test::lineSet(rows);
}

// Gives the text of the VendralError that f throws, or an empty string when f returns normally. An
// expected empty text therefore means that the call has to succeed. An exception of an unrelated
// type is not caught here and ends the test.
QString errorOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const VendralError &e) {
        return e.text();
    }
    return {};
}

// Records the events of a set in order.
struct EventLog
{
    QStringList events;
    // The handlers keep a pointer to this log, so the log has to be alive, and stay at its
    // address, for as long as the set may still fire events.
    void attach(RecordSet &s)
    {
        // Builds one handler per event name. The inner lambda copies the pointer to the name, not
        // the text, which is enough because the names are string literals and live as long as the
        // program.
        auto log = [this](const char *name) { return [this, name](RecordSet &) { events << QString::fromLatin1(name); }; };
        s.beforeOpen.add(log("beforeOpen"));
        s.afterOpen.add(log("afterOpen"));
        s.beforeScroll.add(log("beforeScroll"));
        s.afterScroll.add(log("afterScroll"));
        s.beforeInsert.add(log("beforeInsert"));
        s.onNewRecord.add(log("newRecord"));
        s.afterInsert.add(log("afterInsert"));
        s.beforeEdit.add(log("beforeEdit"));
        s.afterEdit.add(log("afterEdit"));
        s.beforePost.add(log("beforePost"));
        s.afterPost.add(log("afterPost"));
        s.beforeCancel.add(log("beforeCancel"));
        s.afterCancel.add(log("afterCancel"));
        s.beforeDelete.add(log("beforeDelete"));
        s.afterDelete.add(log("afterDelete"));
    }
};

} // namespace

// Qt Test runs the private slots as test functions, and calls a slot ending in _data first to fill
// the table for its partner. The class has no fields, so nothing carries over from one function or
// table row to the next.
class TestRecordSet : public QObject
{
    Q_OBJECT

private slots:
    void stateTable_data();
    void stateTable();
    void eventOrder_data();
    void eventOrder();
    void refusingRuleKeepsOldValueAndEarlierAssignments();
    void ruleSeesNewValueAndNestedRulesRunAtOnce();
    void silentAbortInBeforeEventKeepsState();
    void pendingRecordIsCompletedOnNavigation();
    void bofEofFollowMoves();
    void cancelUpdatesRestoresLoadedContent();
    void rowsDroppedAndMergedBecomeTheLoadedContent();
    void postedRecordResumesItsInsert();
    void aggregateAndCalculatedField();
    void aggregateIsTheSumInRowOrder_data();
    void aggregateIsTheSumInRowOrder();
    void operationGuardRefusesBeforeAnythingChanges();
    void textLongerThanItsFieldIsRefused();
    void conversionsFollowFieldKinds();
    void packetFetching();
    void copyContentAndSuspendedUpdates();
    void packetFileRoundTripAndBrokenFile();
    void loadsFromAQueryWithBoundParametersInPackets();
    void everyLoadPathConvertsAlike_data();
    void everyLoadPathConvertsAlike();
    void textThatIsNoNumberIsRefused_data();
    void textThatIsNoNumberIsRefused();
    void strictAndLenientNumbers();
    void fieldLengthCountsCharacters();
    void textOfAnyLengthIsStoredWhole_data();
    void textOfAnyLengthIsStoredWhole();
    void cancelUpdatesKeepsRowsFetchedAfterTheChange();
    void locate_data();
    void locate();
    void eventsTakeSeveralHandlersAndSeeTheFinishedOperation();
    void packetRoundTripKeepsTypesWidthsAndDecimals();
    void packetStringsLongerThanTheirWidthAreRefused();
    void workSetTakesTheFieldsOfEachQuery();
    void refreshStaysOnTheRecordByKey();
    void typedAssignmentsConvertAsSetValue_data();
    void typedAssignmentsConvertAsSetValue();
    void fieldChangesReachListenersConnectedLater();
    void recordChangesReachTheirOwnListeners();
    void changesReachWhoStillListensAfterOthersLeft();
    void postedRowsKeepTextsOfAnyLength();
};

// Compile-time: a handler is added, never assigned over another one.
static_assert(!std::is_assignable_v<RecordSet::Handler &, std::function<void(RecordSet &)>>);
// The check above covers a std::function on the right-hand side; this one covers another handler
// list. Without it, assigning one set's list to that of a second set could compile and replace
// handlers added earlier.
static_assert(!std::is_copy_assignable_v<RecordSet::Handler>);

// Each row is a start state, one operation and the result expected of it. The count column holds
// stored records, and a pending new record is not among them: "browse insert" stays at 2, while
// "insert post" goes from 2 to 3.
void TestRecordSet::stateTable_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("start");       // browse, edit, insert
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("endState");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("endCount");

    // Errors of the set as a whole begin with the set's name, so these texts also depend on the
    // name that makeSet gives its set.
    const QString notEditing = QStringLiteral("CDS_Lines：資料不在編輯或新增狀態..!");
    const QString empty = QStringLiteral("CDS_Lines：沒有資料，不能執行這個動作..!");
    QTest::newRow("browse assign") << 2 << "browse" << "assign" << "browse" << notEditing << 2;
    QTest::newRow("browse post") << 2 << "browse" << "post" << "browse" << notEditing << 2;
    // Cancelling with nothing pending is accepted and does nothing, whereas posting or assigning
    // in the same state is an error. Callers may cancel without asking for the state first.
    QTest::newRow("browse cancel") << 2 << "browse" << "cancel" << "browse" << QString() << 2;
    QTest::newRow("browse edit") << 2 << "browse" << "edit" << "edit" << QString() << 2;
    QTest::newRow("browse insert") << 2 << "browse" << "insert" << "insert" << QString() << 2;
    QTest::newRow("browse delete") << 2 << "browse" << "delete" << "browse" << QString() << 1;
    QTest::newRow("empty delete") << 0 << "browse" << "delete" << "browse" << empty << 0;
    // With no row to edit, edit() starts a new record instead of failing. The count stays 0
    // because that record is not posted yet.
    QTest::newRow("empty edit inserts") << 0 << "browse" << "edit" << "insert" << QString() << 0;
    QTest::newRow("edit edit") << 2 << "edit" << "edit" << "edit" << QString() << 2;
    QTest::newRow("edit post") << 2 << "edit" << "post" << "browse" << QString() << 2;
    QTest::newRow("edit cancel") << 2 << "edit" << "cancel" << "browse" << QString() << 2;
    QTest::newRow("edit delete") << 2 << "edit" << "delete" << "browse" << QString() << 1;
    QTest::newRow("edit assign") << 2 << "edit" << "assign" << "edit" << QString() << 2;
    QTest::newRow("insert post") << 2 << "insert" << "post" << "browse" << QString() << 3;
    QTest::newRow("insert cancel") << 2 << "insert" << "cancel" << "browse" << QString() << 2;
    // Deleting a record that was never posted drops just that record: the two stored rows remain,
    // where deleting from the browse or edit state leaves one.
    QTest::newRow("insert delete cancels") << 2 << "insert" << "delete" << "browse" << QString() << 2;
    QTest::newRow("insert edit") << 2 << "insert" << "edit" << "insert" << QString() << 2;
    QTest::newRow("insert insert (unmodified dropped)") << 2 << "insert" << "insert" << "insert" << QString() << 2;
}

// Brings a set into the start state, runs the one operation and compares error text, state and
// count. State and count are checked after a refused operation too, so a refusal that still moved
// the set shows up.
void TestRecordSet::stateTable()
{
    QFETCH(int, rows);
    QFETCH(QString, start);
    QFETCH(QString, operation);
    QFETCH(QString, endState);
    QFETCH(QString, error);
    QFETCH(int, endCount);

    auto set = makeSet(rows);
    if (start == QLatin1String("edit")) {
        set->edit();
    } else if (start == QLatin1String("insert")) {
        // CODE is a required field, so the new record needs a value before the post case can
        // succeed. The assignment also marks the record as modified.
        set->insert();
        (*set)[QStringLiteral("CODE")].setValue(QStringLiteral("NEW"));
        // A modified new record would be posted by the second insert() and the count would become
        // 3. Cancelling it and starting an untouched one gives the case that the table describes,
        // where the first record is dropped and the count stays 2.
        if (operation == QLatin1String("insert")) {
            set->cancel();
            set->insert();   // an untouched new record
        }
    }
    const QString got = errorOf([&] {
        if (operation == QLatin1String("assign")) (*set)[QStringLiteral("QTY")].setValue(5);
        else if (operation == QLatin1String("post")) set->post();
        else if (operation == QLatin1String("cancel")) set->cancel();
        else if (operation == QLatin1String("edit")) set->edit();
        else if (operation == QLatin1String("insert")) set->insert();
        else if (operation == QLatin1String("delete")) set->remove();
    });
    QCOMPARE(got, error);
    QCOMPARE(stateName(set->state()), endState);
    QCOMPARE(set->recordCount(), endCount);
}

// The lists fix the order and also the absence of events, because the whole log is compared.
// Starting a new record and deleting one both change the current row, so the scroll pair appears
// inside them; edit, post and cancel have no scroll events.
void TestRecordSet::eventOrder_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QStringList>("events");
    QTest::newRow("insert") << "insert"
                            << QStringList{"beforeInsert", "beforeScroll", "newRecord", "afterInsert", "afterScroll"};
    QTest::newRow("edit") << "edit" << QStringList{"beforeEdit", "afterEdit"};
    QTest::newRow("edit+post") << "edit+post" << QStringList{"beforeEdit", "afterEdit", "beforePost", "afterPost"};
    QTest::newRow("edit+cancel") << "edit+cancel"
                                 << QStringList{"beforeEdit", "afterEdit", "beforeCancel", "afterCancel"};
    QTest::newRow("delete") << "delete" << QStringList{"beforeDelete", "beforeScroll", "afterDelete", "afterScroll"};
    QTest::newRow("next") << "next" << QStringList{"beforeScroll", "afterScroll"};
    // The pending change is saved completely, before and after events included, before the move
    // begins. A handler of beforeScroll thus meets a set that has already posted.
    QTest::newRow("modified edit then next posts first")
        << "edit+assign+next"
        << QStringList{"beforeEdit", "afterEdit", "beforePost", "afterPost", "beforeScroll", "afterScroll"};
    // An untouched new record leaves through the cancel events and not the post events, and the
    // move to the first row follows with a scroll pair of its own.
    QTest::newRow("unmodified insert then first drops it")
        << "insert+first"
        << QStringList{"beforeInsert", "beforeScroll", "newRecord", "afterInsert", "afterScroll",
                       "beforeCancel", "afterCancel", "beforeScroll", "afterScroll"};
}

// Splits the operation at the plus signs and runs the steps in turn on a set of three rows:
// "edit+assign+next" calls edit(), puts 9 into QTY and calls next(). A step name not listed here
// would be passed over silently, so a new one in the table needs a branch as well.
void TestRecordSet::eventOrder()
{
    QFETCH(QString, operation);
    QFETCH(QStringList, events);
    auto set = makeSet(3);
    EventLog log;
    log.attach(*set);
    for (const QString &step : operation.split(QLatin1Char('+'))) {
        if (step == QLatin1String("insert")) set->insert();
        else if (step == QLatin1String("edit")) set->edit();
        else if (step == QLatin1String("post")) set->post();
        else if (step == QLatin1String("cancel")) set->cancel();
        else if (step == QLatin1String("delete")) set->remove();
        else if (step == QLatin1String("next")) set->next();
        else if (step == QLatin1String("first")) set->first();
        else if (step == QLatin1String("assign")) (*set)[QStringLiteral("QTY")].setValue(9);
    }
    QCOMPARE(log.events, events);

    // Opening runs its events around the load.
    log.events.clear();
    // Opening has no row to leave, so there is no beforeScroll; afterScroll comes last, once the
    // first row is current. The log is attached before openFrom, otherwise beforeOpen would be
    // missed.
    MemorySource src({{QStringLiteral("CODE"), ColumnType::Text, 5}}, {{QStringLiteral("A")}});
    RecordSet other(QStringLiteral("X"));
    log.attach(other);
    other.openFrom(src);
    QCOMPARE(log.events, (QStringList{"beforeOpen", "afterOpen", "afterScroll"}));
}

// A rule runs when its field already holds the new value. Assigning -1 first sets AMT to -1 * 100
// = -100 and then throws: QTY returns to 2, the value before the refused assignment, while AMT
// keeps -100. A refusal takes back just the field it was raised for, not what its rule did to
// other fields.
void TestRecordSet::refusingRuleKeepsOldValueAndEarlierAssignments()
{
    auto set = makeSet(1);
    Field &qty = (*set)[QStringLiteral("QTY")];
    Field &amt = (*set)[QStringLiteral("AMT")];
    qty.setRule([&](Field &f) {
        amt.setValue(f.asFloat() * 100);   // assigned before the refusal: stays
        if (f.asFloat() < 0) {
            throw Abort();
        }
    });
    set->edit();
    qty.setValue(2);
    QVERIFY_THROWS_EXCEPTION(Abort, qty.setValue(-1));
    QCOMPARE(qty.asFloat(), 2.0);
    QCOMPARE(amt.asFloat(), -100.0);
    QCOMPARE(set->state(), DataSetState::Edit);
}

// An assignment inside a rule runs the other field's rule before it returns. CODE becomes X1, its
// rule sets QTY to 3, QTY's rule sets AMT to 3 * 2 = 6, and the next line of the first rule
// already reads 6. Rules that were queued until later would show the old amount in the trace.
void TestRecordSet::ruleSeesNewValueAndNestedRulesRunAtOnce()
{
    auto set = makeSet(1);
    Field &code = (*set)[QStringLiteral("CODE")];
    Field &qty = (*set)[QStringLiteral("QTY")];
    Field &amt = (*set)[QStringLiteral("AMT")];
    QStringList trace;
    code.setRule([&](Field &f) {
        trace << QStringLiteral("code sees ") + f.asString();
        qty.setValue(3);
        trace << QStringLiteral("after qty amt=") + amt.asString();
    });
    qty.setRule([&](Field &f) { amt.setValue(f.asFloat() * 2); });
    set->edit();
    code.setValue(QStringLiteral("X1"));
    QCOMPARE(trace, (QStringList{"code sees X1", "after qty amt=6"}));
    QVERIFY(set->isModified());
}

void TestRecordSet::silentAbortInBeforeEventKeepsState()
{
    auto set = makeSet(2);
    // Both handlers read this variable by reference, so changing it between steps switches which
    // operation is refused without adding or removing handlers.
    enum class Refuse { Nothing, Edit, Post, PostDrops } refuse = Refuse::Edit;
    set->beforeEdit.add([&](RecordSet &) {
        if (refuse == Refuse::Edit) {
            throw Abort();
        }
    });
    set->beforePost.add([&](RecordSet &s) {
        if (refuse == Refuse::Post) {
            throw Abort();
        }
        // Calling cancel() from inside the before-post handler ends the record while post() is
        // still running. post() has to notice this and return without an error and without storing
        // anything.
        if (refuse == Refuse::PostDrops) {
            s.cancel();
        }
    });
    QVERIFY_THROWS_EXCEPTION(Abort, set->edit());
    QCOMPARE(set->state(), DataSetState::Browse);

    refuse = Refuse::Post;
    set->edit();
    (*set)[QStringLiteral("QTY")].setValue(7);
    // A refused post loses no input: the set stays in the edit state and QTY still reads the 7
    // that was typed.
    QVERIFY_THROWS_EXCEPTION(Abort, set->post());
    QCOMPARE(set->state(), DataSetState::Edit);
    QCOMPARE((*set)[QStringLiteral("QTY")].asFloat(), 7.0);

    // A before-post handler may drop the record itself.
    refuse = Refuse::PostDrops;
    // The typed 7 is gone and QTY reads the stored 1 again, so the record was cancelled and not
    // posted.
    set->post();
    QCOMPARE(set->state(), DataSetState::Browse);
    QCOMPARE((*set)[QStringLiteral("QTY")].asFloat(), 1.0);

    // A required field left empty is refused at posting, the record stays pending.
    refuse = Refuse::Nothing;
    set->insert();
    (*set)[QStringLiteral("QTY")].setValue(1);
    // QTY was assigned, so the record counts as modified, and CODE is what stops the post. The
    // message names the field by its label, not by its field name.
    QCOMPARE(errorOf([&] { set->post(); }), QStringLiteral("「代號」必須輸入..!"));
    QCOMPARE(set->state(), DataSetState::Insert);
}

// Moving away settles a pending record first: a modified one is posted, an untouched new one is
// dropped. The same holds for locate(), which has to post before it searches.
void TestRecordSet::pendingRecordIsCompletedOnNavigation()
{
    auto set = makeSet(3);
    set->edit();
    (*set)[QStringLiteral("QTY")].setValue(50);
    set->next();   // posts the modified record
    QCOMPARE(set->state(), DataSetState::Browse);
    set->first();
    QCOMPARE((*set)[QStringLiteral("QTY")].asFloat(), 50.0);

    set->append();   // untouched: dropped when moving on
    set->first();
    QCOMPARE(set->recordCount(), 3);

    // moveTo() counts rows from 0 and recNo() from 1, so this goes to P2, and the last check in
    // this test finds P3 as record 4.
    set->moveTo(1);
    set->insert();   // a new record goes in front of the current one
    (*set)[QStringLiteral("CODE")].setValue(QStringLiteral("NEW"));
    // codes() lists the pending NEW between P1 and P2 although it is not posted yet and would not
    // show in recordCount().
    QCOMPARE(codes(*set), (QStringList{"P1", "NEW", "P2", "P3"}));
    QVERIFY(set->locate(QStringLiteral("CODE"), QStringLiteral("P3")));   // posts NEW first
    QCOMPARE(set->recordCount(), 4);
    QCOMPARE(set->recNo(), 4);
}

// bof() and eof() tell more than the position. Stepping back onto the first row leaves bof()
// false, and a further prior() that cannot move makes it true; first opening and last() set their
// flag at once. A backward loop that runs until bof() therefore still visits the first row.
void TestRecordSet::bofEofFollowMoves()
{
    auto set = makeSet(3);
    QVERIFY(set->bof());
    QVERIFY(!set->eof());
    set->next();
    QVERIFY(!set->bof() && !set->eof());
    set->prior();
    QVERIFY(!set->bof());   // moved back, not yet against the beginning
    set->prior();
    QVERIFY(set->bof());
    QVERIFY(!set->eof());
    set->last();
    QVERIFY(set->eof() && !set->bof());
    // A next() at the end neither moves nor fails: the set stays on record 3 and eof() stays true.
    set->next();
    QVERIFY(set->eof());
    QCOMPARE(set->recNo(), 3);

    auto empty = makeSet(0);
    // An empty set is at both ends at once and its record number is 0, so a loop until eof() does
    // not enter its body.
    QVERIFY(empty->bof() && empty->eof());
    QCOMPARE(empty->recNo(), 0);

    // One row: walking off the end and back is at the beginning, not at both ends.
    auto one = makeSet(1);
    one->next();
    QVERIFY(one->eof() && !one->bof());
    one->prior();
    QVERIFY(one->bof() && !one->eof());
    one->next();
    QVERIFY(one->eof() && !one->bof());
}

// Makes one change of each kind and a pending insert, then undoes them together. The loaded order
// and contents return, P1 in its old place included, and the sum over AMT is 10 + 20 + 30 = 60
// again.
void TestRecordSet::cancelUpdatesRestoresLoadedContent()
{
    auto set = makeSet(3);
    set->remove();                                   // P1
    set->edit();
    (*set)[QStringLiteral("CODE")].setValue(QStringLiteral("CHG"));
    set->post();
    set->append();
    (*set)[QStringLiteral("CODE")].setValue(QStringLiteral("ADD"));
    set->post();
    set->insert();                                   // still pending when cancelling all
    (*set)[QStringLiteral("CODE")].setValue(QStringLiteral("PEND"));
    // After the delete P2 is current and becomes CHG. The appended ADD is then current, so
    // insert() puts PEND in front of it, which gives the order CHG, P3, PEND, ADD.
    QCOMPARE(codes(*set), (QStringList{"CHG", "P3", "PEND", "ADD"}));
    QVERIFY(set->hasChanges());
    set->cancelUpdates();
    QCOMPARE(codes(*set), (QStringList{"P1", "P2", "P3"}));
    QCOMPARE(set->state(), DataSetState::Browse);
    QVERIFY(!set->hasChanges());
    QCOMPARE((*set)[QStringLiteral("SUB_TOTAL")].asFloat(), 60.0);
}

// removeRowsWhere() is not a series of deletes: it fires no afterDelete, sends a single
// dataSetChanged for three dropped rows, and sends nothing when no row matches. It also drops the
// current row without trouble.
void TestRecordSet::rowsDroppedAndMergedBecomeTheLoadedContent()
{
    auto set = makeSet(4);
    set->moveTo(2);                                  // P3 stays current
    set->append();
    (*set)[QStringLiteral("CODE")].setValue(QStringLiteral("ADD"));
    // This move posts the pending ADD, so the predicate below sees five stored rows, numbered 0 to
    // 4 in view order. Rows 0, 2 and 4 match.
    set->moveTo(2);
    QSignalSpy reset(set.get(), &RecordSet::dataSetChanged);
    int deletes = 0;
    set->afterDelete.add([&deletes](RecordSet &) { ++deletes; });
    set->removeRowsWhere([&set](int row) { return row % 2 == 0; });   // P1, P3 and ADD
    QCOMPARE(codes(*set), (QStringList{"P2", "P4"}));
    QCOMPARE(deletes, 0);
    QCOMPARE(reset.count(), 1);
    QCOMPARE((*set)[QStringLiteral("SUB_TOTAL")].asFloat(), 60.0);
    // Nothing dropped: nothing told.
    set->removeRowsWhere([](int) { return false; });
    QCOMPARE(reset.count(), 1);
    // Makes the present rows the state that cancelUpdates() returns to. The delete after it is
    // undone, yet P1 and P3 do not come back and the result is P2 and P4.
    set->mergeChangeLog();
    set->remove();
    set->cancelUpdates();
    QCOMPARE(codes(*set), (QStringList{"P2", "P4"}));
}

// resumeInsert() turns the record just posted back into a pending insert, as if it had not been
// posted: same bookmark and position, still marked as modified, and no longer in recordCount().
// Cancelling then removes the record, and posting again stores it once, not twice.
void TestRecordSet::postedRecordResumesItsInsert()
{
    auto set = makeSet(3);
    set->moveTo(1);
    set->insert();
    (*set)[QStringLiteral("CODE")].setValue(QStringLiteral("NEW"));
    set->post();
    const RecordSet::Bookmark posted = set->bookmark();
    int events = 0;
    // These are the events that a real insert() fires. The count has to stay 0, because the
    // new-record handlers have already filled this record and running them again could overwrite
    // what the user typed.
    for (RecordSet::Handler *h : {&set->beforeInsert, &set->onNewRecord, &set->afterInsert, &set->afterScroll})
        h->add([&events](RecordSet &) { ++events; });
    set->resumeInsert();
    QCOMPARE(events, 0);
    QCOMPARE(set->state(), DataSetState::Insert);
    QVERIFY(set->isModified());
    QCOMPARE(set->bookmark(), posted);
    QCOMPARE(set->recNo(), 2);
    // Three, not four: the record has left the stored rows although codes() still shows it in its
    // place.
    QCOMPARE(set->recordCount(), 3);
    QCOMPARE(codes(*set), (QStringList{"P1", "NEW", "P2", "P3"}));
    QCOMPARE((*set)[QStringLiteral("CODE")].asString(), QStringLiteral("NEW"));
    QCOMPARE((*set)[QStringLiteral("SUB_TOTAL")].asFloat(), 60.0);
    set->cancel();
    QCOMPARE(codes(*set), (QStringList{"P1", "P2", "P3"}));
    QCOMPARE(set->state(), DataSetState::Browse);
    // Posted again, it is kept once.
    set->insert();
    (*set)[QStringLiteral("CODE")].setValue(QStringLiteral("NEW"));
    set->post();
    set->resumeInsert();
    set->post();
    QCOMPARE(codes(*set), (QStringList{"P1", "NEW", "P2", "P3"}));
    // The edit() comes first on purpose. Once another operation has begun on the posted record, it
    // can no longer be resumed as an insert, and resumeInsert() refuses.
    QCOMPARE(errorOf([&] { set->edit(); set->resumeInsert(); }), QStringLiteral("CDS_Lines：沒有剛存入的資料..!"));
}

// The sum covers posted rows and is null, not 0, when there are none. It follows every step here:
// null, still null while 12.5 is pending, 12.5 + 7.5 = 20, then 7.5 after the first row is
// deleted, and null again at the end. The reference to the field stays usable across all these
// changes.
void TestRecordSet::aggregateAndCalculatedField()
{
    auto set = makeSet(0);
    Field &total = (*set)[QStringLiteral("SUB_TOTAL")];
    QVERIFY(total.isNull());
    set->append();
    (*set)[QStringLiteral("CODE")].setValue(QStringLiteral("A"));
    (*set)[QStringLiteral("AMT")].setValue(12.5);
    QVERIFY(total.isNull());   // only posted rows count
    // A calculated field already has a value on the pending record, unlike the sum, which waits
    // for the post.
    QCOMPARE((*set)[QStringLiteral("RECID")].asInteger(), 1);
    set->post();
    set->append();
    (*set)[QStringLiteral("CODE")].setValue(QStringLiteral("B"));
    (*set)[QStringLiteral("AMT")].setValue(7.5);
    set->post();
    QCOMPARE(total.asFloat(), 20.0);
    QCOMPARE((*set)[QStringLiteral("RECID")].asInteger(), 2);
    set->first();
    QCOMPARE((*set)[QStringLiteral("RECID")].asInteger(), 1);
    set->remove();
    QCOMPARE(total.asFloat(), 7.5);
    set->remove();
    QVERIFY(total.isNull());
}

void TestRecordSet::aggregateIsTheSumInRowOrder_data()
{
    QTest::addColumn<QList<double>>("amounts");
    QTest::addColumn<QString>("change");   // done to the set after the amounts are appended
    QTest::addColumn<double>("operand");
    QTest::addColumn<double>("expected");
    // 0.1 + 0.2 + 0.3 is 0.6000000000000001 in this order, 0.6 when 0.1 comes last.
    QTest::newRow("appended") << QList<double>{0.1, 0.2, 0.3} << "none" << 0.0 << 0.6000000000000001;
    // 0.1 goes in front of rows that add up to 0.5. Adding it to the old sum would give 0.6;
    // summing from the first row gives 0.6000000000000001, so the insert position has to count.
    QTest::newRow("inserted first") << QList<double>{0.2, 0.3} << "insert first" << 0.1 << 0.6000000000000001;
    QTest::newRow("middle edited") << QList<double>{0.1, 0.9, 0.3} << "edit second" << 0.2 << 0.6000000000000001;
    // The sum with the 7.0 is near 7.6, where neighbouring doubles lie 2^-50 apart. Taking 7.0 off
    // again cannot land on 0.6000000000000001, so a sum kept by subtraction would fail here.
    QTest::newRow("middle deleted") << QList<double>{0.1, 0.2, 7.0, 0.3} << "delete third" << 0.0
                                    << 0.6000000000000001;
    QTest::newRow("last of three deleted") << QList<double>{0.3, 0.2, 0.1} << "delete third" << 0.0 << 0.5;
}

// The maintained sum is what a fresh sum over the rows in row order gives, to the last bit,
// after every kind of change, also when it was read in between.
void TestRecordSet::aggregateIsTheSumInRowOrder()
{
    QFETCH(QList<double>, amounts);
    QFETCH(QString, change);
    QFETCH(double, operand);
    QFETCH(double, expected);
    auto set = makeSet(0);
    Field &total = (*set)[QStringLiteral("SUB_TOTAL")];
    // The reference value: a plain sum in the order in which the rows are appended, rounded at
    // each step just as the set's own sum has to be.
    double running = 0;
    for (int i = 0; i < amounts.size(); ++i) {
        set->append();
        (*set)[QStringLiteral("CODE")].setValue(QStringLiteral("P%1").arg(i));
        (*set)[QStringLiteral("AMT")].setValue(amounts[i]);
        set->post();
        running += amounts[i];
        // Compared as bit patterns because QCOMPARE treats doubles that are nearly equal as equal,
        // and the difference between 0.6 and 0.6000000000000001 would pass. Reading the sum after
        // each post also covers the case where it was in use before the next change.
        QCOMPARE(std::bit_cast<quint64>(total.asFloat()), std::bit_cast<quint64>(running));
    }
    if (change == QLatin1String("insert first")) {
        // After the loop the last appended row is current, and insert() places the new record in
        // front of the current one. Without this move it would not become the first row.
        set->first();
        set->insert();
        (*set)[QStringLiteral("CODE")].setValue(QStringLiteral("NEW"));
        (*set)[QStringLiteral("AMT")].setValue(operand);
        set->post();
    } else if (change == QLatin1String("edit second")) {
        set->first();
        set->next();
        set->edit();
        (*set)[QStringLiteral("AMT")].setValue(operand);
        set->post();
    } else if (change == QLatin1String("delete third")) {
        set->first();
        set->next();
        set->next();
        set->remove();
    }
    QCOMPARE(std::bit_cast<quint64>(total.asFloat()), std::bit_cast<quint64>(expected));
}

// The guard is asked before an operation changes anything, so a refusal leaves state, values and
// count as they were. It is asked for the operation that really happens, which is not always the
// one that was called: insert() over a modified record asks for the post first.
void TestRecordSet::operationGuardRefusesBeforeAnythingChanges()
{
    auto set = makeSet(2);
    // Captured by reference in both guards below, so later assignments to this list change what
    // they refuse.
    QList<Operation> refused{Operation::Post};
    set->setOperationGuard([&](Operation op) {
        if (refused.contains(op)) {
            throw Abort();
        }
    });
    set->edit();
    (*set)[QStringLiteral("QTY")].setValue(42);
    // A new record first saves the changed one, which is refused: the edit stays pending.
    QVERIFY_THROWS_EXCEPTION(Abort, set->insert());
    QCOMPARE(set->state(), DataSetState::Edit);
    QCOMPARE((*set)[QStringLiteral("QTY")].asFloat(), 42.0);
    set->cancel();

    refused = {Operation::Insert};
    auto empty = makeSet(0);
    empty->setOperationGuard([&](Operation op) {
        if (refused.contains(op)) {
            throw Abort();
        }
    });
    // The list holds Insert alone here. The refusal therefore shows that edit() on an empty set
    // asks the guard about an insert and not about an edit.
    QVERIFY_THROWS_EXCEPTION(Abort, empty->edit());   // edit on an empty set is an insert
    QCOMPARE(empty->state(), DataSetState::Browse);

    refused = {Operation::Delete, Operation::Edit};
    QVERIFY_THROWS_EXCEPTION(Abort, set->remove());
    QVERIFY_THROWS_EXCEPTION(Abort, set->edit());
    QCOMPARE(set->recordCount(), 2);
    QCOMPARE(set->state(), DataSetState::Browse);
}

// The first text has six characters for a field of five and is refused whole, not cut, and P1
// stays. The second has exactly five, which take 15 bytes in UTF-8 and still fit.
void TestRecordSet::textLongerThanItsFieldIsRefused()
{
    auto set = makeSet(1);
    set->edit();
    Field &code = (*set)[QStringLiteral("CODE")];
    QCOMPARE(errorOf([&] { code.setValue(QStringLiteral("商品代號太長")); }),
             QStringLiteral("「代號」最多 5 個字元，輸入的內容太長..!"));
    QCOMPARE(code.asString(), QStringLiteral("P1"));
    code.setValue(QStringLiteral("五個中文字"));   // characters, not bytes
    QCOMPARE(code.asString(), QStringLiteral("五個中文字"));
}

void TestRecordSet::fieldLengthCountsCharacters()
{
    // Characters outside the basic plane are one character each, two UTF-16 units.
    const QString five = QStringLiteral("𠀀𠀁𠀂𠀃𠀄");
    // Five of these characters are 10 UTF-16 units and six are 12. Counting units would refuse the
    // first text as well, so the pair pins the limit between them at characters.
    const QString six = five + QStringLiteral("𠀅");
    auto set = makeSet(1);
    set->edit();
    Field &code = (*set)[QStringLiteral("CODE")];
    VB_CHECK(code.setValue(five));
    QCOMPARE(code.asString(), five);
    QString error;
    VB_ERROR_TEXT(code.setValue(six), error);
    QCOMPARE(error, QStringLiteral("「代號」最多 5 個字元，輸入的內容太長..!"));
    set->cancel();

    // Loading counts the same way.
    RecordSet loaded(QStringLiteral("X"));
    // The loaded set declares the same length and label, so the load is held to the field's own
    // limit and can give the very message that an assignment gives.
    loaded.addField(FieldDef::text(QStringLiteral("CODE"), 5, QStringLiteral("代號")));
    MemorySource fits({{QStringLiteral("CODE"), ColumnType::Text, 5}}, {{five}});
    VB_CHECK(loaded.openFrom(fits));
    QCOMPARE(loaded[QStringLiteral("CODE")].asString(), five);
    MemorySource tooLong({{QStringLiteral("CODE"), ColumnType::Text, 5}}, {{six}});
    VB_ERROR_TEXT(loaded.openFrom(tooLong), error);
    QCOMPARE(error, QStringLiteral("「代號」最多 5 個字元，輸入的內容太長..!"));
}

void TestRecordSet::textOfAnyLengthIsStoredWhole_data()
{
    // UTF-8 bytes of the text: around each length the row store's prefix changes form, and far
    // beyond what a three-byte prefix holds.
    QTest::addColumn<int>("bytes");
    // 127 is the most that 7 bits hold and 16383 the most that 14 bits hold, each tested together
    // with the next length. 5 MiB and 3 bytes is 5242883, above the 2097151 that 21 bits hold.
    for (int bytes : {0x7f, 0x80, 0x3fff, 0x4000, 5 * 1024 * 1024 + 3}) {
        QTest::newRow(qPrintable(QString::number(bytes))) << bytes;
    }
}

void TestRecordSet::textOfAnyLengthIsStoredWhole()
{
    QFETCH(int, bytes);
    // The last character takes three bytes and each x one: for 127 bytes that is 124 x and the
    // final character. The check that follows guards this arithmetic.
    const QString text = QString(bytes - 3, QLatin1Char('x')) + QStringLiteral("尾");   // a character of three bytes
    QCOMPARE(int(text.toUtf8().size()), bytes);
    RecordSet set(QStringLiteral("CDS_Notes"));
    // Length 0 declares a text without a limit; otherwise the long texts would be refused at
    // loading.
    set.addField(FieldDef::text(QStringLiteral("NOTE"), 0));
    set.addField(FieldDef::text(QStringLiteral("AFTER"), 0));
    MemorySource src({{QStringLiteral("NOTE"), ColumnType::Text}, {QStringLiteral("AFTER"), ColumnType::Text}},
                     {{text, QStringLiteral("next")}, {QStringLiteral("small"), QStringLiteral("b")}});
    VB_CHECK(set.openFrom(src));
    QVERIFY(set[QStringLiteral("NOTE")].asString() == text);
    QCOMPARE(set[QStringLiteral("AFTER")].asString(), QStringLiteral("next"));   // the slot behind it is intact
    set.last();
    QCOMPARE(set[QStringLiteral("NOTE")].asString(), QStringLiteral("small"));
    set.edit();
    // Doubling the text in the second row makes its stored row grow far beyond its loaded size.
    // NOTE has to come back whole, and AFTER in the same row has to keep its value.
    set[QStringLiteral("NOTE")].setValue(text + text);
    set.post();
    QVERIFY(set[QStringLiteral("NOTE")].asString() == text + text);
    QCOMPARE(set[QStringLiteral("AFTER")].asString(), QStringLiteral("b"));
}

// Clearing and converting through one setter: text that reads as a number goes into a number field
// as a number, an empty text clears either kind of field, and a null number reads as 0. Reading
// letters as a number is an error and not 0.
void TestRecordSet::conversionsFollowFieldKinds()
{
    auto set = makeSet(1);
    set->edit();
    Field &qty = (*set)[QStringLiteral("QTY")];
    Field &code = (*set)[QStringLiteral("CODE")];
    qty.setValue(QStringLiteral("12.5"));
    QCOMPARE(qty.asFloat(), 12.5);
    QCOMPARE(qty.asString(), QStringLiteral("12.5"));
    qty.setValue(QString());
    QVERIFY(qty.isNull());
    QCOMPARE(qty.asFloat(), 0.0);
    QCOMPARE(errorOf([&] { qty.setValue(QStringLiteral("abc")); }),
             QStringLiteral("「數量」的內容「abc」不是數字..!"));
    code.setValue(QString());
    QVERIFY(code.isNull());   // an empty text is no value
    code.setValue(QStringLiteral("x"));
    QCOMPARE(errorOf([&] { code.asFloat(); }), QStringLiteral("「代號」的內容「x」不是數字..!"));
    // The display text has two decimals, while asString() on QTY above gives 12.5 without padding.
    // The two are not interchangeable.
    QCOMPARE((*set)[QStringLiteral("AMT")].displayText(), QStringLiteral("10.00"));
}

// Commas between thousands, blanks around the number and an exponent are accepted. The nan and inf
// spellings are refused although common number parsers take them, because such a value would spoil
// every sum it enters. 1e999 is beyond the range of a double and is refused instead of becoming
// infinity.
void TestRecordSet::textThatIsNoNumberIsRefused_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("isNumber");
    QTest::addColumn<double>("value");
    QTest::newRow("thousands") << "1,234.5" << true << 1234.5;
    QTest::newRow("blanks around") << " -2 " << true << -2.0;
    QTest::newRow("exponent") << "1e3" << true << 1000.0;
    QTest::newRow("letters") << "abc" << false << 0.0;
    QTest::newRow("percent") << "12,5%" << false << 0.0;
    QTest::newRow("nan") << "nan" << false << 0.0;
    QTest::newRow("NaN") << "NaN" << false << 0.0;
    QTest::newRow("inf") << "inf" << false << 0.0;
    QTest::newRow("-INF") << "-INF" << false << 0.0;
    QTest::newRow("Infinity") << "Infinity" << false << 0.0;
    QTest::newRow("too large") << "1e999" << false << 0.0;
}

// The free function and the field have to agree on what a number is. For a refused text the parsed
// value is not looked at, and the field has to keep its former 1.
void TestRecordSet::textThatIsNoNumberIsRefused()
{
    QFETCH(QString, text);
    QFETCH(bool, isNumber);
    QFETCH(double, value);
    double parsed = 0;
    QCOMPARE(textToNumber(text, &parsed), isNumber);
    auto set = makeSet(1);
    set->edit();
    Field &qty = (*set)[QStringLiteral("QTY")];
    if (isNumber) {
        QCOMPARE(parsed, value);
        VB_CHECK(qty.setValue(text));
        QCOMPARE(qty.asFloat(), value);
        return;
    }
    QString error;
    VB_ERROR_TEXT(qty.setValue(text), error);
    QCOMPARE(error, QStringLiteral("「數量」的內容「%1」不是數字..!").arg(text));
    QCOMPARE(qty.asFloat(), 1.0);
}

// asFloat() and asNumber() differ on null: the first gives 0, the second throws and names the
// field. Each of the two rows holds one good and one bad column, so both errors of asNumber() are
// met: no value in the first row, and text that is no number in the second.
void TestRecordSet::strictAndLenientNumbers()
{
    RecordSet set(QStringLiteral("CDS_Order"));
    set.addField(FieldDef::text(QStringLiteral("QTY_TEXT"), 10, QStringLiteral("訂量")));
    set.addField(FieldDef::number(QStringLiteral("PRICE"), QStringLiteral("單價")));
    MemorySource src({{QStringLiteral("QTY_TEXT"), ColumnType::Text}, {QStringLiteral("PRICE"), ColumnType::Number}},
                     {{QStringLiteral("2.5"), QVariant()}, {QStringLiteral("兩箱"), 7.5}});
    set.openFrom(src);
    Field &qty = set[QStringLiteral("QTY_TEXT")];
    Field &price = set[QStringLiteral("PRICE")];
    QCOMPARE(qty.asNumber(), 2.5);
    QCOMPARE(price.asFloat(), 0.0);   // lenient: null is 0
    QString error;
    VB_ERROR_TEXT(price.asNumber(), error);
    QCOMPARE(error, QStringLiteral("「單價」沒有值，不能當成數字..!"));
    set.next();
    QCOMPARE(price.asNumber(), 7.5);
    VB_ERROR_TEXT(qty.asNumber(), error);
    QCOMPARE(error, QStringLiteral("「訂量」的內容「兩箱」不是數字..!"));
}

namespace {
// One row with CODE (text 8), QTY (number) and N (integer) through the named path (an assignment
// to a new record, a record source, a data packet, a copy of another set), the tested
// column carrying `cell` as a column of `kind`; a column named "-" is left out of the source.
void loadOneRow(RecordSet &target, const QString &path, const QString &column, const QString &kind,
                const QVariant &cell)
{
    struct Col { QString name; QString kind; QVariant cell; };
    QVector<Col> cols{{QStringLiteral("CODE"), QStringLiteral("text"), QStringLiteral("A")},
                      {QStringLiteral("QTY"), QStringLiteral("number"), 1.5},
                      {QStringLiteral("N"), QStringLiteral("integer"), 3}};
    // Swaps the tested column in for its default, or takes it out. Leaving the loop at once
    // matters after the removal, as the following columns have moved down by one.
    for (int i = 0; i < cols.size(); ++i) {
        if (cols[i].name == column) {
            if (kind == QLatin1String("-")) {
                cols.remove(i);
            } else {
                cols[i] = {column, kind, cell};
            }
            break;
        }
    }
    auto columnType = [](const QString &k) {
        return k == QLatin1String("number") ? ColumnType::Number
               : k == QLatin1String("integer") ? ColumnType::Integer : ColumnType::Text;
    };
    // The source has no rows and serves just to open the set. The one assignment goes to a new
    // record that is not posted, and the other two fields stay null.
    if (path == QLatin1String("assign")) {
        QVector<ColumnInfo> info;
        for (const Col &c : cols) {
            info.push_back({c.name, columnType(c.kind), 0, 0});
        }
        MemorySource empty(info, {});
        target.openFrom(empty);
        target.append();
        target[column].setValue(cell);
    } else if (path == QLatin1String("source")) {
        QVector<ColumnInfo> info;
        QVector<QVariant> row;
        for (const Col &c : cols) {
            info.push_back({c.name, columnType(c.kind), 0, 0});
            row.push_back(c.cell);
        }
        MemorySource src(info, {row});
        target.openFrom(src);
    } else if (path == QLatin1String("packet")) {
        DataPacket packet;
        QVector<QVariant> row;
        for (const Col &c : cols) {
            PacketField pf;
            pf.name = c.name;
            pf.type = c.kind == QLatin1String("number") ? QStringLiteral("r8")
                      : c.kind == QLatin1String("integer") ? QStringLiteral("i4") : QStringLiteral("string.uni");
            // Wider than the longest tested text of 9 characters, so a text that is too long has
            // to be refused by the target's limit of 8 and not by the width of the packet.
            pf.width = 20;
            packet.fields.push_back(pf);
            row.push_back(c.kind == QLatin1String("text") && c.cell.isValid() ? QVariant(c.cell.toString()) : c.cell);
        }
        packet.rows.push_back(row);
        target.loadFromPacket(packet);
    } else {
        RecordSet from(QStringLiteral("CDS_From"));
        QVector<ColumnInfo> info;
        QVector<QVariant> row;
        for (const Col &c : cols) {
            const ColumnType t = columnType(c.kind);
            // The set in between declares each field in the kind of the source cell and its texts
            // with 20 characters, so it accepts the cell as it is. The conversion under test then
            // happens in copyContentFrom().
            from.addField(t == ColumnType::Number ? FieldDef::number(c.name)
                          : t == ColumnType::Integer ? FieldDef::integer(c.name) : FieldDef::text(c.name, 20));
            info.push_back({c.name, t, 0, 0});
            row.push_back(c.cell);
        }
        MemorySource src(info, {row});
        from.openFrom(src);
        target.copyContentFrom(from);
    }
}
} // namespace

// Builds the same cases once for each of the four ways into a field, since they have to give the
// same value or the same message. The expected value is compared as a variant, so its type counts
// too: 4.0 loaded into an integer field has to come out as a 64-bit integer.
void TestRecordSet::everyLoadPathConvertsAlike_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("kind");     // of the source column; "-" leaves it out
    QTest::addColumn<QVariant>("cell");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QVariant>("value");   // what the field holds after the load

    const QList<QString> paths{QStringLiteral("assign"), QStringLiteral("source"), QStringLiteral("packet"),
                               QStringLiteral("copy")};
    for (const QString &path : paths) {
        // Returns a pointer because a lambda's deduced return type drops the reference that
        // newRow() gives, and a test row cannot be copied. The name starts with the path and a
        // blank, and the test reads the path back from there.
        auto row = [&](const char *name) { return &QTest::newRow(qPrintable(path + QLatin1Char(' ') + QLatin1String(name))); };
        *row("text as number") << "QTY" << "text" << QVariant(QStringLiteral("1,234.5")) << QString() << QVariant(1234.5);
        *row("text that is no number") << "QTY" << "text" << QVariant(QStringLiteral("12,5%"))
                                       << QStringLiteral("「數量」的內容「12,5%」不是數字..!") << QVariant();
        *row("nan") << "QTY" << "text" << QVariant(QStringLiteral("nan")) << QStringLiteral("「數量」的內容「nan」不是數字..!")
                    << QVariant();
        *row("blank text as number is null") << "QTY" << "text" << QVariant(QStringLiteral(" ")) << QString() << QVariant();
        *row("whole double into integer") << "N" << "number" << QVariant(4.0) << QString() << QVariant(qlonglong(4));
        *row("fraction into integer") << "N" << "number" << QVariant(2.5) << QStringLiteral("「件數」的內容「2.5」不是整數..!")
                                      << QVariant();
        *row("fractional text into integer") << "N" << "text" << QVariant(QStringLiteral("2.5"))
                                             << QStringLiteral("「件數」的內容「2.5」不是整數..!") << QVariant();
        *row("integer into text") << "CODE" << "integer" << QVariant(42) << QString() << QVariant(QStringLiteral("42"));
        *row("empty text is null") << "CODE" << "text" << QVariant(QString(QLatin1String(""))) << QString() << QVariant();
        *row("text too long") << "CODE" << "text" << QVariant(QStringLiteral("123456789"))
                              << QStringLiteral("「代號」最多 8 個字元，輸入的內容太長..!") << QVariant();
        if (path == QLatin1String("assign")) {
            continue;   // an assignment names its field
        }
        *row("missing column") << "N" << "-" << QVariant() << QStringLiteral("CDS_To：資料來源沒有欄位「N」..!") << QVariant();
    }
}

void TestRecordSet::everyLoadPathConvertsAlike()
{
    // The path is the first word of the row's name, which is why path names must not contain a
    // blank.
    const QString path = QString::fromLatin1(QTest::currentDataTag()).section(QLatin1Char(' '), 0, 0);
    QFETCH(QString, column);
    QFETCH(QString, kind);
    QFETCH(QVariant, cell);
    QFETCH(QString, error);
    QFETCH(QVariant, value);

    RecordSet target(QStringLiteral("CDS_To"));
    target.addField(FieldDef::text(QStringLiteral("CODE"), 8, QStringLiteral("代號")));
    target.addField(FieldDef::number(QStringLiteral("QTY"), QStringLiteral("數量")));
    target.addField(FieldDef::integer(QStringLiteral("N"), QStringLiteral("件數")));
    // An empty error column means that the load has to succeed. In the other case the value column
    // is unused and the test ends after comparing the message.
    if (!error.isEmpty()) {
        QString got;
        VB_ERROR_TEXT(loadOneRow(target, path, column, kind, cell), got);
        QCOMPARE(got, error);
        return;
    }
    VB_CHECK(loadOneRow(target, path, column, kind, cell));
    // Counts the rows in view and not the stored ones, because on the assign path the record is
    // still pending and recordCount() would leave it out.
    QCOMPARE(target.viewRowCount(), 1);
    const Field &f = target[column];
    QCOMPARE(f.value(), value);
    QCOMPARE(f.isNull(), !value.isValid());
    if (!value.isValid()) {
        QCOMPARE(f.asString(), QString());   // null reads as empty text
    }
}

// Rows arrive in packets of 4, and a change is made before and after the later packets come in.
// Cancelling undoes both changes but keeps all ten rows: the amounts 1 to 10 add up to 55 again.
// Returning to the content of the first packet would leave four rows.
void TestRecordSet::cancelUpdatesKeepsRowsFetchedAfterTheChange()
{
    RecordSet set(QStringLiteral("CDS_Big"));
    set.addField(FieldDef::integer(QStringLiteral("N")));
    set.addField(FieldDef::number(QStringLiteral("AMT")));
    FieldDef total = FieldDef::number(QStringLiteral("SUB_TOTAL"));
    // The role and the name of the summed field turn a plain number field into a sum. This set
    // declares it by hand because it does not come from makeSet.
    total.role = FieldRole::Aggregate;
    total.aggregateOf = QStringLiteral("AMT");
    set.addField(total);
    QVector<QVector<QVariant>> rows;
    for (int i = 0; i < 10; ++i) {
        rows.push_back({i, 1.0 + i});   // sum 55
    }
    set.setPacketRecords(4);
    // Ownership of the source passes to the set, which needs it beyond this call to fetch the
    // later packets.
    set.open(std::make_unique<MemorySource>(
        QVector<ColumnInfo>{{QStringLiteral("N"), ColumnType::Integer}, {QStringLiteral("AMT"), ColumnType::Number}}, rows));
    QCOMPARE(set.recordCount(), 4);
    set.edit();
    set[QStringLiteral("AMT")].setValue(100);
    set.post();
    // Going to the last row fetches everything still outstanding, here the other six rows.
    set.last();
    QCOMPARE(set.recordCount(), 10);
    set.edit();
    set[QStringLiteral("AMT")].setValue(200);   // a row of a later packet changed too
    set.post();
    set.cancelUpdates();
    QCOMPARE(set.recordCount(), 10);
    QCOMPARE(set[QStringLiteral("SUB_TOTAL")].asFloat(), 55.0);
    QVERIFY(!set.hasChanges());
    set.first();
    QCOMPARE(set[QStringLiteral("AMT")].asFloat(), 1.0);
    set.last();
    QCOMPARE(set[QStringLiteral("N")].asInteger(), 9);
    QCOMPARE(set[QStringLiteral("AMT")].asFloat(), 10.0);
}

void TestRecordSet::locate_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("caseInsensitive");
    QTest::addColumn<bool>("partial");
    QTest::addColumn<int>("recNo");   // 0: not found, the position stays on record 2
    QTest::newRow("exact") << "CODE" << QVariant(QStringLiteral("P3")) << false << false << 3;
    QTest::newRow("exact counts case") << "CODE" << QVariant(QStringLiteral("p3")) << false << false << 0;
    QTest::newRow("ignoring case") << "CODE" << QVariant(QStringLiteral("p3")) << true << false << 3;
    QTest::newRow("a prefix is no match") << "CODE" << QVariant(QStringLiteral("P")) << false << false << 0;
    // Found in record 1 although the test starts on record 2: the search begins at the first row
    // and not at the current one.
    QTest::newRow("by prefix") << "CODE" << QVariant(QStringLiteral("P")) << false << true << 1;
    QTest::newRow("by prefix ignoring case") << "CODE" << QVariant(QStringLiteral("p3")) << true << true << 3;
    QTest::newRow("prefix counts case") << "CODE" << QVariant(QStringLiteral("p")) << false << true << 0;
    // A value of eight characters can't be stored in a field of five, but searching for it is no
    // error. It is simply not found, and so is the value that is no number for QTY below.
    QTest::newRow("longer than the field") << "CODE" << QVariant(QStringLiteral("P3456789")) << false << false << 0;
    QTest::newRow("longer prefix") << "CODE" << QVariant(QStringLiteral("P3456789")) << true << true << 0;
    QTest::newRow("number") << "QTY" << QVariant(3) << false << false << 3;
    QTest::newRow("number as text") << "QTY" << QVariant(QStringLiteral("1")) << false << false << 1;
    QTest::newRow("no number") << "QTY" << QVariant(QStringLiteral("abc")) << false << false << 0;
}

// Starts on record 2, so that staying, moving back and moving forward can be told apart. A search
// that finds nothing leaves the position alone and fires no afterScroll; one that succeeds fires
// it once.
void TestRecordSet::locate()
{
    QFETCH(QString, field);
    QFETCH(QVariant, value);
    QFETCH(bool, caseInsensitive);
    QFETCH(bool, partial);
    QFETCH(int, recNo);
    auto set = makeSet(3);
    set->next();
    int scrolls = 0;
    set->afterScroll.add([&](RecordSet &) { ++scrolls; });
    LocateOptions options;
    options.caseInsensitive = caseInsensitive;
    options.partialKey = partial;
    bool found = false;
    VB_CHECK(found = set->locate(field, value, options));
    QCOMPARE(found, recNo > 0);
    QCOMPARE(set->recNo(), recNo > 0 ? recNo : 2);
    QCOMPARE(scrolls, recNo > 0 ? 1 : 0);
}

// Handlers run in the order in which they were added. After-events see a settled set, so a handler
// may read state, rows and fields directly.
void TestRecordSet::eventsTakeSeveralHandlersAndSeeTheFinishedOperation()
{
    auto set = makeSet(2);
    QStringList seen;
    set->afterScroll.add([&](RecordSet &) { seen << QStringLiteral("first"); });
    set->afterScroll.add([&](RecordSet &) { seen << QStringLiteral("second"); });
    set->next();
    QCOMPARE(seen, (QStringList{"first", "second"}));

    // After cancel the set is back in browse state and the inserted row is gone.
    seen.clear();
    set->afterCancel.add([&](RecordSet &s) {
        seen << stateName(s.state()) + QLatin1Char(' ') + QString::number(s.viewRowCount()) + QLatin1Char(' ')
                    + s[QStringLiteral("CODE")].asString();
    });
    set->insert();
    (*set)[QStringLiteral("CODE")].setValue(QStringLiteral("NEW"));
    // The insert has just fired afterScroll, and the two handlers from above are still attached.
    // Clearing here leaves what cancel() alone causes, which is one afterCancel and no scroll.
    seen.clear();
    set->cancel();
    // Browse state, two rows and P2: the new record had gone in front of P2, the current row, and
    // cancelling returns to it.
    QCOMPARE(seen, (QStringList{"browse 2 P2"}));

    // What the new-record handler fills in is no change: the untouched new line is dropped.
    set->onNewRecord.add([](RecordSet &s) { s[QStringLiteral("QTY")].setValue(1); });
    set->append();
    QCOMPARE((*set)[QStringLiteral("QTY")].asFloat(), 1.0);
    // Values set by the new-record handler don't mark the record as modified. If they did, each
    // move away from an untouched line would post it, or fail on the empty required CODE.
    QVERIFY(!set->isModified());
    set->first();
    QCOMPARE(set->recordCount(), 2);
    QCOMPARE(codes(*set), (QStringList{"P1", "P2"}));
}

// Loads a packet with each field type listed in the text and writes it out again. The set declares
// no fields, so it takes names, types and sizes from the packet, and it has to remember the
// original type names and decimals to write them back.
void TestRecordSet::packetRoundTripKeepsTypesWidthsAndDecimals()
{
    const QByteArray xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
        "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
        "<FIELD attrname=\"S\" fieldtype=\"string\" WIDTH=\"10\"/>"
        "<FIELD attrname=\"U\" fieldtype=\"string.uni\" WIDTH=\"30\"/>"
        "<FIELD attrname=\"B1\" fieldtype=\"i1\"/><FIELD attrname=\"B2\" fieldtype=\"i2\"/>"
        "<FIELD attrname=\"B4\" fieldtype=\"i4\"/><FIELD attrname=\"B8\" fieldtype=\"i8\"/>"
        "<FIELD attrname=\"R\" fieldtype=\"r8\"/><FIELD attrname=\"F\" fieldtype=\"fixed\" DECIMALS=\"2\"/>"
        "<FIELD attrname=\"OK\" fieldtype=\"boolean\"/><FIELD attrname=\"D\" fieldtype=\"date\"/>"
        "<FIELD attrname=\"T\" fieldtype=\"dateTime\"/>"
        "</FIELDS><PARAMS/></METADATA><ROWDATA>"
        "<ROW S=\"abc\" U=\"生鮮領料\" B1=\"-5\" B2=\"300\" B4=\"70000\" B8=\"9007199254740993\" R=\"0.1\""
        " F=\"12.34\" OK=\"TRUE\" D=\"20050802\" T=\"20050802T23:59:58123\"/>"
        "<ROW S=\"x\" OK=\"FALSE\" D=\"19991231\" T=\"20000101T00:00:00000\"/>"
        "</ROWDATA></DATAPACKET>";
    DataPacket read;
    VB_CHECK(read = parseDataPacket(xml, QStringLiteral("all.dat")));
    RecordSet set(QStringLiteral("ClientDataSet1"));
    VB_CHECK(set.loadFromPacket(read));
    QCOMPARE(set[QStringLiteral("S")].size(), 10);   // string widths become field sizes
    QCOMPARE(set[QStringLiteral("U")].size(), 30);
    // This is 2^53 + 1, a whole number that a double cannot hold. It survives only if 64-bit
    // integers are not passed through a double on the way.
    QCOMPARE(set[QStringLiteral("B8")].asInteger(), Q_INT64_C(9007199254740993));
    QCOMPARE(set[QStringLiteral("OK")].asInteger(), 1);
    QCOMPARE(set[QStringLiteral("D")].asString(), QStringLiteral("2005/08/02"));
    // The last five digits of the packet's time, 58123, are 58 seconds and 123 milliseconds.
    QCOMPARE(set[QStringLiteral("T")].asString(), QStringLiteral("2005/08/02 23:59:58.123"));
    const DataPacket written = set.toPacket();
    QCOMPARE(written.fields.size(), read.fields.size());
    for (int i = 0; i < read.fields.size(); ++i) {
        QCOMPARE(written.fields[i].type, read.fields[i].type);
        QCOMPARE(written.fields[i].width, read.fields[i].width);
        QCOMPARE(written.fields[i].decimals, read.fields[i].decimals);
    }
    // The written packet is compared with the parsed one, both serialized by the same function, so
    // differences in layout from the text above don't matter. Values that the second row leaves
    // out have to be left out again.
    QCOMPARE(serializeDataPacket(written), serializeDataPacket(read));
}

// The width of 3 in the packet becomes the field's limit. The first row fits and the second, with
// four characters, fails the whole load: the set is left closed, not open with one row. The field
// has no label here, so the message shows its name.
void TestRecordSet::packetStringsLongerThanTheirWidthAreRefused()
{
    DataPacket packet;
    packet.fields.push_back({QStringLiteral("CODE"), QStringLiteral("string.uni"), 3, 0});
    packet.rows.push_back({QStringLiteral("abc")});
    packet.rows.push_back({QStringLiteral("abcd")});
    RecordSet set(QStringLiteral("CDS_Power"));
    QString error;
    VB_ERROR_TEXT(set.loadFromPacket(packet), error);
    QCOMPARE(error, QStringLiteral("「CODE」最多 3 個字元，輸入的內容太長..!"));
    QVERIFY(!set.isActive());
}

// recordCount() gives the rows fetched so far, not the rows of the source: 4, then 8 once next()
// steps over the edge of the first packet, then 10 after last(). Code that needs the full number
// has to fetch everything first.
void TestRecordSet::packetFetching()
{
    RecordSet set(QStringLiteral("CDS_Big"));
    QVector<QVector<QVariant>> rows;
    for (int i = 0; i < 10; ++i) {
        rows.push_back({i});
    }
    set.setPacketRecords(4);
    set.open(std::make_unique<MemorySource>(QVector<ColumnInfo>{{QStringLiteral("N"), ColumnType::Integer}}, rows));
    QCOMPARE(set.recordCount(), 4);
    QVERIFY(set.canFetchMore());
    // The last row of the first packet, since rows are counted from 0. The next() after it has to
    // fetch before it can move, and lands on N = 4.
    set.moveTo(3);
    set.next();   // walks past the fetched rows
    QCOMPARE(set.recordCount(), 8);
    QCOMPARE(set[QStringLiteral("N")].asInteger(), 4);
    set.last();
    QCOMPARE(set.recordCount(), 10);
    QVERIFY(!set.canFetchMore());
    QCOMPARE(set[QStringLiteral("N")].asInteger(), 9);
}

// A set without fields takes them over from the set it copies. The second half holds notices back:
// the calls to disableControls() nest, so each needs its own enableControls(), and the copy and
// the move together give one dataSetChanged when the last one is released.
void TestRecordSet::copyContentAndSuspendedUpdates()
{
    auto set = makeSet(3);
    RecordSet copy(QStringLiteral("Temp"));
    copy.copyContentFrom(*set);
    QCOMPARE(codes(copy), (QStringList{"P1", "P2", "P3"}));

    auto other = makeSet(1);
    QSignalSpy changes(other.get(), &RecordSet::dataSetChanged);
    other->disableControls();
    other->disableControls();
    other->copyContentFrom(copy);
    other->last();
    other->enableControls();
    QCOMPARE(changes.count(), 0);   // still suspended: nested
    other->enableControls();
    QCOMPARE(changes.count(), 1);
    QCOMPARE(codes(*other), (QStringList{"P1", "P2", "P3"}));
    // The copied set declares no sum test of its own here; the target's SUB_TOTAL is worked out
    // over the new rows, 10 + 20 + 30, instead of keeping the 10 of its single old row.
    QCOMPARE((*other)[QStringLiteral("SUB_TOTAL")].asFloat(), 60.0);
}

// Saves a set with a null in it and loads the file into a set without fields. The null has to come
// back as null and not as 0. Then the same file is replaced by a packet that breaks off, and
// loading it has to fail with a message naming the file while the rows already loaded stay in
// place.
void TestRecordSet::packetFileRoundTripAndBrokenFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("lines.dat"));
    auto set = makeSet(2);
    set->edit();
    (*set)[QStringLiteral("QTY")].clear();
    set->post();
    set->saveToFile(path);

    RecordSet loaded(QStringLiteral("ClientDataSet1"));
    loaded.loadFromFile(path);
    QCOMPARE(codes(loaded), (QStringList{"P1", "P2"}));
    QVERIFY(loaded[QStringLiteral("QTY")].isNull());   // an empty cell stays empty
    QCOMPARE(loaded[QStringLiteral("AMT")].asFloat(), 10.0);
    QVERIFY(!loaded.findField(QStringLiteral("RECID")));   // calculated fields are not stored

    QFile broken(path);
    QVERIFY(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
    broken.write("<DATAPACKET Version=\"2.0\"><METADATA>");
    broken.close();
    const QString error = errorOf([&] { loaded.loadFromFile(path); });
    QVERIFY2(error.contains(QStringLiteral("lines.dat")), qPrintable(error));
    QCOMPARE(codes(loaded), (QStringList{"P1", "P2"}));   // a broken file replaces nothing
}

// Of the 25 rows, 13 have an even number and 12 an odd one. The odd ones come in packets of 5: 5
// rows after opening, 12 after last(), where N is 23 and V is 23 * 1.5 = 34.5.
void TestRecordSet::loadsFromAQueryWithBoundParametersInPackets()
{
    vb::test::TestDatabase db(QStringLiteral("CREATE TABLE T (K VARCHAR(10) CHARACTER SET UTF8, N INTEGER, V DOUBLE PRECISION);"));
    db::Connection c(vb::test::TestDatabase::settingsFor(db.freshCopy(QStringLiteral("recordset.fdb"))));
    c.open();
    c.startTransaction();
    for (int i = 0; i < 25; ++i) {
        c.executeScript(QStringLiteral("INSERT INTO T VALUES ('%1', %2, %3)").arg(i % 2 ? "odd" : "even").arg(i).arg(i * 1.5));
    }
    c.commit();

    RecordSet set(QStringLiteral("CDS_Query1"));
    // The set works through this pointer, so the connection has to outlive it; declaring the
    // connection first makes sure that it is destroyed after the set.
    set.setConnection(&c);
    set.setCommandText(QStringLiteral("SELECT * FROM T WHERE K = :K ORDER BY N"));
    // The parameter is given in lower case and the statement has it in upper case: names are
    // matched without regard to case.
    set.setParam(QStringLiteral("k"), QStringLiteral("odd"));
    set.setPacketRecords(5);
    set.open();
    QCOMPARE(set.fieldCount(), 3);   // fields from the query
    QCOMPARE(set.fieldAt(0).type(), FieldType::Text);
    QCOMPARE(set.fieldAt(1).type(), FieldType::Integer);
    QCOMPARE(set.recordCount(), 5);
    QVERIFY(set.canFetchMore());
    set.last();
    QCOMPARE(set.recordCount(), 12);
    QCOMPARE(set[QStringLiteral("N")].asInteger(), 23);
    QCOMPARE(set[QStringLiteral("V")].asFloat(), 34.5);

    // Closing with a cursor still open releases it: the set opens again with a new parameter.
    set.first();
    set.setParam(QStringLiteral("K"), QStringLiteral("even"));
    set.open();
    set.close();
    // A packet size of -1 fetches all rows when opening, so the count is 13 at once without a call
    // to last().
    set.setPacketRecords(-1);
    set.open();
    QCOMPARE(set.recordCount(), 13);
}

namespace {
// A small table of its own on a fresh database copy.
struct KeyedTable
{
    vb::test::TestDatabase db{QStringLiteral(
        "CREATE TABLE T (K VARCHAR(10) CHARACTER SET UTF8, N INTEGER, V DOUBLE PRECISION, E VARCHAR(5) CHARACTER SET UTF8);")};
    // Initialized from db, so it has to stay declared after it: members are built in the order of
    // their declaration and destroyed in the reverse order.
    db::Connection connection{vb::test::TestDatabase::settingsFor(db.freshCopy(QStringLiteral("keyed.fdb")))};

    // Stores one row per key, in the order given: N counts from 1, V is half of N and E is an
    // empty text. For the keys A and B that makes V 0.5 and 1.0.
    KeyedTable(std::initializer_list<const char *> keys)
    {
        connection.open();
        connection.startTransaction();
        int n = 0;
        for (const char *k : keys) {
            ++n;
            connection.executeScript(QStringLiteral("INSERT INTO T VALUES ('%1', %2, %3, '')").arg(QLatin1String(k)).arg(n).arg(n * 0.5));
        }
        connection.commit();
    }
};
} // namespace

// A set without declared fields takes them anew from each query: K and E give way to N and V, and
// no field of the former query is left over. A set with declared fields keeps those, whether the
// query returns four columns or two, and keeps the declared label.
void TestRecordSet::workSetTakesTheFieldsOfEachQuery()
{
    KeyedTable t{"A", "B"};
    RecordSet work(QStringLiteral("CDS_Query1"));
    work.setConnection(&t.connection);
    work.setCommandText(QStringLiteral("SELECT K, E FROM T ORDER BY K"));
    VB_CHECK(work.open());
    QCOMPARE(work.fieldCount(), 2);
    QVERIFY(work[QStringLiteral("E")].isNull());   // an empty text loaded from the database is null
    QCOMPARE(work[QStringLiteral("E")].asString(), QString());
    work.close();
    work.setCommandText(QStringLiteral("SELECT N, V FROM T ORDER BY N"));
    VB_CHECK(work.open());
    QCOMPARE(work.fieldCount(), 2);
    QVERIFY(!work.findField(QStringLiteral("K")));
    QCOMPARE(work[QStringLiteral("N")].type(), FieldType::Integer);
    QCOMPARE(work[QStringLiteral("V")].asFloat(), 0.5);
    VB_CHECK(work.open());   // reopening an open set with the same text
    QCOMPARE(work.fieldCount(), 2);

    // Declared fields stay as declared whatever the query returns.
    RecordSet declared(QStringLiteral("CDS_Emp"));
    declared.setConnection(&t.connection);
    declared.addField(FieldDef::text(QStringLiteral("K"), 10, QStringLiteral("代號")));
    declared.setCommandText(QStringLiteral("SELECT * FROM T ORDER BY K"));
    VB_CHECK(declared.open());
    declared.setCommandText(QStringLiteral("SELECT K, N FROM T ORDER BY K"));
    VB_CHECK(declared.open());
    QCOMPARE(declared.fieldCount(), 1);
    QCOMPARE(declared[QStringLiteral("K")].displayLabel(), QStringLiteral("代號"));
}

// After a refresh the set looks for the record with the same key. With AA added, the keys are A,
// AA, B, C, so B moves from record 2 to 3 and stays current. With B deleted, no key matches and
// the row number 3 is kept, which is now C.
void TestRecordSet::refreshStaysOnTheRecordByKey()
{
    KeyedTable t{"A", "B", "C"};
    RecordSet set(QStringLiteral("CDS_SaleMaster"));
    set.setConnection(&t.connection);
    set.setCommandText(QStringLiteral("SELECT K, N FROM T ORDER BY K"));
    // Names the field by which the refresh finds its record again. K is unique in this table, so a
    // match can mean just the one record.
    set.setKeyFields({QStringLiteral("K")});
    VB_CHECK(set.open());
    set.next();
    QCOMPARE(set[QStringLiteral("K")].asString(), QStringLiteral("B"));

    // A record stored meanwhile (by another workstation) sorts in front of the current one.
    t.connection.startTransaction();
    t.connection.executeScript(QStringLiteral("INSERT INTO T VALUES ('AA', 9, 0, 'x')"));
    t.connection.commit();

    QStringList scrolled;
    set.afterScroll.add([&](RecordSet &s) { scrolled << s[QStringLiteral("K")].asString(); });
    VB_CHECK(set.refresh());
    QCOMPARE(set.recordCount(), 4);
    QCOMPARE(set[QStringLiteral("K")].asString(), QStringLiteral("B"));
    QCOMPARE(set.recNo(), 3);
    // One scroll although the current key did not change, since the rows behind it were loaded
    // anew.
    QCOMPARE(scrolled, QStringList{QStringLiteral("B")});   // detail sets follow

    // The current record gone: the same row number.
    t.connection.startTransaction();
    t.connection.executeScript(QStringLiteral("DELETE FROM T WHERE K = 'B'"));
    t.connection.commit();
    VB_CHECK(set.refresh());
    QCOMPARE(set.recNo(), 3);
    QCOMPARE(set[QStringLiteral("K")].asString(), QStringLiteral("C"));
}

namespace {
// A new record of a text, a number and an integer field.
std::unique_ptr<RecordSet> kindsSet()
{
    auto set = std::make_unique<RecordSet>(QStringLiteral("CDS_Kinds"));
    set->addField(FieldDef::text(QStringLiteral("NAME"), 5, QStringLiteral("名稱")));
    set->addField(FieldDef::number(QStringLiteral("PRICE"), QStringLiteral("單價")));
    set->addField(FieldDef::integer(QStringLiteral("PACKS"), QStringLiteral("包數")));
    MemorySource empty({{QStringLiteral("NAME"), ColumnType::Text, 5},
                        {QStringLiteral("PRICE"), ColumnType::Number},
                        {QStringLiteral("PACKS"), ColumnType::Integer}},
                       {});
    set->openFrom(empty);
    // Leaves the set in the insert state, so the caller can assign fields at once and post
    // afterwards. None of the three fields is required, and a record with a single value can be
    // posted.
    set->append();
    return set;
}
} // namespace

// The inputs cover the edges of the conversion. 123456 has six digits for a text of five
// characters and is refused, 1e3 is a whole number and fits an integer, and 0.1 + 0.2 has to
// arrive with its last digit, 0.30000000000000004.
void TestRecordSet::typedAssignmentsConvertAsSetValue_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QVariant>("input");   // a double goes through setAsFloat, a text through setAsString
    QTest::newRow("number into number") << "PRICE" << QVariant(0.1 + 0.2);
    QTest::newRow("number into text") << "NAME" << QVariant(0.5);
    QTest::newRow("number too long for text") << "NAME" << QVariant(123456.0);
    QTest::newRow("whole number into integer") << "PACKS" << QVariant(12.0);
    QTest::newRow("fraction into integer") << "PACKS" << QVariant(2.5);
    QTest::newRow("text into number") << "PRICE" << QVariant(QStringLiteral("1,234.5"));
    QTest::newRow("blank text into number") << "PRICE" << QVariant(QStringLiteral("  "));
    QTest::newRow("letters into number") << "PRICE" << QVariant(QStringLiteral("abc"));
    QTest::newRow("exponent into integer") << "PACKS" << QVariant(QStringLiteral("1e3"));
    QTest::newRow("fraction text into integer") << "PACKS" << QVariant(QStringLiteral("1.5"));
    QTest::newRow("empty text") << "NAME" << QVariant(QString());
    QTest::newRow("wide characters") << "NAME" << QVariant(QStringLiteral("a中文字b"));
    QTest::newRow("text too long") << "NAME" << QVariant(QStringLiteral("abcdef"));
}

// Runs each input through setValue() on one set and through the typed setter on its twin, then
// compares the two. No expected results are written down, so a change to the conversion has to
// reach both ways in, or this test fails.
void TestRecordSet::typedAssignmentsConvertAsSetValue()
{
    QFETCH(QString, field);
    QFETCH(QVariant, input);
    auto byVariant = kindsSet();
    auto typed = kindsSet();
    Field &a = (*byVariant)[field];
    Field &b = (*typed)[field];
    // A former value that a refused assignment must leave in place.
    a.setValue(QStringLiteral("7"));
    b.setValue(QStringLiteral("7"));
    // Both texts are empty when the input is accepted. Comparing them thus also catches an input
    // that one setter takes and the other refuses.
    const QString refusal = errorOf([&] { a.setValue(input); });
    const QString typedRefusal = errorOf([&] {
        if (input.typeId() == QMetaType::Double)
            b.setAsFloat(input.toDouble());
        else
            b.setAsString(input.toString());
    });
    QCOMPARE(typedRefusal, refusal);
    QCOMPARE(b.value(), a.value());
    QCOMPARE(b.isNull(), a.isNull());
    // Posted and read back from the stored row, texts through UTF-8.
    const QVariant edited = a.value();
    // Until the post the fields read the record being edited; after it they read the stored row.
    // Comparing with the value from before shows that storing changed neither value nor type.
    VB_CHECK(byVariant->post());
    VB_CHECK(typed->post());
    QCOMPARE(a.value(), edited);
    QCOMPARE(b.value(), edited);
    QCOMPARE(b.asString(), a.asString());
}

// A source heard only for changes of the whole record hears moves, new records, reloads and a
// new set, and no single field.
void TestRecordSet::recordChangesReachTheirOwnListeners()
{
    // The checks ask for more notices than before and not for an exact number, so an operation is
    // free to announce itself more than once. The exact 0 is for the single field, which must not
    // be heard here.
    auto set = makeSet(2);
    auto other = makeSet(1);
    DataSource source;
    source.setDataSet(set.get());
    int heard = 0;
    QObject::connect(&source, &DataSource::recordChange, &source, [&] { ++heard; });
    set->edit();
    // Entering the edit state may itself have been heard; the reset leaves just the assignment to
    // be counted.
    heard = 0;
    (*set)[QStringLiteral("QTY")].setAsFloat(3);
    QCOMPARE(heard, 0);
    set->cancel();
    const int afterCancel = heard;
    QVERIFY(afterCancel > 0);
    set->next();
    QVERIFY(heard > afterCancel);
    const int afterMove = heard;
    set->append();   // a new record
    QVERIFY(heard > afterMove);
    set->cancel();
    set->disableControls();
    set->append();
    set->cancel();
    set->enableControls();   // the content anew
    QVERIFY(heard > afterMove);
    const int afterReload = heard;
    source.setDataSet(other.get());
    QVERIFY(heard > afterReload);
}

// Connections are dropped one by one through their handle, then through their receiver, and
// finally down to none. After each step those still connected have to hear each change once, and
// those gone must hear nothing.
void TestRecordSet::changesReachWhoStillListensAfterOthersLeft()
{
    auto set = makeSet(1);
    DataSource source;
    source.setDataSet(set.get());
    Field &qty = (*set)[QStringLiteral("QTY")];
    set->edit();
    int first = 0, second = 0, third = 0, fourth = 0;
    // Separate receivers, so that one receiver's connections can be cut without touching those
    // that belong to the source itself.
    QObject firstContext, fourthContext;
    const auto a = QObject::connect(&source, &DataSource::dataChange, &firstContext, [&](const Field *) { ++first; });
    const auto b = QObject::connect(&source, &DataSource::dataChange, &source, [&](const Field *) { ++second; });
    QObject::connect(&source, &DataSource::dataChange, &fourthContext, [&](const Field *) { ++fourth; });
    QObject::disconnect(a);
    qty.setAsFloat(2);
    QCOMPARE(first, 0);
    QCOMPARE(second, 1);
    QCOMPARE(fourth, 1);
    // All of one receiver's connections at once, then a receiver gone: the others still hear.
    QObject::disconnect(&source, nullptr, &fourthContext, nullptr);
    qty.setAsFloat(3);
    QCOMPARE(second, 2);
    QCOMPARE(fourth, 1);
    QObject::disconnect(b);
    qty.setAsFloat(4);
    QCOMPARE(second, 2);
    // Nobody listens now; a listener connected again hears at once.
    QObject::connect(&source, &DataSource::dataChange, &source, [&](const Field *) { ++third; });
    // The changes to 2, 3 and 4 are not told again to the new listener: it hears this one alone,
    // and its count is 1.
    qty.setAsFloat(5);
    QCOMPARE(third, 1);
}

// Listeners may connect at any time, before or after the source is bound to a set. They hear
// changes from then on, once each, and with the field that changed.
void TestRecordSet::fieldChangesReachListenersConnectedLater()
{
    auto set = makeSet(1);
    DataSource source;
    source.setDataSet(set.get());
    Field &qty = (*set)[QStringLiteral("QTY")];
    set->edit();
    qty.setAsFloat(2);   // nobody listens yet
    QSignalSpy setSpy(set.get(), &RecordSet::recordChanged);
    QSignalSpy sourceSpy(&source, &DataSource::dataChange);
    QList<const Field *> heard;
    QObject::connect(&source, &DataSource::dataChange, &source, [&](const Field *f) { heard << f; });
    qty.setAsFloat(3);
    // One and not two: the change made before the spies existed is not delivered afterwards.
    QCOMPARE(setSpy.count(), 1);
    QCOMPARE(setSpy.at(0).at(0).value<const Field *>(), &qty);
    QCOMPARE(sourceSpy.count(), 1);
    QCOMPARE(heard, QList<const Field *>{&qty});

    // The other single changes, heard once something listens to them.
    QSignalSpy states(set.get(), &RecordSet::stateChanged);
    QSignalSpy sourceStates(&source, &DataSource::stateChange);
    QSignalSpy changedRows(&source, &DataSource::rowChanged);
    QSignalSpy insertedRows(set.get(), &RecordSet::rowsInserted);
    QSignalSpy sourceInserted(&source, &DataSource::rowsInserted);
    QSignalSpy moves(&source, &DataSource::currentMoved);
    // A post gives one change of state and one changed row, heard both at the set and through the
    // source. The data notice that goes with it carries a null field, so a handler must check the
    // pointer before using it.
    VB_CHECK(set->post());
    QCOMPARE(states.count(), 1);
    QCOMPARE(sourceStates.count(), 1);
    QCOMPARE(changedRows.count(), 1);
    QCOMPARE(heard.last(), nullptr);   // the whole record after a post
    VB_CHECK(set->append());
    QCOMPARE(insertedRows.count(), 1);
    QCOMPARE(sourceInserted.count(), 1);
    QCOMPARE(moves.count(), 1);

    // A source already heard before it is bound hears the set's changes from then on.
    auto other = makeSet(1);
    DataSource late;
    QList<const Field *> lateHeard;
    QObject::connect(&late, &DataSource::dataChange, &late, [&](const Field *f) { lateHeard << f; });
    Field &otherQty = (*other)[QStringLiteral("QTY")];
    VB_CHECK(other->edit());
    late.setDataSet(other.get());
    // Binding the source may be announced as a change of the whole record, and this test is after
    // the single field that follows.
    lateHeard.clear();
    otherQty.setAsFloat(4);
    QCOMPARE(lateHeard, QList<const Field *>{&otherQty});
}

// Writes four rows whose texts grow, shrink and grow again, then reads them all back. A number
// field lies between the two texts, so a text stored with a wrong length would also spoil the
// value behind it.
void TestRecordSet::postedRowsKeepTextsOfAnyLength()
{
    RecordSet set(QStringLiteral("CDS_Notes"));
    set.addField(FieldDef::text(QStringLiteral("NAME"), 200));
    set.addField(FieldDef::number(QStringLiteral("QTY")));
    set.addField(FieldDef::text(QStringLiteral("NOTE"), 300));
    MemorySource src({{QStringLiteral("NAME"), ColumnType::Text, 200},
                      {QStringLiteral("QTY"), ColumnType::Number},
                      {QStringLiteral("NOTE"), ColumnType::Text, 300}},
                     {});
    set.openFrom(src);
    // Each row's texts longer than all before it, then a short one again.
    const QStringList names{QStringLiteral("甲"), QString(150, QChar(0x9bae)), QStringLiteral("乙"),
                            QString(199, QLatin1Char('x')) + QStringLiteral("丙")};
    for (int i = 0; i < names.size(); ++i) {
        VB_CHECK(set.append());
        set[QStringLiteral("NAME")].setAsString(names[i]);
        set[QStringLiteral("QTY")].setAsFloat(i + 0.5);
        // At most 200 + 50 = 250 characters, within the 300 that NOTE allows. Both fields of a row
        // thus start alike but differ in length whenever the name is not empty.
        set[QStringLiteral("NOTE")].setAsString(names[i] + names[i].left(50));
        VB_CHECK(set.post());
    }
    set.first();
    for (int i = 0; i < names.size(); ++i, set.next()) {
        QCOMPARE(set[QStringLiteral("NAME")].asString(), names[i]);
        QCOMPARE(set[QStringLiteral("QTY")].asFloat(), i + 0.5);
        QCOMPARE(set[QStringLiteral("NOTE")].asString(), names[i] + names[i].left(50));
    }
}

// Runs the tests with a core application and no GUI, so they need no display.
QTEST_GUILESS_MAIN(TestRecordSet)
#include "tst_recordset.moc"
