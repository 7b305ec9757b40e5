#pragma once

// Keys for widget tests, sent where the operator's keys go: to the widget that has the focus.
// Header only: the screens' tests include it, the core's tests do not.

#include <QApplication>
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

} // namespace vb::test
