#pragma once

#include "shell/db/Connection.h"

#include <QString>
#include <functional>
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

class RawReader;

// What the data module reads to show a bill of the header set, with nothing but the client
// library: a packet of bills from one end, then the shown bill's lines between two reads of its
// header's version, in a read-only read-committed transaction.
struct RawOpen
{
    int bills = 0;            // bills in the packet
    int firstBillLines = 0;   // lines of the bill shown
    QByteArray shownBill;
    QByteArray shownProject;
};
// `beforeLines` runs what the caller sends between the packet and the lines.
RawOpen rawShowPacket(RawReader &raw, bool fromLast, const std::function<void(const RawOpen &)> &beforeLines = {});
// The data module's opening: the first packet and its first bill.
RawOpen rawOpen(const QString &databasePath);
// The bill window's statements before its first paint, in its order: the data module's opening,
// the project list, the first bill's project name, the warehouse list, the project name again
// (the window asks twice) and the window catalogue's row.
RawOpen rawWindowOpen(const QString &databasePath);

// A store folder with exactly `bills` bills, made once in the work folder with the large store's
// options (fewer products), with the host and the module of the large store's folder copied in.
QString storeFolderWithBills(const Arguments &args, int bills);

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
