#include "shell/data/DataPacket.h"
#include "shell/data/RecordSet.h"
#include "shell/data/RecordSetModel.h"
#include "shell/db/Connection.h"
#include "support/MemorySource.h"
#include "support/TestDatabase.h"

#include <QSignalSpy>
#include <QtTest>

using namespace vb;
using vb::test::MemorySource;

namespace {

// A small line set: code, quantity, amount, a running number and the sum of amounts.
std::unique_ptr<RecordSet> makeSet(int rows)
{
    auto set = std::make_unique<RecordSet>(QStringLiteral("CDS_Lines"));
    set->addField(FieldDef::text(QStringLiteral("CODE"), 5, QStringLiteral("代號"), true));
    set->addField(FieldDef::number(QStringLiteral("QTY"), QStringLiteral("數量")));
    set->addField(FieldDef::number(QStringLiteral("AMT"), QStringLiteral("金額"), QStringLiteral("#,0.00")));
    FieldDef recid = FieldDef::integer(QStringLiteral("RECID"), QStringLiteral("序"));
    recid.role = FieldRole::Calculated;
    set->addField(recid);
    FieldDef total = FieldDef::number(QStringLiteral("SUB_TOTAL"));
    total.role = FieldRole::Aggregate;
    total.aggregateOf = QStringLiteral("AMT");
    set->addField(total);
    set->onCalcFields.add([](RecordSet &s) { s[QStringLiteral("RECID")].setValue(s.recNo()); });
    QVector<QVector<QVariant>> data;
    for (int i = 0; i < rows; ++i) {
        data.push_back({QStringLiteral("P%1").arg(i + 1), i + 1, 10.0 * (i + 1)});
    }
    MemorySource src({{QStringLiteral("CODE"), ColumnType::Text, 5},
                      {QStringLiteral("QTY"), ColumnType::Number},
                      {QStringLiteral("AMT"), ColumnType::Number}},
                     data);
    set->openFrom(src);
    return set;
}

QStringList codes(const RecordSet &set)
{
    QStringList out;
    for (int r = 0; r < set.viewRowCount(); ++r) {
        out << set.viewValue(r, set.fieldByName(QStringLiteral("CODE")).index()).toString();
    }
    return out;
}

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
    void attach(RecordSet &s)
    {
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
    void aggregateAndCalculatedField();
    void operationGuardRefusesBeforeAnythingChanges();
    void textLongerThanItsFieldIsRefused();
    void conversionsFollowFieldKinds();
    void packetFetching();
    void copyContentAndSuspendedUpdates();
    void gridModelShowsTitlesFormatsAndInsertRow();
    void packetFileRoundTripAndBrokenFile();
    void loadsFromAQueryWithBoundParametersInPackets();
};

void TestRecordSet::stateTable_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("start");       // browse, edit, insert
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("endState");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("endCount");

    const QString notEditing = QStringLiteral("CDS_Lines：資料不在編輯或新增狀態..!");
    const QString empty = QStringLiteral("CDS_Lines：沒有資料，不能執行這個動作..!");
    QTest::newRow("browse assign") << 2 << "browse" << "assign" << "browse" << notEditing << 2;
    QTest::newRow("browse post") << 2 << "browse" << "post" << "browse" << notEditing << 2;
    QTest::newRow("browse cancel") << 2 << "browse" << "cancel" << "browse" << QString() << 2;
    QTest::newRow("browse edit") << 2 << "browse" << "edit" << "edit" << QString() << 2;
    QTest::newRow("browse insert") << 2 << "browse" << "insert" << "insert" << QString() << 2;
    QTest::newRow("browse delete") << 2 << "browse" << "delete" << "browse" << QString() << 1;
    QTest::newRow("empty delete") << 0 << "browse" << "delete" << "browse" << empty << 0;
    QTest::newRow("empty edit inserts") << 0 << "browse" << "edit" << "insert" << QString() << 0;
    QTest::newRow("edit edit") << 2 << "edit" << "edit" << "edit" << QString() << 2;
    QTest::newRow("edit post") << 2 << "edit" << "post" << "browse" << QString() << 2;
    QTest::newRow("edit cancel") << 2 << "edit" << "cancel" << "browse" << QString() << 2;
    QTest::newRow("edit delete") << 2 << "edit" << "delete" << "browse" << QString() << 1;
    QTest::newRow("edit assign") << 2 << "edit" << "assign" << "edit" << QString() << 2;
    QTest::newRow("insert post") << 2 << "insert" << "post" << "browse" << QString() << 3;
    QTest::newRow("insert cancel") << 2 << "insert" << "cancel" << "browse" << QString() << 2;
    QTest::newRow("insert delete cancels") << 2 << "insert" << "delete" << "browse" << QString() << 2;
    QTest::newRow("insert edit") << 2 << "insert" << "edit" << "insert" << QString() << 2;
    QTest::newRow("insert insert (unmodified dropped)") << 2 << "insert" << "insert" << "insert" << QString() << 2;
}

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
        set->insert();
        (*set)[QStringLiteral("CODE")].setValue(QStringLiteral("NEW"));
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
    QTest::newRow("modified edit then next posts first")
        << "edit+assign+next"
        << QStringList{"beforeEdit", "afterEdit", "beforePost", "afterPost", "beforeScroll", "afterScroll"};
    QTest::newRow("unmodified insert then first drops it")
        << "insert+first"
        << QStringList{"beforeInsert", "beforeScroll", "newRecord", "afterInsert", "afterScroll",
                       "beforeCancel", "afterCancel", "beforeScroll", "afterScroll"};
}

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
    MemorySource src({{QStringLiteral("CODE"), ColumnType::Text, 5}}, {{QStringLiteral("A")}});
    RecordSet other(QStringLiteral("X"));
    log.attach(other);
    other.openFrom(src);
    QCOMPARE(log.events, (QStringList{"beforeOpen", "afterOpen", "afterScroll"}));
}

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
        if (refuse == Refuse::PostDrops) {
            s.cancel();
        }
    });
    QVERIFY_THROWS_EXCEPTION(Abort, set->edit());
    QCOMPARE(set->state(), DataSetState::Browse);

    refuse = Refuse::Post;
    set->edit();
    (*set)[QStringLiteral("QTY")].setValue(7);
    QVERIFY_THROWS_EXCEPTION(Abort, set->post());
    QCOMPARE(set->state(), DataSetState::Edit);
    QCOMPARE((*set)[QStringLiteral("QTY")].asFloat(), 7.0);

    // A before-post handler may drop the record itself.
    refuse = Refuse::PostDrops;
    set->post();
    QCOMPARE(set->state(), DataSetState::Browse);
    QCOMPARE((*set)[QStringLiteral("QTY")].asFloat(), 1.0);

    // A required field left empty is refused at posting, the record stays pending.
    refuse = Refuse::Nothing;
    set->insert();
    (*set)[QStringLiteral("QTY")].setValue(1);
    QCOMPARE(errorOf([&] { set->post(); }), QStringLiteral("「代號」必須輸入..!"));
    QCOMPARE(set->state(), DataSetState::Insert);
}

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

    set->moveTo(1);
    set->insert();   // a new record goes in front of the current one
    (*set)[QStringLiteral("CODE")].setValue(QStringLiteral("NEW"));
    QCOMPARE(codes(*set), (QStringList{"P1", "NEW", "P2", "P3"}));
    QVERIFY(set->locate(QStringLiteral("CODE"), QStringLiteral("P3")));   // posts NEW first
    QCOMPARE(set->recordCount(), 4);
    QCOMPARE(set->recNo(), 4);
    QVERIFY(!set->locate(QStringLiteral("CODE"), QStringLiteral("p3")));   // exact match only
    QCOMPARE(set->recNo(), 4);
}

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
    set->last();
    QVERIFY(set->eof() && !set->bof());
    set->next();
    QVERIFY(set->eof());
    QCOMPARE(set->recNo(), 3);

    auto empty = makeSet(0);
    QVERIFY(empty->bof() && empty->eof());
    QCOMPARE(empty->recNo(), 0);
}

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
    QCOMPARE(codes(*set), (QStringList{"CHG", "P3", "PEND", "ADD"}));
    QVERIFY(set->hasChanges());
    set->cancelUpdates();
    QCOMPARE(codes(*set), (QStringList{"P1", "P2", "P3"}));
    QCOMPARE(set->state(), DataSetState::Browse);
    QVERIFY(!set->hasChanges());
    QCOMPARE((*set)[QStringLiteral("SUB_TOTAL")].asFloat(), 60.0);
}

void TestRecordSet::aggregateAndCalculatedField()
{
    auto set = makeSet(0);
    Field &total = (*set)[QStringLiteral("SUB_TOTAL")];
    QVERIFY(total.isNull());
    set->append();
    (*set)[QStringLiteral("CODE")].setValue(QStringLiteral("A"));
    (*set)[QStringLiteral("AMT")].setValue(12.5);
    QVERIFY(total.isNull());   // only posted rows count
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

void TestRecordSet::operationGuardRefusesBeforeAnythingChanges()
{
    auto set = makeSet(2);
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
    QVERIFY_THROWS_EXCEPTION(Abort, empty->edit());   // edit on an empty set is an insert
    QCOMPARE(empty->state(), DataSetState::Browse);

    refused = {Operation::Delete, Operation::Edit};
    QVERIFY_THROWS_EXCEPTION(Abort, set->remove());
    QVERIFY_THROWS_EXCEPTION(Abort, set->edit());
    QCOMPARE(set->recordCount(), 2);
    QCOMPARE(set->state(), DataSetState::Browse);
}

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
    QCOMPARE((*set)[QStringLiteral("AMT")].displayText(), QStringLiteral("10.00"));
}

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
    set.moveTo(3);
    set.next();   // walks past the fetched rows
    QCOMPARE(set.recordCount(), 8);
    QCOMPARE(set[QStringLiteral("N")].asInteger(), 4);
    set.last();
    QCOMPARE(set.recordCount(), 10);
    QVERIFY(!set.canFetchMore());
    QCOMPARE(set[QStringLiteral("N")].asInteger(), 9);
}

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
    QCOMPARE((*other)[QStringLiteral("SUB_TOTAL")].asFloat(), 60.0);
}

void TestRecordSet::gridModelShowsTitlesFormatsAndInsertRow()
{
    auto set = makeSet(2);
    DataSource ds;
    ds.setDataSet(set.get());
    RecordSetModel model(&ds);
    model.setColumns({QStringLiteral("RECID"), QStringLiteral("CODE"), QStringLiteral("AMT")});
    model.setEditableColumns({QStringLiteral("CODE")});
    QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("代號"));
    QCOMPARE(model.data(model.index(1, 2)).toString(), QStringLiteral("20.00"));
    QCOMPARE(model.data(model.index(1, 0)).toString(), QStringLiteral("2"));
    QVERIFY(!(model.flags(model.index(0, 2)) & Qt::ItemIsEditable));

    set->append();
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(model.data(model.index(2, 0)).toString(), QStringLiteral("3"));

    // Editing a cell of another row moves there (dropping the untouched new row) and assigns.
    QVERIFY(model.setData(model.index(0, 1), QStringLiteral("Z9")));
    QCOMPARE(set->state(), DataSetState::Edit);
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(model.data(model.index(0, 1)).toString(), QStringLiteral("Z9"));
    QVERIFY(model.moveToRow(1));   // leaving the row posts it
    QCOMPARE(set->state(), DataSetState::Browse);
    set->first();
    QCOMPARE((*set)[QStringLiteral("CODE")].asString(), QStringLiteral("Z9"));
}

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
    set.setConnection(&c);
    set.setCommandText(QStringLiteral("SELECT * FROM T WHERE K = :K ORDER BY N"));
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
    set.setPacketRecords(-1);
    set.open();
    QCOMPARE(set.recordCount(), 13);
}

QTEST_GUILESS_MAIN(TestRecordSet)
#include "tst_recordset.moc"
