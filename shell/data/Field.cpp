#include "shell/data/Field.h"

#include "shell/data/RecordSet.h"
#include "shell/DisplayFormat.h"

#include <cmath>

namespace vb {

QString numberToText(double value)
{
    if (value == 0) {
        return QStringLiteral("0");   // also for -0
    }
    return QString::number(value, 'g', 15);
}

int Field::displayWidth() const
{
    if (m_def.displayWidth > 0) {
        return m_def.displayWidth;
    }
    return m_def.type == FieldType::Text && m_def.size > 0 ? m_def.size : 10;
}

QVariant Field::value() const
{
    return m_set->currentValue(m_index);
}

bool Field::isNull() const
{
    const QVariant v = value();
    return !v.isValid() || v.isNull();
}

QString Field::asString() const
{
    const QVariant v = value();
    if (!v.isValid() || v.isNull()) {
        return {};
    }
    if (v.typeId() == QMetaType::Double) {
        return numberToText(v.toDouble());
    }
    return v.toString();
}

bool textToNumber(const QString &text, double *value)
{
    // The C locale keeps the decimal point fixed; thousands separators are ignored.
    QString t = text.trimmed();
    t.remove(QLatin1Char(','));
    bool ok = false;
    *value = t.toDouble(&ok);
    return ok;
}

bool textToInteger(const QString &text, qint64 *value)
{
    bool ok = false;
    *value = text.trimmed().toLongLong(&ok);
    return ok;
}

double Field::asFloat() const
{
    const QVariant v = value();
    if (!v.isValid() || v.isNull()) {
        return 0;
    }
    if (v.typeId() == QMetaType::QString) {
        double d = 0;
        if (!textToNumber(v.toString(), &d)) {
            throw VendralError(QStringLiteral("'%1' is not a valid floating point value").arg(v.toString()));
        }
        return d;
    }
    return v.toDouble();
}

qint64 Field::asInteger() const
{
    const QVariant v = value();
    if (!v.isValid() || v.isNull()) {
        return 0;
    }
    if (v.typeId() == QMetaType::QString) {
        qint64 i = 0;
        if (!textToInteger(v.toString(), &i)) {
            throw VendralError(QStringLiteral("'%1' is not a valid integer value").arg(v.toString()));
        }
        return i;
    }
    if (v.typeId() == QMetaType::Double) {
        return qint64(std::nearbyint(v.toDouble()));
    }
    return v.toLongLong();
}

QString Field::format(const QVariant &v) const
{
    if (!v.isValid() || v.isNull()) {
        return {};
    }
    if (m_def.type == FieldType::Number || (m_def.type == FieldType::Integer && !m_def.displayFormat.isEmpty())) {
        return formatNumber(v.toDouble(), m_def.displayFormat);
    }
    if (v.typeId() == QMetaType::Double) {
        return numberToText(v.toDouble());
    }
    return v.toString();
}

QString Field::displayText() const
{
    return format(value());
}

QVariant Field::convert(const QVariant &value) const
{
    if (!value.isValid() || value.isNull()) {
        return {};
    }
    switch (m_def.type) {
    case FieldType::Text: {
        QString text = value.typeId() == QMetaType::Double ? numberToText(value.toDouble()) : value.toString();
        if (m_def.size > 0 && text.size() > m_def.size) {
            throw VendralError(QStringLiteral("「%1」最多 %2 個字元，輸入的內容太長..!")
                                   .arg(displayLabel()).arg(m_def.size));
        }
        return text;
    }
    case FieldType::Number: {
        if (value.typeId() == QMetaType::QString) {
            const QString t = value.toString();
            if (t.trimmed().isEmpty()) {
                return {};
            }
            double d = 0;
            if (!textToNumber(t, &d)) {
                throw VendralError(QStringLiteral("'%1' is not a valid floating point value for field '%2'")
                                       .arg(t, displayLabel()));
            }
            return d;
        }
        bool ok = false;
        const double d = value.toDouble(&ok);
        if (!ok) {
            throw VendralError(QStringLiteral("'%1' is not a valid floating point value for field '%2'")
                                   .arg(value.toString(), displayLabel()));
        }
        return d;
    }
    case FieldType::Integer: {
        if (value.typeId() == QMetaType::QString) {
            const QString t = value.toString().trimmed();
            if (t.isEmpty()) {
                return {};
            }
            qint64 i = 0;
            if (!textToInteger(t, &i)) {
                throw VendralError(QStringLiteral("'%1' is not a valid integer value for field '%2'")
                                       .arg(value.toString(), displayLabel()));
            }
            return i;
        }
        if (value.typeId() == QMetaType::Double) {
            return qint64(std::nearbyint(value.toDouble()));
        }
        return value.toLongLong();
    }
    }
    return value;
}

void Field::setValue(const QVariant &value)
{
    m_set->assignValue(m_index, value);
}

} // namespace vb
