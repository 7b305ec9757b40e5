#pragma once

#include "shell/db/Connection.h"

#include <QString>
#include <QVariant>
#include <memory>
#include <vector>

// Statements run with nothing but Firebird's client interface, for the benchmarks to compare the
// module with: one attachment, statements prepared once, values bound by position.
namespace vb::bench {

class RawWriter
{
public:
    // user and password may be empty for the embedded engine.
    RawWriter(const QString &database, const QString &user, const QString &password);
    ~RawWriter();
    RawWriter(const RawWriter &) = delete;
    RawWriter &operator=(const RawWriter &) = delete;

    // Prepares a statement whose ":NAME" parameters are bound by position in order; returns its index.
    int prepare(const QString &sql);
    // Read committed, wait, read-write, with or without record versions as the module's
    // transactions of that kind.
    void start(db::Concurrency concurrency = db::Concurrency::RecordVersion);
    void commit();
    void rollback();
    // Runs a prepared statement with the values (invalid: NULL; text or double); for a statement
    // with an output row, returns its first column as an integer.
    qint64 execute(int statement, const std::vector<QVariant> &values);
    // Runs a prepared SELECT with the values and reads every row; returns how many there were.
    int rows(int statement, const std::vector<QVariant> &values);

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};

// Thrown instead of Firebird's update conflict or deadlock, the errors a counter draw retries on.
struct RawConflict
{
};

} // namespace vb::bench
