#pragma once

#include <QKeyEvent>

namespace vb {

// A plain character typed into the open cell: what the line edit would do with it, without its
// search through the key bindings (Copy, Undo, ...) that no plain character can match.
inline bool isPlainCharacter(const QKeyEvent *key)
{
    const QString text = key->text();
    if (text.isEmpty() || (key->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier)) != 0) {
        return false;
    }
    const char16_t c = text.at(0).unicode();
    return c < 0x80 ? c >= 0x20 && c != 0x7f : text.at(0).isPrint();   // a scanner types ASCII
}

} // namespace vb
