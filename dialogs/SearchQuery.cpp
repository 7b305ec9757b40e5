#include "dialogs/SearchQuery.h"

#include "shell/Errors.h"
#include "shell/data/RecordSet.h"

#include <QRegularExpression>

namespace vb {

namespace {

const QString PatternParam = QStringLiteral("PATTERN");
const QString ValueParam = QStringLiteral("VALUE");

bool hasWildcard(const QString &text)
{
    return text.contains(u'%') || text.contains(u'_');
}

// The longest text the compared value takes: a UTF8 VARCHAR holds at most 8191 characters.
constexpr qsizetype MaxValueCharacters = 8191;

qsizetype characters(const QString &text)
{
    return text.toUcs4().size();
}

} // namespace

QString quotedIdentifier(const QString &name)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z][A-Za-z0-9_$]*$"));
    if (plain.match(name).hasMatch())
        return u'"' + name.toUpper() + u'"';
    QString quoted = name;
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

SearchQuery::SearchQuery(QString tableName, const RecordSet &fields)
    : m_tableName(std::move(tableName)), m_fields(fields)
{
}

QString SearchQuery::pattern(MatchMode mode, const QString &text)
{
    switch (mode) {
    case MatchMode::Exact: return text;
    case MatchMode::Prefix: return text + u'%';
    case MatchMode::Contains: return u'%' + text + u'%';
    }
    return text;
}

SearchStatement SearchQuery::statement(const QString &column, MatchMode mode, const QString &text) const
{
    const Field *field = nullptr;
    for (int i = 0; i < m_fields.fieldCount() && !field; ++i) {
        if (m_fields.fieldAt(i).name() == column)
            field = &m_fields.fieldAt(i);
    }
    if (!field)
        throw VendralError(QStringLiteral("查詢欄位 %1 不在欄位清單中").arg(column));

    const QString name = quotedIdentifier(field->name());
    SearchStatement s;
    s.sql = QStringLiteral("SELECT * FROM %1 WHERE ").arg(quotedIdentifier(m_tableName));
    s.params.insert(PatternParam, pattern(mode, text));
    // A number compared with "=" would be converted, not matched as text. The value is cast, so a
    // text longer than the column is compared (and finds nothing) instead of refused as a value of it.
    const bool indexable = field->type() == FieldType::Text && field->role() == FieldRole::Data
                           && !hasWildcard(text) && characters(text) <= MaxValueCharacters;
    if (indexable && mode == MatchMode::Exact) {
        s.sql += QStringLiteral("%1 = CAST(:%2 AS VARCHAR(%3) CHARACTER SET UTF8) AND ")
                     .arg(name, ValueParam).arg(MaxValueCharacters);
        s.params.insert(ValueParam, text);
    } else if (indexable && mode == MatchMode::Prefix && !text.isEmpty()) {
        s.sql += QStringLiteral("%1 STARTING WITH :%2 AND ").arg(name, ValueParam);
        s.params.insert(ValueParam, text);
    }
    s.sql += QStringLiteral("%1 LIKE :%2").arg(name, PatternParam);
    return s;
}

} // namespace vb
