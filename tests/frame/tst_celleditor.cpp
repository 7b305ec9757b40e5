/*
 * Checks that typing into a CellEditor ends in the same text and cursor place as inserting one
 * character at a time into a plain QLineEdit. Characters given to type() may still be pending when
 * text() or handleKey() is called, and both must count them in; setText() drops them and the event
 * loop inserts them. The data-driven test takes both editors through the same steps and compares
 * them.
 */
#include "frame/CellEditor.h"

#include <QtTest>

using namespace vb;

// The cell editor keeps typed characters aside and inserts them together: whatever is read or
// done next must find the text exactly as if each character had been inserted on its own.
class TestCellEditor : public QObject
{
    Q_OBJECT

private slots:
    void typedTextIsWhateverSingleInsertsGive_data();
    void typedTextIsWhateverSingleInsertsGive();
    void aNewTextDropsTheCharactersKeptAside();
    void theEventLoopInsertsThem();
};

void TestCellEditor::typedTextIsWhateverSingleInsertsGive_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("cursor");
    QTest::addColumn<bool>("selectAll");
    QTest::addColumn<int>("maxLength");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("after");
    QTest::newRow("empty") << "" << 0 << false << 32767 << "4710000000035" << "4710000000035";
    QTest::newRow("at the end") << "AB" << 2 << false << 32767 << "CD" << "ABCD";
    QTest::newRow("inside the text") << "AB" << 1 << false << 32767 << "xy" << "AxyB";
    QTest::newRow("over a selection") << "OLD" << 3 << true << 32767 << "N1" << "N1";
    // The limit counts the text already there: with 4 allowed and A present, B, C and D fit, and E
    // and F are dropped.
    QTest::newRow("max length") << "A" << 1 << false << 4 << "BCDEF" << "ABCD";
    QTest::newRow("max length reached") << "ABCD" << 4 << false << 4 << "E" << "ABCD";
}

void TestCellEditor::typedTextIsWhateverSingleInsertsGive()
{
    QFETCH(QString, before);
    QFETCH(int, cursor);
    QFETCH(bool, selectAll);
    QFETCH(int, maxLength);
    QFETCH(QString, typed);
    QFETCH(QString, after);
    QLineEdit single;
    CellEditor cell;
    // The cast gives the list one pointer type. The selection is made last because setting the
    // text or the cursor would clear it.
    for (QLineEdit *edit : {&single, static_cast<QLineEdit *>(&cell)}) {
        edit->setMaxLength(maxLength);
        edit->setText(before);
        edit->setCursorPosition(cursor);
        if (selectAll) {
            edit->selectAll();
        }
    }
    for (const QChar c : typed) {
        single.insert(QString(c));
        cell.type(QString(c));
    }
    QCOMPARE(single.text(), after);
    QCOMPARE(cell.text(), after);
    QCOMPARE(cell.cursorPosition(), single.cursorPosition());

    // A key the line edit handles itself comes after the characters typed before it.
    single.insert(QStringLiteral("Z"));
    cell.type(QStringLiteral("Z"));
    QTest::keyClick(&single, Qt::Key_Backspace);
    // The event goes straight to handleKey(), so no window or focus is needed. If the pending Z
    // were not inserted first, Backspace would take the character before it.
    QKeyEvent backspace(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
    cell.handleKey(&backspace);
    QCOMPARE(cell.text(), single.text());
}

void TestCellEditor::aNewTextDropsTheCharactersKeptAside()
{
    CellEditor cell;
    cell.type(QStringLiteral("12"));
    cell.setText(QString());
    QCOMPARE(cell.text(), QString());
    cell.type(QStringLiteral("3"));
    QCOMPARE(cell.text(), QStringLiteral("3"));
}

void TestCellEditor::theEventLoopInsertsThem()
{
    CellEditor cell;
    cell.type(QStringLiteral("A"));
    cell.type(QStringLiteral("B"));
    QVERIFY(cell.hasPending());
    // QLineEdit::text() is not virtual, so the cast reads what the widget itself holds while two
    // characters are still pending.
    QCOMPARE(static_cast<QLineEdit &>(cell).text(), QString());   // not inserted yet
    QCoreApplication::processEvents();
    QVERIFY(!cell.hasPending());
    QCOMPARE(static_cast<QLineEdit &>(cell).text(), QStringLiteral("AB"));   // readable by everybody
}

QTEST_MAIN(TestCellEditor)
#include "tst_celleditor.moc"
