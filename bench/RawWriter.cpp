/*
 * Runs prepared statements in transactions that the caller opens and ends, straight through
 * Firebird's interface. Statements are prepared outside those transactions and can be used in each
 * of them; a cycle is start, then the runs, then commit or rollback, with one transaction open at
 * a time. A conflict in execute comes out as RawConflict and leaves the transaction open, so the
 * caller has to roll back before it starts again.
 */
#include "RawWriter.h"

#include "RawAttachment.h"

#include "shell/Errors.h"

#include <firebird/Interface.h>

#include <QRegularExpression>
#include <cstring>

namespace vb::bench {

using namespace Firebird;

struct RawWriter::Impl : RawAttachment
{
    using RawAttachment::RawAttachment;

    struct Prepared
    {
        IStatement *statement = nullptr;
        IMessageMetadata *in = nullptr;
        IMessageMetadata *out = nullptr;
        std::vector<unsigned char> inBuffer;
        std::vector<unsigned char> outBuffer;
    };

    // Null while no transaction is open; start sets it, commit and rollback clear it.
    ITransaction *transaction = nullptr;
    std::vector<Prepared> prepared;
};

RawWriter::RawWriter(const QString &database, const QString &user, const QString &password)
    : d(std::make_unique<Impl>(database, user, password))
{
}

RawWriter::~RawWriter()
{
    try {
        // Work not yet committed is undone here, before the attachment goes with d.
        if (d->transaction)
            d->transaction->rollback(&d->status);
        for (auto &p : d->prepared) {
            if (p.in)
                p.in->release();
            if (p.out)
                p.out->release();
            p.statement->free(&d->status);
        }
    } catch (...) {
    }
}

int RawWriter::prepare(const QString &sql)
{
    // Unlike in RawReader, a name used twice is two parameters: A = :X OR B = :X takes two values.
    static const QRegularExpression parameter(QStringLiteral(":[A-Za-z_][A-Za-z0-9_]*"));
    QString positional = sql;
    positional.replace(parameter, QStringLiteral("?"));
    const QByteArray text = positional.toUtf8();
    Impl::Prepared p;
    // Preparing needs a transaction, so a short one with Firebird's default settings serves; the
    // statement outlives its commit and runs in later transactions.
    ITransaction *t = d->attachment->startTransaction(&d->status, 0, nullptr);
    p.statement = d->attachment->prepare(&d->status, t, 0, text.constData(), 3, IStatement::PREPARE_PREFETCH_METADATA);
    t->commit(&d->status);
    p.in = p.statement->getInputMetadata(&d->status);
    p.out = p.statement->getOutputMetadata(&d->status);
    p.inBuffer.assign(p.in->getMessageLength(&d->status), 0);
    p.outBuffer.assign(p.out->getMessageLength(&d->status), 0);
    d->prepared.push_back(std::move(p));
    return int(d->prepared.size() - 1);
}

void RawWriter::start(db::Concurrency concurrency)
{
    // Without record versions, a read that meets another transaction's uncommitted change waits
    // for its end instead of taking the older committed version.
    const unsigned char versions = concurrency == db::Concurrency::WaitForCommit ? isc_tpb_no_rec_version
                                                                                 : isc_tpb_rec_version;
    const unsigned char tpb[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed, versions, isc_tpb_wait};
    d->transaction = d->attachment->startTransaction(&d->status, sizeof tpb, tpb);
}

void RawWriter::commit()
{
    // The pointer is cleared only after success: when commit throws, the transaction is still
    // there for rollback to end.
    d->transaction->commit(&d->status);
    d->transaction = nullptr;
}

void RawWriter::rollback()
{
    if (d->transaction) {
        d->transaction->rollback(&d->status);
        d->transaction = nullptr;
    }
}

namespace {

// The values into the statement's input message, by position; invalid binds NULL.
void bindValues(RawWriter::Impl &d, RawWriter::Impl::Prepared &p, const std::vector<QVariant> &values)
{
    ThrowStatusWrapper &st = d.status;
    unsigned char *buffer = p.inBuffer.data();
    for (unsigned i = 0; i < p.in->getCount(&st); ++i) {
        // Parameters past the end of the values get NULL; values beyond the last parameter are
        // ignored.
        const QVariant &v = i < values.size() ? values[i] : QVariant();
        auto *null = reinterpret_cast<short *>(buffer + p.in->getNullOffset(&st, i));
        unsigned char *at = buffer + p.in->getOffset(&st, i);
        *null = v.isValid() && !v.isNull() ? 0 : -1;
        if (*null)
            continue;
        switch (p.in->getType(&st, i) & ~1u) {
        case SQL_VARYING: {
            const QByteArray bytes = v.toString().toUtf8();
            const auto len = static_cast<unsigned short>(std::min<qsizetype>(bytes.size(), p.in->getLength(&st, i)));
            std::memcpy(at, &len, 2);
            std::memcpy(at + 2, bytes.constData(), len);
            break;
        }
        case SQL_DOUBLE: {
            const double x = v.toDouble();
            std::memcpy(at, &x, sizeof x);
            break;
        }
        case SQL_LONG: {
            const qint32 x = qint32(v.toLongLong());
            std::memcpy(at, &x, sizeof x);
            break;
        }
        default: throw VendralError(QStringLiteral("raw writer: a parameter of an unexpected type"));
        }
    }
}

} // namespace

int RawWriter::rows(int statement, const std::vector<QVariant> &values)
{
    Impl::Prepared &p = d->prepared[size_t(statement)];
    bindValues(*d, p, values);
    IResultSet *rs = p.statement->openCursor(&d->status, d->transaction, p.in, p.inBuffer.data(), p.out, 0);
    int count = 0;
    while (rs->fetchNext(&d->status, p.outBuffer.data()) == IStatus::RESULT_OK)
        ++count;
    rs->close(&d->status);
    return count;
}

qint64 RawWriter::execute(int statement, const std::vector<QVariant> &values)
{
    Impl::Prepared &p = d->prepared[size_t(statement)];
    ThrowStatusWrapper &st = d->status;
    bindValues(*d, p, values);
    unsigned char *buffer = p.inBuffer.data();
    // An UPDATE with a RETURNING clause, for example, has output columns, and execute then puts
    // its one row straight into outBuffer without a cursor.
    const bool hasOutput = p.out->getCount(&st) > 0;
    try {
        p.statement->execute(&st, d->transaction, p.in, buffer, hasOutput ? p.out : nullptr,
                             hasOutput ? p.outBuffer.data() : nullptr);
    } catch (const FbException &error) {
        // The status vector is a row of pairs, a kind and its value, and the conflict's code may
        // stand behind another one, so the search goes on to the end mark.
        for (const intptr_t *s = error.getStatus()->getErrors(); *s != isc_arg_end; s += 2) {
            if (s[0] == isc_arg_gds && (s[1] == isc_update_conflict || s[1] == isc_deadlock))
                throw RawConflict();
        }
        throw;
    }
    if (!hasOutput)
        return 0;
    // The result -1 stands for NULL in the first column, 0 for a statement without output.
    if (*reinterpret_cast<const short *>(p.outBuffer.data() + p.out->getNullOffset(&st, 0)))
        return -1;
    qint32 value = 0;
    // Copies four bytes, so the first output column has to be an INTEGER.
    std::memcpy(&value, p.outBuffer.data() + p.out->getOffset(&st, 0), sizeof value);
    return value;
}

} // namespace vb::bench
