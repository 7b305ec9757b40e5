/*
 * Lets the operator choose a field's value from a drop-down list or a group of radio buttons. In
 * both, a choice that differs from the field starts the edit, is assigned inside guarded(), and is
 * then read back through showField(), so a bound control ends up showing what the field holds. The
 * same showField() is handed to the link as its callback. The list also starts the edit before a
 * key or wheel turn reaches QComboBox; the radio group sends clicks and arrows through pick().
 */
#include "frame/DBChoices.h"

#include "shell/MessagePort.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QRadioButton>

namespace vb {

DBComboBox::DBComboBox(QWidget *parent) : QComboBox(parent)
{
    setEditable(false);
    // Qt emits activated for the operator's choices only, so setCurrentIndex() in showField()
    // cannot come back into choose().
    connect(this, &QComboBox::activated, this, &DBComboBox::choose);
}

void DBComboBox::setDataSource(DataSource *source)
{
    m_link.bind(source, this, [this] { showField(); });
}

void DBComboBox::setDataField(const QString &fieldName)
{
    m_link.setFieldName(fieldName);
}

void DBComboBox::setLabel(QLabel *label)
{
    FieldLink::nameBy(this, label);
}

void DBComboBox::showField()
{
    const Field *f = field();
    const QSignalBlocker block(this);
    // A value that is not among the items gives -1, which leaves the box without a choice.
    setCurrentIndex(f ? findText(f->asString()) : -1);
}

bool DBComboBox::startEdit()
{
    Field *f = field();
    return f && startEditQuietly(f->recordSet());
}

void DBComboBox::choose(int index)
{
    Field *f = field();
    const QString code = itemText(index);
    if (!f || f->asString() == code) {
        showField();
        return;
    }
    // What code assigns is not limited by the list; the list limits the operator only.
    if (startEdit()) {
        guarded([&] { f->setValue(code); });
    }
    // The box has already moved to the chosen item; after a refusal this moves it back.
    showField();
}

void DBComboBox::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    // Opening the list changes nothing yet, and choose() starts the edit later. Space is printable
    // too, so it would otherwise count as a move.
    const bool opens = (event->modifiers() & Qt::AltModifier) || key == Qt::Key_F4 || key == Qt::Key_Space;
    const bool moves = key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_PageUp || key == Qt::Key_PageDown
        || key == Qt::Key_Home || key == Qt::Key_End || (!event->text().isEmpty() && event->text().at(0).isPrint());
    if (!opens && moves && !startEdit()) {
        event->accept();   // the choice would change, and the edit was refused
        return;
    }
    QComboBox::keyPressEvent(event);
}

void DBComboBox::wheelEvent(QWheelEvent *event)
{
    if (!startEdit()) {
        event->accept();
        return;
    }
    QComboBox::wheelEvent(event);
}

DBRadioGroup::DBRadioGroup(const QString &caption, const QStringList &items, int columns, QWidget *parent)
    : QGroupBox(caption, parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(caption);
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(4, 0, 2, 0);
    grid->setHorizontalSpacing(0);
    grid->setVerticalSpacing(0);
    // Rounded up: 5 items in 2 columns give (5 + 1) / 2 = 3 rows, so item 3 starts the second
    // column.
    const int rows = (int(items.size()) + columns - 1) / std::max(columns, 1);
    for (int i = 0; i < items.size(); ++i) {
        auto *button = new QRadioButton(items[i], this);
        button->setFocusPolicy(Qt::NoFocus);   // the group is the stop; the arrows choose
        // An exclusive group would not let its checked button be cleared, which show(-1) needs.
        button->setAutoExclusive(false);
        // Items fill the columns top to bottom.
        grid->addWidget(button, i % rows, i / rows);
        connect(button, &QRadioButton::clicked, this, [this, i] { pick(i); });
        m_buttons << button;
        m_values << QString::number(i);
    }
}

void DBRadioGroup::setDataSource(DataSource *source)
{
    m_link.bind(source, this, [this] { showField(); });
}

void DBRadioGroup::setDataField(const QString &fieldName)
{
    m_link.setFieldName(fieldName);
}

QString DBRadioGroup::value() const
{
    return m_values.value(m_index);
}

void DBRadioGroup::showField()
{
    if (!m_link.dataSource()) {
        return;   // unbound: the operator's choice stays
    }
    const Field *f = field();
    show(f ? int(m_values.indexOf(f->asString())) : -1);
}

void DBRadioGroup::show(int index)
{
    // Runs even when the index stays the same: a clicked button has already toggled itself, and a
    // refused choice must undo that.
    for (int i = 0; i < m_buttons.size(); ++i) {
        m_buttons[i]->setChecked(i == index);
    }
    if (index == m_index) {
        return;
    }
    m_index = index;
    emit changed();
}

void DBRadioGroup::setItemIndex(int index)
{
    // Moves the shown choice only; the field is not written. An index out of range clears the
    // choice.
    show(index >= 0 && index < m_buttons.size() ? index : -1);
}

void DBRadioGroup::pick(int index)
{
    Field *f = field();
    if (!m_link.dataSource()) {
        show(index);
        return;
    }
    if (f && m_values.value(index) != f->asString() && startEditQuietly(f->recordSet())) {
        guarded([&] { f->setValue(m_values.value(index)); });
    }
    showField();   // refused or not, the buttons show the field
    for (int i = 0; i < m_buttons.size(); ++i) {
        m_buttons[i]->setChecked(i == m_index);
    }
}

void DBRadioGroup::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    const int count = int(m_buttons.size());
    if (count > 0 && (key == Qt::Key_Left || key == Qt::Key_Up || key == Qt::Key_Right || key == Qt::Key_Down)) {
        const int step = key == Qt::Key_Left || key == Qt::Key_Up ? -1 : 1;
        // With no choice yet, the start lies just outside the list: of 3 buttons, Down goes from
        // -1 to 0 and Up from 3 to 2. At either end the clamp stays on the same button.
        const int from = m_index < 0 ? (step > 0 ? -1 : count) : m_index;
        pick(std::clamp(from + step, 0, count - 1));
        event->accept();
        return;
    }
    QGroupBox::keyPressEvent(event);
}

void DBRadioGroup::focusInEvent(QFocusEvent *event)
{
    QGroupBox::focusInEvent(event);
    // The focused group shows it on its title.
    QFont bold = font();
    bold.setUnderline(true);
    setFont(bold);
    for (QRadioButton *b : m_buttons) {
        b->setFont(QFont());
    }
}

void DBRadioGroup::focusOutEvent(QFocusEvent *event)
{
    QGroupBox::focusOutEvent(event);
    // A default QFont drops the underline and returns the group to its inherited font.
    setFont(QFont());
}

} // namespace vb
