/*
 * Drives the lines grid of the bill window with key, mouse, wheel and tooltip events, then checks
 * column geometry, painted pixels, the current cell, the record set's state and the stored rows.
 * setUpStore seeds the stock places, an employee, a product and one stored bill. A test adds lines
 * to that bill with addLines and then calls open(), so the window opens on a store that is already
 * filled. The column lookup and the click helper read m_form, so they belong after open().
 */
#include "frame/DBGrid.h"
#include "support/BillWindowTest.h"
#include "support/Checks.h"
#include "support/Keys.h"
#include "support/TestSets.h"
#include "support/TestStore.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QScrollBar>
#include <QToolButton>
#include <QToolTip>
#include <QtTest>

using namespace vb;
using vb::test::TestStore;
using vb::test::press;
using vb::test::scalar;
using vb::test::type;

namespace {

// Its 24 full-width characters would fit a name column of 191 pixels only at under 8 pixels each,
// so the cell has to cut it.
const QString kLongName = QStringLiteral("梨山高冷地區有機栽培特選高麗菜大顆精裝禮盒組合包");

// Pixels of the cell in (nearly) that colour.
QRect inkIn(const QImage &image, const QRect &cell, const QColor &colour)
{
    // Starts null, and uniting a null rectangle with another gives the other. The first match
    // therefore sets the box, later ones widen it, and an empty result means that no pixel
    // matched.
    QRect ink;
    for (int y = cell.top(); y <= cell.bottom(); ++y) {
        for (int x = cell.left(); x <= cell.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Each channel may be off by up to 39, which lets in the blended edges of smoothed
            // glyphs. Against a channel of 255, 216 still counts and 215 does not.
            if (std::abs(c.red() - colour.red()) < 40 && std::abs(c.green() - colour.green()) < 40
                && std::abs(c.blue() - colour.blue()) < 40) {
                ink |= QRect(x, y, 1, 1);
            }
        }
    }
    return ink;
}

} // namespace

// The lines grid as an operator meets it in the real window: its columns at the window's
// opening size and larger, the cell buttons, where a new bill's and a new line's cursor goes,
// the scroll bar, and the keys that move between the cells.
class TestLineGrid : public vb::test::BillWindowTest
{
    Q_OBJECT

protected:
    // Stores what the tests later type or look up: product P100 and employee E002 must exist for
    // their codes to be accepted in the grid and in the header.
    void setUpStore(TestStore &store) override
    {
        for (const char *code : {"A01", "A02"}) {
            store.exec(QStringLiteral("INSERT INTO STOCK_ITEM (STOCK_ID) VALUES (:ID)"), {{"ID", code}});
        }
        store.exec(QStringLiteral("INSERT INTO EMPLOYEE (EMPLOYEE_ID, EMPLOYEE_NAME) VALUES ('E002', '王小明')"));
        store.exec(QStringLiteral("INSERT INTO PRODUCT (PROD_ID, PROD_NAME, UNITNAME, SALE_PRICE, PSALE_PRICE) "
                                  "VALUES ('P100', '高麗菜', '個', 20, 10)"));
        // addLines writes its lines under this same MASTERBILLID, so the two literals have to stay
        // equal.
        store.addBill({{"MASTERBILLID", "200508020001"}, {"BILL_DATE", "2005/08/02"}, {"STOCK_ID", "A01"},
                       {"SALES_ID", "E002"}, {"SALES_NAME", "王小明"}, {"PRICE_FLAG", "0"}});
    }

private slots:
    // Qt Test pairs a slot with its _data slot by name and runs it once for each row added there,
    // so both must be renamed together.
    void columnsUpToTheAmountShowWholeAtTheOpeningSize_data();
    void columnsUpToTheAmountShowWholeAtTheOpeningSize();
    void cutNameShowsWholeInItsHint();
    void gridTakesTheRoomOfALargerWindow();
    void cellButtonStandsBesideTheText();
    void newBillTakesTheCodeInTheCodeColumn_data();
    void newBillTakesTheCodeInTheCodeColumn();
    void newLineStartsInTheCodeColumn_data();
    void newLineStartsInTheCodeColumn();
    void hiddenLinesShowTheScrollBarAndTheWheelMovesNothing();
    void shiftTabMovesBackAcrossLines();
    void keypadEnterMovesOnAsReturn_data();
    void keypadEnterMovesOnAsReturn();

private:
    void addLines(int count, const QVariantMap &values = {});
    // Looks the column up by field name, so the tests hold no column numbers. The result is also
    // used as a column of grid->model().
    int column(const char *field) const { return m_form->linesGrid()->recordModel()->columnOfField(QString::fromLatin1(field)); }
    void click(int row, int column);
};

// Adds lines straight to the store. Entries in values replace the defaults or add further fields,
// and every line of one call gets the same ones.
void TestLineGrid::addLines(int count, const QVariantMap &values)
{
    for (int i = 0; i < count; ++i) {
        // The loop index becomes the minutes, padded to two digits: the eighth line (i = 7) gets
        // "10:07:00 00". The lines of one call thus differ in KEYINTIME and sort in the order they
        // were added.
        QVariantMap line{{"MASTERBILLID", "200508020001"}, {"KEYINTIME", QStringLiteral("10:%1:00 00").arg(i, 2, 10, QLatin1Char('0'))},
                         {"TEMPPRODID", "P100"}, {"PROD_ID", "P100"}, {"PROD_NAME", "高麗菜"}, {"V_QTY", 1}, {"V_UNIT", "個"}};
        // Inserting one map into another overwrites the keys they share, so this must come after
        // the defaults are set.
        line.insert(values);
        m_store->addLine(line);
    }
}

void TestLineGrid::click(int row, int column)
{
    DBGrid *grid = m_form->linesGrid();
    const QModelIndex at = grid->model()->index(row, column);
    // Scrolling comes first, because visualRect gives viewport coordinates: taken earlier, the
    // point could be outside the viewport or over another cell.
    grid->scrollTo(at);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(at).center());
}

void TestLineGrid::columnsUpToTheAmountShowWholeAtTheOpeningSize_data()
{
    QTest::addColumn<QString>("decimals");
    QTest::newRow("no decimals") << "0";
    QTest::newRow("two decimals") << "2";
    QTest::newRow("three decimals") << "3";
}

// Parameters and line go into the store before open(), as the test judges the widths the window
// opens with. Every column up to AMT must be in view without scrolling and hold its title. All but
// the name must also hold their text.
void TestLineGrid::columnsUpToTheAmountShowWholeAtTheOpeningSize()
{
    VB_CHECK({
        QFETCH(QString, decimals);
        QVariantMap params = TestStore::defaultParameters();
        for (const char *key : {"QTY_DOT", "PRICE_DOT", "TOTAL_DOT", "TAX_DOT"}) {
            // One row's decimals go into all four parameters, so the number columns are tried at
            // their longest together.
            params[key] = decimals;
        }
        m_store->writeParameters(params);
        // The widest values the columns are made for.
        addLines(1, {{"PROD_NAME", kLongName}, {"V_QTY", 99999}, {"B_PRICE", 999999}, {"U_DIS", 100},
                     {"V_PRICE", 999999}, {"AMT", 99999999}, {"SALE_PRICE", 999999}});
        TFormVendralBill &form = open();
        QCOMPARE(form.size(), QSize(792, 487));
        DBGrid *grid = form.linesGrid();
        const int margin = grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1;
        const QFontMetrics cells = grid->fontMetrics();
        const QFontMetrics titles = grid->horizontalHeader()->fontMetrics();
        for (int c = 0; c <= column("AMT"); ++c) {
            const QString title = grid->model()->headerData(c, Qt::Horizontal).toString();
            // Relative to the viewport, so a negative value means the column is scrolled off to
            // the left.
            const int left = grid->columnViewportPosition(c);
            QVERIFY2(left >= 0 && left + grid->columnWidth(c) <= grid->viewport()->width(), qPrintable(title));
            // The margin is the space Qt's styles keep on either side of an item's text, hence
            // twice. With a margin of 3, a title 40 pixels wide needs a column of 46.
            QVERIFY2(titles.horizontalAdvance(title) + 2 * margin <= grid->columnWidth(c), qPrintable(title));
            // The name column may be narrower than its text. Its place and its title have been
            // checked by now, and only the text check is skipped.
            if (c == column("PROD_NAME")) {
                continue;
            }
            const QString shown = grid->model()->index(0, c).data().toString();
            // Where a cell can have a button, text and button must fit side by side: text of 45,
            // margins of 6 and a button of 17 need 68 pixels.
            const int button = grid->hasButton(c) ? DBGrid::buttonWidth() : 0;
            QVERIFY2(cells.horizontalAdvance(shown) + 2 * margin + button <= grid->columnWidth(c), qPrintable(title + u' ' + shown));
        }
        QVERIFY(grid->model()->index(0, column("AMT")).data().toString().startsWith(QStringLiteral("99,999,999")));
        // Where the name gave way, it gave just what the amount needed.
        if (grid->columnWidth(column("PROD_NAME")) < 191) {
            // The x just past the amount. While the scroll bar is hidden, its width must be left
            // free after the amount: with a viewport of 760 and a bar of 16, this has to be 744. A
            // visible bar has already narrowed the viewport, so the amount then ends at the
            // viewport's edge.
            const int right = grid->columnViewportPosition(column("AMT")) + grid->columnWidth(column("AMT"));
            const int extent = grid->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, grid->verticalScrollBar());
            QCOMPARE(right, grid->viewport()->width() - (grid->verticalScrollBar()->isVisible() ? 0 : extent));
        }
    });
}

void TestLineGrid::cutNameShowsWholeInItsHint()
{
    VB_CHECK({
        addLines(1, {{"PROD_NAME", kLongName}});
        addLines(1);
        TFormVendralBill &form = open();
        DBGrid *grid = form.linesGrid();
        const auto hintOver = [&](int row) {
            // The middle of the name cell in viewport coordinates. The help event needs this point
            // and its global counterpart.
            const QPoint at = grid->visualRect(grid->model()->index(row, column("PROD_NAME"))).center();
            QHelpEvent help(QEvent::ToolTip, at, grid->viewport()->mapToGlobal(at));
            // Sending the event directly spares the wait for the hover delay. It goes to the
            // viewport, which is where an item view gets its tooltip events.
            QApplication::sendEvent(grid->viewport(), &help);
            // An empty string stands for no visible tip. A tip left over from an earlier call
            // would be read as this row's answer, so the test waits for it to vanish between rows.
            return QToolTip::isVisible() ? QToolTip::text() : QString();
        };
        QCOMPARE(hintOver(0), kLongName);
        QToolTip::hideText();   // it goes after a moment
        QTRY_VERIFY(!QToolTip::isVisible());
        QCOMPARE(hintOver(1), QString());   // a name shown whole has no hint of its own
        // With the quantity as the current cell, its hint shows anywhere over the grid.
        grid->setSelectedColumn(column("V_QTY"));
        QTest::mouseMove(grid->viewport(), grid->visualRect(grid->model()->index(0, column("PROD_NAME"))).center());
        QVERIFY(hintOver(0).startsWith(QStringLiteral("現有數量: ")));
    });
}

// The grid must follow the window pixel for pixel: 700 is 92 less than the opening width of 792,
// while 1100 by 700 adds 308 and 213. A name column under 191 has given way, and at 1100 it must
// be back to at least that. At 2400 the remark column has to end within one scroll bar's width of
// the viewport's edge, with nothing to scroll sideways. The sizes are polled because layouts
// settle through events.
void TestLineGrid::gridTakesTheRoomOfALargerWindow()
{
    VB_CHECK({
        addLines(2);
        TFormVendralBill &form = open();
        DBGrid *grid = form.linesGrid();
        const QSize before = grid->size();
        form.resize(700, 487);   // narrower than it opens: the name gives way, the amount stays whole
        QTRY_COMPARE(grid->width(), before.width() - 92);
        const int name = grid->columnWidth(column("PROD_NAME"));
        QVERIFY(name < 191);
        QVERIFY(grid->columnViewportPosition(column("AMT")) + grid->columnWidth(column("AMT")) <= grid->viewport()->width());
        form.resize(1100, 700);
        QTRY_COMPARE(grid->size(), before + QSize(1100 - 792, 700 - 487));
        QVERIFY(grid->columnWidth(column("PROD_NAME")) >= 191);
        // Wider than every column: the last one, "備註", takes what is left.
        const int remark = grid->columnWidth(column("REMARK"));
        form.resize(2400, 700);
        QTRY_VERIFY(grid->columnWidth(column("REMARK")) > remark);
        const int right = grid->columnViewportPosition(column("REMARK")) + grid->columnWidth(column("REMARK"));
        const int extent = grid->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, grid->verticalScrollBar());
        QVERIFY2(right >= grid->viewport()->width() - extent && right <= grid->viewport()->width(), qPrintable(QString::number(right)));
        QCOMPARE(grid->horizontalScrollBar()->maximum(), 0);
    });
}

// The painted half looks for pixels in the highlighted text colour, taken from the active or
// inactive palette group to match the window. A QRect's right edge is inclusive: a cell ending at
// 199 with a button of 17 puts the button's left at 183. With a margin of 3, the number's last
// pixel must then lie from 177 to 182. Its ink must span two thirds of the text's advance, so a
// cut number fails. The editing half compares the text cursor with the editor's own button.
void TestLineGrid::cellButtonStandsBesideTheText()
{
    VB_CHECK({
        addLines(1, {{"SALE_PRICE", 125}});
        TFormVendralBill &form = open();
        DBGrid *grid = form.linesGrid();
        grid->setFocus();
        grid->setSelectedColumn(column("SALE_PRICE"));
        const QModelIndex at = grid->currentIndex();
        grid->scrollTo(at);
        QCOMPARE(at.data().toString(), QStringLiteral("125"));
        // Painted: the number's last digit ends left of the button, at the text's margin.
        const QImage image = grid->viewport()->grab().toImage();
        const QRect cell = grid->visualRect(at);
        const QRect button(cell.right() - DBGrid::buttonWidth() + 1, cell.top(), DBGrid::buttonWidth(), cell.height());
        const QPalette::ColorGroup group = grid->isActiveWindow() ? QPalette::Active : QPalette::Inactive;
        const QRect beside(cell.left() + 1, cell.top() + 1, button.left() - cell.left() - 1, cell.height() - 2);
        const QRect number = inkIn(image, beside, grid->palette().color(group, QPalette::HighlightedText));
        QVERIFY(!number.isEmpty());
        const int margin = grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1;
        QVERIFY2(number.right() < button.left() && number.right() >= button.left() - margin - 3,
                 qPrintable(QStringLiteral("%1, button at %2").arg(number.right()).arg(button.left())));
        const int digits = grid->fontMetrics().horizontalAdvance(QStringLiteral("125"));
        QVERIFY2(number.width() >= digits * 2 / 3, qPrintable(QStringLiteral("%1 of %2").arg(number.width()).arg(digits)));

        // Editing: the typed text stops short of the button.
        type(QStringLiteral("999999"));
        CellEditor *editor = grid->cellEditor();
        QVERIFY(editor);
        QTRY_COMPARE(QApplication::focusWidget(), editor);
        const QList<QToolButton *> buttons = editor->findChildren<QToolButton *>();
        QCOMPARE(buttons.size(), 1);
        QVERIFY(buttons.first()->isVisible());
        const QRect cursor = editor->inputMethodQuery(Qt::ImCursorRectangle).toRect();
        QVERIFY2(cursor.left() < buttons.first()->geometry().left(),
                 qPrintable(QStringLiteral("%1, button at %2").arg(cursor.left()).arg(buttons.first()->geometry().left())));
    });
}

// Each row starts from a field other than TEMPPRODID, so finding the cursor there after F5 proves
// that it moved.
void TestLineGrid::newBillTakesTheCodeInTheCodeColumn_data()
{
    QTest::addColumn<QString>("clicked");
    QTest::newRow("a read-only column") << "V_UNIT";
    QTest::newRow("the warehouse column") << "STOCK_ID";
    QTest::newRow("the quantity") << "V_QTY";
    QTest::newRow("the last column") << "REMARK";
}

// Clicks the second stored line, starts a new bill with F5 and types a code without touching the
// mouse again. The grid must then hold one row, whose STOCK_ID equals the header's. Ctrl+Tab and
// two Returns lead to SALES_ID, and F8 saves. The first count finds the line by its codes. The
// second leaves the codes out, so a stray blank line stored with the bill would make it 2.
void TestLineGrid::newBillTakesTheCodeInTheCodeColumn()
{
    VB_CHECK({
        QFETCH(QString, clicked);
        addLines(2);
        TFormVendralBill &form = open();
        DBGrid *grid = form.linesGrid();
        RecordSet &lines = form.data().CDS_SaleSub;
        click(1, column(clicked.toLatin1().constData()));
        QCOMPARE(grid->selectedFieldName(), clicked);
        QCOMPARE(QApplication::focusWidget(), grid);
        press(Qt::Key_F5);
        QCOMPARE(QApplication::focusWidget(), grid);   // the focus stays where it was
        QCOMPARE(grid->selectedFieldName(), QStringLiteral("TEMPPRODID"));
        type(QStringLiteral("P100"));
        press(Qt::Key_Return);
        QCOMPARE(m_messages.texts(), QStringList());
        QCOMPARE(grid->model()->rowCount(), 1);
        QCOMPARE(lines[QStringLiteral("TEMPPRODID")].asString(), QStringLiteral("P100"));
        QCOMPARE(lines[QStringLiteral("STOCK_ID")].asString(), form.data().CDS_SaleMaster[QStringLiteral("STOCK_ID")].asString());
        QVERIFY(grid->viewport()->rect().contains(grid->visualRect(grid->model()->index(0, column("TEMPPRODID")))));

        // The employee, by keyboard, and the bill saved.
        press(Qt::Key_Tab, Qt::ControlModifier);
        press(Qt::Key_Return);
        press(Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("SALES_ID"));
        type(QStringLiteral("E002"));
        press(Qt::Key_Return);
        press(Qt::Key_F8);
        QCOMPARE(m_messages.texts(), QStringList());
        const QString bill = form.data().CDS_SaleMaster[QStringLiteral("MASTERBILLID")].asString();
        QCOMPARE(scalar(m_store->connection(), QStringLiteral("SELECT COUNT(*) FROM VENDRAL_SUB WHERE MASTERBILLID = :B "
                                                              "AND TEMPPRODID = 'P100' AND PROD_ID = 'P100'"), {{"B", bill}}), 1);
        QCOMPARE(scalar(m_store->connection(), QStringLiteral("SELECT COUNT(*) FROM VENDRAL_SUB WHERE MASTERBILLID = :B"), {{"B", bill}}), 1);
    });
}

// The strings choose the branch in the test. "menu" is not compared there, so any value it doesn't
// know would take the menu's way.
void TestLineGrid::newLineStartsInTheCodeColumn_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Down on the last line") << "down";
    QTest::newRow("Insert") << "insert";
    QTest::newRow("新增明細") << "menu";
    QTest::newRow("a scanned code") << "scan";
}

// Thirty lines are more than the window shows, so the new line's code cell may need scrolling to.
// An appended line is expected at row 30, an inserted one at row 29. Whichever way it came, the
// code cell must be current and wholly in view, and take a code at once.
void TestLineGrid::newLineStartsInTheCodeColumn()
{
    VB_CHECK({
        QFETCH(QString, how);
        addLines(30);
        TFormVendralBill &form = open();
        DBGrid *grid = form.linesGrid();
        RecordSet &lines = form.data().CDS_SaleSub;
        grid->setFocus();
        press(Qt::Key_End, Qt::ControlModifier);   // the last line
        QCOMPARE(grid->currentIndex().row(), 29);
        int expectedRow = 30;
        if (how == QLatin1String("scan")) {
            // No column is selected first: the code must land in the right cell straight after
            // Ctrl+End. Return then moves on from that cell, and Down still has to open a new
            // line.
            type(QStringLiteral("P100"));   // into the code cell, as a scanner does
            press(Qt::Key_Return);
            press(Qt::Key_Down);
        } else {
            // Puts the code column as far from the cursor as it can be, so the view has to come
            // back sideways too.
            press(Qt::Key_End);   // the last column: the view scrolls to it
            QCOMPARE(grid->selectedFieldName(), QStringLiteral("REMARK"));
            if (how == QLatin1String("down")) {
                press(Qt::Key_Down);
            } else {
                if (how == QLatin1String("insert")) {
                    press(Qt::Key_Insert);
                } else {
                    // Triggers the action itself, without opening a menu.
                    form.findChild<QAction *>(QStringLiteral("N1"))->trigger();
                }
                // The new line takes row 29 and pushes the old last line down to 30.
                expectedRow = 29;   // at the current place
            }
        }
        QCOMPARE(lines.state(), DataSetState::Insert);
        QCOMPARE(grid->selectedFieldName(), QStringLiteral("TEMPPRODID"));
        QCOMPARE(grid->currentIndex(), grid->model()->index(expectedRow, column("TEMPPRODID")));
        QCoreApplication::processEvents();
        QVERIFY2(grid->viewport()->rect().contains(grid->visualRect(grid->currentIndex())),
                 qPrintable(QStringLiteral("%1 in %2").arg(QDebug::toString(grid->visualRect(grid->currentIndex())),
                                                          QDebug::toString(grid->viewport()->rect()))));
        type(QStringLiteral("P100"));
        press(Qt::Key_Return);
        QCOMPARE(lines[QStringLiteral("TEMPPRODID")].asString(), QStringLiteral("P100"));
        QCOMPARE(lines[QStringLiteral("PROD_NAME")].asString(), QStringLiteral("高麗菜"));
    });
}

// Three lines leave the scroll bar hidden, and 17 typed ones bring the count to 20. The closing Up
// leaves the last new line before the records are counted. The bar must stand above 0 before the
// wheel is tried, or a turn upwards would have nowhere to go and prove nothing.
void TestLineGrid::hiddenLinesShowTheScrollBarAndTheWheelMovesNothing()
{
    VB_CHECK({
        addLines(3);
        TFormVendralBill &form = open();
        DBGrid *grid = form.linesGrid();
        QScrollBar *bar = grid->verticalScrollBar();
        QVERIFY(!bar->isVisible());   // every line in view
        RecordSet &lines = form.data().CDS_SaleSub;
        grid->setFocus();
        QTest::keyClick(&form, Qt::Key_F7);
        press(Qt::Key_End, Qt::ControlModifier);
        for (int i = 0; i < 17; ++i) {
            // Down on the last line opens the next one, so each round adds one line.
            press(Qt::Key_Down);
            type(QStringLiteral("P100"));
            press(Qt::Key_Return);
        }
        press(Qt::Key_Up);
        QCOMPARE(lines.recordCount(), 20);
        QTRY_VERIFY(bar->isVisible());
        QVERIFY(bar->maximum() > 0);
        const int row = grid->currentIndex().row();
        const int value = bar->value();
        QVERIFY(value > 0);   // the current line in view, the first ones above it
        for (QWidget *over : {static_cast<QWidget *>(grid->viewport()), static_cast<QWidget *>(bar)}) {
            const QPointF at = QPointF(over->rect().center());
            // An angle of 120 is one notch, and a positive one scrolls up.
            QWheelEvent wheel(at, over->mapToGlobal(at), {}, QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QApplication::sendEvent(over, &wheel);
            // The wheel could scroll the view or move the current line, so both are compared, over
            // the viewport and over the bar itself.
            QCOMPARE(bar->value(), value);
            QCOMPARE(grid->currentIndex().row(), row);
        }
    });
}

// Qt reports Shift+Tab as Key_Backtab, so that key is sent. From V_QTY on the second line the
// stops are PROD_NAME, TEMPPRODID and then REMARK on the first line. At the first line's
// TEMPPRODID the key does nothing, and it neither takes the focus out of the grid nor starts an
// edit.
void TestLineGrid::shiftTabMovesBackAcrossLines()
{
    VB_CHECK({
        addLines(2);
        TFormVendralBill &form = open();
        DBGrid *grid = form.linesGrid();
        grid->setFocus();
        press(Qt::Key_Down);
        grid->setSelectedColumn(column("V_QTY"));
        press(Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(grid->currentIndex(), grid->model()->index(1, column("PROD_NAME")));
        press(Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(grid->currentIndex(), grid->model()->index(1, column("TEMPPRODID")));
        press(Qt::Key_Backtab, Qt::ShiftModifier);   // the line number is no stop: the line before's last cell
        QCOMPARE(grid->currentIndex(), grid->model()->index(0, column("REMARK")));
        QCOMPARE(QApplication::focusWidget(), grid);
        grid->setSelectedColumn(column("TEMPPRODID"));
        press(Qt::Key_Backtab, Qt::ShiftModifier);   // nothing before the first line's first cell
        QCOMPARE(grid->currentIndex(), grid->model()->index(0, column("TEMPPRODID")));
        QCOMPARE(form.data().CDS_SaleSub.state(), DataSetState::Browse);
    });
}

// Key and modifiers travel as plain ints, which test data can hold without registering a type. Qt
// marks keypad keys with KeypadModifier, so the second row carries it.
void TestLineGrid::keypadEnterMovesOnAsReturn_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::newRow("Return") << int(Qt::Key_Return) << int(Qt::NoModifier);
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
}

// Either key must store the typed 7, close the editor and step from V_QTY to V_UNIT. From REMARK
// it wraps to the next line's code cell. The Browse state there shows that the line left behind is
// no longer being edited, and the empty second remark that the text went to the first line only.
void TestLineGrid::keypadEnterMovesOnAsReturn()
{
    VB_CHECK({
        QFETCH(int, key);
        QFETCH(int, modifiers);
        addLines(2);
        TFormVendralBill &form = open();
        DBGrid *grid = form.linesGrid();
        RecordSet &lines = form.data().CDS_SaleSub;
        grid->setFocus();
        grid->setSelectedColumn(column("V_QTY"));
        type(QStringLiteral("7"));
        press(key, Qt::KeyboardModifiers(modifiers));
        QCOMPARE(lines[QStringLiteral("V_QTY")].asFloat(), 7.0);
        QCOMPARE(grid->currentIndex(), grid->model()->index(0, column("V_UNIT")));
        QVERIFY(!grid->cellEditor());
        // From a line's last cell on to the next line's first.
        grid->setSelectedColumn(column("REMARK"));
        type(QStringLiteral("N1"));
        press(key, Qt::KeyboardModifiers(modifiers));
        QCOMPARE(grid->currentIndex(), grid->model()->index(1, column("TEMPPRODID")));
        QCOMPARE(lines.state(), DataSetState::Browse);
        QCOMPARE(vb::test::columnTexts(lines, QStringLiteral("REMARK")), (QStringList{"N1", ""}));
        QCOMPARE(m_messages.texts(), QStringList());
    });
}

// The Q_OBJECT class is declared in a source file, so moc's output has to be included after it.
QTEST_MAIN(TestLineGrid)
#include "tst_linegrid.moc"
