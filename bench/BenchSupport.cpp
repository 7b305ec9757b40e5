/*
 * Gives the benchmarks their common ground: it reads the command line, makes store folders of a
 * chosen size, picks products, and replays on a RawReader the reads that show a bill. Both opening
 * functions make a reader of their own and hand it to rawShowPacket, which runs the header packet,
 * any extra statements of the caller and the lines, in that order. Failures travel as exceptions
 * up to reportErrors, which turns the kinds it knows into text on stderr and an exit code.
 */
#include "BenchSupport.h"

#include "RawReader.h"

#include "bill/BillData.h"
#include "bill/BillSql.h"
#include "shell/Errors.h"
#include "shell/db/Query.h"

#include <firebird/Interface.h>

// The store maker's own code, for the databases of other sizes.
#include "StoreFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <random>
#include <cstdio>

namespace vb::bench {

bool parseArguments(const QStringList &args, Arguments *out)
{
    // Three arguments make four entries, as the program's name comes first. A wrong count leaves
    // *out untouched.
    if (args.size() != 4) {
        std::fprintf(stderr, "usage: %s STORE_DIR SCHEMA_FILE WORK_DIR\n", qPrintable(args.value(0)));
        return false;
    }
    *out = {QFileInfo(args.at(1)).absoluteFilePath(), QFileInfo(args.at(2)).absoluteFilePath(),
            QFileInfo(args.at(3)).absoluteFilePath()};
    return true;
}

db::ConnectionSettings settingsFor(const QString &databasePath)
{
    db::ConnectionSettings s;
    s.database = databasePath;
    s.user = QStringLiteral("SYSDBA");
    return s;
}

RawOpen rawShowPacket(RawReader &raw, bool fromLast, const std::function<void(const RawOpen &)> &beforeLines)
{
    using From = PacketReader::From;
    const auto packets = bill::sql::headerPackets();
    const int packet = raw.prepare(packets.at(fromLast ? From::Last : From::First));
    const int version = raw.prepare(bill::sql::headerVersion());
    const int lines = raw.prepare(bill::sql::linesOfBill());
    RawOpen result;
    // The run fetches the whole packet but keeps its first row, which the text calls below read:
    // with 3 rows, bills is 3 and shownBill comes from row 1.
    result.bills = raw.all(packet, {QByteArray::number(bill::kHeaderPacket)});
    // Without a row the buffer holds nothing of this run, so both ids stay empty and the
    // statements below still run, with an empty bill id.
    if (result.bills > 0) {
        result.shownBill = raw.text(packet, raw.columnIndex(packet, "MASTERBILLID"));
        result.shownProject = raw.text(packet, raw.columnIndex(packet, "PROJ_ID"));
    }
    if (beforeLines) {
        beforeLines(result);
    }
    // Each statement of a read-committed transaction sees what is committed when it runs, so a
    // change made during the reads shows only between two versions, one on each side of the lines.
    raw.first(version, {result.shownBill});
    result.firstBillLines = raw.all(lines, {result.shownBill});
    raw.first(version, {result.shownBill});
    return result;
}

RawOpen rawOpen(const QString &databasePath)
{
    RawReader raw(databasePath);
    return rawShowPacket(raw, false);
}

RawOpen rawWindowOpen(const QString &databasePath)
{
    RawReader raw(databasePath);
    const RawOpen opened = rawShowPacket(raw, false);
    raw.all(raw.prepare(bill::sql::projects()), {});
    const int project = raw.prepare(bill::sql::projectName());
    raw.first(project, {opened.shownProject});
    // As the window's creation sends them.
    raw.all(raw.prepare(QStringLiteral("SELECT STOCK_ID FROM STOCK_ITEM ORDER BY STOCK_ID")), {});
    raw.first(project, {opened.shownProject});
    raw.first(raw.prepare(QStringLiteral("SELECT FORM_NAME FROM SYS_FORMDATA WHERE FORM_NAME = :FORM_NAME")),
              {QByteArrayLiteral("FormVendralBill")});
    return opened;
}

QString storeFolderWithBills(const Arguments &args, int bills)
{
    const QString dir = QDir(args.workDir).filePath(QStringLiteral("bills-%1").arg(bills));
    // The database file alone decides whether to generate, so a kept folder keeps the options it
    // was made with; after changing them below, delete the folder.
    if (!QFileInfo::exists(QDir(dir).filePath(store::databaseFileName()))) {
        std::printf("Generating a store of %d bills in %s (once)...\n", bills, qPrintable(dir));
        std::fflush(stdout);
        store::StoreOptions options;
        options.demo = store::DemoOptions::large();
        options.demo.bills = bills;
        options.demo.products = 20000;
        options.schemaFile = args.schemaFile;
        options.force = true;
        store::createStore(dir, options);
    }
    // Copied on every call, also into a kept folder, so the programs match the large store's
    // folder. QFile::copy does not overwrite, hence the remove.
    for (const char *program : {"vendral-host", "libVendralBill.so"}) {
        const QString name = QString::fromLatin1(program);
        QFile::remove(QDir(dir).filePath(name));
        if (!QFile::copy(QDir(args.storeDir).filePath(name), QDir(dir).filePath(name))) {
            throw VendralError(QStringLiteral("cannot copy %1 into %2").arg(name, dir));
        }
    }
    return dir;
}

std::vector<StockedProduct> productsInStock(db::Connection &connection, const QString &warehouse, int count)
{
    db::Query q(connection);
    q.setSql(QStringLiteral("SELECT p.PROD_ID, p.UNITNAME, p.PACK1, p.PACK1_QTY, p.SALE_PRICE "
                            "FROM STORE_QTY s JOIN PRODUCT p ON p.PROD_ID = s.PROD_ID "
                            "WHERE s.STOCK_ID = :W AND s.NOW_QTY >= 24 AND p.PACK1_QTY BETWEEN 1 AND 12"));
    q.setParam(QStringLiteral("W"), warehouse);
    q.open();
    std::vector<StockedProduct> all;
    while (q.next())
        all.push_back({q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toDouble(),
                       q.value(4).toDouble()});
    // Checked before the resize, which would otherwise pad the list with empty products.
    if (all.size() < size_t(count))
        throw VendralError(QStringLiteral("the store has too few products in stock"));
    std::mt19937 random(20050802);
    std::shuffle(all.begin(), all.end(), random);
    all.resize(size_t(count));
    return all;
}

// Keeps references into lines, so the record set and its fields must outlive this object.
ProductLine::ProductLine(RecordSet &lines)
    : m_prodId(lines[QStringLiteral("PROD_ID")]), m_unitName(lines[QStringLiteral("UNITNAME")]),
      m_pack1Name(lines[QStringLiteral("PACK1_NAME")]), m_pack1Qty(lines[QStringLiteral("PACK1_QTY")]),
      m_salePrice(lines[QStringLiteral("SALE_PRICE")]), m_uPrice(lines[QStringLiteral("U_PRICE")]),
      m_vUnit(lines[QStringLiteral("V_UNIT")]), m_vQty(lines[QStringLiteral("V_QTY")])
{
}

// The quantity counts the chosen unit and is not converted: two inner packs of 12 put the pack's
// name in V_UNIT and 2 in V_QTY, not 24.
void ProductLine::fill(const StockedProduct &product, bool innerPack, double quantity)
{
    m_prodId.setValue(product.id);
    m_unitName.setValue(product.unit);
    m_pack1Name.setValue(product.pack1);
    m_pack1Qty.setValue(product.pack1Qty);
    m_salePrice.setValue(product.price);
    m_uPrice.setValue(product.price);
    m_vUnit.setValue(innerPack ? product.pack1 : product.unit);
    m_vQty.setValue(quantity);
}

long residentBytes()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const QList<QByteArray> parts = f.readAll().split(' ');
    // The second number of statm counts resident pages, taken as 4096 bytes each: 1500 pages give
    // 6144000.
    return parts.value(1).toLong() * 4096;
}

// Sorts its own copy, so the caller's order stays. 3, 1, 2 give 2; 1, 2, 3, 4 give 2.5; no values
// give 0.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

int reportErrors(int (*work)(const QStringList &), const QStringList &args)
{
    try {
        return work(args);
    } catch (const VendralError &e) {
        std::fprintf(stderr, "%s\n", e.text().toLocal8Bit().constData());
    } catch (const Firebird::FbException &e) {
        char text[512];
        Firebird::fb_get_master_interface()->getUtilInterface()->formatStatus(text, sizeof text, e.getStatus());
        std::fprintf(stderr, "%s\n", text);
    }
    return 1;
}

} // namespace vb::bench
