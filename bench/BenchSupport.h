#pragma once

#include "shell/db/Connection.h"

#include <QString>
#include <vector>

// What the benchmarks share: the raw fetch they compare the module with, and small measures.
namespace vb::bench {

// Every benchmark is run as NAME STORE_DIR SCHEMA_FILE WORK_DIR (scripts/bench does).
struct Arguments
{
    QString storeDir;     // a store folder made with vendral-store --large, host and module inside
    QString schemaFile;   // db/schema.sql
    QString workDir;      // room for generated databases, kept from run to run
    QString database() const { return storeDir + QStringLiteral("/store.fdb"); }
};
bool parseArguments(const QStringList &args, Arguments *out);

db::ConnectionSettings settingsFor(const QString &databasePath);

// What the bill window reads on opening, with nothing but the client library: attach, every
// header through one reused buffer, then the first bill's lines, in a read-only read-committed
// transaction.
struct RawOpen
{
    int bills = 0;
    int firstBillLines = 0;
};
RawOpen rawOpen(const QString &databasePath);

// This process's resident memory in bytes, -1 when unknown.
long residentBytes();

double median(std::vector<double> values);

// Runs the module's work and the raw work `runs` times each, each going first every other time,
// so neither gains from the other's warm cache.
template <typename Module, typename Raw>
void runInTurns(int runs, Module &&module, Raw &&raw)
{
    for (int run = 0; run < runs; ++run) {
        if (run % 2) {
            module();
            raw();
        } else {
            raw();
            module();
        }
    }
}

// Runs main's work and turns an escaping error into a message and exit code 1.
int reportErrors(int (*work)(const QStringList &), const QStringList &args);

} // namespace vb::bench
