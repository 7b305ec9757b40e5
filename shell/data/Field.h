#pragma once

#include <QString>
#include <QVariant>
#include <functional>

namespace vb {

class RecordSet;
struct FieldValue;

enum class FieldType { Text, Number, Integer };
enum class FieldRole { Data, Calculated, Aggregate };

// How a field is declared: the name, the kind, the caption and how it is shown.
struct FieldDef
{
    // What every assignment asks comes first, next to the field's rule (see Field).
    FieldType type = FieldType::Text;
    FieldRole role = FieldRole::Data;
    int size = 0;                 // characters, for text fields; 0 = unlimited
    bool required = false;
    QString name;
    QString title;                // caption in grids and messages; empty: the name is shown
    QString displayFormat;        // numbers only, e.g. "#,0.00"
    QString aggregateOf;          // aggregates: the field whose values are summed
    int displayWidth = 0;         // characters; 0 = from the size

    static FieldDef text(const QString &name, int size, const QString &title = {}, bool required = false)
    {
        FieldDef d; d.name = name; d.type = FieldType::Text; d.size = size; d.title = title; d.required = required;
        return d;
    }
    static FieldDef number(const QString &name, const QString &title = {}, const QString &format = {})
    {
        FieldDef d; d.name = name; d.type = FieldType::Number; d.title = title; d.displayFormat = format;
        return d;
    }
    static FieldDef integer(const QString &name, const QString &title = {})
    {
        FieldDef d; d.name = name; d.type = FieldType::Integer; d.title = title;
        return d;
    }
};

// How a field was stored in the data packet it was loaded from, so that writing the set back gives
// the same packet. An empty type: the field did not come from a packet.
struct PacketFormat
{
    QString type;       // the packet's field type ("string.uni", "i8", "fixed", "date"...)
    int width = 0;      // WIDTH of strings
    int decimals = 0;   // DECIMALS of fixed
};

// A column of a record set, read and assigned on the set's current record.
class Field
{
public:
    using Rule = std::function<void(Field &)>;

    Field(RecordSet *set, int index, FieldDef def) : m_set(set), m_index(index), m_def(std::move(def)) {}

    RecordSet &recordSet() const { return *m_set; }
    int index() const { return m_index; }
    const FieldDef &def() const { return m_def; }
    const QString &name() const { return m_def.name; }
    FieldType type() const { return m_def.type; }
    FieldRole role() const { return m_def.role; }
    int size() const { return m_def.size; }
    bool isRequired() const { return m_def.required; }
    QString displayLabel() const { return m_def.title.isEmpty() ? m_def.name : m_def.title; }
    // Allowed while the set is open; views show the new title at once.
    void setTitle(const QString &title);
    const QString &displayFormat() const { return m_def.displayFormat; }
    void setDisplayFormat(const QString &format) { m_def.displayFormat = format; }
    int displayWidth() const;

    // The rule that runs on every assignment in insert or edit state; it sees the new value and may
    // refuse it by throwing (the field then keeps its former value).
    void setRule(Rule rule) { m_rule = std::move(rule); }
    bool hasRule() const { return bool(m_rule); }
    const Rule &rule() const { return m_rule; }

    // Reading, on the current record (or the record being calculated).
    QVariant value() const;
    bool isNull() const;
    QString asString() const;
    double asFloat() const;      // lenient: null is 0; text that is not a number is a VendralError
    qint64 asInteger() const;    // lenient: null is 0; text that is not a whole number is a VendralError
    // Strict: a null value is a conversion error as well as text that is not a number.
    double asNumber() const;
    QString displayText() const; // with the display format

    // Assigning: only in insert or edit state (calculated fields: while calculating).
    void setValue(const QVariant &value);
    // Typed assignments take the same rules as setValue() without a QVariant on the way.
    void setAsString(const QString &text);
    void setAsFloat(double v);
    void setAsInteger(qint64 v) { setValue(v); }
    void clear() { setValue(QVariant()); }

    // Converts a value to this field's kind; throws VendralError naming the field when it cannot.
    // An empty text is null in every kind.
    QVariant convert(const QVariant &value) const;
    // The same conversions into the field's own kind, as the record being edited keeps it.
    FieldValue convertValue(const QVariant &value) const;
    FieldValue convertNumber(double value) const;
    FieldValue convertText(const QString &text) const;
    QString format(const QVariant &value) const;

    // The rules every path into a field follows (assignment, database, packet, another set);
    // each refusal names the field and the value.
    double numberFromText(const QString &text) const;   // text that is not a number is refused
    // A double into an integer field: a whole number is taken, a fraction is refused (no rounding:
    // the system rounds only where its rules say so).
    qint64 integerFromNumber(double value) const;
    qint64 integerFromText(const QString &text) const;
    void checkLength(const QString &text) const;        // characters, not UTF-16 units

    const PacketFormat &packetFormat() const { return m_packet; }
    void setPacketFormat(PacketFormat format) { m_packet = std::move(format); }

private:
    class Current;

    // The members every assignment reads lie together, within one or two cache lines: a line
    // touches some thirty fields between two database calls that leave little of them cached.
    RecordSet *m_set;
    int m_index;
    Rule m_rule;
    FieldDef m_def;
    PacketFormat m_packet;
};

QString numberToText(double value);
// Text as a number the way operators type it ("1,234.5"); false when it is none (also for
// "nan", "inf" and numbers too large for a double).
bool textToNumber(const QString &text, double *value);
bool textToInteger(const QString &text, qint64 *value);

} // namespace vb
