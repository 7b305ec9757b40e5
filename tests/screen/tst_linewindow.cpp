/*
 * Checks how the lines grid turns a typed code into a product, and which figures its hint shows
 * for the current line. Both tests store a product, open the window, press F5 for a new bill and
 * append lines through the record set. They then act on the grid or its model and read the result
 * from the record set, the messages or the grid's tooltip. Columns are found by their titles.
 */
#include "frame/DBGrid.h"
#include "screen/FrmVendralBill.h"
#include "shell/MessagePort.h"
#include "shell/ModuleState.h"
#include "support/BillWindowTest.h"
#include "support/Checks.h"
#include "support/TestStore.h"

#include <QAbstractItemModel>
#include <QGroupBox>
#include <QRadioButton>
#include <QTableView>
#include <QtTest>

using namespace vb;
using vb::test::TestStore;

class TestLineWindow : public vb::test::BillWindowTest
{
    Q_OBJECT

private slots:
    void codeKindSelectorResolvesGridCodes();
    void hintsShowTheCurrentLinesFigures();
};

// The selector "商品選擇" decides which code the grid's code cell takes; a wrong code sends the
// grid back to the code cell.
void TestLineWindow::codeKindSelectorResolvesGridCodes()
{
    // With the last choice checked, K100 is found as a second code and gives P100 at its
    // PSALE_PRICE of 90. With the first choice, the same text must be refused, leaving PROD_ID
    // null. The button texts are compared before any button is used by index, as their order has
    // to match the numbers codeKind() returns. The jump back to the code cell is polled, so it may
    // come through the event loop.
    VB_CHECK({
        TestStore &store = *m_store;
        store.exec(QStringLiteral("INSERT INTO PRODUCT (PROD_ID, PROD_ID2, PROD_NAME, UNITNAME, IN_PACK, SALE_PRICE, PSALE_PRICE) "
                                  "VALUES ('P100', 'K100', '高麗菜', '個', '個', 100, 90)"));
        TFormVendralBill *form = &open();
        QCOMPARE(moduleState().PROD_CODE, 0);

        auto *selector = form->findChild<QGroupBox *>(QStringLiteral("bsSkinRadioGroup1"));
        QVERIFY(selector);
        QCOMPARE(selector->title(), QStringLiteral("商品選擇"));
        QCOMPARE(selector->accessibleName(), QStringLiteral("商品選擇"));
        const QList<QRadioButton *> items = selector->findChildren<QRadioButton *>();
        QStringList texts;
        for (QRadioButton *item : items)
            texts << item->text();
        QCOMPARE(texts, (QStringList{"商品編號", "第二代碼", "國際條碼", "不分碼"}));
        QVERIFY(items[3]->isChecked());
        QCOMPARE(form->codeKind(), 3);

        QTableView *grid = form->linesGrid();
        QAbstractItemModel *model = grid->model();
        int codeColumn = -1;
        for (int c = 0; c < model->columnCount(); ++c) {
            if (model->headerData(c, Qt::Horizontal).toString() == QStringLiteral("商品編號"))
                codeColumn = c;
        }
        QVERIFY(codeColumn >= 0);
        RecordSet &lines = form->data().CDS_SaleSub;
        // The code as the grid leaves its cell: it has moved on to the next column already.
        const auto typeCode = [&](const QString &code) {
            // Standing one column further on makes the jump back visible: from the code cell
            // itself, the later column check would pass without any move. The row is read at each
            // call, since append() changes it.
            grid->setCurrentIndex(model->index(lines.viewCurrentRow(), codeColumn + 1));
            model->setData(model->index(lines.viewCurrentRow(), codeColumn), code);
        };

        QTest::keyClick(form, Qt::Key_F5);
        lines.append();
        typeCode(QStringLiteral("K100"));
        QCOMPARE(m_messages.texts(), QStringList());
        QCOMPARE(lines[QStringLiteral("PROD_ID")].asString(), QStringLiteral("P100"));
        QCOMPARE(lines[QStringLiteral("V_PRICE")].asFloat(), 90.0);

        // Product codes only: the second code is wrong now.
        QTest::mouseClick(items[0], Qt::LeftButton);
        QCOMPARE(form->codeKind(), 0);
        lines.append();
        typeCode(QStringLiteral("K100"));
        QCOMPARE(m_messages.texts(), QStringList{"商品代號輸入錯誤..!"});
        QVERIFY(lines[QStringLiteral("PROD_ID")].isNull());
        QTRY_COMPARE(grid->currentIndex().column(), codeColumn);
        QCOMPARE(grid->currentIndex().row(), lines.viewCurrentRow());
    });
}

// Resting the mouse over the grid shows the current line's stock or prices while the quantity or
// the price cell is selected, whatever the mouse is over; other cells leave the last hint.
void TestLineWindow::hintsShowTheCurrentLinesFigures()
{
    // A line without a product shows the labels with no figures. Then 12.5 comes from the product
    // and 3 from its stock row for W01. Prices get two decimals: 100.456 becomes 100.46, and
    // 70.125 becomes 70.13, a half rounded up and not to the even digit. The final call selects
    // the unit cell and expects the price hint again.
    VB_CHECK({
        TestStore &store = *m_store;
        store.exec(QStringLiteral("INSERT INTO PRODUCT (PROD_ID, PROD_NAME, UNITNAME, IN_PACK, NOW_QTY, SALE_PRICE, PSALE_PRICE, "
                                  "STD_COST, AVG_COST) VALUES ('P100', '高麗菜', '個', '個', 12.5, 100.456, 90, 70.125, 71)"));
        store.exec(QStringLiteral("INSERT INTO STORE_QTY (PROD_ID, STOCK_ID, NOW_QTY) VALUES ('P100', 'W01', 3)"));
        TFormVendralBill *form = &open();
        DBGrid *grid = form->linesGrid();
        const auto columnOf = [grid](const QString &title) {
            // Returns the first column with that title, or -1. Callers pass the field name to
            // hintOver separately, so title and field are checked against each other.
            for (int c = 0; c < grid->model()->columnCount(); ++c) {
                if (grid->model()->headerData(c, Qt::Horizontal).toString() == title)
                    return c;
            }
            return -1;
        };
        int moves = 0;
        const auto hintOver = [grid, &moves](const QString &title, int column) {
            // The cell is selected before the mouse moves, because the hint follows the selected
            // cell.
            grid->setSelectedColumn(column);
            // QVERIFY2 contains a bare return, which a lambda returning text can't hold, so it
            // gets a void lambda of its own. A failure is recorded, but hintOver carries on.
            [&] { QVERIFY2(grid->selectedFieldName() == title, qPrintable(grid->selectedFieldName())); }();
            ++moves;   // a new place each time: resting where it was is no movement
            QTest::mouseMove(grid->viewport(), QPoint(5 + moves, 5));   // over another cell than the selected one
            return grid->toolTip();
        };
        const int quantity = columnOf(QStringLiteral("數量"));
        const int price = columnOf(QStringLiteral("單價"));
        QVERIFY(quantity >= 0 && price >= 0);

        QTest::keyClick(form, Qt::Key_F5);
        RecordSet &lines = form->data().CDS_SaleSub;
        lines.append();
        QCOMPARE(hintOver(QStringLiteral("V_QTY"), quantity), QStringLiteral("現有數量: \r分倉數量: "));   // no product yet
        lines[QStringLiteral("TEMPPRODID")].setValue(QStringLiteral("P100"));
        lines[QStringLiteral("STOCK_ID")].setValue(QStringLiteral("W01"));
        QCOMPARE(m_messages.texts(), QStringList());
        QCOMPARE(hintOver(QStringLiteral("V_QTY"), quantity), QStringLiteral("現有數量: 12.5\r分倉數量: 3"));
        QCOMPARE(DBGrid::hintHidePause(), 5000);
        const QString prices = QStringLiteral("市價    :100.46\r售價    :90.00\r標準成本: 70.13\r平均成本: 71.00");
        QCOMPARE(hintOver(QStringLiteral("V_PRICE"), price), prices);
        QCOMPARE(hintOver(QStringLiteral("V_UNIT"), columnOf(QStringLiteral("單位"))), prices);
    });
}

QTEST_MAIN(TestLineWindow)
#include "tst_linewindow.moc"
