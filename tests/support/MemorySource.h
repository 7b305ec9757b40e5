/*
 * Serves a fixed table of QVariant cells through the RowSource interface, one row at a time.
 * next() moves the cursor and encodes the new row as UTF-8; the value accessors read that current
 * row without a range check, so call them only after next() has returned true.
 */
#pragma once

#include "shell/data/RowSource.h"

#include <QByteArray>
#include <QVariant>
#include <QVector>

namespace vb::test {

// Rows held in memory, served like a query's result.
class MemorySource : public RowSource
{
public:
    MemorySource(QVector<ColumnInfo> columns, QVector<QVector<QVariant>> rows)
        : m_columns(std::move(columns)), m_rows(std::move(rows)) {}

    int columnCount() const override { return int(m_columns.size()); }
    ColumnInfo column(int index) const override { return m_columns[index]; }
    bool next() override
    {
        // The cursor stops at the row count: with 2 rows it goes -1, 0, 1, 2 and stays there, so
        // further calls keep returning false.
        if (m_at + 1 >= m_rows.size()) {
            m_at = m_rows.size();
            return false;
        }
        ++m_at;
        m_text.clear();
        for (const auto &v : m_rows[m_at]) {
            m_text << v.toString().toUtf8();
        }
        return true;
    }
    // An invalid QVariant stands for NULL; an empty string is a valid value and is not null.
    bool isNull(int index) const override { return !m_rows[m_at][index].isValid(); }
    double number(int index) const override { return m_rows[m_at][index].toDouble(); }
    qint64 integer(int index) const override { return m_rows[m_at][index].toLongLong(); }
    std::string_view text(int index) const override
    {
        // The view points into m_text, so it holds only until next() moves to another row.
        return std::string_view(m_text[index].constData(), size_t(m_text[index].size()));
    }
    int fetched() const { return int(m_at) + 1; }

private:
    QVector<ColumnInfo> m_columns;
    QVector<QVector<QVariant>> m_rows;
    qsizetype m_at = -1;
    QVector<QByteArray> m_text;
};

} // namespace vb::test
