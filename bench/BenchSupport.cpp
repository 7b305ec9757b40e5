/*
 * Gives the benchmarks their common frame: a checked command line, a baseline read of the store
 * through Firebird's client interface, a memory reading, a median and a wrapper that turns errors
 * into an exit code. The baseline takes its SQL from the module's own bill::sql functions, so only
 * the way of fetching differs. The functions share no state and can be called in any order. They
 * may throw, which is why a benchmark's work is meant to run inside reportErrors.
 */
#include "BenchSupport.h"

#include "bill/BillSql.h"
#include "shell/Errors.h"

#include <firebird/Interface.h>

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cstdio>

namespace vb::bench {

bool parseArguments(const QStringList &args, Arguments *out)
{
    // The program name counts as one of the four. On a wrong count *out is left untouched, and
    // value(0) yields an empty name instead of failing on an empty list.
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

// The status wrapper throws FbException when a call fails, so no step checks a result and each
// handle can be used straight away.
RawOpen rawOpen(const QString &databasePath)
{
    using namespace Firebird;
    IMaster *master = fb_get_master_interface();
    ThrowStatusWrapper status(master->getStatus());
    IProvider *provider = master->getDispatcher();
    IXpbBuilder *dpb = master->getUtilInterface()->getXpbBuilder(&status, IXpbBuilder::DPB, nullptr, 0);
    dpb->insertString(&status, isc_dpb_user_name, "SYSDBA");
    dpb->insertString(&status, isc_dpb_lc_ctype, "UTF8");
    IAttachment *att = provider->attachDatabase(&status, databasePath.toUtf8().constData(),
                                                dpb->getBufferLength(&status), dpb->getBuffer(&status));
    // With rec_version a reader takes the latest committed version of a row, even while another
    // transaction holds a newer uncommitted one.
    const unsigned char tpb[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed, isc_tpb_rec_version,
                                 isc_tpb_wait};
    ITransaction *tra = att->startTransaction(&status, sizeof tpb, tpb);

    RawOpen result;
    const QByteArray headerSql = bill::sql::headerList().toUtf8();
    // A length of 0 makes the client read the SQL up to its terminating null; the 3 is the SQL
    // dialect.
    IStatement *headers = att->prepare(&status, tra, 0, headerSql.constData(), 3, IStatement::PREPARE_PREFETCH_METADATA);
    IMessageMetadata *meta = headers->getOutputMetadata(&status);
    // The column is looked up by name, so the header list may order its columns freely. A missing
    // column leaves numberField equal to the count, which the next check tests before asking for a
    // type.
    unsigned numberField = 0;
    while (numberField < meta->getCount(&status)
           && QByteArray(meta->getField(&status, numberField)) != "MASTERBILLID") {
        ++numberField;
    }
    if (numberField == meta->getCount(&status) || meta->getType(&status, numberField) != SQL_VARYING) {
        throw VendralError(QStringLiteral("the header list has no MASTERBILLID text column"));
    }
    std::vector<unsigned char> buffer(meta->getMessageLength(&status));
    IResultSet *rs = headers->openCursor(&status, tra, nullptr, nullptr, meta, 0);
    QByteArray firstBill;
    while (rs->fetchNext(&status, buffer.data()) == IStatus::RESULT_OK) {
        // The count is zero only at the first row. Its number is copied out at once because the
        // next fetch overwrites the buffer.
        if (result.bills++ == 0) {
            const unsigned offset = meta->getOffset(&status, numberField);
            // A VARYING value is a two-byte length followed by the text: for a ten-byte number the
            // length 10 stands at offset and the text starts at offset + 2.
            const auto len = *reinterpret_cast<const unsigned short *>(buffer.data() + offset);
            firstBill = QByteArray(reinterpret_cast<const char *>(buffer.data() + offset + 2), len);
        }
    }
    rs->close(&status);

    // The module binds the number by name; the client library takes it by position.
    const QByteArray linesSql = bill::sql::linesOfBill().replace(QStringLiteral(":MASTERBILLID"), QStringLiteral("?")).toUtf8();
    IStatement *lines = att->prepare(&status, tra, 0, linesSql.constData(), 3, IStatement::PREPARE_PREFETCH_METADATA);
    IMetadataBuilder *inBuilder = master->getMetadataBuilder(&status, 1);
    inBuilder->setType(&status, 0, SQL_VARYING);
    inBuilder->setLength(&status, 0, 80);
    inBuilder->setCharSet(&status, 0, 4);
    IMessageMetadata *inMeta = inBuilder->getMetadata(&status);
    std::vector<unsigned char> in(inMeta->getMessageLength(&status), 0);
    const unsigned inOffset = inMeta->getOffset(&status, 0);
    *reinterpret_cast<unsigned short *>(in.data() + inOffset) = static_cast<unsigned short>(firstBill.size());
    // The text goes behind its two length bytes. The null flag set next is 0 for a real number and
    // -1, SQL NULL, when the store held no bill; the query runs in both cases.
    std::copy(firstBill.begin(), firstBill.end(), in.begin() + inOffset + 2);
    *reinterpret_cast<short *>(in.data() + inMeta->getNullOffset(&status, 0)) = result.bills > 0 ? 0 : -1;
    IMessageMetadata *lineMeta = lines->getOutputMetadata(&status);
    std::vector<unsigned char> lineBuffer(lineMeta->getMessageLength(&status));
    IResultSet *lineRows = lines->openCursor(&status, tra, inMeta, in.data(), lineMeta, 0);
    while (lineRows->fetchNext(&status, lineBuffer.data()) == IStatus::RESULT_OK) {
        ++result.firstBillLines;
    }
    lineRows->close(&status);

    // A successful close, free, commit or detach also releases its interface, so only the
    // metadata, the builder and the provider need release. Statements go before the transaction,
    // and the transaction before the attachment.
    lineMeta->release();
    inMeta->release();
    inBuilder->release();
    lines->free(&status);
    meta->release();
    headers->free(&status);
    tra->commit(&status);
    att->detach(&status);
    dpb->dispose();
    provider->release();
    return result;
}

long residentBytes()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const QList<QByteArray> parts = f.readAll().split(' ');
    // The second field counts resident pages, taken as 4096 bytes each: 1200 pages give 4915200
    // bytes. A missing field counts as 0.
    return parts.value(1).toLong() * 4096;
}

// Sorts its own copy, so the caller's order stays. Values 3, 1, 2 give 2; values 4, 1, 3, 2 give
// (2 + 3) / 2 = 2.5; no values give 0.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Passes on the work's own exit code. Only the two error types below become code 1; other
// exceptions go through to the caller.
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
