#pragma once

#include <QString>
#include <QtGlobal>
#include <string_view>

namespace vb {

// Date, Time and Timestamp columns give their text as "yyyy-MM-dd", "hh:mm:ss.zzzz" and
// "yyyy-MM-dd hh:mm:ss.zzzz" (the server keeps 1/10,000 s).
enum class ColumnType { Text, Number, Integer, Date, Time, Timestamp };

struct ColumnInfo
{
    QString name;            // as the query names it (upper case for unquoted identifiers)
    ColumnType type = ColumnType::Text;
    int length = 0;          // characters, for text columns
    int scale = 0;           // decimals of an exact numeric column (NUMERIC(8,2) gives 2)
};

// A forward-only stream of rows: a query's result or any other tabular source.
// Record sets load from it without knowing where the rows come from.
class RowSource
{
public:
    virtual ~RowSource() = default;
    virtual int columnCount() const = 0;
    virtual ColumnInfo column(int index) const = 0;
    // Moves to the next row; false when there is none.
    virtual bool next() = 0;
    virtual bool isNull(int index) const = 0;
    // Numeric columns; an exact numeric is returned scaled (12.34 for NUMERIC(8,2) 1234).
    virtual double number(int index) const = 0;
    virtual qint64 integer(int index) const = 0;
    // Text columns as UTF-8 bytes, not trimmed; valid until the next call of next().
    virtual std::string_view text(int index) const = 0;
};

} // namespace vb
