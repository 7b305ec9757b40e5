// Opening the bill window's data on a large store: every stored bill in the header set and the
// first bill's lines, beside a raw fetch of the same rows through Firebird's own interface.
//
//   bench_open_bills STORE_DB SCHEMA_FILE  prints the figures (the bill-less database for the
//                                          memory baseline is made from the schema)
//   bench_open_bills --rss DB              (internal) opens the data once and prints the resident bytes

#include "bill/BillData.h"
#include "shell/db/Connection.h"

#include <firebird/Interface.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

const char *const MasterSql = "SELECT * FROM VENDRAL_MASTER ORDER BY MASTERBILLID";
const char *const SubSql = "SELECT * FROM VENDRAL_SUB WHERE MASTERBILLID = ? ORDER BY KEYINTIME";

vb::db::ConnectionSettings settingsFor(const QString &path)
{
    vb::db::ConnectionSettings s;
    s.database = path;
    s.user = QStringLiteral("SYSDBA");
    return s;
}

long residentBytes()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.value(1).toLong() * 4096;
}

// The same work with nothing but the client library: attach, fetch every header into one
// reused buffer, then the first bill's lines.
int rawOpen(const QString &path, QByteArray *firstBill)
{
    using namespace Firebird;
    IMaster *master = fb_get_master_interface();
    ThrowStatusWrapper status(master->getStatus());
    IProvider *provider = master->getDispatcher();
    IXpbBuilder *dpb = master->getUtilInterface()->getXpbBuilder(&status, IXpbBuilder::DPB, nullptr, 0);
    dpb->insertString(&status, isc_dpb_user_name, "SYSDBA");
    dpb->insertString(&status, isc_dpb_lc_ctype, "UTF8");
    IAttachment *att = provider->attachDatabase(&status, path.toUtf8().constData(), dpb->getBufferLength(&status),
                                                dpb->getBuffer(&status));
    const unsigned char tpb[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed, isc_tpb_rec_version,
                                 isc_tpb_wait};
    ITransaction *tra = att->startTransaction(&status, sizeof tpb, tpb);

    IStatement *stmt = att->prepare(&status, tra, 0, MasterSql, 3, IStatement::PREPARE_PREFETCH_METADATA);
    IMessageMetadata *meta = stmt->getOutputMetadata(&status);
    std::vector<unsigned char> buffer(meta->getMessageLength(&status));
    IResultSet *rs = stmt->openCursor(&status, tra, nullptr, nullptr, meta, 0);
    int rows = 0;
    while (rs->fetchNext(&status, buffer.data()) == IStatus::RESULT_OK) {
        if (rows == 0) {
            const unsigned offset = meta->getOffset(&status, 0);
            const auto len = *reinterpret_cast<const unsigned short *>(buffer.data() + offset);
            *firstBill = QByteArray(reinterpret_cast<const char *>(buffer.data() + offset + 2), len);
        }
        ++rows;
    }
    rs->close(&status);

    IStatement *sub = att->prepare(&status, tra, 0, SubSql, 3, IStatement::PREPARE_PREFETCH_METADATA);
    IMetadataBuilder *inBuilder = master->getMetadataBuilder(&status, 1);
    inBuilder->setType(&status, 0, SQL_VARYING);
    inBuilder->setLength(&status, 0, 80);
    inBuilder->setCharSet(&status, 0, 4);
    IMessageMetadata *inMeta = inBuilder->getMetadata(&status);
    std::vector<unsigned char> in(inMeta->getMessageLength(&status), 0);
    const unsigned inOffset = inMeta->getOffset(&status, 0);
    *reinterpret_cast<unsigned short *>(in.data() + inOffset) = static_cast<unsigned short>(firstBill->size());
    std::copy(firstBill->begin(), firstBill->end(), in.begin() + inOffset + 2);
    *reinterpret_cast<short *>(in.data() + inMeta->getNullOffset(&status, 0)) = 0;
    IMessageMetadata *subMeta = sub->getOutputMetadata(&status);
    std::vector<unsigned char> subBuffer(subMeta->getMessageLength(&status));
    IResultSet *lines = sub->openCursor(&status, tra, inMeta, in.data(), subMeta, 0);
    while (lines->fetchNext(&status, subBuffer.data()) == IStatus::RESULT_OK) {
    }
    lines->close(&status);

    subMeta->release();
    inMeta->release();
    inBuilder->release();
    sub->free(&status);
    meta->release();
    stmt->free(&status);
    tra->commit(&status);
    att->detach(&status);
    dpb->dispose();
    provider->release();
    return rows;
}

int moduleOpen(const QString &path, int *lines)
{
    vb::bill::BillData data;
    data.openConnections(settingsFor(path));
    data.openHeader();
    *lines = data.CDS_SaleSub.recordCount();
    return data.CDS_SaleMaster.recordCount();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

long childRss(const QString &program, const QString &db)
{
    QProcess p;
    p.start(program, {QStringLiteral("--rss"), db});
    p.waitForFinished(-1);
    return QString::fromLatin1(p.readAllStandardOutput()).trimmed().toLong();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    try {
        if (args.value(1) == QLatin1String("--rss")) {
            vb::bill::BillData data;
            data.openConnections(settingsFor(args.value(2)));
            data.openHeader();
            std::printf("%ld\n", residentBytes());
            return 0;
        }
        if (args.size() < 3) {
            std::fprintf(stderr, "usage: bench_open_bills STORE_DB SCHEMA_FILE\n");
            return 2;
        }
        const QString store = args.value(1);
        QTemporaryDir dir;
        QByteArray first;
        int lines = 0;
        rawOpen(store, &first);          // warm the file cache for both
        moduleOpen(store, &lines);

        std::vector<double> raw;
        std::vector<double> module;
        int bills = 0;
        for (int i = 0; i < 5; ++i) {
            QElapsedTimer t;
            t.start();
            bills = rawOpen(store, &first);
            raw.push_back(double(t.nsecsElapsed()) / 1e9);
            t.restart();
            const int opened = moduleOpen(store, &lines);
            module.push_back(double(t.nsecsElapsed()) / 1e9);
            if (opened != bills) {
                std::fprintf(stderr, "module opened %d bills, raw fetch %d\n", opened, bills);
                return 1;
            }
        }
        const double r = median(raw);
        const double m = median(module);
        std::printf("bills %d, first bill's lines %d\n", bills, lines);
        std::printf("figure open_bills module=%.4f raw=%.4f ratio=%.2f\n", m, r, m / r);
        std::printf("  (target: ratio at most 1.30)\n");

        const long full = childRss(args.value(0), store);
        const QString emptyDb = dir.filePath(QStringLiteral("empty.fdb"));
        {
            QFile schema(args.value(2));
            if (!schema.open(QIODevice::ReadOnly)) {
                std::fprintf(stderr, "cannot read %s\n", qPrintable(args.value(2)));
                return 1;
            }
            vb::db::Connection::createDatabase(settingsFor(emptyDb));
            vb::db::Connection c(settingsFor(emptyDb));
            c.open();
            c.executeScript(QString::fromUtf8(schema.readAll()));
        }
        const long empty = childRss(args.value(0), emptyDb);
        const double perBill = bills > 0 ? double(full - empty) / bills : 0;
        std::printf("figure open_bills_memory %.0f bytes/bill\n", perBill);
        std::printf("  (resident %ld bytes with every bill, %ld with none; target: at most 600 bytes/bill)\n", full,
                    empty);
    } catch (const vb::VendralError &e) {
        std::fprintf(stderr, "%s\n", e.text().toLocal8Bit().constData());
        return 1;
    } catch (const Firebird::FbException &e) {
        char text[512];
        Firebird::fb_get_master_interface()->getUtilInterface()->formatStatus(text, sizeof text, e.getStatus());
        std::fprintf(stderr, "%s\n", text);
        return 1;
    }
    return 0;
}
