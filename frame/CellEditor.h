#pragma once

#include "frame/LaterOnce.h"

#include <QLineEdit>

class QKeyEvent;

namespace vb {

// The grid's cell editor: a line edit that takes a burst of typed characters in one go. Characters
// typed at the end of the text are kept aside and inserted together as soon as anything else
// happens to the editor (another key, a paint, a focus change, the event loop coming round), so a
// scanned code costs one text layout instead of one for every character; reading the text adds
// them without a layout, and a cell closed before any of that never lays them out at all.
class CellEditor : public QLineEdit
{
    Q_OBJECT

public:
    explicit CellEditor(QWidget *parent = nullptr);

    // Plain characters typed at the cursor.
    void type(const QString &characters);
    // Inserts the characters kept aside.
    void flush();
    bool hasPending() const { return !m_pending.isEmpty(); }
    // A key the grid hands on while the focus is still on the grid: the line edit's own handling.
    void handleKey(QKeyEvent *event);
    void handleShortcutOverride(QKeyEvent *event);

    // The text with the characters kept aside; a new text drops them (both hide the line edit's own).
    QString text();
    void setText(const QString &text);
    // The cell closes: the characters kept aside are not inserted any more.
    void dropPending();
    void setMaxLength(int length);
    int cursorPosition();
    bool hasSelectedText();

protected:
    bool event(QEvent *event) override;

private:
    QString m_pending;
    LaterOnce m_flushLater;
};

} // namespace vb
