#pragma once

#include "shell/data/Field.h"

#include <QString>
#include <QVariant>

namespace vb {

// One field's value kept in the field's own kind: a number, a whole number or a text, or null.
// The record being edited holds one per field, so reading or assigning a number goes through no
// QVariant. Only the member of the field's kind is used.
struct FieldValue
{
    bool null = true;
    union {
        double number = 0;   // number fields
        qint64 integer;      // integer fields
    };
    QString text;            // text fields

    static FieldValue ofNumber(double value)
    {
        FieldValue v;
        v.null = false;
        v.number = value;
        return v;
    }
    static FieldValue ofInteger(qint64 value)
    {
        FieldValue v;
        v.null = false;
        v.integer = value;
        return v;
    }
    static FieldValue ofText(QString value)
    {
        FieldValue v;
        v.null = false;
        v.text = std::move(value);
        return v;
    }
    // A value already of the field's kind (as stored or converted), null for an invalid QVariant.
    static FieldValue fromVariant(const QVariant &value, FieldType type);
    QVariant toVariant(FieldType type) const;
};

} // namespace vb
