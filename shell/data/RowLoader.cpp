#include "shell/data/RowLoader.h"

#include "shell/Errors.h"

#include <algorithm>

namespace vb {

namespace {
bool isNumeric(ColumnType type)
{
    return type == ColumnType::Number || type == ColumnType::Integer;
}

QString toQString(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}
} // namespace

std::vector<FieldDef> RowLoader::fieldsOf(const RowSource &source)
{
    std::vector<FieldDef> defs;
    for (int c = 0; c < source.columnCount(); ++c) {
        const ColumnInfo info = source.column(c);
        FieldDef def;
        def.name = info.name;
        def.type = info.type == ColumnType::Number    ? FieldType::Number
                   : info.type == ColumnType::Integer ? FieldType::Integer
                                                      : FieldType::Text;
        // Size 0 switches off the length check in convert().
        def.size = def.type == FieldType::Text ? info.length : 0;
        defs.push_back(def);
    }
    return defs;
}

RowLoader::RowLoader(const QString &setName, const RowSource &source, std::vector<LoadTarget> targets, RowStore &store)
    : m_builder(store)
{
    // Each column described once: a packet read takes a loader of its own.
    std::vector<ColumnInfo> columns;
    columns.reserve(size_t(source.columnCount()));
    for (int c = 0; c < source.columnCount(); ++c) {
        columns.push_back(source.column(c));
    }
    m_map.reserve(targets.size());
    for (const LoadTarget &t : targets) {
        // Fields are nearly always named as their columns are: the exact name first.
        auto found = std::find_if(columns.begin(), columns.end(),
                                  [&t](const ColumnInfo &info) { return info.name == t.field->name(); });
        if (found == columns.end()) {
            found = std::find_if(columns.begin(), columns.end(), [&t](const ColumnInfo &info) {
                return info.name.compare(t.field->name(), Qt::CaseInsensitive) == 0;
            });
        }
        if (found == columns.end()) {
            throw VendralError(QStringLiteral("%1：資料來源沒有欄位「%2」..!").arg(setName, t.field->name()));
        }
        m_map.push_back({t.field, t.slot, int(found - columns.begin()), found->type});
    }
}

void RowLoader::convert(RowSource &source, const Mapping &m, QByteArray &scratch)
{
    if (source.isNull(m.column)) {
        m_builder.setNull(m.slot);
        return;
    }
    switch (m.field->type()) {
    case FieldType::Text: {
        std::string_view text;
        if (isNumeric(m.from)) {
            // The builder keeps only a view of the text, so the converted digits must stay in
            // scratch until finish().
            scratch = (m.from == ColumnType::Integer ? QString::number(source.integer(m.column))
                                                     : numberToText(source.number(m.column)))
                          .toUtf8();
            text = std::string_view(scratch.constData(), size_t(scratch.size()));
        } else {
            text = source.text(m.column);
        }
        if (text.empty()) {
            m_builder.setNull(m.slot);
            return;
        }
        // A character takes at least one byte: only a text with more bytes than the size can be too long.
        if (m.field->size() > 0 && text.size() > size_t(m.field->size())) {
            // With size 10, ten bytes pass unchecked, while six Chinese characters take 18 bytes
            // and are counted here, where they fit.
            m.field->checkLength(toQString(text));
        }
        m_builder.setText(m.slot, text);
        return;
    }
    case FieldType::Number:
        if (m.from == ColumnType::Number) {
            m_builder.setNumber(m.slot, source.number(m.column));
        } else if (m.from == ColumnType::Integer) {
            m_builder.setNumber(m.slot, double(source.integer(m.column)));
        } else {
            // Only the test trims: blanks alone become null, and other text is parsed as it came.
            const QString t = toQString(source.text(m.column));
            t.trimmed().isEmpty() ? m_builder.setNull(m.slot) : m_builder.setNumber(m.slot, m.field->numberFromText(t));
        }
        return;
    case FieldType::Integer:
        if (m.from == ColumnType::Integer) {
            m_builder.setInteger(m.slot, source.integer(m.column));
        } else if (m.from == ColumnType::Number) {
            m_builder.setInteger(m.slot, m.field->integerFromNumber(source.number(m.column)));
        } else {
            const QString t = toQString(source.text(m.column));
            t.trimmed().isEmpty() ? m_builder.setNull(m.slot) : m_builder.setInteger(m.slot, m.field->integerFromText(t));
        }
        return;
    }
}

bool RowLoader::read(RowSource &source, int limit, std::vector<RowRef> &rows, std::uint32_t &nextBookmark)
{
    // One buffer for each field, since all texts of a row must last until finish(); a shared one
    // would overwrite the text before.
    std::vector<QByteArray> scratch(m_map.size());
    // When the limit is reached the answer is true even if the source has just run out; the next
    // call then finds that out.
    for (int n = 0; limit < 0 || n < limit; ++n) {
        if (!source.next()) {
            return false;
        }
        for (size_t i = 0; i < m_map.size(); ++i) {
            convert(source, m_map[i], scratch[i]);
        }
        // Braced values are evaluated left to right, so a row that finish() refuses uses up no
        // bookmark.
        rows.push_back({m_builder.finish(), nextBookmark++});
    }
    return true;
}

} // namespace vb
