/*
 * Converts field values between text, double, 64-bit integer and QVariant by the field's type, and
 * throws a VendralError with the field's label when a value does not fit. A Field stores no value
 * itself: reads take the set's edited value or, without one, its current value, and writes go to
 * the set's assign methods. FieldValue carries the typed value and its null flag between these
 * steps.
 */
#include "shell/data/Field.h"

#include "shell/data/FieldValue.h"
#include "shell/data/RecordSet.h"
#include "shell/DisplayFormat.h"
#include "shell/Text.h"

#include <cmath>
#include <optional>

namespace vb {

namespace {
VendralError notANumber(const Field &f, const QString &text)
{
    return VendralError(QStringLiteral("「%1」的內容「%2」不是數字..!").arg(f.displayLabel(), text));
}

VendralError notWhole(const Field &f, const QString &text)
{
    return VendralError(QStringLiteral("「%1」的內容「%2」不是整數..!").arg(f.displayLabel(), text));
}

bool isNullValue(const QVariant &v)
{
    return !v.isValid() || v.isNull();
}
} // namespace

// Fifteen significant digits hide binary noise: 0.1 + 0.2 gives "0.3", not "0.30000000000000004".
// The text is therefore not always an exact copy of the double. From 1e15 on, an exponent appears.
QString numberToText(double value)
{
    if (value == 0) {
        return QStringLiteral("0");   // also for -0
    }
    return QString::number(value, 'g', 15);
}

bool textToNumber(const QString &text, double *value)
{
    // The C locale keeps the decimal point fixed; thousands separators are ignored.
    QString t = text.trimmed();
    // Commas go wherever they stand: "1,234.50" gives 1234.5, but "1,2" gives 12.
    t.remove(QLatin1Char(','));
    bool ok = false;
    *value = t.toDouble(&ok);
    return ok && std::isfinite(*value);
}

// Stricter than textToNumber: "1,234" and "5.0" fail here, and integerFromText then tries them as
// doubles.
bool textToInteger(const QString &text, qint64 *value)
{
    bool ok = false;
    *value = text.trimmed().toLongLong(&ok);
    return ok;
}

// Falls back from the defined width to the size of a text field, then to 10: a text of size 30
// without a width gets 30, a number gets 10.
int Field::displayWidth() const
{
    if (m_def.displayWidth > 0) {
        return m_def.displayWidth;
    }
    return m_def.type == FieldType::Text && m_def.size > 0 ? m_def.size : 10;
}

void Field::setTitle(const QString &title)
{
    m_def.title = title;
    // Comes after the assignment, so that a listener asking for the title gets the new one.
    emit m_set->fieldTitleChanged(m_index);
}

QVariant Field::value() const
{
    if (const FieldValue *edited = m_set->editedValue(m_index)) {
        return edited->toVariant(m_def.type);
    }
    return m_set->currentValue(m_index);
}

// The current value in the field's kind: the record being edited is read in place, any other is
// made for the caller (only then: most reads are of the record being edited).
class Field::Current
{
public:
    explicit Current(const Field &field) : m_edited(field.m_set->editedValue(field.m_index))
    {
        if (!m_edited) {
            m_made = FieldValue::fromVariant(field.m_set->currentValue(field.m_index), field.m_def.type);
        }
    }
    const FieldValue &operator*() const { return m_edited ? *m_edited : *m_made; }
    const FieldValue *operator->() const { return &**this; }

private:
    // Borrowed from the set, so a Current is meant for one short read. When it is null the
    // constructor fills m_made, so operator* never reads an empty optional.
    const FieldValue *m_edited;
    std::optional<FieldValue> m_made;
};

bool Field::isNull() const
{
    return Current(*this)->null;
}

QString Field::asString() const
{
    const Current v(*this);
    if (v->null) {
        return {};
    }
    switch (m_def.type) {
    case FieldType::Text: return v->text;
    case FieldType::Number: return numberToText(v->number);
    case FieldType::Integer: return QString::number(v->integer);
    }
    return {};
}

double Field::numberFromText(const QString &text) const
{
    double d = 0;
    if (!textToNumber(text, &d)) {
        throw notANumber(*this, text);
    }
    return d;
}

// Refuses fractions instead of rounding them. The lower bound is inclusive because -2^63 does fit.
qint64 Field::integerFromNumber(double value) const
{
    // 2^63 itself does not fit; every double below it that is whole does.
    if (!std::isfinite(value) || value != std::trunc(value) || value >= 9223372036854775808.0
        || value < -9223372036854775808.0) {
        throw notWhole(*this, numberToText(value));
    }
    return qint64(value);
}

qint64 Field::integerFromText(const QString &text) const
{
    qint64 i = 0;
    // Parsing as an integer first keeps every digit: "9007199254740993" would end in 2 after a
    // trip through double. Only what fails goes on: "1,234" gives 1234, "5.0" gives 5, and "1.5"
    // is refused with the text as entered.
    if (textToInteger(text, &i)) {
        return i;
    }
    double d = 0;
    if (!textToNumber(text, &d)) {
        throw notANumber(*this, text);
    }
    if (d != std::trunc(d)) {
        throw notWhole(*this, text);
    }
    return integerFromNumber(d);
}

void Field::checkLength(const QString &text) const
{
    // size() counts UTF-16 units, so characterCount is asked only when those exceed the limit. A
    // size of 0 means no limit.
    if (m_def.size > 0 && text.size() > m_def.size && characterCount(text) > m_def.size) {
        throw VendralError(QStringLiteral("「%1」最多 %2 個字元，輸入的內容太長..!").arg(displayLabel()).arg(m_def.size));
    }
}

// Null counts as 0, but a text that is not a number throws. Use asNumber where a missing value
// must not pass as 0.
double Field::asFloat() const
{
    const Current v(*this);
    if (v->null) {
        return 0;
    }
    switch (m_def.type) {
    case FieldType::Text: return numberFromText(v->text);
    case FieldType::Number: return v->number;
    case FieldType::Integer: return double(v->integer);
    }
    return 0;
}

double Field::asNumber() const
{
    // Has to be asked first, since asFloat would turn null into 0.
    if (isNull()) {
        throw VendralError(QStringLiteral("「%1」沒有值，不能當成數字..!").arg(displayLabel()));
    }
    return asFloat();
}

qint64 Field::asInteger() const
{
    const Current v(*this);
    if (v->null) {
        return 0;
    }
    switch (m_def.type) {
    case FieldType::Text: return integerFromText(v->text);
    // Rounds to the nearest whole number, by default halves to the even one: 2.5 gives 2 and 3.5
    // gives 4. A text field holding "2.5" throws instead.
    case FieldType::Number: return qint64(std::nearbyint(v->number));
    case FieldType::Integer: return v->integer;
    }
    return 0;
}

QString Field::format(const QVariant &v) const
{
    if (isNullValue(v)) {
        return {};
    }
    // An integer without a display format skips the double on purpose: toString keeps all digits
    // beyond 2^53.
    if (m_def.type == FieldType::Number || (m_def.type == FieldType::Integer && !m_def.displayFormat.isEmpty())) {
        return formatNumber(v.toDouble(), m_def.displayFormat);
    }
    // Reached when a double is passed for a text field or an unformatted integer field; it gets
    // the same 15-digit form as asString.
    if (v.typeId() == QMetaType::Double) {
        return numberToText(v.toDouble());
    }
    return v.toString();
}

QString Field::displayText() const
{
    return format(value());
}

// Applies the checks and conversion of an assignment without storing anything.
QVariant Field::convert(const QVariant &value) const
{
    return convertValue(value).toVariant(m_def.type);
}

FieldValue Field::convertNumber(double value) const
{
    switch (m_def.type) {
    case FieldType::Text: {
        QString text = numberToText(value);
        // The limit applies to the number's text: 1234.5 takes six characters and is refused by a
        // field of size 5.
        checkLength(text);
        return FieldValue::ofText(std::move(text));
    }
    case FieldType::Number: return FieldValue::ofNumber(value);
    case FieldType::Integer: return FieldValue::ofInteger(integerFromNumber(value));
    }
    return {};
}

// Blank input means null for numbers and integers, while a text field keeps a text of spaces as
// its value and treats only the empty text as null.
FieldValue Field::convertText(const QString &text) const
{
    switch (m_def.type) {
    case FieldType::Text:
        if (text.isEmpty()) {
            return {};   // an empty text is no value
        }
        checkLength(text);
        return FieldValue::ofText(text);
    case FieldType::Number:
        return text.trimmed().isEmpty() ? FieldValue() : FieldValue::ofNumber(numberFromText(text));
    case FieldType::Integer:
        return text.trimmed().isEmpty() ? FieldValue() : FieldValue::ofInteger(integerFromText(text));
    }
    return {};
}

// Doubles and texts go to their own converters; the switch below handles the remaining types, such
// as int, bool or float.
FieldValue Field::convertValue(const QVariant &value) const
{
    // Numbers and texts, nearly every assignment, are never null variants: asking costs a call.
    const int type = value.typeId();
    if (type == QMetaType::Double) {
        return convertNumber(*static_cast<const double *>(value.constData()));
    }
    if (type == QMetaType::QString) {
        return convertText(*static_cast<const QString *>(value.constData()));
    }
    if (isNullValue(value)) {
        return {};
    }
    switch (m_def.type) {
    case FieldType::Text: return convertText(value.toString());
    case FieldType::Number: {
        bool ok = false;
        const double d = value.toDouble(&ok);
        if (!ok) {
            throw notANumber(*this, value.toString());
        }
        return FieldValue::ofNumber(d);
    }
    case FieldType::Integer: {
        // toLongLong would round a float silently; this way 1.5f is refused just as the double 1.5
        // is.
        if (value.typeId() == QMetaType::Float) {
            return FieldValue::ofInteger(integerFromNumber(value.toDouble()));
        }
        bool ok = false;
        const qint64 i = value.toLongLong(&ok);
        if (!ok) {
            throw notWhole(*this, value.toString());
        }
        return FieldValue::ofInteger(i);
    }
    }
    return {};
}

void Field::setValue(const QVariant &value)
{
    m_set->assignValue(m_index, value);
}

void Field::setAsFloat(double v)
{
    m_set->assignNumber(m_index, v);
}

void Field::setAsString(const QString &text)
{
    m_set->assignText(m_index, text);
}

// Makes no checks, unlike Field::convertValue: the text "abc" read as a Number becomes 0. It
// therefore expects values already in the field's kind.
FieldValue FieldValue::fromVariant(const QVariant &value, FieldType type)
{
    if (type == FieldType::Number && value.typeId() == QMetaType::Double) {
        return ofNumber(*static_cast<const double *>(value.constData()));   // sums, read on every line
    }
    if (isNullValue(value)) {
        return {};
    }
    switch (type) {
    case FieldType::Text:
        return ofText(value.typeId() == QMetaType::Double ? numberToText(value.toDouble()) : value.toString());
    case FieldType::Number: return ofNumber(value.toDouble());
    case FieldType::Integer: return ofInteger(value.toLongLong());
    }
    return {};
}

QVariant FieldValue::toVariant(FieldType type) const
{
    // Null becomes an invalid QVariant, which Field::format shows as an empty text.
    if (null) {
        return {};
    }
    switch (type) {
    case FieldType::Text: return text;
    case FieldType::Number: return number;
    case FieldType::Integer: return integer;
    }
    return {};
}

} // namespace vb
