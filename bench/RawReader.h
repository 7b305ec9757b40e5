#pragma once

#include <QByteArray>
#include <QString>
#include <initializer_list>
#include <memory>

// Reads with nothing but Firebird's client interface, for the benchmarks to compare the module
// with: one attachment, one read-only read-committed transaction, statements prepared once,
// text values bound by position, the first row of each run kept in the statement's buffer.
namespace vb::bench {

class RawReader
{
public:
    // The embedded engine of the process, as SYSDBA.
    explicit RawReader(const QString &database);
    ~RawReader();
    RawReader(const RawReader &) = delete;
    RawReader &operator=(const RawReader &) = delete;

    // A statement whose ":NAME" parameters become positions; a name used twice takes one value.
    // Returns its index; a text prepared before is not prepared again.
    int prepare(const QString &sql);
    // Runs the statement with one text per distinct parameter name, in order of first
    // appearance (an integer parameter takes the text's number), and fetches its first row;
    // false when there is none.
    bool first(int statement, std::initializer_list<QByteArray> values);
    // Runs it the same way and fetches every row, keeping the first; the number of rows.
    int all(int statement, std::initializer_list<QByteArray> values);

    // The position of a column of the statement's rows by its name, -1 when it has none.
    int columnIndex(int statement, const QByteArray &name) const;
    // The fetched row's columns.
    bool isNull(int statement, int column) const;
    QByteArray text(int statement, int column) const;
    double number(int statement, int column) const;   // DOUBLE PRECISION or INTEGER

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};

} // namespace vb::bench
