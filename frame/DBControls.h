#pragma once

#include "frame/DataLink.h"
#include "frame/LaterOnce.h"

#include <QLineEdit>
#include <QPlainTextEdit>

class QLabel;

namespace vb {

// A line edit bound to one field of a data source's set. It shows the field's display text;
// typing first puts the set into edit state (a refused edit swallows the keystroke), and the
// typed text is assigned to the field when editing finishes.
class DBEdit : public QLineEdit
{
    Q_OBJECT

public:
    explicit DBEdit(QWidget *parent = nullptr);

    void setDataSource(DataSource *source);
    DataSource *dataSource() const { return m_link.dataSource(); }
    void setDataField(const QString &fieldName);
    QString dataField() const { return m_link.fieldName(); }
    Field *field() const { return m_link.field(); }   // null without an open set or when the set has no such field

    // The label becomes the buddy and names the box for screen readers.
    void setLabel(QLabel *label);

    // Assigns typed text to the field; false (reported) when the field refused it, which shows
    // the field's value again. Nothing to do when nothing was typed.
    bool commit();
    bool hasPendingInput() const { return m_dirty; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    // The text shown is the operator's, to be assigned by commit().
    void markTyped() { m_dirty = true; }

private:
    bool changesText(QKeyEvent *event) const;
    bool startEdit();
    void showField();
    void showFieldNow();

    FieldLink m_link;
    bool m_dirty = false;      // typed text not yet assigned
    bool m_showing = false;    // the text is being set from the field
    LaterOnce m_showLater;     // while display is deferred
};

// A memo bound to one text field; like DBEdit, with Tab moving on to the next control.
class DBMemo : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit DBMemo(QWidget *parent = nullptr);

    void setDataSource(DataSource *source);
    DataSource *dataSource() const { return m_link.dataSource(); }
    void setDataField(const QString &fieldName);
    void setLabel(QLabel *label);
    bool commit();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    Field *field() const { return m_link.field(); }
    void showField();
    void keepWithinLength();

    FieldLink m_link;
    bool m_dirty = false;
    bool m_showing = false;
    bool m_typing = false;   // a key's own text is going in
    QString m_accepted;      // the text as last shown or taken, within the field's length
};

// Hands what was typed into the bound edits under root over to their fields, before an operation
// that keeps the pending record, and what was typed into the cells of the grids under root (their
// lines belong to the pending record). False when a field refused its text.
bool commitPendingInput(QWidget *root, const DataSource *source);

} // namespace vb
