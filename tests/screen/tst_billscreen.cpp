/*
 * Drives the bill window with keys and mouse clicks and checks what comes of it: where the focus
 * goes, the state and values of the header and line record sets, the messages shown, and the
 * pixels of the grid. The store is filled by setUpStore with two small bills, a test adds rows or
 * rights of its own where it needs them, and open() then gives the window. Keys mostly reach a
 * control through the focus, so a test sets the focus first and the order of its steps matters.
 * Two pairs of slots run from data tables, and the drawing tests compare grabbed images of the
 * grid through the helpers at the top.
 */
#include "frame/DBChoices.h"
#include "frame/DBGrid.h"
#include "frame/DBLookupCombo.h"
#include "screen/DBDateEdit.h"
#include "screen/FrmVendralBill.h"
#include "shell/MessagePort.h"
#include "support/BillWindowTest.h"
#include "support/Checks.h"
#include "support/TestSets.h"
#include "support/Keys.h"
#include "support/TestStore.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTabWidget>
#include <QtTest>

using namespace vb;
using vb::test::TestStore;
using vb::test::press;
using vb::test::type;

namespace {

// Climbs from the focused widget to the nearest one that has an object name, so that tests can
// compare the focus with a plain string. It answers "(none)" when nothing has the focus or no
// ancestor is named, which makes a failed comparison readable and keeps a null widget from being
// dereferenced.
QString focusName()
{
    const QWidget *w = QApplication::focusWidget();
    // The grid's open cell counts as the grid.
    while (w && w->objectName().isEmpty()) {
        w = w->parentWidget();
    }
    return w ? w->objectName() : QStringLiteral("(none)");
}


// Draws every cell through the style, the current one shown selected: how the grid's cells look.
class StyleCells : public QStyledItemDelegate
{
public:
    // The delegate gets no parent, so no QObject owner deletes it; that lets drawnByTheStyle keep
    // it on the stack.
    explicit StyleCells(const DBGrid *grid) : m_grid(grid) {}
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The option arrives const, so the state flag is added to a copy. The selected flag
        // follows the grid's current index and not its selection, so exactly the current cell is
        // drawn in the highlight.
        QStyleOptionViewItem shown(option);
        if (index == m_grid->currentIndex()) {
            shown.state |= QStyle::State_Selected;
        }
        QStyledItemDelegate::paint(painter, shown, index);
    }

private:
    // Borrowed, not owned: the grid has to outlive the delegate, as paint() asks it for the
    // current index.
    const DBGrid *m_grid;
};

// Grabs the viewport and not the whole grid, so the headers are left out and, at a pixel ratio of
// 1, image coordinates are the ones visualRect() and indexAt() use. Format_RGB32 gives all pixels
// full alpha, which lets them be compared as plain QRgb values.
QImage drawnCells(DBGrid *grid)
{
    return grid->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Paints the same grid a second time with StyleCells in place of its own delegate; contents, size,
// focus and current cell stay the same, so a difference between the two images comes from how the
// cells are painted.
QImage drawnByTheStyle(DBGrid *grid)
{
    QAbstractItemDelegate *own = grid->itemDelegate();
    StyleCells style(grid);
    grid->setItemDelegate(&style);
    const QImage image = drawnCells(grid);
    // A view does not own its delegate, so the grid's own one survived the swap. It must be back
    // before this function returns, because style is destroyed then and the grid still has
    // painting to do.
    grid->setItemDelegate(own);
    return image;
}

// Where a cell holds pixels not of its background, within its grid lines; empty for none.
QRect inkOf(const QImage &image, const QRect &cell, QRgb background)
{
    // A default QRect is null, and uniting a null rectangle with another gives the other. The
    // first differing pixel therefore becomes the rectangle, and later ones stretch it.
    QRect ink;
    // QRect's bottom() and right() are the last pixels inside the rectangle, so "<" leaves out the
    // last row and column. A cell with left 10 and width 5 is searched from x = 10 to 13.
    for (int y = cell.top(); y < cell.bottom(); ++y) {
        for (int x = cell.left(); x < cell.right(); ++x) {
            if (image.pixel(x, y) != background) {
                ink |= QRect(x, y, 1, 1);
            }
        }
    }
    return ink;
}

// Compares channel by channel with a tolerance, for colours the style has shaded or blended at the
// edge of a letter. A difference of 31 still passes and 32 does not: (0, 120, 215) and (20, 130,
// 230) are near, with differences of 20, 10 and 15.
bool near(const QColor &a, const QColor &b)
{
    return std::abs(a.red() - b.red()) < 32 && std::abs(a.green() - b.green()) < 32 && std::abs(a.blue() - b.blue()) < 32;
}

} // namespace

// QtTest runs the private slots as tests, so a new test has to be declared among them. The store,
// the message recorder and open() come from the base class; the window belongs to the fixture, and
// the tests hold references to it.
class TestBillScreen : public vb::test::BillWindowTest
{
    Q_OBJECT

protected:
    // The data most tests here rely on: two bills of the same day that differ in tax kind, one
    // line on the first bill and none on the second. Tests expect the window to open on the first
    // bill, so changing the order or the values here breaks expectations far below.
    void setUpStore(TestStore &store) override
    {
        // Codes resolve to no product here, and a line keeps whatever code it was given.
        QVariantMap params = TestStore::defaultParameters();
        params["PROD_CODE"] = "2";
        store.writeParameters(params);
        store.addBill({{"MASTERBILLID", "200508020001"}, {"BILL_DATE", "2005/08/02"}, {"STOCK_ID", "A01"}, {"TAX_KIND", "0"}});
        store.addBill({{"MASTERBILLID", "200508020002"}, {"BILL_DATE", "2005/08/02"}, {"STOCK_ID", "A01"}, {"TAX_KIND", "1"}});
        // Tests that add lines give them later KEYINTIME values and expect this one in row 0 and
        // theirs from row 1 on.
        store.addLine({{"MASTERBILLID", "200508020001"}, {"KEYINTIME", "10:00:00 00"}, {"TEMPPRODID", "P1"}, {"V_QTY", 1}});
        // Two warehouses are needed: the warehouse test presses Down in the list and expects to
        // move from A01 to A02.
        for (const char *code : {"A01", "A02"}) {
            store.exec(QStringLiteral("INSERT INTO STOCK_ITEM (STOCK_ID) VALUES (:ID)"), {{"ID", code}});
        }
    }

private slots:
    void controlsAreNamedByTheirCaptions();
    // QtTest finds the data slot by the "_data" suffix, runs it first, and then calls tabOrder()
    // once for each row it added. Renaming one of the two without the other breaks the pair.
    void tabOrder_data();
    void tabOrder();
    void headerKeys_data();
    void headerKeys();
    void escInTheDateBoxGoesToTheCopyButtonOrTheGrid();
    void copyButtonFollowsTheHeaderState();
    void taxKindGroupFollowsTheBillWhileHidden();
    void warehouseListWithoutEditRightTakesNoKey();
    void employeeListOpensOnItsFirstDropDown();
    void gridTypingAssignsOnLeavingTheCell();
    void gridCellTakesTheFocusOnceTheKeysAreHandled();
    void gridRefusedValueKeepsTheCellOpen();
    void gridReadOnlyCellTakesNoTyping();
    void gridDownAppendsInsertInsertsAndRowsPost();
    void gridTypingIntoAnEmptyBillStartsALine();
    void gridKeepsTheCurrentRowInView();
    void gridColumnsShowTheirFormatWhole();
    void dateBoxesShowTheirDateWhole();
    void halfTypedDateGoesWithTheCancel();
    void gridCellsLookAsTheStyleDrawsThem_data();
    void gridCellsLookAsTheStyleDrawsThem();
    void gridCellsShowTheCurrentCellNumbersAndLongNames();
    void memoTakesNoMoreThanItsColumn();

private:
    // Declared outside the slots, so QtTest does not run it as a test.
    TFormVendralBill &openWithNames();
};

// Looks the controls up by object name and compares the accessible name, the text a screen reader
// speaks, with the caption the operator sees. The last check asks the grid's header for its
// accessible text: column 3 is the quantity, after the line number, the code and the name.
void TestBillScreen::controlsAreNamedByTheirCaptions()
{
    VB_CHECK({
        TFormVendralBill &form = open();
        const QList<std::pair<const char *, const char *>> names = {
            {"BILL_DATE", "領料日期"}, {"MASTERBILLID", "單據編號"}, {"STOCK_ID", "出貨倉庫"}, {"SALES_ID", "領料人員"},
            {"PROJ_ID", "專案代號"}, {"NOTE", "備註"}, {"NOW_REC", "現收"}, {"ACC_DATE", "帳款日期"},
            {"TOTAL_AMT", "小計"}, {"TOTAL_MONEY", "總計"}, {"bsSkinButton1", "盤點機讀取"}, {"bsSkinButton2", "單據覆製"},
            {"bsSkinRadioGroup1", "商品選擇"}, {"bsSkinDBRadioGroup1", "價格取用"}, {"bsSkinMenuSpeedButton1", "其他功能"},
            {"dbSBtnSave", "儲存F8"}};
        for (const auto &[name, caption] : names) {
            const QWidget *w = form.findChild<QWidget *>(QString::fromLatin1(name));
            // findChild() gives null for a control that is missing or renamed. Checking here names
            // the control in the failure and prevents the null dereference on the next line.
            QVERIFY2(w, name);
            QCOMPARE(w->accessibleName(), QString::fromUtf8(caption));
        }
        // Labels are the buddies of their boxes.
        for (const QLabel *label : form.findChildren<QLabel *>()) {
            // Labels without text, labels that would stay hidden with the form shown, and the
            // status line are left out; the status line reports the bill's state and belongs to no
            // box.
            if (!label->text().isEmpty() && label->isVisibleTo(&form) && label != form.StatusLine()) {
                QVERIFY2(label->buddy(), qPrintable(label->text()));
            }
        }
        QCOMPARE(form.linesGrid()->model()->headerData(3, Qt::Horizontal, Qt::AccessibleTextRole).toString(), QStringLiteral("數量"));
    });
}

// Each row names a starting control, a key, and the controls that must have the focus after each
// press. A forward round ends in the grid, because Tab there moves between cells instead of
// leaving.
void TestBillScreen::tabOrder_data()
{
    QTest::addColumn<bool>("editing");   // a new bill: the copy button is disabled
    QTest::addColumn<QString>("from");
    QTest::addColumn<int>("key");
    QTest::addColumn<QStringList>("visits");
    // The key column is declared int, and a value streamed into a row must have exactly its
    // column's type. Streaming the Qt::Key enumerator itself would not match, so it is turned into
    // an int first.
    const int tab = Qt::Key_Tab;
    const int back = Qt::Key_Backtab;
    QTest::newRow("browsing, forward") << false << "BILL_DATE" << tab
        << QStringList{"STOCK_ID", "SALES_ID", "PROJ_ID", "Edit1", "NOTE", "bsSkinDBRadioGroup1", "bsSkinRadioGroup1",
                       "NOW_REC", "ACC_DATE", "bsSkinDBGrid1"};
    // Going back from the date, the copy button comes before the grid while browsing. On a new
    // bill that button is disabled, so the next row expects a single step straight to the grid.
    QTest::newRow("browsing, backward") << false << "BILL_DATE" << back << QStringList{"bsSkinButton2", "bsSkinDBGrid1"};
    QTest::newRow("editing, backward") << true << "BILL_DATE" << back << QStringList{"bsSkinDBGrid1"};
    // Starting in the memo also shows that Tab moves on from it: a QPlainTextEdit left at its
    // defaults would take the key as a tab character and keep the focus.
    QTest::newRow("editing, forward from the memo") << true << "NOTE" << tab
        << QStringList{"bsSkinDBRadioGroup1", "bsSkinRadioGroup1", "NOW_REC", "ACC_DATE", "bsSkinDBGrid1"};
}

// Presses the key as many times as the row lists controls and records the focus after each press,
// so a failure shows the whole path and not just the first wrong step.
void TestBillScreen::tabOrder()
{
    VB_CHECK({
        QFETCH(bool, editing);
        QFETCH(QString, from);
        QFETCH(int, key);
        QFETCH(QStringList, visits);
        TFormVendralBill &form = open();
        if (editing) {
            QTest::keyClick(&form, Qt::Key_F5);
        }
        form.findChild<QWidget *>(from)->setFocus();
        QStringList seen;
        for (int i = 0; i < visits.size(); ++i) {
            // The grid is the last stop in every row, so this is met only if the focus arrives
            // there too early. The list of seen names is then shorter than the expected one and
            // the comparison fails.
            if (focusName() == QLatin1String("bsSkinDBGrid1")) {
                break;   // inside the grid Tab moves between the cells
            }
            // A keyboard sends Backtab together with Shift, so the modifier goes along with it.
            press(key, key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
            seen << focusName();
        }
        QCOMPARE(seen, visits);
    });
}

// Enter moves forward through the header and Esc goes back. The table holds the step of each box,
// so a box put between two others changes the rows of its neighbours too.
void TestBillScreen::headerKeys_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("after");
    const int enter = Qt::Key_Return;
    const int esc = Qt::Key_Escape;
    QTest::newRow("Enter in the date") << "BILL_DATE" << enter << "STOCK_ID";
    QTest::newRow("Enter in the warehouse") << "STOCK_ID" << enter << "SALES_ID";
    // The keypad's Enter is a key code of its own, apart from Key_Return, and has to be handled as
    // well. The cast makes it the int that the column expects.
    QTest::newRow("Enter (keypad) in the employee") << "SALES_ID" << int(Qt::Key_Enter) << "PROJ_ID";
    QTest::newRow("Enter in the project") << "PROJ_ID" << enter << "Edit1";
    QTest::newRow("Enter in the project name") << "Edit1" << enter << "NOTE";
    QTest::newRow("Esc in the project name") << "Edit1" << esc << "PROJ_ID";
    QTest::newRow("Esc in the employee") << "SALES_ID" << esc << "STOCK_ID";
    QTest::newRow("Esc in the warehouse") << "STOCK_ID" << esc << "BILL_DATE";
}

// Presses one key in the named box while the bill is only being browsed, so moving through the
// header must not bring up a message. Key_Enter is sent with the keypad modifier, as a real keypad
// sends it.
void TestBillScreen::headerKeys()
{
    VB_CHECK({
        QFETCH(QString, box);
        QFETCH(int, key);
        QFETCH(QString, after);
        TFormVendralBill &form = open();
        form.findChild<QWidget *>(box)->setFocus();
        press(key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        QCOMPARE(focusName(), after);
        QVERIFY(form.isVisible());   // Esc never closes the window
        QCOMPARE(m_messages.texts(), QStringList());
    });
}

// The same key has two targets, depending on whether the copy button can take the focus. While
// browsing it is enabled and gets it; after F7 the header is in the Edit state, the button is
// disabled, and the focus goes on to the grid.
void TestBillScreen::escInTheDateBoxGoesToTheCopyButtonOrTheGrid()
{
    VB_CHECK({
        TFormVendralBill &form = open();
        auto *date = form.findChild<DBDateEdit *>(QStringLiteral("BILL_DATE"));
        date->setFocus();
        press(Qt::Key_Escape);
        QCOMPARE(focusName(), QStringLiteral("bsSkinButton2"));
        QTest::keyClick(&form, Qt::Key_F7);
        QCOMPARE(form.data().CDS_SaleMaster.state(), DataSetState::Edit);
        date->setFocus();
        press(Qt::Key_Escape);
        QCOMPARE(focusName(), QStringLiteral("bsSkinDBGrid1"));
        // Alt+X selects the page; the window stays as it was.
        QTest::keyClick(&form, Qt::Key_X, Qt::AltModifier);
        QCOMPARE(form.findChild<QTabWidget *>()->currentIndex(), 0);
        QCOMPARE(form.data().CDS_SaleMaster.state(), DataSetState::Edit);
    });
}

// The button is enabled while the header is browsed and disabled in both the Edit and the Insert
// state. F9 in between shows that cancelling enables it again; the tab order and the Esc key in
// the date box depend on this.
void TestBillScreen::copyButtonFollowsTheHeaderState()
{
    VB_CHECK({
        TFormVendralBill &form = open();
        auto *copy = form.findChild<QPushButton *>(QStringLiteral("bsSkinButton2"));
        QVERIFY(copy->isEnabled());
        QTest::keyClick(&form, Qt::Key_F7);
        QVERIFY(!copy->isEnabled());
        QTest::keyClick(&form, Qt::Key_F9);
        QVERIFY(copy->isEnabled());
        QTest::keyClick(&form, Qt::Key_F5);
        QVERIFY(!copy->isEnabled());
        QCOMPARE(form.StatusLine()->text(), QStringLiteral("資料新增狀態..."));
    });
}

// The group must follow the record although it is not visible. The spy is made after the window
// has opened, so loading the bill is not counted: moving to the second bill changes 0 to 1 and
// gives one signal, edit() alone gives none, and assigning 2 gives the second.
void TestBillScreen::taxKindGroupFollowsTheBillWhileHidden()
{
    VB_CHECK({
        TFormVendralBill &form = open();
        auto *tax = form.findChild<DBRadioGroup *>(QStringLiteral("bsSkinDBRadioGroup2"));
        QVERIFY(!tax->isVisible());
        QCOMPARE(tax->value(), QStringLiteral("0"));
        QSignalSpy changes(tax, &DBRadioGroup::changed);
        form.data().CDS_SaleMaster.next();
        QCOMPARE(tax->value(), QStringLiteral("1"));
        QCOMPARE(changes.count(), 1);
        form.data().CDS_SaleMaster.edit();
        form.data().CDS_SaleMaster[QStringLiteral("TAX_KIND")].setValue(QStringLiteral("2"));
        QCOMPARE(tax->value(), QStringLiteral("2"));
        QCOMPARE(changes.count(), 2);
    });
}

// The two sets of rights differ in the third flag only. With "0" the Down key, which would
// normally select the next entry of a combo box, must leave A01 in place, keep the header in
// Browse and show no message. After the flag is changed, createForm() is run again on the open
// window before the key is expected to work.
void TestBillScreen::warehouseListWithoutEditRightTakesNoKey()
{
    VB_CHECK({
        m_store->writeRights(QStringLiteral("FormVendralBill"), {"1", "1", "0", "1", "1", "1"});
        TFormVendralBill &form = open();
        auto *box = form.findChild<QComboBox *>(QStringLiteral("STOCK_ID"));
        box->setFocus();
        QCOMPARE(box->currentText(), QStringLiteral("A01"));
        press(Qt::Key_Down);
        QCOMPARE(m_messages.texts(), QStringList());
        QCOMPARE(box->currentText(), QStringLiteral("A01"));
        QCOMPARE(form.data().CDS_SaleMaster.state(), DataSetState::Browse);
        // Typing into the grid asks quietly as well.
        form.linesGrid()->setFocus();
        type(QStringLiteral("7"));
        QCOMPARE(m_messages.texts(), QStringList());

        // With the right the key changes the warehouse and starts the edit.
        m_store->writeRights(QStringLiteral("FormVendralBill"), {"1", "1", "1", "1", "1", "1"});
        QVERIFY(form.createForm());
        box->setFocus();
        press(Qt::Key_Down);
        QCOMPARE(box->currentText(), QStringLiteral("A02"));
        QCOMPARE(form.data().CDS_SaleMaster.state(), DataSetState::Edit);
        QCOMPARE(form.data().CDS_SaleMaster[QStringLiteral("STOCK_ID")].asString(), QStringLiteral("A02"));
    });
}

// The employees are inserted with E002 first, so finding E001 on top proves that the list is
// sorted and not in the order of insertion. CDS_Emp is inactive until Alt+Down opens the list. Row
// 1 is then chosen with Enter, which must close the list and put E002, not the name, into the
// bill.
void TestBillScreen::employeeListOpensOnItsFirstDropDown()
{
    VB_CHECK({
        m_store->exec(QStringLiteral("INSERT INTO EMPLOYEE (EMPLOYEE_ID, EMPLOYEE_NAME) VALUES ('E002', '李四')"));
        m_store->exec(QStringLiteral("INSERT INTO EMPLOYEE (EMPLOYEE_ID, EMPLOYEE_NAME) VALUES ('E001', '張三')"));
        TFormVendralBill &form = open();
        QVERIFY(!form.data().CDS_Emp.isActive());   // read only when the list is wanted
        auto *box = form.findChild<DBLookupCombo *>(QStringLiteral("SALES_ID"));
        QVERIFY(box);
        press(Qt::Key_F5);
        box->setFocus();
        press(Qt::Key_Down, Qt::AltModifier);
        QVERIFY(form.data().CDS_Emp.isActive());
        QVERIFY(box->isDroppedDown());
        QTableView *list = box->list();
        QStringList titles;
        QStringList rows;
        for (int c = 0; c < list->model()->columnCount(); ++c)
            titles << list->model()->headerData(c, Qt::Horizontal).toString();
        for (int r = 0; r < list->model()->rowCount(); ++r)
            rows << list->model()->index(r, 0).data().toString() + u' ' + list->model()->index(r, 1).data().toString();
        QCOMPARE(titles, (QStringList{"人員代號", "人員姓名"}));
        QCOMPARE(rows, (QStringList{"E001 張三", "E002 李四"}));

        list->setCurrentIndex(list->model()->index(1, 0));
        QTest::keyClick(list, Qt::Key_Return);
        QVERIFY(!box->isDroppedDown());
        QCOMPARE(form.data().CDS_SaleMaster[QStringLiteral("SALES_ID")].asString(), QStringLiteral("E002"));
        QCOMPARE(m_messages.texts(), QStringList());
    });
}

// Typed text lives in the cell editor until the cell is left; the field is assigned then, but the
// line is not posted. For "3" the text cursor stands behind the digit, so the first Left only
// moves it to the front. The first Right moves it back to the end and the second leaves for
// V_UNIT, assigning 3. As the line is still unposted, the first Esc drops the typed 5 and the
// second takes the whole line back to P1.
void TestBillScreen::gridTypingAssignsOnLeavingTheCell()
{
    VB_CHECK({
        TFormVendralBill &form = open();
        DBGrid *grid = form.linesGrid();
        RecordSet &lines = form.data().CDS_SaleSub;
        grid->setFocus();
        QCOMPARE(grid->selectedFieldName(), QStringLiteral("TEMPPRODID"));
        type(QStringLiteral("X9"));
        QVERIFY(grid->cellEditor());
        QCOMPARE(grid->cellEditor()->text(), QStringLiteral("X9"));   // the typed key replaces the value
        QCOMPARE(lines.state(), DataSetState::Edit);
        QCOMPARE(lines[QStringLiteral("TEMPPRODID")].asString(), QStringLiteral("P1"));   // not yet assigned
        press(Qt::Key_Return);   // Enter moves on like Tab, and the cell is assigned on the way
        QCOMPARE(lines[QStringLiteral("TEMPPRODID")].asString(), QStringLiteral("X9"));
        QCOMPARE(grid->selectedFieldName(), QStringLiteral("PROD_NAME"));
        QVERIFY(!grid->cellEditor());
        press(Qt::Key_Tab);
        QCOMPARE(grid->selectedFieldName(), QStringLiteral("V_QTY"));
        type(QStringLiteral("3"));
        press(Qt::Key_Left);   // at the start of the text the arrow leaves the cell
        QCOMPARE(grid->selectedFieldName(), QStringLiteral("V_QTY"));
        press(Qt::Key_Right);
        press(Qt::Key_Right);
        QCOMPARE(grid->selectedFieldName(), QStringLiteral("V_UNIT"));
        QCOMPARE(lines[QStringLiteral("V_QTY")].asFloat(), 3.0);
        // Esc in an open cell drops its text; Esc again drops the line's changes.
        press(Qt::Key_Left);
        type(QStringLiteral("5"));
        press(Qt::Key_Escape);
        QCOMPARE(lines[QStringLiteral("V_QTY")].asFloat(), 3.0);
        press(Qt::Key_Escape);
        QCOMPARE(lines.state(), DataSetState::Browse);
        QCOMPARE(lines[QStringLiteral("TEMPPRODID")].asString(), QStringLiteral("P1"));
        QCOMPARE(m_messages.texts(), QStringList());
    });
}

// The editor opens with the first key, but the focus moves to it only when the event loop runs,
// hence the processEvents() calls between checks. Adding one between typing 57 and moving to the
// project box would change the case, since that part is about an editor that never had the focus.
// In the first part "X" and "9" are typed, Home puts the cursor in front and "A" is entered there,
// which gives "AX9".
void TestBillScreen::gridCellTakesTheFocusOnceTheKeysAreHandled()
{
    VB_CHECK({
        TFormVendralBill &form = open();
        DBGrid *grid = form.linesGrid();
        RecordSet &lines = form.data().CDS_SaleSub;
        grid->setFocus();
        type(QStringLiteral("X"));
        QVERIFY(grid->cellEditor());
        QCOMPARE(QApplication::focusWidget(), grid);   // keys that come at once go on through the grid
        QCoreApplication::processEvents();
        QCOMPARE(QApplication::focusWidget(), grid->cellEditor());   // a person's next key finds the cell
        type(QStringLiteral("9"));
        press(Qt::Key_Home);
        type(QStringLiteral("A"));   // typed at the text cursor, not at the end
        QCOMPARE(grid->cellEditor()->text(), QStringLiteral("AX9"));
        press(Qt::Key_Return);
        QCOMPARE(lines[QStringLiteral("TEMPPRODID")].asString(), QStringLiteral("AX9"));
        QCOMPARE(QApplication::focusWidget(), grid);

        // On a line just added the cell is shown on its place once the view has laid the new
        // line out, and then takes the focus.
        press(Qt::Key_Down);
        press(Qt::Key_Left);
        QCOMPARE(lines.state(), DataSetState::Insert);
        QCOMPARE(lines.viewRowCount(), 2);
        type(QStringLiteral("Q"));
        QCoreApplication::processEvents();
        QVERIFY(grid->cellEditor());
        QVERIFY(grid->cellEditor()->isVisible());
        QCOMPARE(grid->cellEditor()->geometry(), grid->visualRect(grid->currentIndex()));
        QCOMPARE(grid->currentIndex().row(), 1);
        QTRY_COMPARE(QApplication::focusWidget(), grid->cellEditor());
        press(Qt::Key_Escape);
        press(Qt::Key_Up);   // the untouched new line goes
        QCOMPARE(lines.viewRowCount(), 1);

        // A cell left for another control before it had the focus hands its text over.
        grid->setSelectedColumn(grid->recordModel()->columnOfField(QStringLiteral("V_QTY")));
        type(QStringLiteral("57"));
        QCOMPARE(QApplication::focusWidget(), grid);
        form.findChild<QWidget *>(QStringLiteral("PROJ_ID"))->setFocus();
        QVERIFY(!grid->cellEditor());
        QCOMPARE(lines[QStringLiteral("V_QTY")].asFloat(), 57.0);
        QCOMPARE(m_messages.texts(), QStringList());
    });
}

// "2x" is no number, so leaving the cell is refused, and each attempt gives one message: Tab the
// first, Down the second. The text and the focus stay in the cell so that it can be corrected.
// Backspace removes the x, the next Tab assigns 2 and moves on, and the message count is still 2.
void TestBillScreen::gridRefusedValueKeepsTheCellOpen()
{
    VB_CHECK({
        TFormVendralBill &form = open();
        DBGrid *grid = form.linesGrid();
        RecordSet &lines = form.data().CDS_SaleSub;
        grid->setFocus();
        grid->setSelectedColumn(grid->recordModel()->columnOfField(QStringLiteral("V_QTY")));
        type(QStringLiteral("2x"));
        press(Qt::Key_Tab);
        QCOMPARE(m_messages.messages().size(), 1);
        QVERIFY(grid->cellEditor());
        QCOMPARE(grid->cellEditor()->text(), QStringLiteral("2x"));
        QCOMPARE(QApplication::focusWidget(), grid->cellEditor());
        QCOMPARE(grid->selectedFieldName(), QStringLiteral("V_QTY"));
        press(Qt::Key_Down);   // neither another row
        QCOMPARE(m_messages.messages().size(), 2);
        QVERIFY(grid->cellEditor());
        press(Qt::Key_Backspace);
        press(Qt::Key_Tab);
        QCOMPARE(lines[QStringLiteral("V_QTY")].asFloat(), 2.0);
        QCOMPARE(grid->selectedFieldName(), QStringLiteral("V_UNIT"));
        QCOMPARE(m_messages.messages().size(), 2);
    });
}

// Typing must neither open an editor nor put the line into Edit, so merely touching a computed or
// looked-up column starts no change. The code column at the end is the counterexample: there the
// input method is switched on again.
void TestBillScreen::gridReadOnlyCellTakesNoTyping()
{
    VB_CHECK({
        TFormVendralBill &form = open();
        DBGrid *grid = form.linesGrid();
        RecordSet &lines = form.data().CDS_SaleSub;
        grid->setFocus();
        for (const char *field : {"PROD_NAME", "V_UNIT", "V_PRICE", "AMT", "DISCOUNT", "PROD_SCALE"}) {
            // The column is found by its field name, so the test does not depend on the order of
            // the columns. The field is also passed to QVERIFY2, so a failure tells which one it
            // was.
            grid->setSelectedColumn(grid->recordModel()->columnOfField(QString::fromLatin1(field)));
            type(QStringLiteral("9"));
            QVERIFY2(!grid->cellEditor(), field);
            QCOMPARE(lines.state(), DataSetState::Browse);
            QCoreApplication::processEvents();   // an input method hears of the cell then
            QVERIFY2(!grid->testAttribute(Qt::WA_InputMethodEnabled), field);
        }
        // The line number is no stop: Left from the code stays in the code.
        grid->setSelectedColumn(grid->recordModel()->columnOfField(QStringLiteral("TEMPPRODID")));
        QCoreApplication::processEvents();
        QVERIFY(grid->testAttribute(Qt::WA_InputMethodEnabled));
        press(Qt::Key_Left);
        QCOMPARE(grid->selectedFieldName(), QStringLiteral("TEMPPRODID"));
        press(Qt::Key_Home);
        QCOMPARE(grid->selectedFieldName(), QStringLiteral("TEMPPRODID"));
    });
}

// What happens to a line on leaving it depends on whether it was touched: a touched line is
// posted, an untouched new one is dropped. So Down twice gives a single new row, while "Q2" and
// Down posts it and opens a third. After Up twice and Insert, R3 stands above P1; Up has nowhere
// to go and leaves it pending, and Down posts it, giving R3, P1, Q2 with the cursor in row 1. The
// final cancel() takes back the P9 assigned for the signal check.
void TestBillScreen::gridDownAppendsInsertInsertsAndRowsPost()
{
    VB_CHECK({
        TFormVendralBill &form = open();
        DBGrid *grid = form.linesGrid();
        RecordSet &lines = form.data().CDS_SaleSub;
        QTest::keyClick(&form, Qt::Key_F7);
        grid->setFocus();
        press(Qt::Key_Down);   // the last line: a new one after it
        QCOMPARE(lines.state(), DataSetState::Insert);
        QCOMPARE(grid->currentIndex().row(), 1);
        press(Qt::Key_Down);   // an untouched new line stays the only new one
        QCOMPARE(grid->model()->rowCount(), 2);
        type(QStringLiteral("Q2"));
        press(Qt::Key_Down);   // leaving the row posts it, and Down goes on to a new line
        QCOMPARE(vb::test::columnTexts(lines, QStringLiteral("TEMPPRODID")), (QStringList{"P1", "Q2", ""}));
        QCOMPARE(lines.state(), DataSetState::Insert);
        press(Qt::Key_Up);     // the untouched new line goes away
        QCOMPARE(vb::test::columnTexts(lines, QStringLiteral("TEMPPRODID")), (QStringList{"P1", "Q2"}));
        QCOMPARE(lines.state(), DataSetState::Browse);
        QCOMPARE(grid->currentIndex().row(), 1);
        press(Qt::Key_Up);
        press(Qt::Key_Insert);   // a new line at the current place
        type(QStringLiteral("R3"));
        press(Qt::Key_Up);       // nothing above: the line stays pending, the cursor too
        press(Qt::Key_Down);
        QCOMPARE(vb::test::columnTexts(lines, QStringLiteral("TEMPPRODID")), (QStringList{"R3", "P1", "Q2"}));
        QCOMPARE(lines.state(), DataSetState::Browse);
        QCOMPARE(grid->currentIndex().row(), 1);
        QCOMPARE(m_messages.texts(), QStringList());
        // Once the lines that came are laid out, a field's change reaches its cell again.
        QCoreApplication::processEvents();
        QSignalSpy cells(grid->model(), &QAbstractItemModel::dataChanged);
        lines.edit();
        lines[QStringLiteral("TEMPPRODID")].setAsString(QStringLiteral("P9"));
        QVERIFY(!cells.isEmpty());
        QCOMPARE(cells.last().at(0).value<QModelIndex>().row(), 1);
        lines.cancel();
    });
}

// With no line to edit, the first key has to start one, open its cell and still be entered there.
// Finding "A7" complete in the editor shows that the "A" which started the line was not lost.
void TestBillScreen::gridTypingIntoAnEmptyBillStartsALine()
{
    VB_CHECK({
        TFormVendralBill &form = open();
        DBGrid *grid = form.linesGrid();
        RecordSet &lines = form.data().CDS_SaleSub;
        QTest::keyClick(&form, Qt::Key_F5);
        QVERIFY(lines.isEmpty());
        grid->setFocus();
        type(QStringLiteral("A7"));
        QCOMPARE(lines.state(), DataSetState::Insert);
        QCOMPARE(grid->model()->rowCount(), 1);
        QCOMPARE(grid->cellEditor()->text(), QStringLiteral("A7"));
        press(Qt::Key_Return);
        QCOMPARE(lines[QStringLiteral("TEMPPRODID")].asString(), QStringLiteral("A7"));
    });
}

// Enters 40 lines, and after each one checks that the new current cell lies wholly inside the
// viewport, not just partly. At the end the cursor is in row 40, counted from 0, but recordCount()
// is 40: the new line after the last posted one is still pending and not counted.
void TestBillScreen::gridKeepsTheCurrentRowInView()
{
    VB_CHECK({
        TFormVendralBill &form = open();
        DBGrid *grid = form.linesGrid();
        QTest::keyClick(&form, Qt::Key_F5);
        grid->setFocus();
        for (int i = 0; i < 40; ++i) {
            type(QStringLiteral("C%1").arg(i));
            press(Qt::Key_Return);
            press(Qt::Key_Down);
            // Enter moved on from the code to the name column, so the new line starts there; Left
            // brings the cursor back to the code for the next round.
            press(Qt::Key_Left);
            const QRect cell = grid->visualRect(grid->currentIndex());
            QVERIFY2(grid->viewport()->rect().contains(cell), qPrintable(QStringLiteral("line %1").arg(i + 2)));
        }
        QCOMPARE(grid->currentIndex().row(), 40);
        QCOMPARE(form.data().CDS_SaleSub.recordCount(), 40);
    });
}

void TestBillScreen::gridColumnsShowTheirFormatWhole()
{
    VB_CHECK({
        QVariantMap params = TestStore::defaultParameters();
        params["PROD_CODE"] = "2";
        for (const char *key : {"QTY_DOT", "PRICE_DOT", "TOTAL_DOT", "TAX_DOT"}) {
            // The map starts from the defaults again and not from what setUpStore wrote, which is
            // why PROD_CODE is set once more above. The long numbers follow in the added line,
            // whose amount is its quantity times its price: 1234.5 x 12420 = 15332490.
            params[key] = "3";
        }
        m_store->writeParameters(params);
        m_store->addLine({{"MASTERBILLID", "200508020001"}, {"KEYINTIME", "10:00:01 00"}, {"V_QTY", 1234.5},
                          {"V_PRICE", 12420.0}, {"AMT", 15332490.0}});
        TFormVendralBill &form = open();
        DBGrid *grid = form.linesGrid();
        const QFontMetrics metrics = grid->fontMetrics();
        for (const char *field : {"V_QTY", "V_PRICE", "AMT"}) {
            // Row 1 is the line added above. The text measured is the one the model hands out for
            // display, so separators and decimals count towards the width.
            const int c = grid->recordModel()->columnOfField(QString::fromLatin1(field));
            const QString shown = grid->model()->data(grid->model()->index(1, c)).toString();
            // The 4 pixels stand for the space between the text and the cell's edges; a text that
            // needs the column's full width to the pixel still passes.
            QVERIFY2(metrics.horizontalAdvance(shown) + 4 <= grid->columnWidth(c), qPrintable(shown));
        }
        // A scanned barcode stays whole beside the code cell's button.
        const int code = grid->recordModel()->columnOfField(QStringLiteral("TEMPPRODID"));
        QVERIFY(metrics.horizontalAdvance(QStringLiteral("4710000000035")) + 4 + DBGrid::buttonWidth() <= grid->columnWidth(code));
        // Titles fit too, and no column is narrower than its given width (but the name, which gives way).
        QVERIFY(grid->columnWidth(1) >= 113);
    });
}

// Every date box is as wide as its whole date beside the calendar button needs; the received
// amount beside the account date keeps room for an amount.
void TestBillScreen::dateBoxesShowTheirDateWhole()
{
    // The number of date boxes is fixed at 2, so one added or lost shows up here. The amount box
    // is measured against "999,999.000" plus 8 pixels for its frame and margins, and must end
    // before the account date begins; comparing geometry() with x() needs both boxes to have the
    // same parent.
    VB_CHECK({
        TFormVendralBill &form = open();
        const QList<DBDateEdit *> boxes = form.findChildren<DBDateEdit *>();
        QCOMPARE(boxes.size(), 2);
        for (const DBDateEdit *box : boxes) {
            QVERIFY2(box->width() >= box->sizeHint().width(), qPrintable(box->objectName()));
        }
        const auto *received = form.findChild<QLineEdit *>(QStringLiteral("NOW_REC"));
        const auto *accountDate = form.findChild<DBDateEdit *>(QStringLiteral("ACC_DATE"));
        QVERIFY(received && accountDate);
        QVERIFY(received->geometry().right() < accountDate->x());
        QVERIFY(received->width() >= received->fontMetrics().horizontalAdvance(QStringLiteral("999,999.000")) + 8);
    });
}

// A year begun in the date box and the edit cancelled with F9: the box shows the bill's date
// again, not the digit typed.
void TestBillScreen::halfTypedDateGoesWithTheCancel()
{
    // A single digit typed into the year section already puts the header into Edit. That the text
    // differs from the stored date is checked before F9, since otherwise the last comparison would
    // also pass if the key had never arrived.
    VB_CHECK({
        TFormVendralBill &form = open();
        auto *date = form.findChild<DBDateEdit *>(QStringLiteral("BILL_DATE"));
        const QString stored = date->text();
        QCOMPARE(stored, QStringLiteral("2005/08/02"));
        date->setFocus();
        date->setSelectedSection(QDateTimeEdit::YearSection);
        press(Qt::Key_2);
        QCOMPARE(form.data().CDS_SaleMaster.state(), DataSetState::Edit);
        QVERIFY2(date->text() != stored, qPrintable(date->text()));
        QTest::keyClick(&form, Qt::Key_F9);
        QCOMPARE(form.data().CDS_SaleMaster.state(), DataSetState::Browse);
        QCOMPARE(date->text(), stored);
        QCOMPARE(m_messages.texts(), QStringList());
    });
}

// Stores two more lines before the window opens and leaves the cursor in the quantity of row 0.
// The drawing tests rely on the rows that result: row 0 has no name, row 1 a short name and the
// quantity 12, row 2 a name longer than its column and the quantity 3.
TFormVendralBill &TestBillScreen::openWithNames()
{
    m_store->addLine({{"MASTERBILLID", "200508020001"}, {"KEYINTIME", "10:00:01 00"}, {"TEMPPRODID", "P2"},
                      {"PROD_NAME", "台灣高麗菜"}, {"V_QTY", 12}, {"V_UNIT", "箱"}});
    m_store->addLine({{"MASTERBILLID", "200508020001"}, {"KEYINTIME", "10:00:02 00"}, {"TEMPPRODID", "P3"},
                      {"PROD_NAME", "梨山高冷地區有機栽培特選高麗菜大顆精裝禮盒組合包"}, {"V_QTY", 3}});
    TFormVendralBill &form = open();
    DBGrid *grid = form.linesGrid();
    // The current cell in a column without a cell button, which the style does not draw.
    grid->setSelectedColumn(grid->recordModel()->columnOfField(QStringLiteral("V_QTY")));
    return form;
}

// The current cell can look different with and without the focus, so both cases are drawn and
// compared.
void TestBillScreen::gridCellsLookAsTheStyleDrawsThem_data()
{
    QTest::addColumn<bool>("focused");
    QTest::newRow("grid with the focus") << true;
    QTest::newRow("focus elsewhere") << false;
}

// Grabs the grid as it paints itself and then as the plain style paints it, and requires the two
// to be equal pixel by pixel, with no tolerance. A change to the grid's own painting therefore has
// to match the style to the pixel in both focus cases.
void TestBillScreen::gridCellsLookAsTheStyleDrawsThem()
{
    QFETCH(bool, focused);
    VB_CHECK({
        TFormVendralBill &form = openWithNames();
        DBGrid *grid = form.linesGrid();
        if (focused) {
            // The reason tells the grid that it was reached by the keyboard, which a style may
            // take into account when it draws the focus.
            grid->setFocus(Qt::TabFocusReason);
        } else {
            // Without a name findChild() returns the first combo box it finds. Any control outside
            // the grid would do here; the check below makes sure that the grid has really lost the
            // focus.
            form.findChild<QComboBox *>()->setFocus(Qt::TabFocusReason);
        }
        QCOMPARE(grid->hasFocus(), focused);
        const QImage own = drawnCells(grid);
        const QImage style = drawnByTheStyle(grid);
        QCOMPARE(own.size(), style.size());
        for (int y = 0; y < own.height(); ++y) {
            for (int x = 0; x < own.width(); ++x) {
                if (own.pixel(x, y) != style.pixel(x, y)) {
                    // Turns the pixel back into a cell, so the failure names a place to look at;
                    // both are -1 where the pixel belongs to no cell. The two colours are printed
                    // in base 16.
                    const QModelIndex at = grid->indexAt(QPoint(x, y));
                    QFAIL(qPrintable(QStringLiteral("pixel %1,%2 (row %3, column %4): %5, the style's %6")
                                         .arg(x).arg(y).arg(at.row()).arg(at.column())
                                         .arg(own.pixel(x, y), 0, 16).arg(style.pixel(x, y), 0, 16)));
                }
            }
        }
    });
}

void TestBillScreen::gridCellsShowTheCurrentCellNumbersAndLongNames()
{
    // The margin is the style's focus frame margin plus 1, the inset Qt's common style gives item
    // text. The long name's ink must end at that margin, or before it by at most an ellipsis and
    // one character, because whole characters are dropped. Its top and bottom must match the short
    // name's, which rules out a second line. The cell after the name holds the quantity 3 at its
    // right, so only its left half is checked for being empty.
    VB_CHECK({
        TFormVendralBill &form = openWithNames();
        DBGrid *grid = form.linesGrid();
        const RecordSetModel *model = grid->recordModel();
        const int code = model->columnOfField(QStringLiteral("TEMPPRODID"));
        const int name = model->columnOfField(QStringLiteral("PROD_NAME"));
        const int qty = model->columnOfField(QStringLiteral("V_QTY"));
        QCOMPARE(grid->currentIndex(), grid->model()->index(0, qty));
        const QImage image = drawnCells(grid);
        const QRgb base = grid->palette().color(QPalette::Base).rgb();
        const int margin = grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1;
        auto cell = [&](int row, int column) { return grid->visualRect(grid->model()->index(row, column)); };

        // The current cell is laid in the highlight (the style's focus frame shades it), its text in
        // the highlighted text colour.
        const QRect current = cell(0, qty);
        const QPalette::ColorGroup group = grid->isActiveWindow() ? QPalette::Active : QPalette::Inactive;
        const QColor highlight = grid->palette().color(group, QPalette::Highlight);
        const QColor highlightedText = grid->palette().color(group, QPalette::HighlightedText);
        int highlighted = 0;
        int text = 0;
        for (int y = current.top(); y < current.bottom(); ++y) {
            for (int x = current.left(); x < current.right(); ++x) {
                // Each comparison adds 0 or 1, so these count pixels. More than three quarters of
                // the cell must be highlight, which leaves room for the digits and the frame: for
                // a cell of 60 by 20 pixels, that is more than 900 of 1200.
                highlighted += near(image.pixelColor(x, y), highlight);
                text += near(image.pixelColor(x, y), highlightedText);
            }
        }
        QVERIFY2(highlighted > current.width() * current.height() * 3 / 4, qPrintable(QString::number(highlighted)));
        QVERIFY(text > 0);
        // The same cell on another line is not highlighted.
        QVERIFY(!near(image.pixelColor(cell(1, qty).topLeft() + QPoint(1, 1)), highlight));

        // A number sits at the right of its cell, a code and a name at the left, inside the margins.
        const QRect number = inkOf(image, cell(1, qty), base);
        QVERIFY(!number.isEmpty());
        QVERIFY2(number.right() <= cell(1, qty).right() - margin && number.right() >= cell(1, qty).right() - margin - 2,
                 qPrintable(QStringLiteral("%1 in %2").arg(number.right()).arg(cell(1, qty).right())));
        QVERIFY(number.left() > cell(1, qty).center().x());
        for (int column : {code, name}) {
            const QRect shown = inkOf(image, cell(1, column), base);
            QVERIFY(!shown.isEmpty());
            // Letters rarely start exactly at the margin, so one pixel either way is allowed: with
            // the cell's left edge at 100 and a margin of 3, the ink may begin at 102 to 104. The
            // number before was held to its right margin in a similar way, but never beyond it.
            QVERIFY2(shown.left() >= cell(1, column).left() + margin - 1 && shown.left() <= cell(1, column).left() + margin + 1,
                     qPrintable(QStringLiteral("%1 in %2").arg(shown.left()).arg(cell(1, column).left())));
            // Both texts of row 1 are short, so ink past the middle would mean that they are not
            // set at the left.
            QVERIFY(shown.right() < cell(1, column).center().x());
        }

        // A name longer than its column is cut short with an ellipsis inside its own cell, on its one
        // line: up to the margin, no further, and nothing of it on the next cell.
        const QRect longName = inkOf(image, cell(2, name), base);
        const int ellipsis = grid->fontMetrics().horizontalAdvance(QChar(0x2026));
        QVERIFY2(longName.right() <= cell(2, name).right() - margin
                     && longName.right() >= cell(2, name).right() - margin - ellipsis - grid->fontMetrics().horizontalAdvance(u'菜'),
                 qPrintable(QStringLiteral("%1 in %2").arg(longName.right()).arg(cell(2, name).right())));
        const QRect shortName = inkOf(image, cell(1, name), base);
        QCOMPARE(longName.top() - cell(2, name).top(), shortName.top() - cell(1, name).top());
        QCOMPARE(longName.bottom() - cell(2, name).top(), shortName.bottom() - cell(1, name).top());
        const QRect next = cell(2, name + 1);
        QVERIFY(inkOf(image, QRect(next.left(), next.top(), next.width() / 2, next.height()), base).isEmpty());
    });
}

// 備註 holds 100 characters: a longer paste is cut where the memo is full and the operator told;
// a key typed into a full memo is not taken; what was within the length is all kept.
void TestBillScreen::memoTakesNoMoreThanItsColumn()
{
    // The limit counts characters, while QString counts UTF-16 units. The pair is 2 characters but
    // 3 units, so 75 pairs are 150 characters, and 50 pairs, 100 characters in 150 units, fit.
    // Removing three characters later takes 2 + 1 + 2 = 5 units, hence mid(5), and leaves 97. Of
    // the five pasted letters three go in and two are reported. The field is read after Tab, when
    // the memo has been left.
    VB_CHECK({
        TFormVendralBill &form = open();
        const Field &note = form.data().CDS_SaleMaster[QStringLiteral("NOTE")];
        auto *memo = form.findChild<QPlainTextEdit *>(QStringLiteral("NOTE"));
        QVERIFY(memo);
        press(Qt::Key_F5);
        memo->setFocus();
        // 150 characters, every other one outside the basic plane (two UTF-16 units).
        const QString pair = QString::fromUtf8("𠀀甲");
        QApplication::clipboard()->setText(pair.repeated(75));
        press(Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(memo->toPlainText(), pair.repeated(50));
        QTRY_COMPARE(m_messages.texts(), QStringList{"「備註」最多 100 個字元，超出的 50 個字元未貼上..!"});
        m_messages.clear();

        // Full: a typed key is not taken, and nobody is told.
        type(QStringLiteral("x"));
        QCOMPARE(memo->toPlainText(), pair.repeated(50));
        press(Qt::Key_Tab);
        QCOMPARE(note.asString(), pair.repeated(50));

        // Three characters taken out at the start, five pasted there: three go in, before the rest.
        memo->setFocus();
        press(Qt::Key_Home, Qt::ControlModifier);
        for (int i = 0; i < 3; ++i)
            press(Qt::Key_Delete);
        QApplication::clipboard()->setText(QStringLiteral("ABCDE"));
        press(Qt::Key_V, Qt::ControlModifier);
        const QString mended = QStringLiteral("ABC") + pair.repeated(50).mid(5);   // 𠀀甲𠀀 is 5 units
        QCOMPARE(memo->toPlainText(), mended);
        QTRY_COMPARE(m_messages.texts(), QStringList{"「備註」最多 100 個字元，超出的 2 個字元未貼上..!"});
        press(Qt::Key_Tab);
        QCOMPARE(note.asString(), mended);
        QCOMPARE(m_messages.texts().size(), 1);   // no refusal of a text too long
    });
}

// Supplies main() with an application object and runs the slots of the class. The moc output is
// included below because the Q_OBJECT class is defined in this source file, and it must come after
// the class.
QTEST_MAIN(TestBillScreen)
#include "tst_billscreen.moc"
