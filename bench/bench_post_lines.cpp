// Appending and posting 1,000 lines one after another on a new bill of the large store: the new
// line's defaults, the product's fields as resolution leaves them, the posting steps (amount,
// base-unit derivation, stock check) and the header's totals after every line. Beside it the raw
// work: the same stock queries, prepared once, through Firebird's interface alone. The cost of
// one more line must not grow with the lines already on the bill: post_lines_growth is the time
// of the last 100 lines over the first 100.

#include "BenchSupport.h"

#include "DemoData.h"
#include "bill/BillData.h"
#include "lines/LinePosting.h"
#include "lines/LineUnits.h"
#include "shell/MessagePort.h"
#include "shell/ModuleState.h"
#include "shell/db/Query.h"

#include <firebird/Interface.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <cstring>

namespace {

using namespace vb;
constexpr int kLines = 1000;
constexpr int kRuns = 9;
constexpr int kEdge = 100;   // lines at each end compared for growth

// The stock query with nothing but the client library, in a read-only read-committed
// transaction as the module's reads are.
class RawStock
{
public:
    explicit RawStock(const QString &database)
        : m_master(Firebird::fb_get_master_interface()), m_status(m_master->getStatus())
    {
        using namespace Firebird;
        m_provider = m_master->getDispatcher();
        IXpbBuilder *dpb = m_master->getUtilInterface()->getXpbBuilder(&m_status, IXpbBuilder::DPB, nullptr, 0);
        dpb->insertString(&m_status, isc_dpb_user_name, "SYSDBA");
        dpb->insertString(&m_status, isc_dpb_lc_ctype, "UTF8");
        m_att = m_provider->attachDatabase(&m_status, database.toUtf8().constData(), dpb->getBufferLength(&m_status),
                                           dpb->getBuffer(&m_status));
        dpb->dispose();
        const unsigned char tpb[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed, isc_tpb_rec_version,
                                     isc_tpb_wait};
        m_tra = m_att->startTransaction(&m_status, sizeof tpb, tpb);
        m_stmt = m_att->prepare(&m_status, m_tra, 0, "SELECT NOW_QTY FROM STORE_QTY WHERE PROD_ID = ? AND STOCK_ID = ?",
                                3, IStatement::PREPARE_PREFETCH_METADATA);
        m_in = m_stmt->getInputMetadata(&m_status);
        m_out = m_stmt->getOutputMetadata(&m_status);
        m_inBuffer.assign(m_in->getMessageLength(&m_status), 0);
        m_outBuffer.assign(m_out->getMessageLength(&m_status), 0);
        for (unsigned i = 0; i < 2; ++i) {
            m_textAt[i] = m_in->getOffset(&m_status, i);
            *reinterpret_cast<short *>(m_inBuffer.data() + m_in->getNullOffset(&m_status, i)) = 0;
        }
        m_qtyAt = m_out->getOffset(&m_status, 0);
        m_qtyNullAt = m_out->getNullOffset(&m_status, 0);
    }
    ~RawStock()
    {
        m_in->release();
        m_out->release();
        m_stmt->free(&m_status);
        m_tra->commit(&m_status);
        m_att->detach(&m_status);
        m_provider->release();
        m_status.dispose();
    }

    // NOW_QTY of the product in the warehouse; -1 without a row or a value.
    double onHand(const QByteArray &product, const QByteArray &warehouse)
    {
        setText(0, product);
        setText(1, warehouse);
        Firebird::IResultSet *rs = m_stmt->openCursor(&m_status, m_tra, m_in, m_inBuffer.data(), m_out, 0);
        double qty = -1;
        if (rs->fetchNext(&m_status, m_outBuffer.data()) == Firebird::IStatus::RESULT_OK
            && !*reinterpret_cast<const short *>(m_outBuffer.data() + m_qtyNullAt)) {
            std::memcpy(&qty, m_outBuffer.data() + m_qtyAt, sizeof qty);
        }
        rs->close(&m_status);
        return qty;
    }

private:
    void setText(unsigned i, const QByteArray &text)
    {
        unsigned char *at = m_inBuffer.data() + m_textAt[i];
        const auto len = static_cast<unsigned short>(text.size());
        std::memcpy(at, &len, 2);
        std::memcpy(at + 2, text.constData(), len);
    }

    Firebird::IMaster *m_master;
    Firebird::ThrowStatusWrapper m_status;
    Firebird::IProvider *m_provider = nullptr;
    Firebird::IAttachment *m_att = nullptr;
    Firebird::ITransaction *m_tra = nullptr;
    Firebird::IStatement *m_stmt = nullptr;
    Firebird::IMessageMetadata *m_in = nullptr;
    Firebird::IMessageMetadata *m_out = nullptr;
    std::vector<unsigned char> m_inBuffer, m_outBuffer;
    unsigned m_textAt[2] = {0, 0};
    unsigned m_qtyAt = 0;
    unsigned m_qtyNullAt = 0;
};

struct ModuleRun
{
    double total = 0;
    double first = 0;   // the first kEdge lines
    double last = 0;    // the last kEdge lines
};

int run(const QStringList &args)
{
    bench::Arguments a;
    if (!bench::parseArguments(args, &a))
        return 2;
    ConsoleMessagePort console;
    setMessagePort(&console);
    ModuleState &state = moduleState();
    state.warehouseCode = store::DemoContext::stockId();
    state.operatorCode = QStringLiteral("E001");
    state.PROD_CODE = 0;
    state.TOTAL_KIND = 1;
    state.TAX_SAL = 0.05;
    state.LOWER_QTY = 2;

    bill::BillData data;
    data.openConnections(bench::settingsFor(a.database()));
    data.openHeader();
    lines::LineUnits units(data.CDS_SaleSub);
    lines::LinePosting posting(data, units);
    const std::vector<bench::StockedProduct> products = bench::productsInStock(data.SQLConnection1, state.warehouseCode, kLines);
    RawStock raw(a.database());
    RecordSet &h = data.CDS_SaleMaster;
    RecordSet &l = data.CDS_SaleSub;

    bench::ProductLine line(l);

    std::vector<double> moduleTimes, rawTimes, growth;
    const auto moduleRun = [&] {
        h.insert();
        h[QStringLiteral("TAX_KIND")].setValue(QStringLiteral("0"));
        ModuleRun r;
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < kLines; ++i) {
            const bench::StockedProduct &p = products[size_t(i)];
            const qint64 before = timer.nsecsElapsed();
            l.append();
            // Every other line in inner packs: two of them stay within a stock of 24.
            line.fill(p, i % 2, 2.0);
            try {
                l.post();
            } catch (const Abort &) {
                throw VendralError(QStringLiteral("line %1 was refused").arg(i + 1));
            }
            const double took = double(timer.nsecsElapsed() - before) / 1e9;
            if (i < kEdge)
                r.first += took;
            if (i >= kLines - kEdge)
                r.last += took;
        }
        r.total = double(timer.nsecsElapsed()) / 1e9;
        if (l.recordCount() != kLines || h[QStringLiteral("TOTAL_AMT")].asFloat() <= 0)
            throw VendralError(QStringLiteral("the module did not post every line"));
        h.cancel();
        moduleTimes.push_back(r.total);
        growth.push_back(r.last / r.first);
    };
    const QByteArray warehouse = state.warehouseCode.toUtf8();
    std::vector<QByteArray> ids;
    for (const bench::StockedProduct &p : products)
        ids.push_back(p.id.toUtf8());
    const auto rawRun = [&] {
        QElapsedTimer timer;
        timer.start();
        int inStock = 0;
        for (int i = 0; i < kLines; ++i)
            inStock += raw.onHand(ids[size_t(i)], warehouse) >= 24 ? 1 : 0;
        rawTimes.push_back(double(timer.nsecsElapsed()) / 1e9);
        if (inStock != kLines)
            throw VendralError(QStringLiteral("the raw stock queries missed lines"));
    };
    bench::runInTurns(kRuns, moduleRun, rawRun);
    const double module = bench::median(moduleTimes);
    const double rawTime = bench::median(rawTimes);
    std::printf("figure post_lines module=%.4f raw=%.4f ratio=%.2f\n", module, rawTime, module / rawTime);
    std::printf("figure post_lines_growth %.2f last/first %d lines\n", bench::median(growth), kEdge);
    setMessagePort(nullptr);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return vb::bench::reportErrors(run, app.arguments());
}
