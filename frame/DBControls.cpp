#include "frame/DBControls.h"

#include "frame/DBGrid.h"
#include "frame/KeyFocus.h"
#include "shell/MessagePort.h"
#include "shell/Text.h"

#include <QKeyEvent>
#include <QLabel>
#include <QTextCursor>
#include <algorithm>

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
        if (m_showing) {
            return;
        }
        if (!m_dirty) {
            // Text that came without a key press (a paste from the menu) starts the edit too.
            const Field *f = field();
            if (!f || !startEditQuietly(f->recordSet())) {
                showField();
                return;
            }
            m_dirty = true;
        }
        keepWithinLength();
    });
}

// The memo holds no more than its field takes, counted in characters: what came in last is cut
// where the field is full, and the operator is told of a cut paste (a key typed into a full memo
// is simply not taken, as in a one-line box).
void DBMemo::keepWithinLength()
{
    const Field *f = field();
    const QString text = toPlainText();
    const int limit = f && f->type() == FieldType::Text ? f->size() : 0;
    if (limit <= 0 || text.size() <= limit || characterCount(text) <= limit) {
        m_accepted = text;
        return;
    }
    // What came in lies between what stayed of the text before it at either end.
    const QString &before = m_accepted;
    qsizetype head = 0;
    while (head < before.size() && head < text.size() && before[head] == text[head]) {
        ++head;
    }
    if (head > 0 && text[head - 1].isHighSurrogate()) {
        --head;
    }
    qsizetype tail = 0;
    while (tail < before.size() - head && tail < text.size() - head
           && before[before.size() - 1 - tail] == text[text.size() - 1 - tail]) {
        ++tail;
    }
    if (tail > 0 && text[text.size() - tail].isLowSurrogate()) {
        --tail;
    }
    const QString added = text.mid(head, text.size() - head - tail);
    const int room = std::max(0, limit - (characterCount(text) - characterCount(added)));
    qsizetype kept = 0;
    for (int taken = 0; kept < added.size() && taken < room; ++taken) {
        kept += added[kept].isHighSurrogate() && kept + 1 < added.size() ? 2 : 1;
    }
    QTextCursor cut(document());
    cut.setPosition(int(head + kept));
    cut.setPosition(int(head + added.size()), QTextCursor::KeepAnchor);
    const int dropped = characterCount(added.mid(kept));
    cut.removeSelectedText();   // tells textChanged again, within the length now
    if (m_typing && added.size() <= 2) {
        return;
    }
    // Told once the paste is over: a box now would take the focus from the memo in its midst.
    const QString label = f->displayLabel();
    QMetaObject::invokeMethod(this, [label, limit, dropped] {
        messages().warn(QStringLiteral("「%1」最多 %2 個字元，超出的 %3 個字元未貼上..!").arg(label).arg(limit).arg(dropped));
    }, Qt::QueuedConnection);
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
    const QString text = f ? f->asString() : QString();
    if (text == m_accepted && toPlainText() == text) {
        return;   // a new document for the same text is most of what showing costs
    }
    m_showing = true;
    setPlainText(text);
    m_showing = false;
    m_accepted = toPlainText();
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
    m_typing = !t.isEmpty() && !event->matches(QKeySequence::Paste);
    QPlainTextEdit::keyPressEvent(event);
    m_typing = false;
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
