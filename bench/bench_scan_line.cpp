// A scanned code becoming a complete, priced line on the large store: the window's code and
// product rules with the unit rules, typed into a new line that has the window's defaults (not
// timed: the line is there before the code), on a bill priced from the
// customer's history (PRICE_FLAG "1") on a day of a running promotion. Beside it the raw work:
// the same statements, prepared once, through Firebird's interface alone. 10,000 random codes of
// every kind, each timed on its own; both sides take turns going first.

#include "BenchSupport.h"
#include "RawReader.h"
#include "ScanLine.h"

#include "bill/BillData.h"
#include "lines/LineSql.h"
#include "shell/MessagePort.h"
#include "shell/ModuleState.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

using namespace vb;
using namespace vb::lines::sql;
constexpr int kCodes = 10000;
// These codes go through both sides with keep off, so their times are not recorded and first-use
// costs stay out of the percentiles.
constexpr int kWarmUp = 1000;

// What the rules ask the database for one code, and nothing else.
class RawScan
{
public:
    RawScan(const QString &database, const bench::ScanBill &bill)
        : m_raw(database),
          m_byCode(m_raw.prepare(productsByCode(vb::lines::LineScreen::AnyCode))),
          m_byInnerPack(m_raw.prepare(productsByInnerPack())),
          m_byOuterPack(m_raw.prepare(productsByOuterPack())),
          m_byId(m_raw.prepare(productById())),
          m_byIdOrBarcode(m_raw.prepare(productsByIdOrBarcode())),
          m_saleCodes(m_raw.prepare(saleCodesByCode())),
          m_history(m_raw.prepare(historyPrice())),
          m_promotions(m_raw.prepare(promotions())),
          m_customer(bill.customer.toUtf8()),
          m_billDate(bill.billDate.toUtf8())
    {
    }

    // The product the code names; empty when none.
    QByteArray scan(const bench::ScanCode &scanned)
    {
        // Each branch issues its lookups one after the other, and which of them run depends on
        // what the earlier ones found. This sequence is the workload being timed, so adding,
        // dropping or reordering a query changes the raw figure.
        const QByteArray code = scanned.code.toUtf8();
        QByteArray product;
        if (scanned.prodCode == 0) {
            if (m_raw.first(m_byCode, {code}) && !m_raw.text(m_byCode, ProdId).isEmpty()) {
                product = m_raw.text(m_byCode, ProdId);
            } else {
                // Both pack lookups run even when the inner one has found a product. A product
                // found by the outer pack replaces the inner result, and replaces it with nothing
                // when its Pack2 is empty.
                if (m_raw.first(m_byInnerPack, {code}) && !m_raw.text(m_byInnerPack, ProdId).isEmpty())
                    product = m_raw.text(m_byInnerPack, Pack1).isEmpty() ? QByteArray() : m_raw.text(m_byInnerPack, ProdId);
                if (m_raw.first(m_byOuterPack, {code}) && !m_raw.text(m_byOuterPack, ProdId).isEmpty())
                    product = m_raw.text(m_byOuterPack, Pack2).isEmpty() ? QByteArray() : m_raw.text(m_byOuterPack, ProdId);
            }
            // Here history is asked by the product found, not by the scanned code, and is skipped
            // when no product was found.
            if (!product.isEmpty())
                m_historyHits += m_raw.first(m_history, {m_customer, product}) ? 1 : 0;
        } else {
            // Stays 1 when the code matches a product directly; only a sale code brings its own
            // quantity.
            double packQty = 1;
            if (m_raw.first(m_byIdOrBarcode, {code})) {
                product = m_raw.text(m_byIdOrBarcode, ProdId);
            } else if (m_raw.first(m_saleCodes, {code})) {
                packQty = m_raw.number(m_saleCodes, SaleCodePackQty);
                // If the sale code's product is not found, product stays empty but the history and
                // promotion lookups below still run.
                if (m_raw.first(m_byId, {m_raw.text(m_saleCodes, SaleCodeProdId)}))
                    product = m_raw.text(m_byId, ProdId);
            } else {
                // A code unknown to both lookups ends here, without any history or promotion
                // query.
                return {};
            }
            // History is asked by the scanned code first. The second query, by product, runs only
            // after a miss with a pack quantity of 1: a sale code with quantity 12 costs one
            // history query, while a directly matched product without history costs two.
            bool history = m_raw.first(m_history, {m_customer, code});
            if (!history && packQty == 1)
                history = m_raw.first(m_history, {m_customer, product});
            m_historyHits += history ? 1 : 0;
        }
        // Promotions are looked up by the scanned code, even when the first branch found no
        // product. Only the first row is examined, and it counts when its column 1 starts with 0.
        if (m_raw.first(m_promotions, {code, m_billDate}) && m_raw.text(m_promotions, 1).startsWith('0'))
            ++m_promotionHits;
        return product;
    }

    int historyHits() const { return m_historyHits; }
    int promotionHits() const { return m_promotionHits; }

private:
    // Must stay declared before the statement numbers: members are initialised in declaration
    // order, and each prepare() call uses this reader.
    bench::RawReader m_raw;
    int m_byCode, m_byInnerPack, m_byOuterPack, m_byId, m_byIdOrBarcode, m_saleCodes, m_history, m_promotions;
    QByteArray m_customer;
    QByteArray m_billDate;
    // Both hit counters run on from the warm-up, so a caller wanting one phase takes a difference.
    int m_historyHits = 0;
    int m_promotionHits = 0;
};

// Nearest-rank percentile, share being a fraction such as 0.99. The values are taken by copy, so
// sorting leaves the caller's order alone; they must not be empty.
double percentile(std::vector<double> values, double share)
{
    std::sort(values.begin(), values.end());
    // With 10,000 values and share 0.99 the rank is 9,900, which is index 9,899 after sorting. The
    // clamp keeps a share of 0 on the first value.
    const size_t rank = size_t(std::ceil(share * double(values.size())));
    return values[std::clamp<size_t>(rank, 1, values.size()) - 1];
}

int run(const QStringList &args)
{
    bench::Arguments a;
    if (!bench::parseArguments(args, &a))
        return 2;
    // Messages are collected here and checked once at the end of the run.
    RecordingMessagePort messages;
    setMessagePort(&messages);
    ModuleState &state = moduleState();
    state.warehouseCode = QStringLiteral("A02");
    state.operatorCode = QStringLiteral("E001");
    state.TOTAL_KIND = 0;

    bill::BillData data;
    data.openConnections(bench::settingsFor(a.database()));
    const bench::ScanBill bill = bench::findScanBill(data.SQLConnection1);
    const std::vector<bench::ScanCode> warmUp = bench::randomScanCodes(data.SQLConnection1, bill, kWarmUp, 7);
    const std::vector<bench::ScanCode> codes = bench::randomScanCodes(data.SQLConnection1, bill, kCodes, 20050802);
    bench::LineEntry entry(data, bill);
    RawScan raw(a.database(), bill);
    RecordSet &lines = data.CDS_SaleSub;

    std::vector<double> moduleTimes, rawTimes;
    // Runs one code through both sides and compares the products. The times are stored only when
    // keep is set, but the comparison is made for warm-up codes too.
    const auto scanBoth = [&](const bench::ScanCode &code, bool moduleFirst, bool keep) {
        QElapsedTimer timer;
        QString moduleProduct;
        QByteArray rawProduct;
        const auto moduleSide = [&] {
            // The new line is made before the clock starts, and the product is read and the line
            // discarded after the time is taken, so only entering the code is measured.
            entry.newLine();
            timer.start();
            entry.enter(code);
            const double ns = double(timer.nsecsElapsed());
            moduleProduct = lines[QStringLiteral("PROD_ID")].asString();
            entry.discard();
            if (keep)
                moduleTimes.push_back(ns / 1e9);
        };
        const auto rawSide = [&] {
            timer.start();
            rawProduct = raw.scan(code);
            const double ns = double(timer.nsecsElapsed());
            if (keep)
                rawTimes.push_back(ns / 1e9);
        };
        if (moduleFirst) {
            moduleSide();
            rawSide();
        } else {
            rawSide();
            moduleSide();
        }
        // A code that names no product must come out empty on both sides. A mismatch stops the
        // run, since the two times would then belong to different work.
        if (moduleProduct.toUtf8() != rawProduct)
            throw VendralError(QStringLiteral("the code %1 gave %2 in the module, %3 raw")
                                   .arg(code.code, moduleProduct, QString::fromUtf8(rawProduct)));
    };
    for (size_t i = 0; i < warmUp.size(); ++i)
        scanBoth(warmUp[i], i % 2 == 0, false);
    // Taken after the warm-up, so the printed hits cover the timed codes alone.
    const int historyBefore = raw.historyHits();
    const int promotionsBefore = raw.promotionHits();
    for (size_t i = 0; i < codes.size(); ++i)
        scanBoth(codes[i], i % 2 == 0, true);
    if (!messages.texts().isEmpty())
        throw VendralError(QStringLiteral("line entry said: %1").arg(messages.texts().first()));

    std::printf("codes %d, bill of customer %s on %s, history prices %d, promotions %d\n", kCodes,
                qPrintable(bill.customer), qPrintable(bill.billDate), raw.historyHits() - historyBefore,
                raw.promotionHits() - promotionsBefore);
    // Each percentile is taken from each side separately, so the ratio compares two distributions
    // and is not the percentile of per-code ratios: 0.003 s against 0.002 s prints 1.50.
    for (const auto &[name, share] : {std::pair{"p50", 0.5}, std::pair{"p99", 0.99}}) {
        const double module = percentile(moduleTimes, share);
        const double rawTime = percentile(rawTimes, share);
        std::printf("figure scan_line_%s module=%.6f raw=%.6f ratio=%.2f\n", name, module, rawTime, module / rawTime);
    }
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    return bench::reportErrors(run, app.arguments());
}
