#pragma once

#include <QString>
#include <QVariantMap>

namespace vb {

class RecordSet;

// How a search compares its column with the text: always by LIKE, so "%" and "_" in the text are
// wildcards in every mode.
enum class MatchMode { Exact = 0, Prefix = 1, Contains = 2 };

// The statement of one search and the values bound to it.
struct SearchStatement
{
    QString sql;
    QVariantMap params;
};

// A name written as a quoted identifier: a plain name (letters, digits, "_", "$") in upper case,
// so it means what it means unquoted; any other name as it stands, its quotes doubled.
QString quotedIdentifier(const QString &name);

// The search of a search dialog: every column of the table, the rows whose column matches the
// text. The column can only be a field of the dialog's own list; its name goes into the text as a
// quoted identifier, the text only as a bound value.
class SearchQuery
{
public:
    // fields: the set whose fields the dialog offers as columns.
    SearchQuery(QString tableName, const RecordSet &fields);

    // Throws VendralError for a column that is not one of the fields (matched by exact name).
    // Text without a wildcard in a stored text field is looked up by "=" or STARTING WITH, which
    // an index serves, and still tested by LIKE, so the rows are exactly LIKE's.
    SearchStatement statement(const QString &column, MatchMode mode, const QString &text) const;

    static QString pattern(MatchMode mode, const QString &text);

private:
    QString m_tableName;
    const RecordSet &m_fields;
};

} // namespace vb
