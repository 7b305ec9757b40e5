/*
 * Turns CSV text into a typed DataPacket and lays a packet out as an aligned text table. Going in,
 * parseCsv splits the text into records, columnSpec reads each header cell, inferType settles the
 * columns that declare no type, and csvCell converts the values. Record lengths must be checked
 * before a column is scanned, because the scans index cells without a bounds test of their own.
 * Going out, packetToTable takes its cell text from packetCellToText, so the table shows values in
 * the form the packet file uses.
 */
#include "shell/data/CsvPacket.h"

#include "shell/SettingsFile.h"
#include "shell/Text.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <limits>

namespace vb {

namespace {

bool isLineEnd(QChar c)
{
    return c == u'\n' || c == u'\r';
}

// The two types that can carry a WIDTH. The comparison is case-sensitive, so a header saying
// "String" does not get this far: columnSpec has already refused it as an unknown type.
bool isStringType(const QString &type)
{
    return type == u"string" || type == u"string.uni";
}

// Decides the alignment in packetToTable only. Booleans and dates are not listed and therefore
// stay left-aligned.
bool isNumberType(const QString &type)
{
    static const QStringList numbers = {QStringLiteral("i1"), QStringLiteral("i2"), QStringLiteral("i4"),
                                        QStringLiteral("i8"), QStringLiteral("r8"), QStringLiteral("fixed")};
    return numbers.contains(type);
}

// Takes a whole code point, not a UTF-16 unit, since the last ranges lie above 0xFFFF. Both bounds
// of a range belong to it: 0x115F is wide, 0x1160 is not.
bool isWide(char32_t c)
{
    static constexpr char32_t ranges[][2] = {
        {0x1100, 0x115F},   {0x2E80, 0x303E},   {0x3041, 0x33FF},   {0x3400, 0x4DBF},
        {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},
        {0xFE30, 0xFE4F},   {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x1F300, 0x1F64F},
        {0x1F900, 0x1F9FF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
    };
    for (const auto &range : ranges) {
        if (c >= range[0] && c <= range[1])
            return true;
    }
    return false;
}

// A header cell after parsing, before the column's values have been looked at.
struct ColumnDecl
{
    // A width of 0 means that no size was given; packetFromCsv then measures the values of a
    // string column.
    PacketField field;
    // Stays false for a bare name, which is what sends the column to inferType.
    bool declared = false;
};

// Splits a header cell at its first colon into name and type. For example "QTY:fixed(2)" gives the
// name QTY, the type fixed and 2 decimals, while "QTY" alone returns early with declared still
// false. The column number is 1-based and used only in messages.
ColumnDecl columnSpec(const QString &header, int column, const QString &name)
{
    const auto fail = [&](const QString &what) {
        return VendralError(QStringLiteral("%1: 第 1 行, 第 %2 欄: %3").arg(name).arg(column).arg(what));
    };
    ColumnDecl decl;
    const qsizetype colon = header.indexOf(u':');
    // Without a colon indexOf gives -1, and left(-1) returns the whole header, so a bare name
    // needs no branch here.
    decl.field.name = header.left(colon).trimmed();
    if (decl.field.name.isEmpty())
        throw fail(QStringLiteral("沒有欄位名稱"));
    if (!isPacketFieldName(decl.field.name))
        throw fail(QStringLiteral("\"%1\" 不能作為欄位名稱 (只能用字母、數字、_ - ., 不能以數字開頭)").arg(decl.field.name));
    if (colon < 0)
        return decl;

    // Group 1 is the type; the size lands in group 2 when written as (N) and in group 3 when
    // written as :N. Blanks are allowed around each part.
    static const QRegularExpression typePattern(
        QStringLiteral("^\\s*([A-Za-z][A-Za-z0-9.]*)\\s*(?:\\(\\s*([0-9]+)\\s*\\)|:\\s*([0-9]+))?\\s*$"));
    const QRegularExpressionMatch match = typePattern.match(header.mid(colon + 1));
    if (!match.hasMatch())
        throw fail(QStringLiteral("\"%1\" 不是 NAME、NAME:TYPE 或 NAME:TYPE(N)").arg(header));
    decl.declared = true;
    decl.field.type = match.captured(1);
    if (!isPacketFieldType(decl.field.type))
        throw fail(QStringLiteral("不明的欄位型態 \"%1\"").arg(decl.field.type));
    // With no size in either notation both groups are empty, and the type stands without one.
    const QString size = match.hasCaptured(2) ? match.captured(2) : match.captured(3);
    if (size.isEmpty())
        return decl;
    bool ok = false;
    const int number = size.toInt(&ok);
    // The same number means a width for string types and decimals for fixed. A width must be above
    // 0, but fixed(0) is accepted. Everything else falls through to the error: i4(3), string(0),
    // or a number too large for int.
    if (isStringType(decl.field.type) && ok && number > 0)
        decl.field.width = number;
    else if (decl.field.type == u"fixed" && ok)
        decl.field.decimals = number;
    else
        throw fail(QStringLiteral("\"%1\" 不能加上 (%2)").arg(decl.field.type, size));
    return decl;
}

// The width a string column needs: its longest value in characters, at least 1.
int longestValue(const QVector<CsvRecord> &records, int column)
{
    int longest = 1;
    // Record 0 is the header, so the values start at 1.
    for (qsizetype r = 1; r < records.size(); ++r)
        longest = std::max(longest, characterCount(records[r].cells[column]));
    return longest;
}

// The type a column's values call for. Leading zeros keep a value text, so codes stay codes.
void inferType(PacketField &field, const QVector<CsvRecord> &records, int column)
{
    static const QRegularExpression whole(QStringLiteral("^-?(0|[1-9][0-9]*)$"));
    static const QRegularExpression number(
        QStringLiteral("^-?(0|[1-9][0-9]*)(\\.[0-9]+)?([eE][+-]?[0-9]+)?$"));
    // The flags start at the strictest type and values can only loosen them. "5" and "3000000000"
    // give i8, because the second exceeds 2147483647; adding "2.5" gives r8; adding "007" gives
    // string.uni.
    bool allWhole = true;
    bool allNumbers = true;
    bool needsI8 = false;
    bool anyValue = false;
    for (qsizetype r = 1; r < records.size(); ++r) {
        const QString value = records[r].cells[column].trimmed();
        // Blank cells say nothing about the type, so a number column may have gaps.
        if (value.isEmpty())
            continue;
        anyValue = true;
        if (whole.match(value).hasMatch()) {
            bool fits = false;
            const qlonglong n = value.toLongLong(&fits);
            // Clearing allWhole but not allNumbers lets 9223372036854775808 end up as r8 instead
            // of text.
            if (!fits)
                allWhole = false; // beyond 64 bits: still a number
            else if (n < std::numeric_limits<qint32>::min() || n > std::numeric_limits<qint32>::max())
                needsI8 = true;
        } else {
            allWhole = false;
            // A value has to pass both tests. The pattern is what refuses "007", because it allows
            // a leading zero only when no other digit follows it directly.
            if (!numberFromText(value) || !number.match(value).hasMatch())
                allNumbers = false;
        }
    }
    if (anyValue && allWhole)
        field.type = needsI8 ? QStringLiteral("i8") : QStringLiteral("i4");
    else if (anyValue && allNumbers)
        field.type = QStringLiteral("r8");
    else {
        field.type = QStringLiteral("string.uni");
    }
}

QVariant csvCell(const PacketField &field, const QString &cell)
{
    // An empty cell becomes an invalid QVariant for every type. Without this test a string column
    // would receive a valid empty text from packetCellFromText, and the writer would then store an
    // attribute for it.
    if (cell.isEmpty())
        return {};
    const QVariant value = packetCellFromText(field, cell);
    // A fixed field holds its decimals exactly; more would be lost without notice.
    if (field.type == u"fixed" && value.isValid()
        && QString::number(value.toDouble(), 'f', field.decimals).toDouble() != value.toDouble())
        throw VendralError(QStringLiteral("\"%1\" 超過 %2 位小數").arg(cell).arg(field.decimals));
    return value;
}

// Gives the type in the notation columnSpec reads, so a header can be rebuilt from the table's
// first two lines.
QString typeText(const PacketField &field)
{
    if (isStringType(field.type) && field.width > 0)
        return QStringLiteral("%1(%2)").arg(field.type).arg(field.width);
    if (field.type == u"fixed")
        return QStringLiteral("fixed(%1)").arg(field.decimals);
    return field.type;
}

QString shownCell(const PacketField &field, const QVariant &value)
{
    if (!value.isValid())
        return {};
    QString text = packetCellToText(field, value);
    // Backslashes go first; done later, this step would double the ones that the line break and
    // tab replacements put in.
    text.replace(u'\\', QStringLiteral("\\\\"));
    text.replace(u'\n', QStringLiteral("\\n"));
    text.replace(u'\r', QStringLiteral("\\r"));
    text.replace(u'\t', QStringLiteral("\\t"));
    return text;
}

} // namespace

// Works through the text in one pass with i as the read position. Each turn of the outer loop
// reads one record, and each turn of the inner loop one cell.
QVector<CsvRecord> parseCsv(const QString &csvText, const QString &nameForMessages)
{
    QVector<CsvRecord> records;
    const QString &text = csvText;
    const qsizetype size = text.size();
    qsizetype i = text.startsWith(QChar(0xFEFF)) ? 1 : 0;
    int line = 1;
    while (i < size) {
        CsvRecord record;
        record.line = line;
        bool quoted = false;
        for (;;) {
            QString cell;
            if (i < size && text[i] == u'"') {
                quoted = true;
                // An unclosed quote runs to the end of the text, so the message names the line
                // where it opened.
                const int startLine = line;
                ++i;
                for (;;) {
                    if (i >= size)
                        throw VendralError(QStringLiteral("%1: 第 %2 行, 第 %3 欄: 引號沒有結束")
                                               .arg(nameForMessages).arg(startLine).arg(record.cells.size() + 1));
                    const QChar c = text[i++];
                    if (c == u'"') {
                        // A doubled quote stands for one quote and the cell goes on: the text
                        // "a""b" in quotes yields a"b.
                        if (i < size && text[i] == u'"') {
                            cell += u'"';
                            ++i;
                            continue;
                        }
                        break;
                    }
                    // CRLF and a lone CR both become a single LF, and the line count rises once
                    // for either.
                    if (c == u'\r') {
                        if (i < size && text[i] == u'\n')
                            ++i;
                        cell += u'\n';
                        ++line;
                    } else {
                        if (c == u'\n')
                            ++line;
                        cell += c;
                    }
                }
                // After the closing quote only a comma, a line end or the end of the text may
                // follow.
                if (i < size && text[i] != u',' && !isLineEnd(text[i]))
                    throw VendralError(QStringLiteral("%1: 第 %2 行, 第 %3 欄: 結束的引號後面還有文字")
                                           .arg(nameForMessages).arg(line).arg(record.cells.size() + 1));
            } else {
                const qsizetype start = i;
                while (i < size && text[i] != u',' && !isLineEnd(text[i]))
                    ++i;
                cell = text.mid(start, i - start);
            }
            record.cells.append(cell);
            if (i < size && text[i] == u',') {
                // Going round again after a comma means that "a," yields two cells, the second one
                // empty.
                ++i;
                continue;
            }
            // Taking an optional CR and then an optional LF covers CRLF, LF and a lone CR without
            // counting a line twice.
            if (i < size && text[i] == u'\r')
                ++i;
            if (i < size && text[i] == u'\n')
                ++i;
            ++line;
            break;
        }
        // A record with one empty, unquoted cell is a blank line. In a one-column file an empty
        // value must therefore be written as "" to count as a row. Skipped lines have already been
        // counted, so later messages keep the right line.
        if (quoted || record.cells.size() > 1 || !record.cells.first().isEmpty())
            records.append(record);
    }
    return records;
}

DataPacket packetFromCsv(const QString &csvText, const QString &nameForMessages)
{
    const QVector<CsvRecord> records = parseCsv(csvText, nameForMessages);
    if (records.isEmpty())
        throw VendralError(QStringLiteral("%1: 沒有標題行").arg(nameForMessages));

    const QStringList &header = records.first().cells;
    QVector<ColumnDecl> decls;
    for (qsizetype c = 0; c < header.size(); ++c) {
        decls.append(columnSpec(header[c], int(c + 1), nameForMessages));
        // Names are compared without regard to case, because DataPacket::fieldIndex finds fields
        // that way and could not tell such a pair apart.
        for (qsizetype earlier = 0; earlier < c; ++earlier) {
            if (decls[earlier].field.name.compare(decls[c].field.name, Qt::CaseInsensitive) == 0)
                throw VendralError(QStringLiteral("%1: 第 1 行, 第 %2 欄: 欄位 %3 重複 (也在第 %4 欄)")
                                       .arg(nameForMessages).arg(c + 1).arg(decls[c].field.name).arg(earlier + 1));
        }
    }
    // From here on each record has exactly one cell per header column, which inferType,
    // longestValue and the conversion below rely on when they index cells.
    for (qsizetype r = 1; r < records.size(); ++r) {
        if (records[r].cells.size() != header.size())
            throw VendralError(QStringLiteral("%1: 第 %2 行有 %3 格, 標題行有 %4 格")
                                   .arg(nameForMessages).arg(records[r].line)
                                   .arg(records[r].cells.size()).arg(header.size()));
    }

    DataPacket packet;
    for (qsizetype c = 0; c < decls.size(); ++c) {
        if (!decls[c].declared)
            inferType(decls[c].field, records, int(c));
        // Runs after inferType, so an inferred string.uni column is measured too, as is a declared
        // string type without a size.
        if (isStringType(decls[c].field.type) && decls[c].field.width == 0)
            decls[c].field.width = longestValue(records, int(c));
        packet.fields.append(decls[c].field);
    }
    packet.rows.reserve(records.size() - 1);
    for (qsizetype r = 1; r < records.size(); ++r) {
        QVector<QVariant> row;
        row.reserve(packet.fields.size());
        for (qsizetype c = 0; c < packet.fields.size(); ++c) {
            // The conversion knows only the value and its field; line, column and field name are
            // added here.
            try {
                row.append(csvCell(packet.fields[c], records[r].cells[c]));
            } catch (const VendralError &e) {
                throw VendralError(QStringLiteral("%1: 第 %2 行, 第 %3 欄 (%4): %5")
                                       .arg(nameForMessages).arg(records[r].line).arg(c + 1)
                                       .arg(packet.fields[c].name, e.text()));
            }
        }
        packet.rows.append(row);
    }
    return packet;
}

DataPacket convertCsvFile(const QString &csvPath, const QString &datPath)
{
    const QString name = QFileInfo(csvPath).fileName();
    // The whole input is converted before writeDataPacket is called, so bad input never reaches
    // the target file.
    const DataPacket packet = packetFromCsv(decodeUtf8Text(readInputFile(csvPath), name), name);
    writeDataPacket(datPath, packet);
    return packet;
}

QString packetToTable(const DataPacket &packet)
{
    QVector<QStringList> lines;
    QStringList names;
    QStringList types;
    for (const PacketField &field : packet.fields) {
        names.append(field.name);
        types.append(typeText(field));
    }
    lines.append(names);
    lines.append(types);
    for (const QVector<QVariant> &row : packet.rows) {
        QStringList cells;
        // A row may hold fewer cells than there are fields; the missing ones are shown empty.
        for (qsizetype c = 0; c < packet.fields.size(); ++c)
            cells.append(shownCell(packet.fields[c], c < row.size() ? row[c] : QVariant()));
        lines.append(cells);
    }

    QVector<int> widths(packet.fields.size(), 0);
    for (const QStringList &cells : lines) {
        for (qsizetype c = 0; c < cells.size(); ++c)
            widths[c] = std::max(widths[c], displayWidth(cells[c]));
    }

    QString table;
    for (qsizetype l = 0; l < lines.size(); ++l) {
        QString text;
        for (qsizetype c = 0; c < lines[l].size(); ++c) {
            const QString &cell = lines[l][c];
            // widths holds the maximum over all lines, so the count of blanks is never negative.
            const QString padding(widths[c] - displayWidth(cell), u' ');
            const bool last = c + 1 == lines[l].size();
            if (c > 0)
                text += QStringLiteral("  ");
            // Numbers line up on their last digit; names and types stay left.
            if (l >= 2 && isNumberType(packet.fields[c].type))
                text += padding + cell;
            else
                text += last ? cell : cell + padding;
        }
        // Empty cells at the end of a line leave no trailing blanks.
        while (text.endsWith(u' '))
            text.chop(1);
        table += text + u'\n';
    }
    return table;
}

int displayWidth(const QString &text)
{
    int width = 0;
    // UCS-4 joins surrogate pairs, so a character outside the 16-bit range is measured once.
    for (const char32_t c : text.toUcs4()) {
        const QChar::Category category = QChar::category(c);
        if (category == QChar::Mark_NonSpacing || category == QChar::Mark_Enclosing
            || (c >= 0x200B && c <= 0x200F))
            continue;
        width += isWide(c) ? 2 : 1;
    }
    return width;
}

} // namespace vb
