/*
 * Checks RecordSetModel, the table model that shows a record set through a DataSource, by changing
 * the set or the model and comparing the two. Most cases build a small grid of generated lines;
 * the bill case reads from a test database and the field case defines its fields by hand. Signal
 * spies record what an attached view would be told, so a correct cell value is not enough: too
 * many, too few or too broad notifications fail as well. Every case makes its own objects, so none
 * depends on what another left behind.
 */
#include "bill/BillData.h"
#include "shell/data/RecordSetModel.h"
#include "support/Checks.h"
#include "support/TestDatabase.h"
#include "support/TestSets.h"

#include <QItemSelectionModel>
#include <QSignalSpy>
#include <QtTest>

using namespace vb;
using vb::test::codes;
using vb::test::lineSet;

namespace {

// A line set shown by a model with the columns RECID, CODE, QTY, AMT, CODE and QTY editable.
struct Grid
{
    // Members are destroyed in reverse order, so the model goes first, then the source it was
    // given, then the set both work on. Keep this order when adding members.
    std::unique_ptr<RecordSet> set;
    DataSource source;
    std::unique_ptr<RecordSetModel> model;

    // The columns come after the source has its set. Their order fixes the numbers used
    // throughout: RECID 0, CODE 1, QTY 2, AMT 3.
    explicit Grid(int rows) : set(lineSet(rows))
    {
        source.setDataSet(set.get());
        model = std::make_unique<RecordSetModel>(&source);
        model->setColumns({QStringLiteral("RECID"), QStringLiteral("CODE"), QStringLiteral("QTY"), QStringLiteral("AMT")});
        model->setEditableColumns({QStringLiteral("CODE"), QStringLiteral("QTY"), QStringLiteral("AMT")});
    }
    QModelIndex cell(int row, int column) const { return model->index(row, column); }
};

} // namespace

// Qt Test runs each private slot as a test of its own, except those ending in _data, which supply
// rows for the slot of the same name. Q_OBJECT in a .cpp file is why the generated .moc is
// included at the end.
class TestRecordSetModel : public QObject
{
    Q_OBJECT

private slots:
    void showsTitlesFormatsAndInsertRow();
    void editLandsOnTheRecordTheGridShowed();
    void reportsChangesPrecisely_data();
    void reportsChangesPrecisely();
    void fieldChangeReachesOnlyItsCell();
    void editorEditsTheFullValue();
    void headerFollowsTitlesSetWhileOpen();
    void movingToAnotherBillResetsTheLinesOnce();
    void columnsFollowFieldsDefinedAnew();
    void heldAppendsAreToldOnceAsNewContent();
};

void TestRecordSetModel::showsTitlesFormatsAndInsertRow()
{
    Grid g(2);
    RecordSet &set = *g.set;
    RecordSetModel &model = *g.model;
    // Narrows the editable columns to CODE, so that the flags check below meets a column that
    // refuses editing; with Grid's own list AMT would accept it.
    model.setEditableColumns({QStringLiteral("CODE")});
    QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("代號"));
    QCOMPARE(model.data(g.cell(1, 3)).toString(), QStringLiteral("20.00"));
    QCOMPARE(model.data(g.cell(1, 0)).toString(), QStringLiteral("2"));
    QVERIFY(!(model.flags(g.cell(0, 3)) & Qt::ItemIsEditable));

    // The new line counts as a row before it is posted: two records give rowCount 3, and row 2
    // already shows RECID 3.
    set.append();
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(model.data(g.cell(2, 0)).toString(), QStringLiteral("3"));

    // Editing a cell of another row moves there (dropping the untouched new row) and assigns.
    QVERIFY(model.setData(g.cell(0, 1), QStringLiteral("Z9")));
    QCOMPARE(set.state(), DataSetState::Edit);
    // Back to two rows: the appended line was never filled in, so moving to row 0 discarded it
    // instead of posting it.
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(model.data(g.cell(0, 1)).toString(), QStringLiteral("Z9"));
    QVERIFY(model.moveToRow(1));   // leaving the row posts it
    QCOMPARE(set.state(), DataSetState::Browse);
    set.first();
    QCOMPARE(set[QStringLiteral("CODE")].asString(), QStringLiteral("Z9"));
}

// Row numbers shift when an untouched new line vanishes, so a target row must be tied to its
// record before the move. Using the plain number after the drop would hit the following record:
// row 2 would then be P3, not P2.
void TestRecordSetModel::editLandsOnTheRecordTheGridShowed()
{
    Grid g(3);
    RecordSet &set = *g.set;
    set.moveTo(1);
    set.insert();   // an untouched new row in front of P2
    QCOMPARE(codes(set), (QStringList{"P1", "", "P2", "P3"}));

    // The grid edits P2, shown in row 2; moving there drops the new row and P2 moves up to row 1.
    QVERIFY(g.model->setData(g.cell(2, 1), QStringLiteral("X2")));
    QCOMPARE(codes(set), (QStringList{"P1", "X2", "P3"}));
    QCOMPARE(set.state(), DataSetState::Edit);
    QCOMPARE(g.model->rowCount(), 3);

    // Moving the grid to a row addresses its record as well.
    set.post();
    // With the blank line at row 0, P3 is shown in row 3. Moving there drops the blank, so P3 ends
    // as the third record and recNo, which counts from 1, gives 3.
    set.moveTo(0);
    set.insert();
    QCOMPARE(codes(set), (QStringList{"", "P1", "X2", "P3"}));
    QVERIFY(g.model->moveToRow(3));
    QCOMPARE(set[QStringLiteral("CODE")].asString(), QStringLiteral("P3"));
    QCOMPARE(set.recNo(), 3);
}

// Each row starts on row 1 of three lines, and steps holds set operations joined by plus signs.
// For "append" the new line becomes row 3, so one insert at 3 and a move to 3 are expected.
void TestRecordSetModel::reportsChangesPrecisely_data()
{
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QString>("inserted");   // first row of each insert, comma separated
    QTest::addColumn<QString>("removed");
    QTest::addColumn<int>("changedRow");     // a row that got dataChanged; -1: none expected
    QTest::addColumn<int>("currentRow");     // the set's current row afterwards
    QTest::addColumn<bool>("moved");         // currentRowChanged told the move
    QTest::newRow("next") << "next" << "" << "" << -1 << 2 << true;
    QTest::newRow("last") << "last" << "" << "" << -1 << 2 << true;
    QTest::newRow("append") << "append" << "3" << "" << -1 << 3 << true;
    QTest::newRow("insert and drop") << "insert+cancel" << "1" << "1" << -1 << 1 << true;
    QTest::newRow("insert and post") << "insert+assign+post" << "1" << "" << 1 << 1 << true;
    QTest::newRow("edit and post") << "edit+assign+post" << "" << "" << 1 << 1 << false;
    // The current row number stays 1, yet a move is expected: the record that was in row 2 has
    // slid into row 1, so the number now stands for another record.
    QTest::newRow("delete") << "delete" << "" << "1" << -1 << 1 << true;
}

void TestRecordSetModel::reportsChangesPrecisely()
{
    QFETCH(QString, steps);
    QFETCH(QString, inserted);
    QFETCH(QString, removed);
    QFETCH(int, changedRow);
    QFETCH(int, currentRow);
    QFETCH(bool, moved);
    Grid g(3);
    RecordSet &set = *g.set;
    set.moveTo(1);
    // What a view keeps: its current cell and its selection, both lost by a model reset.
    QItemSelectionModel selection(g.model.get());
    // Set before the steps run, so the checks at the end show whether the view state survived
    // them. The cell lies in row 0, above every row the steps insert or remove, so its index must
    // not shift.
    selection.setCurrentIndex(g.cell(0, 2), QItemSelectionModel::SelectCurrent);
    // The spies start after moveTo(1), which keeps the move of the setup out of the counts.
    QSignalSpy resets(g.model.get(), &QAbstractItemModel::modelReset);
    QSignalSpy inserts(g.model.get(), &QAbstractItemModel::rowsInserted);
    QSignalSpy removals(g.model.get(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy changes(g.model.get(), &QAbstractItemModel::dataChanged);
    QSignalSpy moves(g.model.get(), &RecordSetModel::currentRowChanged);

    // Steps run strictly in the order written. A new word in the data table needs its own branch
    // here, as a word that matches none does nothing.
    for (const QString &step : steps.split(QLatin1Char('+'))) {
        if (step == QLatin1String("next")) set.next();
        else if (step == QLatin1String("last")) set.last();
        else if (step == QLatin1String("append")) set.append();
        else if (step == QLatin1String("insert")) set.insert();
        else if (step == QLatin1String("edit")) set.edit();
        else if (step == QLatin1String("assign")) set[QStringLiteral("CODE")].setValue(QStringLiteral("N"));
        else if (step == QLatin1String("post")) set.post();
        else if (step == QLatin1String("cancel")) set.cancel();
        else if (step == QLatin1String("delete")) set.remove();
    }

    QCOMPARE(resets.count(), 0);
    QStringList rows;
    // Argument 1 of rowsInserted and rowsRemoved is the first row, after the parent index. With no
    // signals the joined text is empty, which matches the empty strings in the data table.
    for (const auto &args : inserts) rows << QString::number(args.at(1).toInt());
    QCOMPARE(rows.join(QLatin1Char(',')), inserted);
    rows.clear();
    for (const auto &args : removals) rows << QString::number(args.at(1).toInt());
    QCOMPARE(rows.join(QLatin1Char(',')), removed);
    if (changedRow >= 0) {
        bool seen = false;
        // One signal whose top row matches is enough; others for different rows or repeats are
        // accepted, since a post may report more than the edited cell.
        for (const auto &args : changes) seen = seen || args.at(0).toModelIndex().row() == changedRow;
        QVERIFY2(seen, qPrintable(QStringLiteral("no dataChanged for row %1").arg(changedRow)));
    }
    QCOMPARE(g.model->rowCount(), set.viewRowCount());
    QCOMPARE(set.viewCurrentRow(), currentRow);
    QCOMPARE(!moves.isEmpty(), moved);
    if (moved) {
        // Several moves may be told along the way, so only the last one has to agree with the
        // set's final row.
        QCOMPARE(moves.last().at(0).toInt(), currentRow);
    }
    QCOMPARE(selection.currentIndex(), g.cell(0, 2));   // row 0 stays where it was in every case
    QVERIFY(selection.isSelected(g.cell(0, 2)));
}

void TestRecordSetModel::fieldChangeReachesOnlyItsCell()
{
    Grid g(3);
    RecordSet &set = *g.set;
    g.model->setColumns({QStringLiteral("CODE"), QStringLiteral("AMT")});
    set.moveTo(1);
    // Editing starts before the spy exists, so whatever edit() itself reports does not mix with
    // the field changes.
    set.edit();
    QSignalSpy changes(g.model.get(), &QAbstractItemModel::dataChanged);
    // Writes each dataChanged as "top,left-bottom,right", joined by spaces, then empties the spy.
    // Every call therefore covers only what came since the previous one, and calling it twice in a
    // row gives an empty text the second time.
    const auto cells = [&changes] {
        QStringList seen;
        for (const auto &args : changes) {
            const QModelIndex from = args.at(0).toModelIndex();
            const QModelIndex to = args.at(1).toModelIndex();
            seen << QStringLiteral("%1,%2-%3,%4").arg(from.row()).arg(from.column()).arg(to.row()).arg(to.column());
        }
        changes.clear();
        return seen.join(u' ');
    };

    set[QStringLiteral("QTY")].setValue(7);   // not a column of the grid
    QCOMPARE(cells(), QString());
    set[QStringLiteral("AMT")].setValue(70);
    QCOMPARE(cells(), QStringLiteral("1,1-1,1"));

    // Other columns: the field's cell is found anew.
    g.model->setColumns({QStringLiteral("QTY")});
    // Drops anything setColumns itself may have reported, so the next text holds field changes
    // only.
    changes.clear();
    set[QStringLiteral("QTY")].setValue(8);
    QCOMPARE(cells(), QStringLiteral("1,0-1,0"));
    set[QStringLiteral("AMT")].setValue(80);
    QCOMPARE(cells(), QString());

    // Within a batch the line's changes come as one, once the batch closes; a line that is
    // posted meanwhile is reported whole, the held cells with it, and never again afterwards.
    g.model->setColumns({QStringLiteral("RECID"), QStringLiteral("CODE"), QStringLiteral("QTY"), QStringLiteral("AMT")});
    changes.clear();
    {
        // Batches nest: closing the inner one tells nothing while the outer one is open, and the
        // changes come out when the last one ends.
        const RecordSetModel::Batch outer(*g.model);
        {
            const RecordSetModel::Batch inner(*g.model);
            set[QStringLiteral("AMT")].setValue(90);
            set[QStringLiteral("CODE")].setValue(QStringLiteral("B9"));
            set[QStringLiteral("QTY")].setValue(9);
        }
        QCOMPARE(cells(), QString());   // the outer batch still holds them
    }
    // One range spans the changed columns: AMT 3, CODE 1 and QTY 2 were set in that order and give
    // columns 1 to 3 of row 1.
    QCOMPARE(cells(), QStringLiteral("1,1-1,3"));
    {
        const RecordSetModel::Batch batch(*g.model);
        set[QStringLiteral("QTY")].setValue(10);
        QSignalSpy inserts(g.model.get(), &QAbstractItemModel::rowsInserted);
        set.append();
        // The row insert is told at once, even inside a batch. Only cell changes wait, as a view
        // must know of a new row before it hears about cells in it.
        QCOMPARE(inserts.count(), 1);
        // Appending posts row 1, which is reported twice over its full width, then the new row 3.
        // No separate "1,2-1,2" appears for the QTY value that was waiting.
        QCOMPARE(cells(), QStringLiteral("1,0-1,3 1,0-1,3 3,0-3,3"));
        set[QStringLiteral("AMT")].setValue(5);
    }
    // Only the AMT cell set after the append is left to tell. A second report for row 1 here would
    // mean the held QTY cell was not cleared when its line was posted.
    QCOMPARE(cells(), QStringLiteral("3,3-3,3"));
}

void TestRecordSetModel::editorEditsTheFullValue()
{
    Grid g(2);
    RecordSet &set = *g.set;
    set.edit();
    // 1.125 is 9/8 and exact in binary, so its text has exactly three decimals, one more than the
    // two the format shows.
    set[QStringLiteral("AMT")].setValue(1.125);
    set[QStringLiteral("QTY")].setValue(1.125);
    set.post();
    const QModelIndex amt = g.cell(0, 3);
    const QModelIndex qty = g.cell(0, 2);
    // The shown text must equal the field's own displayText, so grid and field cannot format
    // differently.
    QCOMPARE(g.model->data(amt, Qt::DisplayRole).toString(), set[QStringLiteral("AMT")].displayText());
    QVERIFY(g.model->data(amt, Qt::DisplayRole).toString() != QStringLiteral("1.125"));   // the format shapes only the shown text
    // Text, so the default editor is a line edit with every digit, not a spin box of two decimals.
    QCOMPARE(g.model->data(amt, Qt::EditRole).typeId(), int(QMetaType::QString));
    QCOMPARE(g.model->data(amt, Qt::EditRole), QVariant(QStringLiteral("1.125")));
    QCOMPARE(g.model->data(qty, Qt::EditRole), QVariant(QStringLiteral("1.125")));

    // Leaving a cell unchanged, as the editor shows it or written otherwise, starts no edit.
    QVERIFY(!g.model->setData(amt, g.model->data(amt, Qt::EditRole)));
    // Compared as a number, not as text: "1.1250" is the value already stored, so setData returns
    // false and the set stays in Browse.
    QVERIFY(!g.model->setData(amt, QStringLiteral("1.1250")));
    // This cell is in another row than the current one. An unchanged value must not even move the
    // set, which is why recNo is still 1 below.
    QVERIFY(!g.model->setData(g.cell(1, 1), QStringLiteral("P2")));
    QCOMPARE(set.state(), DataSetState::Browse);
    QCOMPARE(set.recNo(), 1);

    QVERIFY(g.model->setData(qty, QStringLiteral("1.13")));
    QCOMPARE(set.state(), DataSetState::Edit);
    QCOMPARE(set[QStringLiteral("QTY")].asFloat(), 1.13);
    // Editing QTY leaves AMT with all its digits; the rounded "shown" text never finds its way
    // back into the record.
    QCOMPARE(set[QStringLiteral("AMT")].asFloat(), 1.125);
}

void TestRecordSetModel::headerFollowsTitlesSetWhileOpen()
{
    Grid g(1);
    QSignalSpy headers(g.model.get(), &QAbstractItemModel::headerDataChanged);
    // setFieldTitle takes the field's position in the set, which need not be the column number in
    // the grid, so it is looked up by name.
    const int position = g.set->fieldByName(QStringLiteral("QTY")).index();
    g.set->setFieldTitle(position, QStringLiteral("領料數量"));
    QCOMPARE(headers.count(), 1);
    // Argument 1 of headerDataChanged is the first section, here 2, the grid column of QTY.
    QCOMPARE(headers.first().at(1).toInt(), 2);
    QCOMPARE(g.model->headerData(2, Qt::Horizontal).toString(), QStringLiteral("領料數量"));
    QCOMPARE(g.model->headerData(2, Qt::Horizontal, Qt::AccessibleTextRole).toString(), QStringLiteral("領料數量"));
}

// The first bill has no lines and the second has two, so going there and back takes the line model
// from 0 to 2 to 0 rows. Each step must be one reset, not a reset for every stage of reloading the
// lines.
void TestRecordSetModel::movingToAnotherBillResetsTheLinesOnce()
{
    VB_REQUIRE_SCHEMA();
    // Declared before data and lines, so the model is destroyed first, then the data with its
    // connections, and the test database last.
    vb::test::TestDatabase db;
    bill::BillData data;
    VB_CHECK(data.openConnections(vb::test::TestDatabase::settingsFor(db.freshCopy(QStringLiteral("lines.fdb")))));
    db::Connection &c = data.SQLConnection1;
    c.startTransaction();
    c.executeScript(QStringLiteral("INSERT INTO VENDRAL_MASTER (MASTERBILLID) VALUES ('200508020001');"
                                   "INSERT INTO VENDRAL_MASTER (MASTERBILLID) VALUES ('200508020002');"
                                   "INSERT INTO VENDRAL_SUB (MASTERBILLID, KEYINTIME) VALUES ('200508020002', '10:00:00 01');"
                                   "INSERT INTO VENDRAL_SUB (MASTERBILLID, KEYINTIME) VALUES ('200508020002', '10:00:01 02');"));
    c.commit();
    VB_CHECK(data.openHeader());
    RecordSetModel lines(&data.DataSource2);
    QCOMPARE(lines.rowCount(), 0);
    // Watching starts once the header is open, so resets caused by opening are not counted.
    QSignalSpy resets(&lines, &QAbstractItemModel::modelReset);
    VB_CHECK(data.CDS_SaleMaster.next());
    QCOMPARE(resets.count(), 1);
    QCOMPARE(lines.rowCount(), 2);
    VB_CHECK(data.CDS_SaleMaster.prior());
    QCOMPARE(resets.count(), 2);
    QCOMPARE(lines.rowCount(), 0);
}

void TestRecordSetModel::columnsFollowFieldsDefinedAnew()
{
    // A closed set may get other fields; the columns are found by name again, and the editable
    // ones follow a new list.
    RecordSet set(QStringLiteral("S"));
    set.addField(FieldDef::text(QStringLiteral("CODE"), 5));
    set.addField(FieldDef::number(QStringLiteral("QTY")));
    DataSource source;
    source.setDataSet(&set);
    RecordSetModel model(&source);
    // Columns are given in another order than the fields, and NOTE has no field yet. A name
    // without a field keeps its column, and fieldAt returns null for it until such a field is
    // defined.
    model.setColumns({QStringLiteral("QTY"), QStringLiteral("CODE"), QStringLiteral("NOTE")});
    // Lower case on purpose: editable names match fields regardless of case.
    model.setEditableColumns({QStringLiteral("qty")});
    QCOMPARE(model.fieldAt(0), &set.fieldAt(1));
    QVERIFY(model.isEditableColumn(0));
    QVERIFY(!model.isEditableColumn(1));
    QVERIFY(!model.fieldAt(2));

    // QTY returns as a new field object, at position 1 again, while CODE is gone and NOTE takes
    // position 0. Column 0 must point to the new QTY, column 1 to nothing and column 2 to NOTE.
    set.clearFields();
    set.addField(FieldDef::text(QStringLiteral("NOTE"), 20));
    FieldDef qty = FieldDef::number(QStringLiteral("QTY"));
    qty.role = FieldRole::Calculated;
    set.addField(qty);
    QCOMPARE(model.fieldAt(0), &set.fieldAt(1));
    QVERIFY(!model.isEditableColumn(0));   // a calculated field takes no typing
    QVERIFY(!model.fieldAt(1));
    QCOMPARE(model.fieldAt(2), &set.fieldAt(0));

    model.setEditableColumns({QStringLiteral("NOTE")});
    QVERIFY(model.isEditableColumn(2));
}

void TestRecordSetModel::heldAppendsAreToldOnceAsNewContent()
{
    Grid g(2);
    RecordSet &set = *g.set;
    RecordSetModel &model = *g.model;
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
    QList<bool> telling;
    // Records the flag at the moment the reset begins, since isTellingAppends is true only while
    // the held lines are being told and is false again by the end of the test.
    connect(&model, &QAbstractItemModel::modelAboutToBeReset, this, [&] { telling << model.isTellingAppends(); });

    // Appended and posted lines are read as they are, and told once.
    model.setChangesHeld(true);
    for (const char *code : {"N1", "N2"}) {
        set.append();
        set[QStringLiteral("CODE")].setValue(QString::fromLatin1(code));
        set.post();
    }
    // A fifth line is left open and unposted: two original lines, N1, N2 and this one give
    // rowCount 5, although no signal has announced any of them yet.
    set.append();
    QCOMPARE(inserts.count(), 0);
    QCOMPARE(changes.count(), 0);
    QCOMPARE(resets.count(), 0);
    QCOMPARE(model.rowCount(), 5);
    QCOMPARE(model.data(g.cell(3, 1)).toString(), QStringLiteral("N2"));
    model.setChangesHeld(false);
    QCOMPARE(resets.count(), 1);
    QCOMPARE(telling, QList<bool>{true});
    QCOMPARE(model.rowCount(), 5);

    // Nothing held, nothing told; a line inserted elsewhere tells the held ones first.
    model.setChangesHeld(true);
    model.setChangesHeld(false);
    QCOMPARE(resets.count(), 1);
    model.setChangesHeld(true);
    // Cancel drops the open line and append makes another, which first() discards as untouched.
    // The insert at the top then cannot stay held, so the pending change goes out as the second
    // reset before the insert is told as row 0.
    set.cancel();
    set.append();
    set.first();
    set.insert();
    QCOMPARE(resets.count(), 2);
    QCOMPARE(inserts.count(), 1);
    QCOMPARE(inserts.last().at(1).toInt(), 0);
    QCOMPARE(model.rowCount(), set.viewRowCount());
    model.setChangesHeld(false);
    // Releasing the hold adds no reset, because everything pending was already told when the
    // insert came.
    QCOMPARE(resets.count(), 2);
    QVERIFY(!model.isTellingAppends());
}

// Runs under QCoreApplication without a GUI, which suffices as models and selection models need no
// widgets.
QTEST_GUILESS_MAIN(TestRecordSetModel)
#include "tst_recordsetmodel.moc"
