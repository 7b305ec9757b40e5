#pragma once

// Keys for widget tests, sent where the operator's keys go: to the widget that has the focus.
// Header only: the screens' tests include it, the core's tests do not.

#include <QApplication>
#include <QContextMenuEvent>
#include <QString>
#include <QTest>
#include <QWidget>

namespace vb::test {

// Without a focused widget the key goes nowhere, and the checks after it say so.
inline void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    if (QWidget *to = QApplication::focusWidget()) {
        QTest::keyClick(to, Qt::Key(key), modifiers);
    }
}

inline void type(const QString &text)
{
    for (const QChar c : text) {
        if (QWidget *to = QApplication::focusWidget()) {
            QTest::keyClick(to, c.toLatin1());
        }
    }
}

// The menu key on the view's current cell, then the menu's entry (counting from 1) by Down and
// Enter. A template: a grid keeps its own current cell. False when no menu came up.
template <typename View>
bool chooseFromContextMenu(View *view, int entry)
{
    press(Qt::Key_Menu);
    if (!QApplication::activePopupWidget()) {
        // What the window system makes of the menu key, where the test's key did not pass it.
        const QPoint at = view->visualRect(view->currentIndex()).center();
        QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, at, view->viewport()->mapToGlobal(at));
        QApplication::sendEvent(view->viewport(), &menuKey);
    }
    if (!QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; })) {
        return false;
    }
    for (int i = 0; i < entry; ++i) {
        QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Down);
    }
    QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Return);
    return true;
}

// A code as a scanner sends it into the grid's code cell: the code, then on to a new line's code cell.
inline void scan(const QString &code)
{
    type(code);
    press(Qt::Key_Return);
    press(Qt::Key_Down);
    press(Qt::Key_Left);
}

} // namespace vb::test
