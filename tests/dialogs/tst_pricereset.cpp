/*
 * Drives the price dialog with real key presses and mouse clicks against a database copy, then
 * checks the texts in its boxes, the messages it raised and the PRODUCT row left behind.
 * PriceFixture builds the row, the bill line and the dialog. A test calls show(), queues the reply
 * to the confirmation with m_messages.answer(), triggers the save and finally calls stored(). The
 * reply has to be queued before the click or key press that raises the question. The last test
 * opens the dialog from the bill window instead, using a TestStore.
 */
#include "dialogs/FrmPriceReset.h"
#include "screen/FrmVendralBill.h"
#include "frame/DBControls.h"
#include "shell/MessagePort.h"
#include "shell/data/DataSource.h"
#include "shell/data/RecordSet.h"
#include "shell/db/Query.h"
#include "support/Checks.h"
#include "support/WindowTest.h"
#include "support/MemorySource.h"
#include "support/TestDatabase.h"
#include "support/TestStore.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QtTest>

using namespace vb;

namespace {

// A bill's current line showing one product, and the product table behind it: P001 with the
// prices 100, 95 and 90, changed on 2024/01/01 at 08:00:00.
struct PriceFixture
{
    explicit PriceFixture(vb::test::TestDatabase &db, const QString &name, const QString &lineCode = QStringLiteral("P001"))
        : path(db.freshCopy(name)),
          reading(vb::test::TestDatabase::settingsFor(path)),
          writing(vb::test::TestDatabase::settingsFor(path))
    {
        reading.open();
        writing.open();
        // The row and the bill line are both in place before the dialog is built below, so its
        // prices can be looked up from then on.
        reading.executeScript(QStringLiteral(
            "INSERT INTO PRODUCT (PROD_ID, PROD_BARCODE, PROD_NAME, PROD_SCALE, SALE_PRICE, PSALE_PRICE, VIP_PRICE, CHG_DATE, CHG_TIME) "
            "VALUES ('P001', '4710001', '蘋果', '5斤', 100, 95, 90, '2024/01/01', '08:00:00');"));
        const QVector<ColumnInfo> columns{{QStringLiteral("PROD_ID"), ColumnType::Text, 20},
                                          {QStringLiteral("PROD_BARCODE"), ColumnType::Text, 20},
                                          {QStringLiteral("PROD_NAME"), ColumnType::Text, 50},
                                          {QStringLiteral("PROD_SCALE"), ColumnType::Text, 30}};
        // lineCode changes only the code on the bill line. The PRODUCT row stays P001, so passing
        // X999 gives a line whose product has no row.
        vb::test::MemorySource rows(columns, {{lineCode, QStringLiteral("4710001"), QStringLiteral("蘋果"), QStringLiteral("5斤")}});
        line.openFrom(rows);
        source.setDataSet(&line);
        // The return type is spelled out because a lambda would otherwise deduce a plain
        // Connection and try to return a copy of writing instead of a reference to it.
        dialog = std::make_unique<TFormPriceReSet>(&source, reading, [this]() -> db::Connection & { return writing; });
    }

    bool show()
    {
        dialog->show();
        dialog->activateWindow();
        // Focus checks and keys sent to QApplication::focusWidget() only work in an active window,
        // so callers verify this result before doing anything else.
        return QTest::qWaitForWindowActive(dialog.get());
    }

    // SALE_PRICE, PSALE_PRICE, VIP_PRICE, CHG_DATE and CHG_TIME as stored, read afresh.
    QStringList stored()
    {
        // A connection of its own sees only what has been committed, so a price still pending in
        // the dialog's transaction would not count as stored.
        db::Connection check(vb::test::TestDatabase::settingsFor(path));
        check.open();
        db::Query q(check);
        q.setSql(QStringLiteral("SELECT SALE_PRICE, PSALE_PRICE, VIP_PRICE, CHG_DATE, CHG_TIME FROM PRODUCT WHERE PROD_ID = 'P001'"));
        q.open();
        QStringList out;
        // Without a P001 row the list stays empty, and a comparison with five expected values
        // fails.
        if (q.next()) {
            for (int i = 0; i < 5; ++i) {
                out << q.displayText(i);
            }
        }
        return out;
    }
    // Market, store and member price, in the same order as the first three columns returned by
    // stored().
    QStringList boxes() const { return {dialog->Edit1->text(), dialog->Edit2->text(), dialog->Edit3->text()}; }

    // Declared ahead of the connections because members are initialised in declaration order and
    // both connections take their settings from path. The dialog comes last, so it is destroyed
    // first, while the data source and connections it was given still exist.
    QString path;
    db::Connection reading;
    db::Connection writing;
    RecordSet line{QStringLiteral("CDS_SaleSub")};
    DataSource source;
    std::unique_ptr<TFormPriceReSet> dialog;
};

// The row as the fixture inserts it. The time is part of it because a save with the same three
// prices still changes CHG_TIME, which a comparison of prices alone would miss.
const QStringList kUnchanged{"100", "95", "90", "2024/01/01", "08:00:00"};

// Selecting everything first makes the typed text replace the old price instead of being added to
// it. Characters arrive one by one, so typing 120 takes the box through 1, 12 and 120, and the
// dialog reacts at each step.
void retype(QLineEdit *box, const QString &text)
{
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, text);
}

} // namespace

class TestPriceReset : public vb::test::WindowTest
{
    Q_OBJECT

private slots:
    void cascadeWhileTypingAndWrite();
    void enterThreeTimesThenNo();
    void escMovesBackAndLeavingMemberPriceConfirms();
    void priceThatIsNoNumberIsRefused_data();
    void priceThatIsNoNumberIsRefused();
    void failedUpdateKeepsTheDialogOpen();
    void productWithoutRow();
    void ctrlWInTheBillWindow();

private:
    // Shared by the slots, but each fixture asks it for a fresh copy, so prices written or a
    // trigger created in one test do not reach the next.
    vb::test::TestDatabase m_db;
};

// Typing is copied downwards only: 120 in the market price fills all three boxes, then 110 in the
// store price changes store and member and leaves the market at 120. A confirmed save closes the
// dialog and renews CHG_TIME, while CHG_DATE is expected to remain 2024/01/01. The new time
// depends on the clock, so only its form is checked.
void TestPriceReset::cascadeWhileTypingAndWrite()
{
    VB_CHECK({
        PriceFixture f(m_db, QStringLiteral("price_cascade"));
        QVERIFY(f.show());
        QCOMPARE(f.dialog->windowTitle(), QStringLiteral("價格回存"));
        QCOMPARE(f.dialog->DBEdit1->text(), QStringLiteral("P001"));
        QCOMPARE(f.dialog->DBEdit4->text(), QStringLiteral("5斤"));
        QCOMPARE(f.dialog->DBEdit3->accessibleName(), QStringLiteral("商品名稱"));
        QCOMPARE(f.dialog->Edit2->accessibleName(), QStringLiteral("門市售價"));
        // Each box ends with its own stored price, the focus in the market price.
        QCOMPARE(f.boxes(), QStringList({"100", "95", "90"}));
        QCOMPARE(QApplication::focusWidget(), f.dialog->Edit1);

        retype(f.dialog->Edit1, QStringLiteral("120"));
        QCOMPARE(f.boxes(), QStringList({"120", "120", "120"}));
        retype(f.dialog->Edit2, QStringLiteral("110"));
        QCOMPARE(f.boxes(), QStringList({"120", "110", "110"}));

        m_messages.answer(true);
        QTest::mouseClick(f.dialog->bsSkinButton1, Qt::LeftButton);
        QCOMPARE(m_messages.texts(), QStringList{"確認更新單品價格.."});
        QVERIFY(!f.dialog->isVisible());
        const QStringList now = f.stored();
        QCOMPARE(now.mid(0, 4), QStringList({"120", "110", "110", "2024/01/01"}));
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d$")).match(now.value(4)).hasMatch(), qPrintable(now.value(4)));
    });
}

// Return moves from market to store to member price without a message, and the third press raises
// the confirmation. Answering no closes the dialog and writes nothing.
void TestPriceReset::enterThreeTimesThenNo()
{
    // Each key goes to whichever widget has the focus at that moment, so a focus move that fails
    // shows up at once in the comparison after it.
    VB_CHECK({
        PriceFixture f(m_db, QStringLiteral("price_enter"));
        QVERIFY(f.show());
        // Tab order: the read-only boxes are skipped.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget(), f.dialog->Edit2);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget(), f.dialog->Edit3);
        QVERIFY(m_messages.texts().isEmpty());
        m_messages.answer(false);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(m_messages.texts(), QStringList{"確認更新單品價格.."});
        QVERIFY(!f.dialog->isVisible());
        QCOMPARE(f.stored(), kUnchanged);
    });
}

// Escape in the store price steps back one box and must not close the dialog, which is what a
// QDialog does with that key by default. In the second half the yes saves prices nobody changed,
// so they still read 100, 95 and 90, and only a CHG_TIME other than 08:00:00 proves the write.
void TestPriceReset::escMovesBackAndLeavingMemberPriceConfirms()
{
    VB_CHECK({
        PriceFixture f(m_db, QStringLiteral("price_esc"));
        QVERIFY(f.show());
        f.dialog->Edit2->setFocus();
        QTest::keyClick(f.dialog->Edit2, Qt::Key_Escape);
        QCOMPARE(QApplication::focusWidget(), f.dialog->Edit1);
        QVERIFY(f.dialog->isVisible());
        // From the member price to "放棄" with the mouse: the confirmation comes first.
        f.dialog->Edit3->setFocus();
        m_messages.answer(true);
        QTest::mouseClick(f.dialog->bsSkinButton2, Qt::LeftButton);
        QCOMPARE(m_messages.texts(), QStringList{"確認更新單品價格.."});
        QVERIFY(!f.dialog->isVisible());
        QCOMPARE(f.stored().mid(0, 3), QStringList({"100", "95", "90"}));
        QVERIFY(f.stored().value(4) != QLatin1String("08:00:00"));
    });
}

void TestPriceReset::priceThatIsNoNumberIsRefused_data()
{
    QTest::addColumn<int>("box");   // 0 market, 1 store, 2 member
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    QTest::newRow("market abc") << 0 << "abc" << "商品市價必須是數字...!";
    QTest::newRow("store empty") << 1 << "" << "門市售價不可空白...!";
    // A text of blanks counts as empty, so it gets the message for a missing price and not the one
    // for a wrong number.
    QTest::newRow("member blanks") << 2 << "   " << "會員售價不可空白...!";
    // Digits at the start are not enough: 12a is refused as a whole and not read as 12.
    QTest::newRow("member 12a") << 2 << "12a" << "會員售價必須是數字...!";
}

// The question comes before the check of the boxes, so a yes is followed by the refusal as a
// second message. The dialog then stays open with the focus on the offending box and the row
// untouched.
void TestPriceReset::priceThatIsNoNumberIsRefused()
{
    QFETCH(int, box);
    QFETCH(QString, text);
    QFETCH(QString, message);
    // setText can empty a box, whereas typing an empty string would leave the old price there. The
    // focus is polled with QTRY_COMPARE, which allows for it arriving after the click has
    // returned.
    VB_CHECK({
        PriceFixture f(m_db, QStringLiteral("price_bad"));
        QVERIFY(f.show());
        QLineEdit *boxes[] = {f.dialog->Edit1, f.dialog->Edit2, f.dialog->Edit3};
        boxes[box]->setText(text);
        m_messages.answer(true);
        QTest::mouseClick(f.dialog->bsSkinButton1, Qt::LeftButton);
        QCOMPARE(m_messages.texts(), QStringList({"確認更新單品價格..", message}));
        QVERIFY(f.dialog->isVisible());
        QTRY_COMPARE(QApplication::focusWidget(), boxes[box]);
        QCOMPARE(f.stored(), kUnchanged);
        // Corrected, the same button writes.
        boxes[box]->setText(QStringLiteral("80"));
        m_messages.answer(true);
        QTest::mouseClick(f.dialog->bsSkinButton1, Qt::LeftButton);
        QVERIFY(!f.dialog->isVisible());
        QVERIFY(f.stored() != kUnchanged);
    });
}

// The trigger makes any update of PRODUCT fail inside the database. The yes must then lead to an
// error message carrying the database's own text, with the dialog still open for another try. SET
// TERM switches the script's terminator to ^ because the trigger body itself contains semicolons.
void TestPriceReset::failedUpdateKeepsTheDialogOpen()
{
    VB_CHECK({
        PriceFixture f(m_db, QStringLiteral("price_fail"));
        f.writing.executeScript(QStringLiteral(
            "CREATE EXCEPTION E_PRICE_LOCKED 'price locked';\n"
            "SET TERM ^ ;\n"
            "CREATE TRIGGER T_PRICE_LOCKED FOR PRODUCT BEFORE UPDATE AS BEGIN EXCEPTION E_PRICE_LOCKED; END^\n"
            "SET TERM ; ^\n"));
        QVERIFY(f.show());
        m_messages.answer(true);
        QTest::mouseClick(f.dialog->bsSkinButton1, Qt::LeftButton);
        QCOMPARE(m_messages.messages().size(), 2);
        QCOMPARE(m_messages.messages().at(1).kind, RecordingMessagePort::Message::Error);
        QVERIFY2(m_messages.messages().at(1).text.contains(QStringLiteral("price locked")), qPrintable(m_messages.messages().at(1).text));
        QVERIFY(f.dialog->isVisible());
        QCOMPARE(f.stored(), kUnchanged);
    });
}

// A product without a row shows 0 in each box. Confirming raises no second message and closes the
// dialog, and P001 keeps its values, so the save does not touch another product's row.
void TestPriceReset::productWithoutRow()
{
    VB_CHECK({
        PriceFixture f(m_db, QStringLiteral("price_none"), QStringLiteral("X999"));
        QVERIFY(f.show());
        QCOMPARE(f.boxes(), QStringList({"0", "0", "0"}));
        m_messages.answer(true);
        QTest::mouseClick(f.dialog->bsSkinButton1, Qt::LeftButton);
        QCOMPARE(m_messages.texts(), QStringList{"確認更新單品價格.."});
        QVERIFY(!f.dialog->isVisible());
        QCOMPARE(f.stored(), kUnchanged);
    });
}

// The key press does not return while the modal dialog is open. The timer is therefore started
// first, and it fires once the dialog's own event loop is running.
void TestPriceReset::ctrlWInTheBillWindow()
{
    VB_CHECK({
        vb::test::TestStore store(QStringLiteral("price_window"));
        store.exec(QStringLiteral("INSERT INTO PRODUCT (PROD_ID, PROD_NAME, SALE_PRICE, PSALE_PRICE, VIP_PRICE) "
                                  "VALUES ('P7', '香蕉', 30, 28, 25)"));
        store.addBill({{"MASTERBILLID", "200508020001"}, {"BILL_DATE", "2005/08/02"}});
        store.addLine({{"MASTERBILLID", "200508020001"}, {"KEYINTIME", "10:00:00 00"}, {"PROD_ID", "P7"},
                       {"TEMPPRODID", "P7"}, {"PROD_NAME", "香蕉"}});
        auto form = TFormVendralBill::create();
        form->show();
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        // The dialog is modal: what it shows is read inside its own loop, then it is left.
        QString shown;
        QStringList prices;
        QTimer::singleShot(0, [&] {
            // The cast gives null if no dialog or a different one is open. Both results then stay
            // empty and the comparisons after the key press fail.
            auto *dialog = qobject_cast<TFormPriceReSet *>(QApplication::activeModalWidget());
            if (dialog) {
                shown = dialog->DBEdit1->text() + QLatin1Char(' ') + dialog->DBEdit3->text();
                prices = {dialog->Edit1->text(), dialog->Edit2->text(), dialog->Edit3->text()};
                // Ends the dialog's loop; without it the key press below would not return.
                dialog->reject();
            }
        });
        QTest::keyClick(form.get(), Qt::Key_W, Qt::ControlModifier);
        QCOMPARE(shown, QStringLiteral("P7 香蕉"));
        QCOMPARE(prices, QStringList({"30", "28", "25"}));
    });
}

// QTEST_MAIN creates the QApplication that the windows need. The moc output is included because
// the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestPriceReset)
#include "tst_pricereset.moc"
