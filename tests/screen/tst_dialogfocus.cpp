/*
 * Checks where the keyboard focus ends up after a message box or dialog has been closed. Each data
 * row names a starting control, an action, the window expected to come up and the focus
 * afterwards. The test sets the focus, starts a timer that closes whatever modal window appears,
 * performs the action, and then compares. The timer has to run before the action, because a modal
 * window holds up the call that opened it.
 */
#include "frame/DBGrid.h"
#include "shell/MessagePort.h"
#include "shell/ui/BoxMessagePort.h"
#include "support/BillWindowTest.h"
#include "support/Checks.h"
#include "support/Keys.h"
#include "support/TestStore.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QTimer>
#include <QtTest>

using namespace vb;
using vb::test::TestStore;
using vb::test::press;
using vb::test::type;

namespace {

// The name of the control with the focus; the grid's open cell is told as such.
QString focusName(const DBGrid *grid)
{
    // The cell editor is compared by pointer before names are looked at, so an open cell is
    // distinguished from the grid that contains it. "(none)" keeps a missing focus apart from a
    // widget without a name, which gives an empty string.
    const QWidget *w = QApplication::focusWidget();
    if (w && grid->cellEditor() && w == grid->cellEditor()) {
        return QStringLiteral("cell");
    }
    return w ? w->objectName() : QStringLiteral("(none)");
}

} // namespace

// Real message boxes and dialogs, closed by the keys an operator would press: afterwards the
// keyboard is where it was before, or where the rule that spoke sent it.
class TestDialogFocus : public vb::test::BillWindowTest
{
    Q_OBJECT

protected:
    // Supplies the least the rows need: a warehouse, product P100 and one bill with one line, so
    // that the grid has a cell to open. ZZZ is deliberately not among the products.
    void setUpStore(TestStore &store) override
    {
        setMessagePort(&m_boxes);   // boxes on the screen, not the recording port
        store.exec(QStringLiteral("INSERT INTO STOCK_ITEM (STOCK_ID) VALUES ('A01')"));
        store.exec(QStringLiteral("INSERT INTO PRODUCT (PROD_ID, PROD_NAME, UNITNAME, SALE_PRICE, PSALE_PRICE) "
                                  "VALUES ('P100', '高麗菜', '個', 20, 10)"));
        store.addBill({{"MASTERBILLID", "200508020001"}, {"BILL_DATE", "2005/08/02"}, {"STOCK_ID", "A01"}, {"PRICE_FLAG", "0"}});
        store.addLine({{"MASTERBILLID", "200508020001"}, {"KEYINTIME", "10:00:00 00"}, {"TEMPPRODID", "P100"},
                       {"PROD_ID", "P100"}, {"V_QTY", 1}});
    }

private slots:
    void focusReturnsAfterTheBox_data();
    void focusReturnsAfterTheBox();

private:
    // A member because just its address is handed to setMessagePort; it has to outlive the boxes
    // shown through it.
    ui::BoxMessagePort m_boxes;
};

void TestDialogFocus::focusReturnsAfterTheBox_data()
{
    QTest::addColumn<QString>("from");      // the control with the focus first ("cell": the grid's code cell)
    // Either a key name, "menu " plus the object name of a QAction, or "type " plus a text, a
    // comma and the key that ends the input.
    QTest::addColumn<QString>("action");
    // Sent to message boxes only; other dialogs are rejected directly, whatever key the row gives.
    QTest::addColumn<int>("closeKey");      // pressed in the box or dialog
    QTest::addColumn<QString>("shown");     // the class of what came up
    QTest::addColumn<QString>("after");     // the focus afterwards
    const int esc = Qt::Key_Escape;
    const int enter = Qt::Key_Return;
    // The two refusals end differently: after a bad quantity the editor stays open for correction,
    // while after an unknown code the cell is closed and the grid itself has the focus.
    QTest::newRow("a refused quantity: the cell stays open") << "V_QTY" << "type 2x, Tab" << enter << "QMessageBox" << "cell";
    QTest::newRow("a code not found: the code cell") << "cell" << "type ZZZ, Return" << enter << "QMessageBox" << "bsSkinDBGrid1";
    QTest::newRow("F8 while browsing, from the grid") << "bsSkinDBGrid1" << "F8" << enter << "QMessageBox" << "bsSkinDBGrid1";
    QTest::newRow("F8 while browsing, from the memo") << "NOTE" << "F8" << enter << "QMessageBox" << "NOTE";
    QTest::newRow("F6 answered No") << "bsSkinDBGrid1" << "F6" << esc << "QMessageBox" << "bsSkinDBGrid1";
    // The expected class names carry the namespace, as Qt's meta-object reports them.
    QTest::newRow("F1 search, closed") << "BILL_DATE" << "F1" << esc << "vb::TFrmgetdata" << "BILL_DATE";
    QTest::newRow("F1 search, from the grid") << "bsSkinDBGrid1" << "F1" << esc << "vb::TFrmgetdata" << "bsSkinDBGrid1";
    QTest::newRow("Ctrl+W price write-back") << "bsSkinDBGrid1" << "Ctrl+W" << esc << "vb::TFormPriceReSet" << "bsSkinDBGrid1";
    QTest::newRow("單品查詢 from the code cell") << "cell" << "menu MenuItem1" << esc << "vb::TFrmgetdataMuti" << "bsSkinDBGrid1";
    QTest::newRow("包裝查詢 from the code cell") << "cell" << "menu MenuItem2" << esc << "vb::TFrmgetdata" << "bsSkinDBGrid1";
    QTest::newRow("the project pick") << "PROJ_ID" << "menu PROJ_IDButton" << esc << "vb::TFrmgetdata" << "PROJ_ID";
    QTest::newRow("Ctrl+W from the employee") << "SALES_ID" << "Ctrl+W" << esc << "vb::TFormPriceReSet" << "SALES_ID";
}

void TestDialogFocus::focusReturnsAfterTheBox()
{
    VB_CHECK({
        QFETCH(QString, from);
        QFETCH(QString, action);
        QFETCH(int, closeKey);
        QFETCH(QString, shown);
        QFETCH(QString, after);
        open();
        DBGrid *grid = m_form->linesGrid();
        if (from == QLatin1String("cell") || from == QLatin1String("V_QTY")) {
            grid->setFocus();
            // "cell" stands for the TEMPPRODID column, while "V_QTY" is already a field name. The
            // column number is looked up by field, so the test does not depend on the order of the
            // grid's columns.
            grid->setSelectedColumn(grid->recordModel()->columnOfField(from == QLatin1String("cell") ? QStringLiteral("TEMPPRODID") : from));
        } else {
            m_form->findChild<QWidget *>(from)->setFocus();
        }
        QCoreApplication::processEvents();

        QStringList seen;
        QTimer closer;
        connect(&closer, &QTimer::timeout, this, [&] {
            // The bill window may itself be the active modal widget and must not be closed, so it
            // is left out here.
            if (QWidget *modal = QApplication::activeModalWidget(); modal && modal != m_form.get()) {
                // Added on each tick that finds a window, so a name can occur more than once; only
                // the first entry is compared later.
                seen << QString::fromLatin1(modal->metaObject()->className());
                if (qobject_cast<QMessageBox *>(modal)) {
                    // Goes to the control with the focus inside the box, as a real key press
                    // would, or to the box itself if there is none.
                    QTest::keyClick(modal->focusWidget() ? modal->focusWidget() : modal, Qt::Key(closeKey));
                } else if (auto *dialog = qobject_cast<QDialog *>(modal)) {
                    dialog->reject();   // as its close button does
                }
            }
        });
        closer.start(50);
        if (action == QLatin1String("F8") || action == QLatin1String("F1") || action == QLatin1String("F6")) {
            press(action == QLatin1String("F8") ? Qt::Key_F8 : action == QLatin1String("F1") ? Qt::Key_F1 : Qt::Key_F6);
        } else if (action.startsWith(QLatin1String("menu "))) {
            // Drops the five characters of "menu ", leaving the action's object name.
            m_form->findChild<QAction *>(action.mid(5))->trigger();
        } else if (action == QLatin1String("Ctrl+W")) {
            press(Qt::Key_W, Qt::ControlModifier);
        } else {
            // "type 2x, Tab" splits into "type 2x" and "Tab"; mid(5) then leaves "2x" to be typed.
            // An ending other than Tab is taken as Return.
            const QStringList parts = action.split(QStringLiteral(", "));
            type(parts[0].mid(5));
            press(parts[1] == QLatin1String("Tab") ? Qt::Key_Tab : Qt::Key_Return);
        }
        closer.stop();
        QTRY_VERIFY(!QApplication::activeModalWidget() || QApplication::activeModalWidget() == m_form.get());
        QCOMPARE(seen.value(0), shown);
        QTRY_COMPARE(focusName(grid), after);
        QVERIFY(QApplication::activeWindow() == m_form.get());
    });
}

QTEST_MAIN(TestDialogFocus)
#include "tst_dialogfocus.moc"
