/*
 * Reads and writes data packets, an XML form with field declarations and rows whose cells are
 * attributes, and holds the rules for cell values. Reading goes from parseDataPacket through
 * PacketReader, which must see METADATA before ROWDATA, and ends in currentRows, which folds
 * change-log rows into the current content. Writing goes from writeDataPacket through
 * serializeDataPacket, which builds the whole document in memory before the target is touched.
 * Both directions share checkFields for the declarations, and packetCellFromText and
 * packetCellToText for the cells, so the names, types and limits accepted are the same either way.
 */
#include "shell/data/DataPacket.h"

#include "shell/SettingsFile.h"
#include "shell/Text.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringList>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <cerrno>
#include <cmath>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace vb {

namespace {

// Groups the type names that are handled alike. The exact name still matters afterwards:
// checkedRange tells i1, i2 and i4 apart, and packetCellToText treats fixed differently from r8.
enum class Kind { Unknown, Text, Integer, Number, Boolean, Date, DateTime };

// The lookup is exact and case-sensitive; a name that is not in the table gives Unknown, which
// isPacketFieldType reports as not a type.
Kind kindOf(const QString &type)
{
    static const QHash<QString, Kind> kinds = {
        {QStringLiteral("string"), Kind::Text},      {QStringLiteral("string.uni"), Kind::Text},
        {QStringLiteral("i1"), Kind::Integer},       {QStringLiteral("i2"), Kind::Integer},
        {QStringLiteral("i4"), Kind::Integer},       {QStringLiteral("i8"), Kind::Integer},
        {QStringLiteral("r8"), Kind::Number},        {QStringLiteral("fixed"), Kind::Number},
        {QStringLiteral("boolean"), Kind::Boolean},  {QStringLiteral("date"), Kind::Date},
        {QStringLiteral("dateTime"), Kind::DateTime},
    };
    return kinds.value(type, Kind::Unknown);
}

// Change-log flags of a ROW's RowState.
constexpr int RowOriginal = 1;
// The flags are separate bits and are tested with &, so a row may carry more than one.
constexpr int RowDeleted = 2;
constexpr int RowModified = 8;

const QString RowStateAttribute = QStringLiteral("RowState");
const QString ChangeLogParam = QStringLiteral("CHANGE_LOG");
// FIELD attributes that PacketField holds in members of their own.
const QStringList FieldAttributes = {QStringLiteral("attrname"), QStringLiteral("fieldtype"), QStringLiteral("WIDTH"),
                                     QStringLiteral("DECIMALS")};
// The milliseconds follow the seconds without a separator: 10:20:30 and 123 ms is written as
// 10:20:30123. dateTimeFromText lists the same format first, so written values can be read back.
const QString DateTimeWriteFormat = QStringLiteral("yyyyMMdd'T'hh:mm:sszzz");

QString quoted(const QString &text)
{
    return u'"' + text + u'"';
}

// A width of 0 means no limit. Text that is too long is refused, not cut.
QString checkedText(const PacketField &field, const QString &text)
{
    if (field.width > 0 && characterCount(text) > field.width)
        throw VendralError(QStringLiteral("%1 超過 %2 個字元").arg(quoted(text)).arg(field.width));
    return text;
}

// Types without a branch of their own, such as i8, keep the full 64-bit range. The shown text is
// only for the message, so the user sees the value as it was given. For i1, 127 passes and 128
// throws.
qlonglong checkedRange(const PacketField &field, qlonglong value, const QString &shown)
{
    qlonglong low = std::numeric_limits<qint64>::min();
    qlonglong high = std::numeric_limits<qint64>::max();
    if (field.type == u"i1") {
        low = std::numeric_limits<qint8>::min();
        high = std::numeric_limits<qint8>::max();
    } else if (field.type == u"i2") {
        low = std::numeric_limits<qint16>::min();
        high = std::numeric_limits<qint16>::max();
    } else if (field.type == u"i4") {
        low = std::numeric_limits<qint32>::min();
        high = std::numeric_limits<qint32>::max();
    }
    if (value < low || value > high)
        throw VendralError(QStringLiteral("%1 超出 %2 的範圍").arg(quoted(shown), field.type));
    return value;
}

// Tries the formats in order and takes the first valid date; an invalid QDate tells the caller
// that none fitted.
QDate dateFromText(const QString &text)
{
    for (const char *format : {"yyyyMMdd", "yyyy-MM-dd", "yyyy/MM/dd"}) {
        const QDate date = QDate::fromString(text, QLatin1String(format));
        if (date.isValid())
            return date;
    }
    return {};
}

QDateTime dateTimeFromText(const QString &text)
{
    for (const char *format : {"yyyyMMdd'T'hh:mm:sszzz", "yyyyMMdd'T'hh:mm:ss", "yyyyMMdd'T'hh:mm:ss.zzz",
                               "yyyy/MM/dd hh:mm:ss", "yyyy/MM/dd hh:mm:ss.zzz", "yyyy-MM-dd hh:mm:ss",
                               "yyyy-MM-dd hh:mm:ss.zzz"}) {
        const QDateTime moment = QDateTime::fromString(text, QLatin1String(format));
        if (moment.isValid())
            return moment;
    }
    // ISO 8601 with optional milliseconds is the last resort; if it fails too, the result is
    // invalid and the caller reports the error.
    return QDateTime::fromString(text, Qt::ISODateWithMs);
}

// The cell converted to the field's own value type; a text is read as a ROW attribute would be.
QVariant nativeCell(const PacketField &field, const QVariant &value)
{
    const Kind kind = kindOf(field.type);
    if (kind == Kind::Unknown)
        throw VendralError(QStringLiteral("不明的欄位型態 %1").arg(quoted(field.type)));
    // Text accepts a value of any variant type through its string form; only the width can refuse
    // it.
    if (kind == Kind::Text)
        return checkedText(field, value.toString());
    // Strings take the same path as file content, so "12" in an i4 field passes the same checks as
    // an attribute read from a packet. The branches below therefore see only values that are not
    // strings.
    if (value.typeId() == QMetaType::QString)
        return packetCellFromText(field, value.toString());

    bool ok = false;
    switch (kind) {
    case Kind::Integer: {
        const QString shown = value.toString();
        if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float) {
            // A double passes only if it is whole: 3.0 is accepted, 3.5 is not. NaN fails the
            // first comparison because it is unequal to itself, and infinity fails the bounds. The
            // upper bound is excluded, since 2 to the power 63 is one more than qlonglong can
            // hold.
            const double number = value.toDouble();
            // The bounds are powers of two, so the comparison is exact.
            if (std::trunc(number) != number || number < -0x1p63 || number >= 0x1p63)
                throw VendralError(QStringLiteral("%1 不是整數").arg(quoted(shown)));
            return checkedRange(field, qlonglong(number), shown);
        }
        // Checked before toLongLong, which would turn an unsigned value above the signed maximum
        // into a negative one.
        if (value.typeId() == QMetaType::ULongLong && value.toULongLong() > quint64(std::numeric_limits<qint64>::max()))
            throw VendralError(QStringLiteral("%1 超出 %2 的範圍").arg(quoted(shown), field.type));
        const qlonglong number = value.toLongLong(&ok);
        // A bool would convert to 0 or 1 without complaint, so it is refused by its type.
        if (!ok || value.typeId() == QMetaType::Bool)
            throw VendralError(QStringLiteral("%1 不是整數").arg(quoted(shown)));
        return checkedRange(field, number, shown);
    }
    case Kind::Number: {
        const double number = value.toDouble(&ok);
        // Infinity and NaN are refused as well as values that do not convert.
        if (!ok || !std::isfinite(number) || value.typeId() == QMetaType::Bool)
            throw VendralError(QStringLiteral("%1 不是數值").arg(quoted(value.toString())));
        return number;
    }
    case Kind::Boolean:
        if (value.typeId() != QMetaType::Bool)
            throw VendralError(QStringLiteral("%1 不是 TRUE 或 FALSE").arg(quoted(value.toString())));
        return value;
    case Kind::Date:
        if (value.typeId() == QMetaType::QDate && value.toDate().isValid())
            return value;
        // The time of day is dropped when a date field is given a date and time.
        if (value.typeId() == QMetaType::QDateTime && value.toDateTime().isValid())
            return value.toDateTime().date();
        throw VendralError(QStringLiteral("%1 不是日期").arg(quoted(value.toString())));
    case Kind::DateTime:
        if (value.typeId() == QMetaType::QDateTime && value.toDateTime().isValid())
            return value;
        // A plain date becomes the first moment of that day.
        if (value.typeId() == QMetaType::QDate && value.toDate().isValid())
            return value.toDate().startOfDay();
        throw VendralError(QStringLiteral("%1 不是日期時間").arg(quoted(value.toString())));
    // Both kinds have been dealt with above; the cases are listed so that the switch covers the
    // whole enum.
    case Kind::Text:
    case Kind::Unknown:
        break;
    }
    return {};
}

// Characters that XML 1.0 cannot carry, even escaped.
void checkXmlText(const QString &text)
{
    // Works on UTF-16 units. A high surrogate must be followed by a low one and a low one preceded
    // by a high one, so complete pairs pass and half a pair throws. Tab, LF and CR are the control
    // characters below 0x20 that are allowed.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        const bool control = c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r';
        const bool loneSurrogate = QChar::isHighSurrogate(c)
            ? !(i + 1 < text.size() && text[i + 1].isLowSurrogate())
            : (QChar::isLowSurrogate(c) && !(i > 0 && text[i - 1].isHighSurrogate()));
        if (control || loneSurrogate || c == 0xFFFE || c == 0xFFFF)
            throw VendralError(QStringLiteral("無法儲存字元 U+%1")
                                   .arg(QString::number(uint(c), 16).toUpper().rightJustified(4, u'0')));
    }
}

// Checks the declarations for reading and writing alike: readMetadata calls it once all fields are
// known, serializeDataPacket before it writes anything. Its messages carry no file name; the
// callers add that.
void checkFields(const QVector<PacketField> &fields)
{
    for (qsizetype i = 0; i < fields.size(); ++i) {
        const PacketField &field = fields[i];
        if (!isPacketFieldName(field.name))
            throw VendralError(QStringLiteral("%1 不能作為欄位名稱").arg(quoted(field.name)));
        if (!isPacketFieldType(field.type))
            throw VendralError(QStringLiteral("欄位 %1: 不明的欄位型態 %2").arg(field.name, quoted(field.type)));
        // Comparing with the earlier fields covers each pair once. Case is ignored, as in
        // fieldIndex, so "Qty" and "QTY" count as duplicates.
        for (qsizetype j = 0; j < i; ++j) {
            if (fields[j].name.compare(field.name, Qt::CaseInsensitive) == 0)
                throw VendralError(QStringLiteral("欄位 %1 重複").arg(field.name));
        }
        for (const auto &[attribute, value] : field.attributes) {
            // An extra attribute named like one of PacketField's own members, for example WIDTH,
            // could appear twice in the same FIELD element, which XML forbids.
            if (!isPacketFieldName(attribute) || FieldAttributes.contains(attribute))
                throw VendralError(QStringLiteral("欄位 %1: 屬性 %2 不能寫入").arg(field.name, quoted(attribute)));
            checkXmlText(value);
        }
    }
}

// A ROW as it stands in the file, before currentRows decides whether it belongs to the result.
struct ParsedRow
{
    // The RowState flags; 0 when the ROW has no such attribute, which makes it an ordinary row.
    int state = 0;
    // One entry per field, in field order; readRows sizes it, and a cell without an attribute
    // stays invalid.
    QVector<QVariant> cells;
};

// The current content of rows that may carry a change log: deleted rows go, and an original
// image followed by its modified image becomes the modified row, unchanged cells taken from the original.
QVector<QVector<QVariant>> currentRows(QVector<ParsedRow> &parsed)
{
    QVector<QVector<QVariant>> rows;
    rows.reserve(parsed.size());
    // Example: a ROW with state 1 and the cells (A, 10), followed by one with state 8 that holds
    // only 12 in its second cell, gives the single row (A, 12). The order in the file matters,
    // because a modified image is recognised only directly after its original. The parsed rows are
    // used up: cells are filled in and moved out.
    for (qsizetype i = 0; i < parsed.size(); ++i) {
        ParsedRow &row = parsed[i];
        if (row.state & RowDeleted)
            continue;
        if ((row.state & RowOriginal) && i + 1 < parsed.size() && (parsed[i + 1].state & RowModified)
            && !(parsed[i + 1].state & RowDeleted)) {
            QVector<QVariant> &modified = parsed[i + 1].cells;
            // Both images have the same number of cells, since readRows sizes each row by the
            // field list, so c is valid in both.
            for (qsizetype c = 0; c < modified.size(); ++c) {
                if (!modified[c].isValid())
                    modified[c] = row.cells[c];
            }
            continue; // the modified image follows as the next row
        }
        rows.append(std::move(row.cells));
    }
    return rows;
}

// Reads one packet and is then spent, because read() moves the result out. The methods share the
// stream position: read() goes through the root's children and hands METADATA and ROWDATA to
// readMetadata and readRows, and these return with their element consumed.
class PacketReader
{
public:
    PacketReader(const QByteArray &xml, const QString &name) : m_reader(xml), m_name(name) {}

    DataPacket read()
    {
        readProlog();
        if (m_reader.name() != u"DATAPACKET")
            throw notPacket(QStringLiteral("根元素是 <%1> 而不是 <DATAPACKET>").arg(m_reader.name()));
        bool haveMetadata = false;
        QVector<ParsedRow> rows;
        // readNextStartElement returns false at the end of the root element and also on a stream
        // error; the two are told apart after the loop.
        while (m_reader.readNextStartElement()) {
            // Only the first METADATA counts; a later one is skipped like an unknown element. This
            // keeps the field list fixed while rows are being read, so all rows have the same
            // number of cells.
            if (m_reader.name() == u"METADATA" && !haveMetadata) {
                readMetadata();
                haveMetadata = true;
            } else if (m_reader.name() == u"ROWDATA") {
                if (!haveMetadata)
                    throw failure(QStringLiteral("ROWDATA 之前沒有 METADATA"));
                // Rows of several ROWDATA elements are collected into one list.
                readRows(rows);
            } else {
                m_reader.skipCurrentElement();
            }
        }
        // Reading on to the end makes the parser check what follows the root, so a broken tail is
        // reported too.
        while (!m_reader.hasError() && !m_reader.atEnd())
            m_reader.readNext();
        // Tested before the missing METADATA, so a file cut off early is reported as incomplete
        // and not as lacking a part.
        if (m_reader.hasError())
            throw readerError();
        if (!haveMetadata)
            throw failure(QStringLiteral("沒有 METADATA"));
        m_packet.rows = currentRows(rows);
        // The packet is a member, which a plain return would copy; the explicit move avoids that.
        return std::move(m_packet);
    }

private:
    // Puts the file name in front; the errors created in this class pass through here.
    VendralError failure(const QString &what) const { return VendralError(m_name + QStringLiteral(": ") + what); }

    QString where() const
    {
        return QStringLiteral("第 %1 行第 %2 個字元").arg(m_reader.lineNumber()).arg(m_reader.columnNumber());
    }

    VendralError notPacket(const QString &why) const
    {
        return failure(QStringLiteral("不是資料封包: %1: %2").arg(where(), why));
    }

    // Our words first; the reader's own reason only where it tells more than ours.
    VendralError readerError() const
    {
        if (m_reader.error() == QXmlStreamReader::PrematureEndOfDocumentError)
            return notPacket(QStringLiteral("檔案提前結束，內容不完整"));
        return notPacket(QStringLiteral("XML 格式錯誤 (%1)").arg(m_reader.errorString()));
    }

    // Up to the root element. A DOCTYPE is refused as soon as it is read: its entities could
    // make a small file expand without end, and a data packet never has one.
    void readProlog()
    {
        // atEnd is also true after a parse error, so the loop ends on broken input and the throw
        // below picks the matching message.
        while (!m_reader.atEnd()) {
            m_reader.readNext();
            if (m_reader.tokenType() == QXmlStreamReader::DTD)
                throw failure(QStringLiteral("%1: 資料封包不可含 DOCTYPE 宣告").arg(where()));
            if (m_reader.isStartElement())
                return;
        }
        throw m_reader.hasError() ? readerError() : notPacket(QStringLiteral("沒有根元素"));
    }

    // A missing attribute gives 0, which stands for "not given" in width and decimals. An
    // attribute that is present must be a number from 0 up: an empty one or "-1" throws. The
    // parameter named where is the text that locates the field in the message and hides the method
    // of that name.
    int wholeAttribute(const QXmlStreamAttributes &attributes, const QString &name, const QString &where) const
    {
        if (!attributes.hasAttribute(name))
            return 0;
        bool ok = false;
        const int value = attributes.value(name).trimmed().toInt(&ok);
        if (!ok || value < 0)
            throw failure(QStringLiteral("%1: %2 %3 不是整數")
                              .arg(where, name, quoted(attributes.value(name).toString())));
        return value;
    }

    void readMetadata()
    {
        while (m_reader.readNextStartElement()) {
            if (m_reader.name() == u"PARAMS") {
                // Written without a change log, the packet keeps every parameter but that one.
                for (const QXmlStreamAttribute &attribute : m_reader.attributes()) {
                    const QString name = attribute.qualifiedName().toString();
                    if (name != ChangeLogParam && isPacketFieldName(name))
                        m_packet.params.append({name, attribute.value().toString()});
                }
            }
            // PARAMS arrives here as well once its attributes have been taken, and is then skipped
            // to its end tag like other elements.
            if (m_reader.name() != u"FIELDS") {
                m_reader.skipCurrentElement();
                continue;
            }
            while (m_reader.readNextStartElement()) {
                if (m_reader.name() == u"FIELD")
                    readField();
                // Moves past the end tag in both cases; readField reads only the attributes and
                // leaves the position on the start tag.
                m_reader.skipCurrentElement();
            }
        }
        // checkFields does not know the file, so its error is thrown again with the name in front.
        try {
            checkFields(m_packet.fields);
        } catch (const VendralError &e) {
            throw failure(e.text());
        }
        // Built only after checkFields has ruled out duplicates, so no entry replaces another.
        for (qsizetype i = 0; i < m_packet.fields.size(); ++i)
            m_index.insert(m_packet.fields[i].name, int(i));
    }

    void readField()
    {
        const QXmlStreamAttributes attributes = m_reader.attributes();
        PacketField field;
        field.name = attributes.value(QStringLiteral("attrname")).toString();
        field.type = attributes.value(QStringLiteral("fieldtype")).toString();
        const QString where = QStringLiteral("欄位 %1").arg(quoted(field.name));
        // A FIELD without a name can be located only by its line, so this comes before the
        // messages that quote the name.
        if (field.name.isEmpty())
            throw failure(QStringLiteral("第 %1 行的 FIELD 沒有 attrname").arg(m_reader.lineNumber()));
        if (!isPacketFieldType(field.type))
            throw failure(QStringLiteral("%1: 不明的欄位型態 %2").arg(where, quoted(field.type)));
        // Both sizes are read for every type, whether or not the type makes use of them.
        field.width = wholeAttribute(attributes, QStringLiteral("WIDTH"), where);
        field.decimals = wholeAttribute(attributes, QStringLiteral("DECIMALS"), where);
        for (const QXmlStreamAttribute &attribute : attributes) {
            // Names the writer could not write again are no part of the format.
            const QString name = attribute.qualifiedName().toString();
            // Other attributes are kept in file order, so that serializeDataPacket can write them
            // back.
            if (!FieldAttributes.contains(name) && isPacketFieldName(name))
                field.attributes.append({name, attribute.value().toString()});
        }
        m_packet.fields.append(field);
    }

    void readRows(QVector<ParsedRow> &rows)
    {
        while (m_reader.readNextStartElement()) {
            if (m_reader.name() != u"ROW") {
                m_reader.skipCurrentElement();
                continue;
            }
            // Counts every ROW from 1 on, deleted ones and those of earlier ROWDATA elements
            // included, so the number in a message matches a position in the file and not in the
            // result.
            ++m_rowNumber;
            ParsedRow row;
            // Cells start out invalid, so a field without an attribute in this ROW reads as empty.
            row.cells.resize(m_packet.fields.size());
            const QXmlStreamAttributes attributes = m_reader.attributes();
            for (const QXmlStreamAttribute &attribute : attributes) {
                const QString name = attribute.name().toString();
                // Handled before the field lookup. No field can have this name, because
                // isPacketFieldName refuses it.
                if (name == RowStateAttribute) {
                    bool ok = false;
                    row.state = attribute.value().trimmed().toInt(&ok);
                    if (!ok)
                        throw failure(QStringLiteral("第 %1 列: RowState %2 不是整數")
                                          .arg(m_rowNumber).arg(quoted(attribute.value().toString())));
                    continue;
                }
                const auto found = m_index.constFind(name);
                // The exact spelling is looked up in the hash first; fieldIndex, which ignores
                // case but searches linearly, is needed only when that fails.
                const int index = found != m_index.cend() ? *found : m_packet.fieldIndex(name);
                if (index < 0)
                    continue; // not a field of this packet
                try {
                    row.cells[index] = packetCellFromText(m_packet.fields[index], attribute.value().toString());
                } catch (const VendralError &e) {
                    throw failure(QStringLiteral("第 %1 列, 欄位 %2: %3")
                                      .arg(m_rowNumber).arg(m_packet.fields[index].name, e.text()));
                }
            }
            rows.append(std::move(row));
            m_reader.skipCurrentElement();
        }
    }

    QXmlStreamReader m_reader;
    QString m_name;
    DataPacket m_packet;
    // Maps the spelling used in FIELDS to the position in m_packet.fields; filled at the end of
    // readMetadata.
    QHash<QString, int> m_index;
    int m_rowNumber = 0;
};

} // namespace

// Returns the first match without regard to case, or -1. checkFields refuses names that differ
// only in case, so in a checked packet there is at most one match.
int DataPacket::fieldIndex(const QString &name) const
{
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (fields[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    }
    return -1;
}

bool isPacketFieldType(const QString &type)
{
    return kindOf(type) != Kind::Unknown;
}

// Field names become attribute names of ROW, so they have to be usable there. RowState is reserved
// in any case, because readRows takes that attribute as the row's flags. Letters of any script are
// accepted, but the test works on 16-bit units, so characters stored as surrogate pairs are
// refused. A colon is refused as well, which rules out prefixed names.
bool isPacketFieldName(const QString &name)
{
    if (name.isEmpty() || name.compare(RowStateAttribute, Qt::CaseInsensitive) == 0)
        return false;
    // Digits, "-" and "." are allowed only after the first character: "A1" passes, "1A" does not.
    if (!name[0].isLetter() && name[0] != u'_')
        return false;
    for (const QChar c : name) {
        if (!c.isLetterOrNumber() && c != u'_' && c != u'-' && c != u'.')
            return false;
    }
    return true;
}

// Turns attribute or CSV text into the field's value type and throws VendralError if it does not
// fit. The messages give neither file nor row, which the callers add.
QVariant packetCellFromText(const PacketField &field, const QString &text)
{
    const Kind kind = kindOf(field.type);
    if (kind == Kind::Unknown)
        throw VendralError(QStringLiteral("不明的欄位型態 %1").arg(quoted(field.type)));
    // Text is returned before the trimming below, so blanks at either end are kept, and an empty
    // text remains a valid value.
    if (kind == Kind::Text)
        return checkedText(field, text);
    const QString value = text.trimmed();
    // For the other kinds blank text means no value and gives an invalid QVariant.
    if (value.isEmpty())
        return {};
    bool ok = false;
    switch (kind) {
    case Kind::Integer: {
        const qlonglong number = value.toLongLong(&ok);
        if (!ok) {
            // Digits only, yet no 64-bit number: too large rather than malformed.
            static const QRegularExpression digits(QStringLiteral("^[+-]?[0-9]+$"));
            // Separates the two reasons for failure: 99999999999999999999 is reported as out of
            // range, "12a" as not a whole number.
            if (digits.match(value).hasMatch())
                throw VendralError(QStringLiteral("%1 超出 %2 的範圍").arg(quoted(text), field.type));
            throw VendralError(QStringLiteral("%1 不是整數").arg(quoted(text)));
        }
        return checkedRange(field, number, text);
    }
    case Kind::Number: {
        const std::optional<double> number = numberFromText(value);
        if (!number)
            throw VendralError(QStringLiteral("%1 不是數值").arg(quoted(text)));
        return *number;
    }
    case Kind::Boolean:
        // Case is ignored on reading, while packetCellToText writes capitals only.
        if (value.compare(u"TRUE", Qt::CaseInsensitive) == 0)
            return true;
        if (value.compare(u"FALSE", Qt::CaseInsensitive) == 0)
            return false;
        throw VendralError(QStringLiteral("%1 不是 TRUE 或 FALSE").arg(quoted(text)));
    case Kind::Date: {
        const QDate date = dateFromText(value);
        if (!date.isValid())
            throw VendralError(QStringLiteral("%1 不是日期 (yyyymmdd)").arg(quoted(text)));
        return date;
    }
    case Kind::DateTime: {
        const QDateTime moment = dateTimeFromText(value);
        if (!moment.isValid())
            throw VendralError(QStringLiteral("%1 不是日期時間 (yyyymmddThh:nn:ss)").arg(quoted(text)));
        return moment;
    }
    case Kind::Text:
    case Kind::Unknown:
        break;
    }
    return {};
}

// The counterpart of packetCellFromText. nativeCell first brings the value to the field's type and
// limits, so the conversions below work on a matching type. Callers in these files leave out
// invalid values beforehand, because for most kinds nativeCell throws on them.
QString packetCellToText(const PacketField &field, const QVariant &value)
{
    const QVariant cell = nativeCell(field, value);
    switch (kindOf(field.type)) {
    case Kind::Text: {
        const QString text = cell.toString();
        // The width has been checked by nativeCell; this adds the characters that XML cannot hold.
        checkXmlText(text);
        return text;
    }
    case Kind::Integer:
        return QString::number(cell.toLongLong());
    case Kind::Number:
        // Other readers take fixed values as decimals, which an exponent is not.
        return QString::number(cell.toDouble(), field.type == u"fixed" ? 'f' : 'g', QLocale::FloatingPointShortest);
    case Kind::Boolean:
        return cell.toBool() ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    case Kind::Date:
        return cell.toDate().toString(QStringLiteral("yyyyMMdd"));
    case Kind::DateTime:
        return cell.toDateTime().toString(DateTimeWriteFormat);
    case Kind::Unknown:
        break;
    }
    return {};
}

DataPacket parseDataPacket(const QByteArray &xml, const QString &nameForMessages)
{
    // Caught before parsing, so an empty or blank file gets a message of its own and not the one
    // for a file that ends too early.
    if (xml.trimmed().isEmpty())
        throw VendralError(QStringLiteral("%1: 不是資料封包: 檔案是空的").arg(nameForMessages));
    return PacketReader(xml, nameForMessages).read();
}

DataPacket readDataPacket(const QString &path)
{
    return parseDataPacket(readInputFile(path), QFileInfo(path).fileName());
}

// Builds the complete document in memory and throws on the first thing that cannot be written, so
// a caller gets either all of it or nothing. Rows are written without RowState: the result holds
// current content only.
QByteArray serializeDataPacket(const DataPacket &packet)
{
    checkFields(packet.fields);
    QByteArray xml;
    QXmlStreamWriter writer(&xml);
    writer.writeStartDocument(QStringLiteral("1.0"), true);
    writer.writeStartElement(QStringLiteral("DATAPACKET"));
    writer.writeAttribute(QStringLiteral("Version"), QStringLiteral("2.0"));
    writer.writeStartElement(QStringLiteral("METADATA"));
    writer.writeStartElement(QStringLiteral("FIELDS"));
    for (const PacketField &field : packet.fields) {
        // The attributes written next belong to this empty element; the writer closes it when the
        // next element starts or the parent ends.
        writer.writeEmptyElement(QStringLiteral("FIELD"));
        writer.writeAttribute(QStringLiteral("attrname"), field.name);
        writer.writeAttribute(QStringLiteral("fieldtype"), field.type);
        if (field.width > 0)
            writer.writeAttribute(QStringLiteral("WIDTH"), QString::number(field.width));
        // A fixed field states its decimals even when they are 0; other types do so only when a
        // value is set.
        if (field.type == u"fixed" || field.decimals > 0)
            writer.writeAttribute(QStringLiteral("DECIMALS"), QString::number(field.decimals));
        for (const auto &[attribute, value] : field.attributes)
            writer.writeAttribute(attribute, value);
    }
    writer.writeEndElement(); // FIELDS
    writer.writeEmptyElement(QStringLiteral("PARAMS"));
    for (const auto &[name, value] : packet.params) {
        // readMetadata drops CHANGE_LOG, so it can only come from a packet built in the program.
        // It is refused because no change log is written that it could describe.
        if (name == ChangeLogParam || !isPacketFieldName(name))
            throw VendralError(QStringLiteral("PARAMS 的屬性 %1 不能寫入").arg(quoted(name)));
        checkXmlText(value);
        writer.writeAttribute(name, value);
    }
    writer.writeEndElement(); // METADATA
    writer.writeStartElement(QStringLiteral("ROWDATA"));
    for (qsizetype r = 0; r < packet.rows.size(); ++r) {
        const QVector<QVariant> &row = packet.rows[r];
        // A row with too many cells has no field for the last ones and is refused. A shorter row
        // is allowed; its missing cells are simply not written.
        if (row.size() > packet.fields.size())
            throw VendralError(QStringLiteral("第 %1 列有 %2 格, 欄位只有 %3 個")
                                   .arg(r + 1).arg(row.size()).arg(packet.fields.size()));
        writer.writeEmptyElement(QStringLiteral("ROW"));
        for (qsizetype c = 0; c < row.size(); ++c) {
            // An invalid cell gets no attribute, which readRows turns back into an invalid cell.
            if (!row[c].isValid())
                continue;
            const PacketField &field = packet.fields[c];
            try {
                writer.writeAttribute(field.name, packetCellToText(field, row[c]));
            } catch (const VendralError &e) {
                throw VendralError(QStringLiteral("第 %1 列, 欄位 %2: %3").arg(r + 1).arg(field.name, e.text()));
            }
        }
    }
    writer.writeEndElement(); // ROWDATA
    writer.writeEndElement(); // DATAPACKET
    writer.writeEndDocument();
    return xml;
}

void writeDataPacket(const QString &path, const DataPacket &packet)
{
    const QString name = QFileInfo(path).fileName();
    QByteArray xml;
    try {
        // Done before the target is looked at or opened, so a packet that cannot be written
        // changes nothing on disk.
        xml = serializeDataPacket(packet);
    } catch (const VendralError &e) {
        throw VendralError(name + QStringLiteral(": ") + e.text());
    }
    // Root passes every permission check, so a read-only file is refused here, for every user alike.
    struct stat existing {};
    // If stat fails, the path is treated as a new file, with no mode or owner to carry over.
    const bool replacing = ::stat(QFile::encodeName(path).constData(), &existing) == 0;
    if (replacing && S_ISREG(existing.st_mode) && !(existing.st_mode & S_IWUSR))
        throw VendralError(QStringLiteral("%1: 無法寫入 (檔案是唯讀的)").arg(name));
    // QSaveFile writes a temporary file and renames it, so a failed write leaves the old file.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw VendralError(QStringLiteral("%1: 無法寫入 (%2)").arg(name, file.errorString()));
    if (replacing && S_ISREG(existing.st_mode)) {
        // The new file takes the old one's place with its owner and mode; QSaveFile alone would
        // give it the writer's own rights. Only root may give it away, so for others the owner
        // stays the writer, as with any program that saves a file.
        if (existing.st_uid != ::geteuid() || existing.st_gid != ::getegid()) {
            // The result is ignored on purpose, as failure is the normal case for an ordinary
            // user. The attribute keeps the compiler quiet about it.
            [[maybe_unused]] const int given = ::fchown(file.handle(), existing.st_uid, existing.st_gid);
        }
        // Has to come after fchown, since a change of owner can clear the set-user-ID and
        // set-group-ID bits. The mask keeps the permission bits and drops the file type. A throw
        // here leaves the old file in place, because commit has not run.
        if (::fchmod(file.handle(), existing.st_mode & 07777) != 0)
            throw VendralError(QStringLiteral("%1: 無法寫入 (無法保留檔案權限: %2)").arg(name, qt_error_string(errno)));
    }
    // The order matters: after a short write commit is not called, so the incomplete temporary
    // file never replaces the old one.
    if (file.write(xml) != xml.size() || !file.commit())
        throw VendralError(QStringLiteral("%1: 無法寫入 (%2)").arg(name, file.errorString()));
}

} // namespace vb
