// The posting check and SaveBill of a new 1,000-line bill, beside the raw work: the same deletes
// and inserts with one prepared statement per table in one transaction, through Firebird's
// interface alone. Both on an embedded database of the store schema in the work folder.

#include "BenchSupport.h"
#include "RawWriter.h"

#include "bill/BillData.h"
#include "bill/BillLayout.h"
#include "bill/BillSql.h"
#include "shell/MessagePort.h"
#include "shell/ModuleState.h"
#include "shell/db/Connection.h"
#include "shell/db/Query.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <cstdio>

namespace {

using namespace vb;
constexpr int kLines = 1000;
constexpr int kRuns = 9;

// A new bill of kLines lines in the window's sets, as line entry leaves it; not timed.
void enterBill(bill::BillData &data)
{
    RecordSet &h = data.CDS_SaleMaster;
    RecordSet &l = data.CDS_SaleSub;
    h.insert();
    h[QStringLiteral("BILL_DATE")].setValue(QStringLiteral("2005/08/02"));
    h[QStringLiteral("SALES_ID")].setValue(QStringLiteral("E002"));
    h[QStringLiteral("SALES_NAME")].setValue(QStringLiteral("王小明"));
    h[QStringLiteral("TOTAL_MONEY")].setValue(1500.0);
    l.disableControls();
    for (int i = 0; i < kLines; ++i) {
        l.append();
        l[QStringLiteral("KEYINTIME")].setValue(QStringLiteral("10:%1 00").arg(i, 5, 10, QLatin1Char('0')));
        l[QStringLiteral("PROD_ID")].setValue(QStringLiteral("P%1").arg(i % 97, 5, 10, QLatin1Char('0')));
        l[QStringLiteral("TEMPPRODID")].setValue(QStringLiteral("P%1").arg(i % 97, 5, 10, QLatin1Char('0')));
        l[QStringLiteral("PROD_NAME")].setValue(QStringLiteral("高麗菜 %1").arg(i));
        l[QStringLiteral("UNITNAME")].setValue(QStringLiteral("斤"));
        l[QStringLiteral("V_UNIT")].setValue(QStringLiteral("斤"));
        l[QStringLiteral("QTY")].setValue(1.5);
        l[QStringLiteral("V_QTY")].setValue(1.5);
        l[QStringLiteral("U_PRICE")].setValue(45.0);
        l[QStringLiteral("V_PRICE")].setValue(45.0);
        l[QStringLiteral("B_PRICE")].setValue(45.0);
        l[QStringLiteral("SALE_PRICE")].setValue(60.0);
        l[QStringLiteral("AMT")].setValue(67.5);
        l[QStringLiteral("STD_COST")].setValue(30.0);
        l.post();
    }
    l.enableControls();
}

// The rows a save wrote, as values in insert order; read after the module's run, not timed.
std::vector<std::vector<QVariant>> storedRows(db::Connection &c, const QString &table, const QStringList &columns,
                                              const QString &number)
{
    db::Query q(c);
    q.setSql(QStringLiteral("SELECT %1 FROM %2 WHERE MASTERBILLID = :N").arg(columns.join(u','), table));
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

int run(const QStringList &args)
{
    bench::Arguments a;
    if (!bench::parseArguments(args, &a))
        return 2;
    const QString path = QDir(a.workDir).filePath(QStringLiteral("save_bill.fdb"));
    QFile::remove(path);
    const db::ConnectionSettings settings = bench::settingsFor(path);
    db::Connection::createDatabase(settings);
    {
        db::Connection c(settings);
        c.open();
        QFile schema(a.schemaFile);
        schema.open(QIODevice::ReadOnly);
        c.executeScript(QString::fromUtf8(schema.readAll()));
    }
    ConsoleMessagePort console;
    setMessagePort(&console);
    moduleState().warehouseCode = QStringLiteral("W01");
    moduleState().operatorCode = QStringLiteral("E001");

    bill::BillData data;
    data.openConnections(settings);
    data.openHeader();
    bench::RawWriter raw(path, QString(), QString());
    const int deleteLines = raw.prepare(bill::sql::deleteLinesOfBill());
    const int deleteHeader = raw.prepare(bill::sql::deleteHeader());
    const int insertHeader = raw.prepare(bill::sql::insertHeader(bill::masterColumns()));
    const int insertLine = raw.prepare(bill::sql::insertLine(bill::lineInsertColumns()));

    // One bill saved by the module first gives the raw work its rows; both then run in turns,
    // each going first every other time, so neither gains from the other's warm cache.
    enterBill(data);
    data.CDS_SaleMaster.post();
    const QString first = data.CDS_SaleMaster[QStringLiteral("MASTERBILLID")].asString();
    auto header = storedRows(data.SQLConnection1, QStringLiteral("VENDRAL_MASTER"), bill::masterColumns(), first);
    auto lines = storedRows(data.SQLConnection1, QStringLiteral("VENDRAL_SUB"), bill::lineInsertColumns(), first);
    if (header.size() != 1 || lines.size() != size_t(kLines))
        throw VendralError(QStringLiteral("the module's save failed"));

    std::vector<double> moduleTimes, rawTimes;
    const auto moduleRun = [&] {
        enterBill(data);
        QElapsedTimer timer;
        timer.start();
        data.CDS_SaleMaster.post();   // the posting check, then SaveBill
        moduleTimes.push_back(double(timer.nsecsElapsed()) / 1e9);
        if (data.CDS_SaleMaster.isEditing())
            throw VendralError(QStringLiteral("the module's save failed"));
    };
    const auto rawRun = [&](int run) {
        const QVariant number = QStringLiteral("RAW%1").arg(run);
        header[0][0] = number;
        for (auto &line : lines)
            line[0] = number;
        QElapsedTimer timer;
        timer.start();
        raw.start();
        raw.execute(deleteLines, {number});
        raw.execute(deleteHeader, {number});
        raw.execute(insertHeader, header[0]);
        for (const auto &line : lines)
            raw.execute(insertLine, line);
        raw.commit();
        rawTimes.push_back(double(timer.nsecsElapsed()) / 1e9);
    };
    for (int run = 0; run < kRuns; ++run) {
        if (run % 2) {
            moduleRun();
            rawRun(run);
        } else {
            rawRun(run);
            moduleRun();
        }
    }
    const double module = bench::median(moduleTimes);
    const double rawTime = bench::median(rawTimes);
    std::printf("figure save_bill module=%.4f raw=%.4f ratio=%.2f\n", module, rawTime, module / rawTime);
    setMessagePort(nullptr);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return vb::bench::reportErrors(run, app.arguments());
}
