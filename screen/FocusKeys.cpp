/*
 * Plain Enter and Esc on the watched boxes become Tab and Shift+Tab key presses, so the window's
 * own tab chain picks the target; Enter commits the box first and stays put when that fails.
 */
#include "screen/FocusKeys.h"

#include "frame/DBControls.h"
#include "frame/DBLookupCombo.h"
#include "screen/DBDateEdit.h"

#include <QCoreApplication>
#include <QKeyEvent>

namespace vb {

namespace {

bool commitBox(QObject *box)
{
    if (auto *edit = qobject_cast<DBEdit *>(box)) {
        return edit->commit();
    }
    if (auto *date = qobject_cast<DBDateEdit *>(box)) {
        return date->commit();
    }
    // Boxes of other kinds have nothing to commit here, so Enter simply moves on.
    return true;
}

// The box's own Tab: the window's focus chain decides where it goes.
void moveFocus(QWidget *box, bool forward)
{
    QKeyEvent tab(QEvent::KeyPress, forward ? Qt::Key_Tab : Qt::Key_Backtab,
                  forward ? Qt::NoModifier : Qt::ShiftModifier);
    QCoreApplication::sendEvent(box, &tab);
}

} // namespace

void FocusKeys::watch(QWidget *box)
{
    box->installEventFilter(this);
}

bool FocusKeys::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress) {
        return false;
    }
    auto *key = static_cast<QKeyEvent *>(event);
    auto *box = qobject_cast<QWidget *>(watched);
    // Enter on the keypad carries KeypadModifier, so that bit is ignored; combinations such as
    // Shift+Enter pass through untouched.
    if (!box || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
        return false;
    }
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        if (auto *lookup = qobject_cast<DBLookupCombo *>(box); lookup && lookup->isDroppedDown()) {
            return false;
        }
        if (commitBox(box)) {
            moveFocus(box, true);
        }
        // Consumed even when the commit was refused.
        return true;
    }
    if (key->key() == Qt::Key_Escape) {
        moveFocus(box, false);
        return true;
    }
    return false;
}

} // namespace vb
