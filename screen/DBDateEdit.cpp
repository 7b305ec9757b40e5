#include "screen/DBDateEdit.h"

#include "shell/MessagePort.h"
#include "shell/data/RecordSet.h"

#include <QCalendarWidget>
#include <QKeyEvent>
#include <QLabel>
#include <QTimer>

namespace vb {

namespace {

const QString kFormat = QStringLiteral("yyyy/MM/dd");
// The blank box: the earliest date, shown as a space.
const QDate kBlank(100, 1, 1);

// "YYYY/MM/DD" as the box's format reads it; the common well-formed text without the parser.
QDate dateOf(const QString &text)
{
    const auto digits = [&text](int from, int count) {
        int value = 0;
        for (int i = from; i < from + count; ++i) {
            const char16_t c = text.at(i).unicode();
            if (c < u'0' || c > u'9')
                return -1;
            value = value * 10 + (c - u'0');
        }
        return value;
    };
    if (text.size() == 10 && text.at(4) == u'/' && text.at(7) == u'/') {
        const int year = digits(0, 4);
        const int month = digits(5, 2);
        const int day = digits(8, 2);
        if (year >= 0 && month >= 0 && day >= 0)
            return QDate(year, month, day);   // invalid when there is no such day
    }
    return QDate::fromString(text, kFormat);
}

} // namespace

DBDateEdit::DBDateEdit(QWidget *parent) : QDateEdit(parent)
{
    // Digits and slashes need no glyph shaping, and every bill shown lays the date out anew.
    QFont plain = font();
    plain.setStyleStrategy(QFont::PreferNoShaping);
    setFont(plain);
    setDisplayFormat(kFormat);
    setCalendarPopup(true);
    setMinimumDate(kBlank);
    setSpecialValueText(QStringLiteral(" "));
    connect(this, &QDateEdit::dateChanged, this, [this] {
        if (!m_showing)
            m_dirty = true;
    });
    connect(this, &QDateEdit::editingFinished, this, [this] { commit(); });
}

// The calendar is made when it first opens, by a press on its button: made with the box, it
// would follow every date the box shows.
void DBDateEdit::mousePressEvent(QMouseEvent *event)
{
    if (!m_calendarHooked) {
        m_calendarHooked = true;
        // A day picked from the calendar is taken at once; the box has its date after this signal.
        connect(calendarWidget(), &QCalendarWidget::clicked, this,
                [this] { QTimer::singleShot(0, this, [this] { commit(); }); });
    }
    QDateEdit::mousePressEvent(event);
}

void DBDateEdit::setDataSource(DataSource *source)
{
    m_link.bindTyped(source, this, [this] { showField(); }, m_dirty);
}

void DBDateEdit::setDataField(const QString &fieldName)
{
    m_link.setFieldName(fieldName);
}

void DBDateEdit::setLabel(QLabel *label)
{
    FieldLink::nameBy(this, label);
}

QDate DBDateEdit::shownDate() const
{
    return date() == kBlank ? QDate() : date();
}

void DBDateEdit::showField()
{
    if (m_dirty)
        return;
    const Field *f = field();
    const QDate d = f ? dateOf(f->asString()) : QDate();
    const QDate shown = d.isValid() ? d : kBlank;
    // Bills of one day follow each other; a half-typed date that changed no date is shown anew.
    if (shown == date() && text() == (shown == kBlank ? specialValueText() : shown.toString(kFormat)))
        return;
    m_showing = true;
    setDate(shown);
    m_showing = false;
}

bool DBDateEdit::startEdit()
{
    Field *f = field();
    if (!f)
        return false;
    return startEditQuietly(f->recordSet());
}

bool DBDateEdit::commit()
{
    if (!m_dirty)
        return true;
    m_dirty = false;
    Field *f = field();
    const QDate shown = shownDate();
    bool ok = f != nullptr;
    if (ok && dateOf(f->asString()) != shown) {
        ok = guarded([&] {
            f->recordSet().edit();
            f->setAsString(shown.isValid() ? shown.toString(kFormat) : QString());
        });
    }
    showField();
    return ok;
}

void DBDateEdit::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    // These keys can alter the date, so the set must accept the edit first; others, such as Tab,
    // pass without starting one.
    const bool changes = key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_PageUp
        || key == Qt::Key_PageDown || key == Qt::Key_Backspace || key == Qt::Key_Delete
        || (!event->text().isEmpty() && event->text().at(0).isDigit());
    if (changes && !isReadOnly() && !startEdit()) {
        event->accept();   // the set refused the edit: the key is dropped
        return;
    }
    QDateEdit::keyPressEvent(event);
}

void DBDateEdit::focusOutEvent(QFocusEvent *event)
{
    QDateEdit::focusOutEvent(event);
    // The base handler may already have committed through editingFinished; this call then finds
    // nothing pending and returns.
    commit();
}

} // namespace vb
