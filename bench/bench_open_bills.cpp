// Opening the bill window's data on a large store: every stored bill in the header set and the
// first bill's lines, beside a raw fetch of the same rows through Firebird's own interface; and
// what one more stored bill costs in memory.
//
//   bench_open_bills STORE_DIR SCHEMA_FILE WORK_DIR   prints the figures
//   bench_open_bills --rss DB fill|cold               (internal) opens the data once, prints the resident bytes

#include "BenchSupport.h"

#include "bill/BillData.h"
#include "shell/db/Query.h"

// The store maker's own code, for the databases of other sizes.
#include "StoreFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <cstdio>

using namespace vb::bench;

namespace {

// `resident`, when given, is measured while the data is still open, after every line was read
// when `fillCache`.
int moduleOpen(const QString &path, int *lines, long *resident = nullptr, bool fillCache = false)
{
    vb::bill::BillData data;
    data.openConnections(settingsFor(path));
    data.openHeader();
    *lines = data.CDS_SaleSub.recordCount();
    if (resident && fillCache) {
        // The engine's page cache fills up to its fixed size on a large store but not on a
        // small one; reading every line first fills it on both, so the two sizes differ by the
        // bills alone.
        vb::db::Query fill(data.SQLConnection1);
        fill.setSql(QStringLiteral("SELECT COUNT(*) FROM VENDRAL_SUB"));
        fill.open();
        fill.next();
    }
    if (resident) {
        *resident = residentBytes();
    }
    return data.CDS_SaleMaster.recordCount();
}

long childRss(const QString &program, const QString &db, bool fillCache)
{
    QProcess p;
    p.start(program, {QStringLiteral("--rss"), db, fillCache ? QStringLiteral("fill") : QStringLiteral("cold")});
    p.waitForFinished(-1);
    bool ok = false;
    const long bytes = QString::fromLatin1(p.readAllStandardOutput()).trimmed().toLong(&ok);
    if (p.exitCode() != 0 || !ok) {
        throw vb::VendralError(QStringLiteral("measuring %1 failed: %2").arg(db, QString::fromLocal8Bit(p.readAllStandardError())));
    }
    return bytes;
}

// A store with exactly `bills` bills: the large store when it has that many, else one made once
// in the work folder with the large store's options and the given number of bills (fewer
// products: the header set holds none of them).
QString storeWithBills(const Arguments &args, int storeBills, int bills)
{
    if (bills == storeBills) {
        return args.database();
    }
    const QString dir = QDir(args.workDir).filePath(QStringLiteral("bills-%1").arg(bills));
    const QString db = QDir(dir).filePath(vb::store::databaseFileName());
    if (!QFileInfo::exists(db)) {
        std::printf("Generating a store of %d bills in %s (once)...\n", bills, qPrintable(dir));
        std::fflush(stdout);
        vb::store::StoreOptions options;
        options.demo = vb::store::DemoOptions::large();
        options.demo.bills = bills;
        options.demo.products = 20000;
        options.schemaFile = args.schemaFile;
        options.force = true;
        vb::store::createStore(dir, options);
    }
    return db;
}

int run(const QStringList &argv)
{
    if (argv.value(1) == QLatin1String("--rss")) {
        int lines = 0;
        long resident = 0;
        moduleOpen(argv.value(2), &lines, &resident, argv.value(3) == QLatin1String("fill"));
        std::printf("%ld\n", resident);
        return 0;
    }
    Arguments args;
    if (!parseArguments(argv, &args)) {
        return 2;
    }
    const QString store = args.database();
    int lines = 0;
    rawOpen(store);   // warm the file cache for both
    moduleOpen(store, &lines);

    std::vector<double> raw;
    std::vector<double> module;
    std::vector<double> ratios;
    RawOpen fetched;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer t;
        t.start();
        fetched = rawOpen(store);
        raw.push_back(double(t.nsecsElapsed()) / 1e9);
        t.restart();
        const int opened = moduleOpen(store, &lines);
        module.push_back(double(t.nsecsElapsed()) / 1e9);
        ratios.push_back(module.back() / raw.back());
        if (opened != fetched.bills || lines != fetched.firstBillLines) {
            std::fprintf(stderr, "module opened %d bills and %d lines, raw fetch %d and %d\n", opened, lines,
                         fetched.bills, fetched.firstBillLines);
            return 1;
        }
    }
    std::printf("bills %d, first bill's lines %d\n", fetched.bills, lines);
    std::printf("figure open_bills module=%.4f raw=%.4f ratio=%.2f\n", median(module), median(raw), median(ratios));
    std::printf("  (target: ratio at most 1.30)\n");

    // The slope between two sizes: the engine's page cache and the program itself cost the same
    // at both, so what is left is what one more bill costs.
    const int small = 10000;
    const int large = 100000;
    const QString smallDb = storeWithBills(args, fetched.bills, small);
    const QString largeDb = storeWithBills(args, fetched.bills, large);
    std::vector<double> smallRss;
    std::vector<double> largeRss;
    std::vector<double> smallCold;
    std::vector<double> largeCold;
    for (int i = 0; i < 3; ++i) {
        smallRss.push_back(double(childRss(argv.value(0), smallDb, true)));
        largeRss.push_back(double(childRss(argv.value(0), largeDb, true)));
        smallCold.push_back(double(childRss(argv.value(0), smallDb, false)));
        largeCold.push_back(double(childRss(argv.value(0), largeDb, false)));
    }
    const double atSmall = median(smallRss);
    const double atLarge = median(largeRss);
    const double slope = (atLarge - atSmall) / (large - small);
    const double coldSlope = (median(largeCold) - median(smallCold)) / (large - small);
    std::printf("figure open_bills_memory %.0f bytes/bill\n", slope);
    std::printf("  (resident %.0f bytes with %d bills, %.0f with %d, the page cache full at both; %.0f bytes "
                "besides the bills; with the cache as the open leaves it %.0f bytes/bill; target: at most "
                "300 bytes/bill)\n",
                atSmall, small, atLarge, large, atSmall - slope * small, coldSlope);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    return reportErrors(run, app.arguments());
}
