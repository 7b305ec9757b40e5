/*
 * Exercises the dialog for picking several products, both directly and through pickProducts,
 * against a small or a large product table. Tests that look at the dialog's inside create it
 * themselves and show it without a modal loop by way of showActive. Tests of the returned pick
 * call pickProducts, which blocks until the dialog closes, so their key presses are queued
 * beforehand with whenShown. Before each test init points the host folder at a temporary
 * directory, removes Search.ini and installs a message recorder, because the dialog keeps its
 * search choices in that file and reports through the message port.
 */
#include "dialogs/GetdataMuti.h"
#include "shell/HostFolder.h"
#include "shell/IniFile.h"
#include "shell/MessagePort.h"
#include "shell/data/RecordSetModel.h"
#include "shell/db/Query.h"
#include "shell/db/Transaction.h"
#include "support/Checks.h"
#include "support/TestDatabase.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>
#include <functional>

using namespace vb;

namespace {

// stockQty "N" puts a product in the opening list, and flag "商品" lets searches and the reset find
// it. The two are independent of each other.
struct Product
{
    QString id, id2, barcode, name, stockQty, flag;
};

void addProducts(db::Connection &connection, const QList<Product> &products)
{
    // All rows are written under one commit, which matters for the tests with 2000 products.
    db::Transaction transaction(connection);
    db::Query insert(connection);
    insert.setSql(QStringLiteral("INSERT INTO PRODUCT (PROD_ID, PROD_ID2, PROD_BARCODE, PROD_NAME, STOCK_QTY, FLAG, SALE_PRICE) "
                                 "VALUES (:ID, :ID2, :BC, :NAME, :SQ, :FLAG, 10)"));
    for (const Product &p : products) {
        // Every parameter is set again for each product, so an empty second code cannot keep the
        // value of the row before.
        insert.setParam(QStringLiteral("ID"), p.id);
        insert.setParam(QStringLiteral("ID2"), p.id2);
        insert.setParam(QStringLiteral("BC"), p.barcode);
        insert.setParam(QStringLiteral("NAME"), p.name);
        insert.setParam(QStringLiteral("SQ"), p.stockQty);
        insert.setParam(QStringLiteral("FLAG"), p.flag);
        insert.exec();
    }
    transaction.commit();
}

// Four products: three in the opening list (stock not deducted), three marked "商品".
QList<Product> fruit()
{
    // The opening list is P001, P002 and P004, the marked products are P001, P002 and P003.
    // Because the sets differ, a test can tell which query filled the grid.
    return {{"P001", "K001", "4710001", "蘋果", "N", "商品"},
            {"P002", "K002", "4710002", "香蕉", "N", "商品"},
            {"P003", "K003", "4710003", "青蘋果", "Y", "商品"},
            {"P004", "K004", "4710004", "蘋果禮盒", "N", "贈品"}};
}

QList<Product> many(int count)
{
    QList<Product> out;
    for (int i = 1; i <= count; ++i) {
        // Padding to five digits makes text order equal number order, so in the full list N01200
        // is record 1200. This holds up to 99999 products.
        const QString n = QString::number(i).rightJustified(5, u'0');
        out.push_back({"N" + n, {}, "471" + n, "品項" + n, "N", "商品"});
    }
    return out;
}

QStringList codesOf(const RecordSet &set, const QString &field)
{
    QStringList out;
    const int f = set.fieldByName(field).index();
    // Covers only the rows fetched so far and neither fetches more nor moves the current record.
    for (int row = 0; row < set.recordCount(); ++row) {
        out << set.viewValue(row, f).toString();
    }
    return out;
}

QStringList listItems(const QListWidget *list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i) {
        out << list->item(i)->text();
    }
    return out;
}

template <typename T>
T *child(QWidget *dialog, const char *name)
{
    // Searches all descendants and gives null when none has both this type and this object name.
    // The object names set in the dialog are therefore part of what these tests depend on.
    return dialog->findChild<T *>(QString::fromLatin1(name));
}

// The bill window's dialog, shown without a modal loop and active, so keys and focus work.
bool showActive(TFrmgetdataMuti &dialog)
{
    // The preparation has to come before show(), as it does for the bill window. The result is
    // false when the window does not become active in time, and callers check it.
    prepareProductPick(dialog, 0);
    dialog.show();
    dialog.activateWindow();
    return QTest::qWaitForWindowActive(&dialog);
}

// Runs steps on the modal dialog once it is up, from inside its own event loop.
void whenShown(const std::function<void(TFrmgetdataMuti *)> &steps)
{
    // Must be called before the blocking pickProducts, as the timer fires only once an event loop
    // runs. The steps are copied into the timer because this function returns long before they are
    // used. Whatever they capture by reference stays valid, since the caller is still waiting
    // inside pickProducts.
    QTimer::singleShot(0, [steps] {
        auto *dialog = qobject_cast<TFrmgetdataMuti *>(QApplication::activeModalWidget());
        if (!dialog) {
            // The loop can be running before the dialog is the active modal widget, so the search
            // is repeated every 10 ms until it is.
            QTimer::singleShot(10, [steps] { whenShown(steps); });
            return;
        }
        // Shortcuts reach the active window only.
        dialog->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(dialog));
        // A failed check inside the steps returns from the steps only, so the closing timer below
        // is still started.
        steps(dialog);
        // Steps that left the dialog open close it, so a failing case ends instead of waiting.
        QTimer::singleShot(0, dialog, [dialog] {
            // Usually the steps have already closed the dialog with F3 or Esc, and a second reject
            // must not follow. With the dialog as context object, the timer is dropped if the
            // dialog is destroyed first.
            if (dialog->isVisible()) {
                dialog->reject();
            }
        });
    });
}

} // namespace

class TestGetdataMuti : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before every data row and cleanup after it, also when the row failed.
    void init()
    {
        VB_REQUIRE_SCHEMA();
        QVERIFY(m_host.isValid());
        // Choices saved by an earlier row would otherwise preset the column, mode and text of the
        // next one.
        QFile::remove(m_host.filePath(QStringLiteral("Search.ini")));
        setHostFolderOverride(m_host.path());
        // Messages are collected here for comparison; clearing them keeps those of an earlier row
        // out.
        setMessagePort(&m_messages);
        m_messages.clear();
    }
    void cleanup()
    {
        // The recorder and the temporary folder belong to this object, so the global settings must
        // stop referring to them once a test is over.
        setMessagePort(nullptr);
        setHostFolderOverride({});
    }

    void columnsAndTitles();
    void scrollingFetchesTheNextPacketOnly();
    void quickSearchWithinASearchResult_data();
    void quickSearchWithinASearchResult();
    void choosingRemovingAndClearing();
    void pickedCodesByCodeKind_data();
    void pickedCodesByCodeKind();
    void confirmAndCancelKeys_data();
    void confirmAndCancelKeys();
    void searchAndReset_data();
    void searchAndReset();
    void choicesKeptInSearchIni();

private:
    // The caller owns the connection and must keep it longer than the dialog that uses it. The
    // tests declare it first, so it is destroyed last.
    std::unique_ptr<db::Connection> store(const QString &name, const QList<Product> &products)
    {
        auto connection = m_db.openFreshCopy(name);
        addProducts(*connection, products);
        return connection;
    }

    vb::test::TestDatabase m_db;
    QTemporaryDir m_host;
    RecordingMessagePort m_messages;
};

void TestGetdataMuti::columnsAndTitles()
{
    // Checks that the opening work is done once: hiding and showing the dialog again must leave 50
    // entries in the column list, not 100. The opening list contains P004 despite its different
    // mark, and lacks P003 because its stock is deducted.
    VB_CHECK({
        auto db = store(QStringLiteral("muti_columns"), fruit());
        TFrmgetdataMuti dialog(*db);
        QVERIFY(showActive(dialog));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("資料查詢擷取(覆選)"));
        RecordSetModel *model = dialog.gridModel();
        QCOMPARE(model->columnCount(), 50);
        QCOMPARE(model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("商品編號"));
        QCOMPARE(model->headerData(18, Qt::Horizontal).toString(), QStringLiteral("扣庫存量"));
        QCOMPARE(model->headerData(49, Qt::Horizontal).toString(), QStringLiteral("異動人員"));
        QCOMPARE(dialog.CDS_PRODUCT.fieldByName(QStringLiteral("PHOTO_PATH")).displayLabel(), QStringLiteral("圖檔路徑"));
        // The column list offers the grid's titles once each.
        auto *combo = child<QComboBox>(&dialog, "ComboBox1");
        QCOMPARE(combo->count(), 50);
        QCOMPARE(combo->itemText(3), QStringLiteral("商品名稱"));
        // The opening list: products whose stock is not deducted, whatever their mark.
        QCOMPARE(codesOf(dialog.CDS_PRODUCT, QStringLiteral("PROD_ID")), QStringList({"P001", "P002", "P004"}));
        QCOMPARE(QApplication::focusWidget(), child<QLineEdit>(&dialog, "Edit1"));
        // Shown again (as after a message box): the opening does not repeat.
        dialog.hide();
        dialog.show();
        QCOMPARE(combo->count(), 50);
        for (QWidget *w : dialog.findChildren<QWidget *>()) {
            bool part = false;   // of a combo box or a grid: named through their owner
            // Starts at the parent, so a combo box or grid is itself checked, while the edits,
            // views and buttons Qt creates inside it are skipped. The dialog ends the walk.
            for (QWidget *up = w->parentWidget(); up && up != &dialog; up = up->parentWidget()) {
                part = part || qobject_cast<QComboBox *>(up) || qobject_cast<QAbstractItemView *>(up);
            }
            if (!part && (qobject_cast<QAbstractButton *>(w) || qobject_cast<QLineEdit *>(w)
                          || qobject_cast<QComboBox *>(w) || qobject_cast<QAbstractItemView *>(w))) {
                // The class name is given as the failure text, since a control without an
                // accessible name may have nothing else to identify it.
                QVERIFY2(!w->accessibleName().isEmpty(), w->metaObject()->className());
            }
        }
    });
}

// Follows the number of fetched rows through 500, 1000 and 1500 of 2000. Each step asks for one
// reason to fetch, so a grid that read everything at once would fail at the first count.
void TestGetdataMuti::scrollingFetchesTheNextPacketOnly()
{
    // "n0012" finds N00120, the first code beginning that way, which is record 120 and already
    // there. After Ctrl+End the current row is the old last one, N00500. Typing N01200 passes
    // N01000 at "N01" and needs the third packet, rows 1001 to 1500, at "N012". The waits of 50 ms
    // after a count is reached give an unwanted further packet the time to show up.
    VB_CHECK({
        auto db = store(QStringLiteral("muti_packets"), many(2000));
        TFrmgetdataMuti dialog(*db);
        QVERIFY(showActive(dialog));
        RecordSet &list = dialog.CDS_PRODUCT;
        QTableView *grid = dialog.grid();
        QTest::qWait(50);   // the grid's own look for more rows has run
        QCOMPARE(list.recordCount(), 500);
        QCOMPARE(grid->model()->rowCount(), 500);

        // The incremental search in rows already there fetches nothing.
        auto *quick = child<QLineEdit>(&dialog, "SearchEdit1");
        quick->setFocus();
        QCOMPARE(quick->text(), QStringLiteral("N00001"));
        QTRY_COMPARE(quick->selectedText(), quick->text());   // typing replaces it
        QTest::keyClicks(quick, QStringLiteral("n0012"));
        QCOMPARE(list.recNo(), 120);
        QCOMPARE(list.recordCount(), 500);

        // Scrolling to the end of the grid asks for one more packet, and no more.
        grid->setFocus();
        QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier);
        QTRY_COMPARE(list.recordCount(), 1000);
        QTest::qWait(50);
        QCOMPARE(list.recordCount(), 1000);
        QCOMPARE(grid->model()->rowCount(), 1000);
        QVERIFY(list.canFetchMore());

        // A code beyond what was fetched: packets only until it is found.
        quick->setFocus();
        QTRY_COMPARE(quick->selectedText(), QStringLiteral("N00500"));
        QTest::keyClicks(quick, QStringLiteral("N01200"));
        QCOMPARE(list[QStringLiteral("PROD_ID")].asString(), QStringLiteral("N01200"));
        QCOMPARE(list.recordCount(), 1500);
        QCOMPARE(grid->currentIndex().row(), 1199);

        // A code the list does not hold reads nothing more; the list stays where "n0" took it.
        QTest::keyClick(quick, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(quick, QStringLiteral("n09"));
        QCOMPARE(list.recordCount(), 1500);
        QCOMPARE(list[QStringLiteral("PROD_ID")].asString(), QStringLiteral("N00001"));
    });
}

// On a search result the quick search looks within that result, in its order, letter case aside.
void TestGetdataMuti::quickSearchWithinASearchResult_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("current");
    // Rows read from the result after typing. The result has 1000 rows, N01000 to N01999, so 500
    // means the first packet was enough and 1000 that the second was needed.
    QTest::addColumn<int>("fetched");
    QTest::newRow("in the first packet") << "N0110" << "N01100" << 500;
    // N01750 is row 751 of the result and so lies in the second packet.
    QTest::newRow("beyond it, lower case") << "n0175" << "N01750" << 1000;
    // N00500 exists in the table but is outside the result. The list stays on N01000, which "N0"
    // had already matched, and nothing more is read.
    QTest::newRow("in the table, not in the result") << "N005" << "N01000" << 500;
    QTest::newRow("nowhere") << "X" << "N01000" << 500;
    // The first six characters reach N01750 and load the second packet; the surplus zeros match
    // nothing and must leave the position alone.
    QTest::newRow("then longer than any code") << "N01750000000000000000000" << "N01750" << 1000;
}

void TestGetdataMuti::quickSearchWithinASearchResult()
{
    QFETCH(QString, typed);
    QFETCH(QString, current);
    QFETCH(int, fetched);
    // A search moves the grid from CDS_PRODUCT to CDS_Query, so the quick search has to follow the
    // list source. Radio button 1 is the "begins with" mode; the buttons are addressed by their
    // order in the dialog. recNo() counts from 1 and grid rows from 0, hence the difference of one
    // at the end.
    VB_CHECK({
        auto db = store(QStringLiteral("muti_quick"), many(2000));
        TFrmgetdataMuti dialog(*db);
        QVERIFY(showActive(dialog));
        // 商品編號 beginning with N01: N01000 to N01999, in packets of 500.
        auto *edit = child<QLineEdit>(&dialog, "Edit1");
        child<QComboBox>(&dialog, "ComboBox1")->setCurrentIndex(0);
        dialog.findChildren<QRadioButton *>().at(1)->setChecked(true);
        edit->setFocus();
        edit->setText(QStringLiteral("N01"));
        QTest::keyClick(edit, Qt::Key_Return);
        RecordSet &result = dialog.CDS_Query;
        QCOMPARE(dialog.ListSource->dataSet(), &result);
        QCOMPARE(result.recordCount(), 500);

        auto *quick = child<QLineEdit>(&dialog, "SearchEdit1");
        quick->setFocus();
        QTRY_COMPARE(quick->selectedText(), QStringLiteral("N01000"));
        QTest::keyClicks(quick, typed);
        QCOMPARE(result[QStringLiteral("PROD_ID")].asString(), current);
        QCOMPARE(result.recordCount(), fetched);
        QCOMPARE(dialog.grid()->currentIndex().row(), result.recNo() - 1);
        QVERIFY(m_messages.texts().isEmpty());
    });
}

// PickedCodes and the visible list have to stay in step through every change, duplicates included.
// That is why removal must go by position and not by code: P001 is in the list three times.
void TestGetdataMuti::choosingRemovingAndClearing()
{
    // Starting from P001 P002 P004 P001 P001, deleting entry 1 leaves P001 P004 P001 P001 with
    // entry 0 selected. Deleting that one leaves P004 P001 P001 and no selection, so a further
    // Delete has nothing to act on. The wait between the two double-clicks keeps Qt from seeing
    // them as one series of clicks.
    VB_CHECK({
        auto db = store(QStringLiteral("muti_choose"), fruit());
        TFrmgetdataMuti dialog(*db);
        QVERIFY(showActive(dialog));
        QTableView *grid = dialog.grid();
        auto *chosen = child<QListWidget>(&dialog, "ListBox1");
        auto *count = child<QLabel>(&dialog, "PickedCount");
        QCOMPARE(count->text(), QStringLiteral("0"));

        // Enter chooses and moves on; on the last row it stays there.
        grid->setFocus();
        for (int i = 0; i < 3; ++i) {
            // The three presses choose P001, P002 and P004. The third has no next row to go to, so
            // the record number stays at 3.
            QTest::keyClick(grid, Qt::Key_Return);
        }
        QCOMPARE(dialog.CDS_PRODUCT.recNo(), 3);
        // A double-click chooses the row under the mouse, the same product again as often as asked.
        const QPoint first = grid->visualRect(grid->model()->index(0, 0)).center();
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, first);
        QTest::qWait(QApplication::doubleClickInterval() + 50);
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, first);
        const QStringList all{"P001", "P002", "P004", "P001", "P001"};
        QCOMPARE(dialog.PickedCodes.join(' '), all.join(' '));
        QCOMPARE(listItems(chosen), all);
        QCOMPARE(count->text(), QStringLiteral("5"));

        // Delete removes the selected entry and selects the one before it.
        chosen->setFocus();
        chosen->setCurrentRow(1);
        QTest::keyClick(chosen, Qt::Key_Delete);
        QCOMPARE(dialog.PickedCodes, QStringList({"P001", "P004", "P001", "P001"}));
        QCOMPARE(listItems(chosen), dialog.PickedCodes);
        QCOMPARE(chosen->currentRow(), 0);
        QCOMPARE(count->text(), QStringLiteral("4"));
        // The first removed: nothing selected, and Delete then does nothing; other keys change nothing.
        QTest::keyClick(chosen, Qt::Key_Delete);
        QCOMPARE(dialog.PickedCodes, QStringList({"P004", "P001", "P001"}));
        QVERIFY(chosen->selectedItems().isEmpty());
        QTest::keyClick(chosen, Qt::Key_Delete);
        QTest::keyClick(chosen, Qt::Key_Backspace);
        QTest::keyClick(chosen, Qt::Key_A);
        QCOMPARE(dialog.PickedCodes, QStringList({"P004", "P001", "P001"}));
        QCOMPARE(listItems(chosen), dialog.PickedCodes);

        // "重新選取" empties both.
        auto *clear = child<QToolButton>(&dialog, "ClearPicked");
        QCOMPARE(clear->toolTip(), QStringLiteral("重新選取"));
        QTest::mouseClick(clear, Qt::LeftButton);
        QVERIFY(dialog.PickedCodes.isEmpty());
        QCOMPARE(chosen->count(), 0);
        QCOMPARE(count->text(), QStringLiteral("0"));
    });
}

void TestGetdataMuti::pickedCodesByCodeKind_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("chosen");    // the first row's code, chosen by Enter
    // Differs from the chosen code on purpose, so the result shows that the list of codes and the
    // single code come from different rows.
    QTest::addColumn<QString>("current");   // the second row's, where Enter left the cursor
    QTest::newRow("商品編號") << 0 << "P001" << "P002";
    QTest::newRow("第二代碼") << 1 << "K001" << "K002";
    QTest::newRow("國際條碼") << 2 << "4710001" << "4710002";
    // Kind 3 returns the same code field as kind 0.
    QTest::newRow("不分碼") << 3 << "P001" << "P002";
}

void TestGetdataMuti::pickedCodesByCodeKind()
{
    QFETCH(int, kind);
    QFETCH(QString, chosen);
    QFETCH(QString, current);
    // Both results must use the code field of the requested kind: with kind 1, the chosen list
    // gives K001 and the current row K002.
    VB_CHECK({
        auto db = store(QStringLiteral("muti_kind"), fruit());
        whenShown([](TFrmgetdataMuti *dialog) {
            dialog->grid()->setFocus();
            QTest::keyClick(dialog->grid(), Qt::Key_Return);
            QTest::keyClick(dialog->grid(), Qt::Key_F3);
        });
        const ProductPick pick = pickProducts(*db, kind);
        QVERIFY(pick.picked);
        QCOMPARE(pick.codes, QStringList{chosen});
        QCOMPARE(pick.code, current);
    });
}

void TestGetdataMuti::confirmAndCancelKeys_data()
{
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("picked");
    // The keys are tried from several controls because the one with the focus receives them first
    // and could use them up itself.
    QTest::newRow("F3 in the search text") << "Edit1" << int(Qt::Key_F3) << true;
    QTest::newRow("F3 in the chosen list") << "ListBox1" << int(Qt::Key_F3) << true;
    QTest::newRow("Esc in the search text") << "Edit1" << int(Qt::Key_Escape) << false;
    QTest::newRow("Esc in the grid") << "DBGrid1" << int(Qt::Key_Escape) << false;
    QTest::newRow("Esc in the column list") << "ComboBox1" << int(Qt::Key_Escape) << false;
    QTest::newRow("Esc in the chosen list") << "ListBox1" << int(Qt::Key_Escape) << false;
}

void TestGetdataMuti::confirmAndCancelKeys()
{
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(bool, picked);
    VB_CHECK({
        auto db = store(QStringLiteral("muti_keys"), fruit());
        // A pick whose chosen list is emptied again returns only the current row's code.
        whenShown([focus, key](TFrmgetdataMuti *dialog) {
            // Row 1 is P002. The double-click makes it current and also puts it in the chosen
            // list, so in the Esc rows there is a choice that must be discarded.
            QTest::mouseDClick(dialog->grid()->viewport(), Qt::LeftButton, {},
                               dialog->grid()->visualRect(dialog->grid()->model()->index(1, 0)).center());
            if (key == Qt::Key_F3) {
                // Emptying the list leaves the current row alone. F3 then has to return no codes
                // but still give P002 as the single code.
                dialog->clearChosen();
            }
            // Looked up as a plain QWidget because the names belong to controls of different
            // types.
            QWidget *target = dialog->findChild<QWidget *>(focus);
            target->setFocus();
            QTest::keyClick(target, Qt::Key(key));
        });
        const ProductPick pick = pickProducts(*db, 0);
        QCOMPARE(pick.picked, picked);
        QVERIFY(pick.codes.isEmpty());
        QCOMPARE(pick.code, picked ? QStringLiteral("P002") : QString());
    });
}

void TestGetdataMuti::searchAndReset_data()
{
    QTest::addColumn<int>("column");
    // Position of the radio button: 0 is exact, 1 begins with, 2 contains.
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("shown");      // the grid's codes afterwards
    QTest::addColumn<QStringList>("messages");
    const QStringList opening{"P001", "P002", "P004"};
    // Column 3 is the product name. 蘋果 also occurs in 蘋果禮盒, but P004 is marked 贈品 and so is left
    // out, while P003 is found although the opening list lacks it.
    QTest::newRow("contains, marked 商品 only") << 3 << 2 << "蘋果" << QStringList{"P001", "P003"} << QStringList{};
    // Even the exact mode treats "_" as any one character, so "P00_" fits all four codes and the
    // mark removes P004.
    QTest::newRow("exact with a wildcard") << 0 << 0 << "P00_" << QStringList{"P001", "P002", "P003"} << QStringList{};
    QTest::newRow("prefix, empty text") << 0 << 1 << "" << QStringList{"P001", "P002", "P003"} << QStringList{};
    // A search without result shows its message and leaves the former list in the grid.
    QTest::newRow("no rows") << 3 << 2 << "榴槤" << opening << QStringList{"找不到該條件資料!"};
    // Column -1 leaves the combo box without a selection; the search is then refused before it
    // changes the list.
    QTest::newRow("no column") << -1 << 0 << "P001" << opening << QStringList{"請選擇查詢條件!"};
}

void TestGetdataMuti::searchAndReset()
{
    QFETCH(int, column);
    QFETCH(int, mode);
    QFETCH(QString, text);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, messages);
    // After the reset the list is P001 to P003, not the opening list with P004, so a reset is not
    // the same as opening the dialog afresh. It also keeps the 50 column titles instead of adding
    // them a second time, and a missing column selection stays missing.
    VB_CHECK({
        auto db = store(QStringLiteral("muti_search"), fruit());
        TFrmgetdataMuti dialog(*db);
        QVERIFY(showActive(dialog));
        auto *combo = child<QComboBox>(&dialog, "ComboBox1");
        auto *edit = child<QLineEdit>(&dialog, "Edit1");
        combo->setCurrentIndex(column);
        dialog.findChildren<QRadioButton *>().at(mode)->setChecked(true);
        edit->setFocus();
        edit->setText(text);
        QTest::keyClick(edit, Qt::Key_Return);
        QCOMPARE(m_messages.texts(), messages);
        QCOMPARE(codesOf(*dialog.ListSource->dataSet(), QStringLiteral("PROD_ID")), shown);
        QCOMPARE(dialog.gridModel()->rowCount(), shown.size());
        QCOMPARE(dialog.gridModel()->headerData(3, Qt::Horizontal).toString(), QStringLiteral("商品名稱"));

        // Reset: every product marked 商品, the text emptied, column and mode kept.
        QTest::mouseClick(child<QPushButton>(&dialog, "SpeedButton2"), Qt::LeftButton);
        QCOMPARE(codesOf(*dialog.ListSource->dataSet(), QStringLiteral("PROD_ID")), QStringList({"P001", "P002", "P003"}));
        QCOMPARE(edit->text(), QString());
        QCOMPARE(combo->currentIndex(), column);
        QCOMPARE(combo->count(), 50);
    });
}

void TestGetdataMuti::choicesKeptInSearchIni()
{
    // The SAL_BILL section is written first to show that saving the dialog's own section leaves
    // the others in the file alone.
    VB_CHECK({
        auto db = store(QStringLiteral("muti_ini"), fruit());
        const QString path = m_host.filePath(QStringLiteral("Search.ini"));
        {
            IniFile other;
            other.setValue(QStringLiteral("SAL_BILL"), QStringLiteral("Combo"), QStringLiteral("2"));
            QVERIFY(other.save(path));
        }
        // What a use finds on opening; the steps run inside the dialog's own loop, so the
        // checks wait until it has closed.
        struct Opened { int combo = -2; int radio = -2; QString text = QStringLiteral("?"); };
        const auto readOpening = [](TFrmgetdataMuti *dialog, Opened *out) {
            // The starting value -2 is one no combo box returns, as "nothing selected" is -1. An
            // opening that was never read therefore cannot pass the checks.
            out->combo = child<QComboBox>(dialog, "ComboBox1")->currentIndex();
            const auto modes = dialog->findChildren<QRadioButton *>();
            for (int i = 0; i < modes.size(); ++i) {
                // Keeps the position of the checked button, or the former value when none is
                // checked.
                out->radio = modes[i]->isChecked() ? i : out->radio;
            }
            out->text = child<QLineEdit>(dialog, "Edit1")->text();
        };
        // A fresh section: the first column, exact mode, no text; then a use that is cancelled.
        Opened fresh;
        whenShown([&](TFrmgetdataMuti *dialog) {
            // The opening values have to be read before the lines below overwrite them.
            readOpening(dialog, &fresh);
            child<QComboBox>(dialog, "ComboBox1")->setCurrentIndex(3);
            dialog->findChildren<QRadioButton *>().at(2)->setChecked(true);
            child<QLineEdit>(dialog, "Edit1")->setText(QStringLiteral("蘋果"));
            // Esc cancels the pick, yet the choices must be saved all the same: the file is
            // expected to hold Combo 3, Radio 2 and the text 蘋果.
            QTest::keyClick(dialog, Qt::Key_Escape);
        });
        QVERIFY(!pickProducts(*db, 0).picked);
        QCOMPARE(fresh.combo, 0);
        QCOMPARE(fresh.radio, 0);
        QCOMPARE(fresh.text, QString());
        const IniFile saved = IniFile::load(path);
        QCOMPARE(saved.value(QStringLiteral("VENDRAL_PROD"), QStringLiteral("Combo")), QStringLiteral("3"));
        QCOMPARE(saved.value(QStringLiteral("VENDRAL_PROD"), QStringLiteral("Radio")), QStringLiteral("2"));
        QCOMPARE(saved.value(QStringLiteral("VENDRAL_PROD"), QStringLiteral("Edit")), QStringLiteral("蘋果"));
        QCOMPARE(saved.value(QStringLiteral("SAL_BILL"), QStringLiteral("Combo")), QStringLiteral("2"));

        // The next use opens with them.
        Opened again;
        whenShown([&](TFrmgetdataMuti *dialog) {
            // Reads back what the cancelled use left behind, then closes without changing
            // anything.
            readOpening(dialog, &again);
            dialog->reject();
        });
        pickProducts(*db, 0);
        QCOMPARE(again.combo, 3);
        QCOMPARE(again.radio, 2);
        QCOMPARE(again.text, QStringLiteral("蘋果"));
    });
}

// Creates a full QApplication, which the widgets need; moc output is included below because the
// test class is declared in a source file.
QTEST_MAIN(TestGetdataMuti)
#include "tst_getdatamuti.moc"
