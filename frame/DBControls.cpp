#include "frame/DBControls.h"

#include "frame/DBGrid.h"
#include "frame/KeyFocus.h"
#include "shell/MessagePort.h"

#include <QKeyEvent>
#include <QLabel>

namespace vb {

DBEdit::DBEdit(QWidget *parent) : QLineEdit(parent), m_showLater(this, [this] { showFieldNow(); })
{
    // Codes, amounts and Chinese names need no glyph shaping; the totals are laid out anew after
    // every line.
    QFont plain = font();
    plain.setStyleStrategy(QFont::PreferNoShaping);
    setFont(plain);
    // Drops would change the text past the edit start below.
    setAcceptDrops(false);
    connect(this, &QLineEdit::textEdited, this, [this] {
        // Input that did not come through a key press (the context menu's paste, an input
        // method) must start the edit too, or be undone.
        if (m_showing || m_dirty) {
            return;
        }
        const RecordSet *set = m_link.activeSet();
        if (set && set->isEditing()) {
            m_dirty = true;
            return;
        }
        const QString typed = text();
        if (!startEdit()) {
            showField();
            return;
        }
        m_showing = true;
        setText(typed);
        m_showing = false;
        m_dirty = true;
    });
    connect(this, &QLineEdit::editingFinished, this, [this] { commit(); });
}

void DBEdit::setDataSource(DataSource *source)
{
    m_link.bindTyped(source, this, [this] { showField(); }, m_dirty);
}

void DBEdit::setDataField(const QString &fieldName)
{
    m_link.setFieldName(fieldName);
}

void DBEdit::setLabel(QLabel *label)
{
    FieldLink::nameBy(this, label);
}

void DBEdit::showField()
{
    if (!DisplayDeferral::active() || hasKeyFocus(this)) {
        showFieldNow();
        return;
    }
    m_showLater.ask();
}

void DBEdit::showFieldNow()
{
    if (m_dirty) {
        return;
    }
    const Field *f = field();
    if (editLength(f) != maxLength()) {
        setMaxLength(editLength(f));   // lays the text out again, even for the same length
    }
    const QString shown = f ? f->displayText() : QString();
    if (shown == text()) {
        return;   // laying the same text out again is most of what showing costs
    }
    m_showing = true;
    setText(shown);
    m_showing = false;
}

bool DBEdit::startEdit()
{
    Field *f = field();
    if (!f) {
        return false;
    }
    return startEditQuietly(f->recordSet());
}

bool DBEdit::commit()
{
    if (!m_dirty) {
        return true;
    }
    m_dirty = false;
    Field *f = field();
    const QString typed = text();
    const bool ok = f && guarded([f, &typed] { f->setAsString(typed); });
    showField();
    return ok;
}

bool DBEdit::changesText(QKeyEvent *event) const
{
    if (event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete
        || event->matches(QKeySequence::Paste) || event->matches(QKeySequence::Cut)
        || event->matches(QKeySequence::DeleteStartOfWord) || event->matches(QKeySequence::DeleteEndOfWord)
        || event->matches(QKeySequence::DeleteCompleteLine)) {
        return true;
    }
    const QString t = event->text();
    return !t.isEmpty() && t.at(0).isPrint() && !(event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier));
}

void DBEdit::keyPressEvent(QKeyEvent *event)
{
    if (!isReadOnly() && changesText(event)) {
        if (!startEdit()) {
            event->accept();   // swallowed: the set refused the edit
            return;
        }
        m_dirty = true;
    }
    QLineEdit::keyPressEvent(event);
}

void DBEdit::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    commit();
}

DBMemo::DBMemo(QWidget *parent) : QPlainTextEdit(parent)
{
    setTabChangesFocus(true);
    setAcceptDrops(false);
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (m_showing || m_dirty) {
            return;
        }
        // Text that came without a key press (a paste from the menu) starts the edit too.
        const Field *f = field();
        if (f && startEditQuietly(f->recordSet())) {
            m_dirty = true;
        } else {
            showField();
        }
    });
}

void DBMemo::setDataSource(DataSource *source)
{
    m_link.bindTyped(source, this, [this] { showField(); }, m_dirty);
}

void DBMemo::setDataField(const QString &fieldName)
{
    m_link.setFieldName(fieldName);
}

void DBMemo::setLabel(QLabel *label)
{
    FieldLink::nameBy(this, label);
}

void DBMemo::showField()
{
    if (m_dirty) {
        return;
    }
    const Field *f = field();
    m_showing = true;
    setPlainText(f ? f->asString() : QString());
    m_showing = false;
}

bool DBMemo::commit()
{
    if (!m_dirty) {
        return true;
    }
    m_dirty = false;
    Field *f = field();
    const QString typed = toPlainText();
    const bool ok = f && guarded([f, &typed] { f->setAsString(typed); });
    showField();
    return ok;
}

void DBMemo::keyPressEvent(QKeyEvent *event)
{
    const QString t = event->text();
    const bool changes = event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete
        || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->matches(QKeySequence::Paste)
        || event->matches(QKeySequence::Cut)
        || (!t.isEmpty() && t.at(0).isPrint() && !(event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)));
    if (!isReadOnly() && changes) {
        const Field *f = field();
        if (!f || !startEditQuietly(f->recordSet())) {
            event->accept();
            return;
        }
        m_dirty = true;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void DBMemo::focusOutEvent(QFocusEvent *event)
{
    QPlainTextEdit::focusOutEvent(event);
    commit();
}

bool commitPendingInput(QWidget *root, const DataSource *source)
{
    bool ok = true;
    for (DBEdit *edit : root->findChildren<DBEdit *>()) {
        if (edit->dataSource() == source && !edit->commit()) {
            ok = false;
        }
    }
    for (DBMemo *memo : root->findChildren<DBMemo *>()) {
        if (memo->dataSource() == source && !memo->commit()) {
            ok = false;
        }
    }
    for (DBGrid *grid : root->findChildren<DBGrid *>()) {
        if (!grid->commitEdit()) {
            ok = false;
        }
    }
    return ok;
}

} // namespace vb
