// Opening the bill window's data on a large store: the header set's first packet and the first
// bill's lines, beside a raw run of the same statements through Firebird's own interface.
//
//   bench_open_bills STORE_DIR SCHEMA_FILE WORK_DIR   prints the figure

#include "BenchSupport.h"

#include "bill/BillData.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>

using namespace vb::bench;

namespace {

int moduleOpen(const QString &path, int *lines)
{
    vb::bill::BillData data;
    data.openConnections(settingsFor(path));
    data.openHeader();
    *lines = data.CDS_SaleSub.recordCount();
    return data.CDS_SaleMaster.recordCount();
}

int run(const QStringList &argv)
{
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
    RawOpen fetched;
    int opened = 0;
    runInTurns(5, [&] {
        QElapsedTimer t;
        t.start();
        opened = moduleOpen(store, &lines);
        module.push_back(double(t.nsecsElapsed()) / 1e9);
    }, [&] {
        QElapsedTimer t;
        t.start();
        fetched = rawOpen(store);
        raw.push_back(double(t.nsecsElapsed()) / 1e9);
    });
    if (opened != fetched.bills || lines != fetched.firstBillLines) {
        std::fprintf(stderr, "module opened %d bills and %d lines, raw fetch %d and %d\n", opened, lines,
                     fetched.bills, fetched.firstBillLines);
        return 1;
    }
    std::vector<double> ratios;
    for (size_t i = 0; i < module.size(); ++i) {
        ratios.push_back(module[i] / raw[i]);
    }
    std::printf("bills read %d, first bill's lines %d\n", fetched.bills, lines);
    std::printf("figure open_bills module=%.4f raw=%.4f ratio=%.2f\n", median(module), median(raw), median(ratios));
    std::printf("  (target: ratio at most 1.30)\n");
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    return reportErrors(run, app.arguments());
}
