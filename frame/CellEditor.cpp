#include "frame/CellEditor.h"

#include <QKeyEvent>

namespace vb {

CellEditor::CellEditor(QWidget *parent) : QLineEdit(parent), m_flushLater(this, [this] { flush(); }) {}

void CellEditor::type(const QString &characters)
{
    if (m_pending.isEmpty()
        && (QLineEdit::hasSelectedText() || QLineEdit::cursorPosition() != QLineEdit::text().size())) {
        insert(characters);   // over a selection or inside the text: as the line edit would
        return;
    }
    if (m_pending.isEmpty()) {
        update();
        m_pending.reserve(32);   // a scanned code's characters come one by one
    }
    m_pending += characters;
    m_flushLater.ask();   // shown and readable by everybody then, even if nothing paints
}

void CellEditor::flush()
{
    if (m_pending.isEmpty()) {
        return;
    }
    const QString characters = std::exchange(m_pending, QString());
    insert(characters);   // keeps to the max length exactly as one character at a time would
}

void CellEditor::handleKey(QKeyEvent *event)
{
    flush();
    keyPressEvent(event);
}

void CellEditor::handleShortcutOverride(QKeyEvent *event)
{
    QLineEdit::event(event);
}

QString CellEditor::text()
{
    // What inserting the kept characters would give, without laying the text out: a scanned
    // code is read once, when its cell closes, and never shown.
    if (m_pending.isEmpty()) {
        return QLineEdit::text();
    }
    const QString typed = QLineEdit::text() + m_pending;
    return maxLength() < typed.size() ? typed.left(maxLength()) : typed;
}

void CellEditor::setText(const QString &text)
{
    m_pending.clear();
    if (text.isEmpty() && QLineEdit::text().isEmpty() && !isUndoAvailable()) {
        return;   // already so: setting it again lays the text out for nothing
    }
    QLineEdit::setText(text);
}

void CellEditor::dropPending()
{
    m_pending.clear();
}

void CellEditor::setMaxLength(int length)
{
    if (length != maxLength()) {
        QLineEdit::setMaxLength(length);   // lays the text out again, even for the same length
    }
}

int CellEditor::cursorPosition()
{
    flush();
    return QLineEdit::cursorPosition();
}

bool CellEditor::hasSelectedText()
{
    flush();
    return QLineEdit::hasSelectedText();
}

bool CellEditor::event(QEvent *event)
{
    // Whatever reaches the editor (a key, a paint, the input method, a focus change) finds the
    // text complete.
    if (event->type() != QEvent::MetaCall) {
        flush();
    }
    return QLineEdit::event(event);
}

} // namespace vb
