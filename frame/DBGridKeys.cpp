// The grid's keys: every key is handled at once, in the order it came, whether the grid or its
// open cell has the focus.
#include "frame/DBGrid.h"

#include "frame/CellEditor.h"
#include "frame/DataLink.h"
#include "frame/KeyFocus.h"
#include "frame/TypedKey.h"
#include "shell/MessagePort.h"

#include <QAbstractScrollArea>
#include <QHeaderView>
#include <QKeyEvent>

namespace vb {

bool DBGrid::isPassedOn(const QKeyEvent *event) const
{
    switch (event->key()) {
    case Qt::Key_Tab: case Qt::Key_Backtab: case Qt::Key_Return: case Qt::Key_Enter:
    case Qt::Key_Up: case Qt::Key_Down: case Qt::Key_PageUp: case Qt::Key_PageDown:
    case Qt::Key_Escape: case Qt::Key_Insert:
        return !(event->modifiers() & (Qt::AltModifier | Qt::MetaModifier))
            && !(event->key() == Qt::Key_Insert && event->modifiers() != Qt::NoModifier);
    case Qt::Key_Left:
        // Inside the text the arrows move the text cursor; at its start or end they leave the cell.
        return !m_editor || (m_editor->cursorPosition() == 0 && !m_editor->hasSelectedText());
    case Qt::Key_Right:
        return !m_editor || (m_editor->cursorPosition() == m_editor->text().size() && !m_editor->hasSelectedText());
    default:
        return false;
    }
}

bool DBGrid::event(QEvent *event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (ownsKey(key)) {
            event->accept();
            return true;
        }
        if (editorTypedInto()) {
            m_editor->handleShortcutOverride(key);   // the keys a line edit keeps from shortcuts
            return true;
        }
    }
    // Keys go straight to the grid's own handling (Tab included, which the widget would hand to
    // focusNextPrevChild): the views' event handlers between have nothing to do with them, and a
    // scanned code is a dozen of them. An ignored key still goes on to the parent.
    if (event->type() == QEvent::KeyPress) {
        keyPressEvent(static_cast<QKeyEvent *>(event));
        return true;
    }
    if (event->type() == QEvent::KeyRelease) {
        keyReleaseEvent(static_cast<QKeyEvent *>(event));
        return true;
    }
    return QTableView::event(event);
}

void DBGrid::keyPressEvent(QKeyEvent *event)
{
    if (editorTypedInto()) {
        if (!editorKeyPress(event)) {
            m_editor->handleKey(event);
        }
        event->accept();
        return;
    }
    if (!takeKey(event)) {
        QTableView::keyPressEvent(event);
    }
}

void DBGrid::keyReleaseEvent(QKeyEvent *event)
{
    if (ownsKey(event)) {
        event->accept();   // its press was the grid's; the controls around have nothing to do with it
        return;
    }
    QTableView::keyReleaseEvent(event);
}

bool DBGrid::focusNextPrevChild(bool next)
{
    // Tab moves between the cells (Ctrl+Tab, which leaves the grid, comes as a key press).
    QKeyEvent tab(QEvent::KeyPress, next ? Qt::Key_Tab : Qt::Key_Backtab, Qt::NoModifier);
    takeKey(&tab);
    return true;
}

bool DBGrid::takeKey(QKeyEvent *event)
{
    if (m_running) {
        event->accept();   // a rule is still at work (a box is up): the key has no cell to go to
        return true;
    }
    const DisplayDeferral deferral;   // the totals a posted line changes are shown when the keys are through
    ++m_depth;
    bool taken = false;
    guarded([&] { taken = processKey(event); });
    if (--m_depth == 0 && m_pendingColumn >= 0) {
        m_column = m_pendingColumn;
        m_pendingColumn = -1;
        if (!m_editor) {
            followCurrent();
            setFocus();
        }
    }
    if (taken) {
        event->accept();
    }
    return taken;
}

void DBGrid::sendKey(int key, Qt::KeyboardModifiers modifiers)
{
    QKeyEvent event(QEvent::KeyPress, key, modifiers);
    takeKey(&event);
}

void DBGrid::returnToColumn(const QString &fieldName)
{
    const int column = m_model->columnOfField(fieldName);
    if (column < 0) {
        return;
    }
    if (m_depth > 0) {
        m_pendingColumn = column;
        return;
    }
    if (commitEdit()) {
        m_column = column;
        followCurrent();
    }
}

bool DBGrid::processKey(QKeyEvent *event)
{
    const int key = event->key();
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    const QString text = event->text();
    const bool character = !text.isEmpty() && (text.at(0).isPrint() || key == Qt::Key_Return || key == Qt::Key_Enter)
        && !(mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (character && m_keyPress) {
        m_keyPress(*event);
    }

    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (mods & Qt::ControlModifier) {
            if (hasButton(m_column)) {
                emit editButtonClick();
            }
            return true;
        }
        commitEdit();   // the cell's own handling; whoever handles the key first may move on
        return true;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: {
        const bool forward = key == Qt::Key_Tab && !(mods & Qt::ShiftModifier);
        if (!commitEdit()) {
            return true;
        }
        if (mods & Qt::ControlModifier) {
            QAbstractScrollArea::focusNextPrevChild(forward);   // on to the next control
        } else {
            moveColumn(forward ? 1 : -1);
        }
        return true;
    }
    case Qt::Key_Left:
    case Qt::Key_Right:
        if (commitEdit()) {
            const int to = stopFrom(m_column, key == Qt::Key_Left ? -1 : 1);
            if (to >= 0) {
                m_column = to;
                followCurrent();
            }
        }
        return true;
    case Qt::Key_Home:
    case Qt::Key_End:
        if (m_editor) {
            return false;
        }
        if (mods & Qt::ControlModifier) {
            gotoRow(key == Qt::Key_Home ? 0 : m_model->rowCount() - 1);
        } else {
            m_column = key == Qt::Key_Home ? firstStop() : lastStop();
            followCurrent();
        }
        return true;
    case Qt::Key_Up:
        if (commitEdit()) {
            moveRow(-1);
        }
        return true;
    case Qt::Key_Down:
        if (commitEdit()) {
            rowDown();
        }
        return true;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
        if (!commitEdit()) {
            return true;
        }
        const int page = std::max(1, viewport()->height() / std::max(1, verticalHeader()->defaultSectionSize()) - 1);
        moveRow(key == Qt::Key_PageUp ? -page : page);
        return true;
    }
    case Qt::Key_Insert:
        if (commitEdit()) {
            RecordSet *set = dataSet();
            if (set && set->isActive()) {
                quietly([set] { set->insert(); });
            }
        }
        return true;
    case Qt::Key_Escape:
        if (m_editor) {
            closeCellEditor();   // the typed text is dropped, the field keeps its value
        } else if (RecordSet *set = dataSet(); set && set->isActive()) {
            run([set] { set->cancel(); });
        }
        return true;
    case Qt::Key_F2:
        if (!m_editor) {
            openEditor(true);
        }
        return true;
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        if (!m_editor && mods == Qt::NoModifier) {
            return typeInto(event, true);
        }
        return false;
    default:
        break;
    }
    if (character && !m_editor) {
        return typeInto(event, false);
    }
    return false;
}

bool DBGrid::editorKeyPress(QKeyEvent *event)
{
    if (isPassedOn(event)) {
        takeKey(event);
        return true;
    }
    if (m_running) {
        return true;   // typed while a rule runs: dropped, never joined to another value
    }
    if (isPlainCharacter(event) && !m_editor->isReadOnly()) {
        m_editor->type(event->text());
        return true;
    }
    return false;
}

bool DBGrid::ownsKey(const QKeyEvent *event) const
{
    // Typing, Enter and the moving keys belong to the grid, before any shortcut of the window.
    return isPlainCharacter(event) || (isPassedOn(event) && event->modifiers() == Qt::NoModifier);
}

QVariant DBGrid::inputMethodQuery(Qt::InputMethodQuery query) const
{
    if (query == Qt::ImCursorRectangle) {
        return visualRect(m_current);   // where an input method shows what is being composed
    }
    return QTableView::inputMethodQuery(query);
}

} // namespace vb
