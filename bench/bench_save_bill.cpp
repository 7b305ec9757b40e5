// The posting check and SaveBill of a new 1,000-line bill as the window runs them: the line rules
// attached (the base-unit derivation, the stock check under LOWER_QTY 2, the totals), on a copy of
// the large store. Beside it the raw work: the same statements, with the same transaction
// settings, through Firebird's interface alone: the counter row's count, the draw, the stock
// query of every line, then the stored bill's locked read and the inserts in one transaction.
// save_bill_growth: the time per line of the same at 10,000 lines over at 1,000, for a new bill
// and for an edit of the stored bill (whose save reads and compares the stored lines); the cost of
// a line must not grow with the bill.

#include "BenchSupport.h"
#include "RawReader.h"
#include "RawWriter.h"

#include "DemoData.h"
#include "bill/BillData.h"
#include "bill/BillLayout.h"
#include "bill/BillNumber.h"
#include "bill/BillSql.h"
#include "lines/LinePosting.h"
#include "lines/LineUnits.h"
#include "shell/MessagePort.h"
#include "shell/ModuleState.h"
#include "shell/db/Connection.h"
#include "shell/db/Query.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <cstdio>
#include <map>

namespace {

using namespace vb;
constexpr int kLines = 1000;
constexpr int kLongLines = 10000;
constexpr int kRuns = 9;
constexpr int kGrowthRuns = 9;
const QString kBillDate = QStringLiteral("2005/08/02");
// The stock check's statement, as the line rules send it.
const QString kStockSql = QStringLiteral("SELECT NOW_QTY FROM STORE_QTY WHERE PROD_ID = :PROD_ID AND STOCK_ID = :STOCK_ID");

// The bill window's data with its line rules, as the window attaches them.
struct Window
{
    explicit Window(const db::ConnectionSettings &settings)
    {
        data.openConnections(settings);
        data.openHeader();
    }
    bill::BillData data;
    lines::LineUnits units{data.CDS_SaleSub};
    lines::LinePosting posting{data, units};
};

// A new bill of the products' lines in the window's sets, as line entry leaves it; not timed.
void enterBill(Window &w, const std::vector<bench::StockedProduct> &products, int lines)
{
    RecordSet &h = w.data.CDS_SaleMaster;
    RecordSet &l = w.data.CDS_SaleSub;
    h.insert();
    h[QStringLiteral("BILL_DATE")].setValue(kBillDate);
    h[QStringLiteral("SALES_ID")].setValue(QStringLiteral("E002"));
    h[QStringLiteral("SALES_NAME")].setValue(QStringLiteral("王小明"));
    h[QStringLiteral("TAX_KIND")].setValue(QStringLiteral("0"));
    bench::ProductLine line(l);
    Field &tempProdId = l[QStringLiteral("TEMPPRODID")];
    Field &prodName = l[QStringLiteral("PROD_NAME")];
    l.disableControls();
    for (int i = 0; i < lines; ++i) {
        const bench::StockedProduct &p = products[size_t(i)];
        l.append();
        // Every other line in inner packs, weighed goods in half units so the sum has fractions.
        line.fill(p, i % 2, i % 3 ? 2.0 : 1.5);
        tempProdId.setValue(p.id);
        prodName.setValue(QStringLiteral("高麗菜 %1").arg(i));
        l.post();
    }
    l.enableControls();
}

// F8 as the window runs it: the posting check, then SaveBill; the seconds it took.
double post(Window &w)
{
    RecordSet &h = w.data.CDS_SaleMaster;
    QElapsedTimer timer;
    timer.start();
    try {
        h.post();
    } catch (const Abort &) {
        throw VendralError(QStringLiteral("the module refused the bill"));
    }
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    if (h.isEditing())
        throw VendralError(QStringLiteral("the module's save failed"));
    return seconds;
}

// The stored bill as the window finds it again: its lines loaded and the header in edit; not timed.
void editStored(Window &w)
{
    w.data.loadLines();
    w.data.CDS_SaleMaster.edit();
}

// The rows a save wrote, as values in insert order; read after the module's run, not timed.
std::vector<std::vector<QVariant>> storedRows(db::Connection &c, const QString &table, const QStringList &columns,
                                              const QString &number)
{
    db::Query q(c);
    q.setSql(QStringLiteral("SELECT %1 FROM %2 WHERE MASTERBILLID = :N ORDER BY %3")
                 .arg(columns.join(u','), table, table == QLatin1String("VENDRAL_SUB") ? QStringLiteral("KEYINTIME")
                                                                                       : QStringLiteral("1")));
    q.setParam(QStringLiteral("N"), number);
    q.open();
    std::vector<std::vector<QVariant>> rows;
    while (q.next()) {
        std::vector<QVariant> row;
        for (int i = 0; i < columns.size(); ++i)
            row.push_back(q.value(i));
        rows.push_back(std::move(row));
    }
    return rows;
}

// A copy of the large store for the saves to write into, made anew for every run.
QString storeCopy(const bench::Arguments &a)
{
    const QString path = QDir(a.workDir).filePath(QStringLiteral("save_bill.fdb"));
    QFile::remove(path);
    if (!QFile::copy(a.database(), path))
        throw VendralError(QStringLiteral("cannot copy %1 to %2").arg(a.database(), path));
    return path;
}

int run(const QStringList &args)
{
    bench::Arguments a;
    if (!bench::parseArguments(args, &a))
        return 2;
    const QString path = storeCopy(a);
    const db::ConnectionSettings settings = bench::settingsFor(path);
    ConsoleMessagePort console;
    setMessagePort(&console);
    ModuleState &state = moduleState();
    state.warehouseCode = store::DemoContext::stockId();
    state.storeCode = store::DemoContext::storeId();
    state.operatorCode = store::DemoContext::operatorId();
    state.PROD_CODE = 0;
    state.TOTAL_KIND = 0;
    state.TAX_SAL = 0.05;
    state.LOWER_QTY = 2;

    Window w(settings);
    const std::vector<bench::StockedProduct> products =
        bench::productsInStock(w.data.SQLConnection1, state.warehouseCode, kLongLines);

    // One bill saved by the module first gives the raw work its rows.
    enterBill(w, products, kLines);
    post(w);
    const QString first = w.data.CDS_SaleMaster[QStringLiteral("MASTERBILLID")].asString();
    auto header = storedRows(w.data.SQLConnection1, QStringLiteral("VENDRAL_MASTER"), bill::masterColumns(), first);
    auto lines = storedRows(w.data.SQLConnection1, QStringLiteral("VENDRAL_SUB"), bill::lineInsertColumns(), first);
    if (header.size() != 1 || lines.size() != size_t(kLines))
        throw VendralError(QStringLiteral("the module's save failed"));

    // The raw side: a reading attachment as the main connection, a writing one as the second.
    bench::RawReader reader(path);
    const int counterCount = reader.prepare(bill::sql::counterCount(bill::kCounterTable));
    const int stock = reader.prepare(kStockSql);
    bench::RawWriter raw(path, QString(), QString());
    const int draw = raw.prepare(bill::sql::drawCounter(bill::kCounterTable));
    const int lockHeader = raw.prepare(bill::sql::lockHeader());
    const int insertHeader = raw.prepare(bill::sql::insertHeader(bill::masterColumns()));
    const int insertLine = raw.prepare(bill::sql::insertLine(bill::lineInsertColumns()));
    const QByteArray billDate = kBillDate.toUtf8();
    const QByteArray warehouse = state.warehouseCode.toUtf8();
    std::vector<QByteArray> ids;
    for (int i = 0; i < kLines; ++i)
        ids.push_back(products[size_t(i)].id.toUtf8());

    std::vector<double> moduleTimes, rawTimes;
    const auto moduleRun = [&] {
        enterBill(w, products, kLines);
        moduleTimes.push_back(post(w));
    };
    int rawRuns = 0;
    const auto rawRun = [&] {
        const QVariant number = QStringLiteral("RAW%1").arg(++rawRuns);
        header[0][0] = number;
        for (auto &line : lines)
            line[0] = number;
        QElapsedTimer timer;
        timer.start();
        reader.first(counterCount, {billDate});
        raw.start(db::Concurrency::WaitForCommit);
        raw.execute(draw, {kBillDate});
        raw.commit();
        int inStock = 0;
        for (const QByteArray &id : ids)
            inStock += reader.first(stock, {id, warehouse}) && reader.number(stock, 0) >= 2 ? 1 : 0;
        raw.start();
        raw.rows(lockHeader, {number});
        raw.execute(insertHeader, header[0]);
        for (const auto &line : lines)
            raw.execute(insertLine, line);
        raw.commit();
        rawTimes.push_back(double(timer.nsecsElapsed()) / 1e9);
        if (inStock != kLines)
            throw VendralError(QStringLiteral("the raw stock queries missed lines"));
    };
    bench::runInTurns(kRuns, moduleRun, rawRun);
    const double module = bench::median(moduleTimes);
    const double rawTime = bench::median(rawTimes);
    std::printf("figure save_bill module=%.4f raw=%.4f ratio=%.2f\n", module, rawTime, module / rawTime);
    std::fflush(stdout);

    // Per line, a long bill against a short one, each size going first every other round.
    std::map<int, std::vector<double>> newBill, edit;
    const auto growthRun = [&](int size) {
        enterBill(w, products, size);
        newBill[size].push_back(post(w) / size);
        editStored(w);
        edit[size].push_back(post(w) / size);
    };
    bench::runInTurns(kGrowthRuns, [&] { growthRun(kLongLines); }, [&] { growthRun(kLines); });
    const auto growth = [&](std::map<int, std::vector<double>> &times) {
        return bench::median(times[kLongLines]) / bench::median(times[kLines]);
    };
    std::printf("figure save_bill_growth new=%.2f edit=%.2f per line %d/%d lines\n", growth(newBill), growth(edit),
                kLongLines, kLines);
    setMessagePort(nullptr);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return vb::bench::reportErrors(run, app.arguments());
}
