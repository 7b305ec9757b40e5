#pragma once

#include "shell/data/RecordSet.h"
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

// A product in stock, with what a line entered for it needs.
struct StockedProduct
{
    QString id;
    QString unit;
    QString pack1;
    double pack1Qty = 0;
    double price = 0;
};
// count products with at least 24 base units in stock in the warehouse and at most 12 in an inner
// pack, picked at random with a fixed seed (two inner packs of each stay within its stock).
std::vector<StockedProduct> productsInStock(db::Connection &connection, const QString &warehouse, int count);

// The fields line entry fills for a product, found once as the line rules find theirs: a lookup
// by name is no part of posting.
class ProductLine
{
public:
    explicit ProductLine(RecordSet &lines);
    // The product's fields on the line being entered, its quantity in the inner pack or the base unit.
    void fill(const StockedProduct &product, bool innerPack, double quantity);

private:
    Field &m_prodId, &m_unitName, &m_pack1Name, &m_pack1Qty, &m_salePrice, &m_uPrice, &m_vUnit, &m_vQty;
};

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
