// Opening the multi-pick product dialog until its grid shows the first packet of the product
// list, on a store of 50,000 products and on one of 500,000: the time must not grow with the
// table, since only the first packet is fetched.
//
//   bench_pick_open STORE_DIR SCHEMA_FILE WORK_DIR   prints the figure

#include "WidgetBench.h"

#include "dialogs/GetdataMuti.h"
#include "dialogs/ProductList.h"
#include "shell/MessagePort.h"
#include "shell/data/RecordSetModel.h"
#include "shell/db/Connection.h"

// The store maker's own code, for the two databases.
#include "StoreFolder.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTableView>
#include <cstdio>
#include <memory>

using namespace vb::bench;

namespace {

constexpr int kSmall = 50000;
constexpr int kLarge = 500000;

// A store of `products` products (and little else), made once in the work folder.
QString storeWithProducts(const Arguments &args, int products)
{
    const QString dir = QDir(args.workDir).filePath(QStringLiteral("products-%1").arg(products));
    const QString db = QDir(dir).filePath(vb::store::databaseFileName());
    if (!QFileInfo::exists(db)) {
        std::printf("Generating a store of %d products in %s (once)...\n", products, qPrintable(dir));
        std::fflush(stdout);
        vb::store::StoreOptions options;
        options.demo.products = products;
        options.demo.bills = 10;
        options.demo.openOrders = 2;
        options.demo.historyPerCustomer = 1;
        options.schemaFile = args.schemaFile;
        options.force = true;
        vb::store::createStore(dir, options);
    }
    return db;
}

// From creating the dialog to its grid laid out with the first packet; returns the seconds.
double openOnce(vb::db::Connection &connection, int *rowsShown)
{
    QElapsedTimer t;
    t.start();
    vb::TFrmgetdataMuti dialog(connection);
    vb::prepareProductPick(dialog, 0);
    dialog.show();
    QApplication::processEvents();
    dialog.grid()->viewport()->repaint();
    const double seconds = double(t.nsecsElapsed()) / 1e9;
    *rowsShown = dialog.gridModel()->rowCount();
    dialog.reject();
    return seconds;
}

int run(const QStringList &argv)
{
    Arguments args;
    if (!parseArguments(argv, &args)) {
        return 2;
    }
    vb::ConsoleMessagePort console;
    vb::setMessagePort(&console);
    const QString smallDb = storeWithProducts(args, kSmall);
    const QString largeDb = storeWithProducts(args, kLarge);
    // The dialog runs on the bill window's open connection; opening that is not measured.
    vb::db::Connection small(settingsFor(smallDb));
    vb::db::Connection large(settingsFor(largeDb));
    small.open();
    large.open();

    int rows = 0;
    openOnce(small, &rows);   // warm the file cache and the prepared statements
    openOnce(large, &rows);
    std::vector<double> atSmall;
    std::vector<double> atLarge;
    std::vector<double> ratios;
    for (int i = 0; i < 9; ++i) {
        int smallRows = 0;
        int largeRows = 0;
        atSmall.push_back(openOnce(small, &smallRows));
        atLarge.push_back(openOnce(large, &largeRows));
        ratios.push_back(atLarge.back() / atSmall.back());
        if (smallRows != vb::productlist::kPacketRecords || largeRows != vb::productlist::kPacketRecords) {
            std::fprintf(stderr, "the grid showed %d and %d rows, not one packet\n", smallRows, largeRows);
            return 1;
        }
    }
    std::printf("products %d and %d, one packet of %d rows shown\n", kSmall, kLarge, vb::productlist::kPacketRecords);
    std::printf("figure pick_open small=%.4f large=%.4f ratio=%.2f\n", median(atSmall), median(atLarge), median(ratios));
    std::printf("  (target: ratio at most 1.20)\n");
    vb::setMessagePort(nullptr);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    return vb::bench::runWithWidgets(argc, argv, run);
}
