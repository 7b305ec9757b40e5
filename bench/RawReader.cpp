/*
 * Runs SELECTs through Firebird's message buffers. Preparing a text turns its named parameters
 * into positions and records where each value lies in the messages; a run writes its values into
 * the input buffer, opens a cursor and fetches into the output buffer, from which the column
 * readers decode. That buffer belongs to the statement, so its next run overwrites the row: read
 * the columns first, and only after a run that found one.
 */
#include "RawReader.h"

#include "RawAttachment.h"

#include "shell/Errors.h"

#include <firebird/Interface.h>

#include <QHash>
#include <QRegularExpression>
#include <algorithm>
#include <cstring>
#include <vector>

namespace vb::bench {

using namespace Firebird;

struct RawReader::Impl : RawAttachment
{
    using RawAttachment::RawAttachment;

    // Types and offsets are taken from the metadata once, at prepare time, so a run only has to
    // write and read the two buffers at these byte positions.
    struct Prepared
    {
        IStatement *statement = nullptr;
        IMessageMetadata *in = nullptr;
        IMessageMetadata *out = nullptr;
        std::vector<int> positionName;   // distinct-name index of each "?"
        std::vector<unsigned> inOffsets, inNullOffsets, inLengths, inTypes;
        std::vector<unsigned> outOffsets, outNullOffsets, outTypes;
        std::vector<QByteArray> outNames;
        std::vector<unsigned char> inBuffer;
        std::vector<unsigned char> outBuffer;
    };

    ITransaction *transaction = nullptr;
    std::vector<Prepared> prepared;
    QHash<QString, int> byText;
};

RawReader::RawReader(const QString &database) : d(std::make_unique<Impl>(database, QString(), QString()))
{
    const unsigned char tpb[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed, isc_tpb_rec_version,
                                 isc_tpb_wait};
    d->transaction = d->attachment->startTransaction(&d->status, sizeof tpb, tpb);
}

RawReader::~RawReader()
{
    // The status wrapper turns a failed call into an exception, which must not leave a destructor.
    // The attachment goes after this body, together with d, so statements and transaction end
    // first.
    try {
        for (auto &p : d->prepared) {
            p.in->release();
            p.out->release();
            p.statement->free(&d->status);
        }
        d->transaction->commit(&d->status);
    } catch (...) {
    }
}

int RawReader::prepare(const QString &sql)
{
    if (const auto known = d->byText.constFind(sql); known != d->byText.cend())
        return *known;
    static const QRegularExpression parameter(QStringLiteral(":([A-Za-z_][A-Za-z0-9_]*)"));
    Impl::Prepared p;
    QStringList names;
    for (auto it = parameter.globalMatch(sql); it.hasNext();) {
        // Names are compared in upper case: A = :ID OR B = :id OR C = :DAY has the names ID and
        // DAY and the positions 0, 0, 1.
        const QString name = it.next().captured(1).toUpper();
        if (!names.contains(name))
            names << name;
        p.positionName.push_back(int(names.indexOf(name)));
    }
    QString positional = sql;
    positional.replace(parameter, QStringLiteral("?"));
    const QByteArray text = positional.toUtf8();
    ThrowStatusWrapper &st = d->status;
    // Length 0 makes Firebird take the text up to its closing zero byte, and 3 is the SQL dialect.
    p.statement = d->attachment->prepare(&st, d->transaction, 0, text.constData(), 3, IStatement::PREPARE_PREFETCH_METADATA);
    p.in = p.statement->getInputMetadata(&st);
    p.out = p.statement->getOutputMetadata(&st);
    for (unsigned i = 0; i < p.in->getCount(&st); ++i) {
        // The lowest bit of a type code only tells whether NULL is allowed, so it is cleared
        // before comparing.
        const unsigned type = p.in->getType(&st, i) & ~1u;
        if (type != SQL_VARYING && type != SQL_LONG && type != SQL_INT64)
            throw VendralError(QStringLiteral("raw reader: a parameter that is neither text nor an integer"));
        p.inTypes.push_back(type);
        p.inOffsets.push_back(p.in->getOffset(&st, i));
        p.inNullOffsets.push_back(p.in->getNullOffset(&st, i));
        p.inLengths.push_back(p.in->getLength(&st, i));
    }
    for (unsigned i = 0; i < p.out->getCount(&st); ++i) {
        p.outOffsets.push_back(p.out->getOffset(&st, i));
        p.outNullOffsets.push_back(p.out->getNullOffset(&st, i));
        p.outTypes.push_back(p.out->getType(&st, i) & ~1u);
        p.outNames.push_back(QByteArray(p.out->getField(&st, i)));
    }
    p.inBuffer.assign(p.in->getMessageLength(&st), 0);
    p.outBuffer.assign(p.out->getMessageLength(&st), 0);
    d->prepared.push_back(std::move(p));
    // Recorded under the text as given, and only once everything above has succeeded, so a failed
    // prepare leaves no entry to be found.
    d->byText.insert(sql, int(d->prepared.size() - 1));
    return int(d->prepared.size() - 1);
}

namespace {

// The caller must give a value for each distinct name, in order of first appearance. With the
// positions 0, 0, 1 the first value is written to two places.
IResultSet *openWith(RawReader::Impl &d, RawReader::Impl::Prepared &p, std::initializer_list<QByteArray> values)
{
    unsigned char *in = p.inBuffer.data();
    for (size_t i = 0; i < p.positionName.size(); ++i) {
        const QByteArray &value = *(values.begin() + p.positionName[i]);
        const short notNull = 0;
        std::memcpy(in + p.inNullOffsets[i], &notNull, sizeof notNull);
        if (p.inTypes[i] == SQL_LONG) {
            const qint32 number = value.toInt();
            std::memcpy(in + p.inOffsets[i], &number, sizeof number);
        } else if (p.inTypes[i] == SQL_INT64) {
            const qint64 number = value.toLongLong();
            std::memcpy(in + p.inOffsets[i], &number, sizeof number);
        } else {
            // A varying text is a two-byte length followed by its bytes; 12 bytes for a parameter
            // of 10 are cut to the first 10.
            const auto length = static_cast<unsigned short>(std::min<qsizetype>(value.size(), p.inLengths[i]));
            std::memcpy(in + p.inOffsets[i], &length, sizeof length);
            std::memcpy(in + p.inOffsets[i] + 2, value.constData(), length);
        }
    }
    return p.statement->openCursor(&d.status, d.transaction, p.in, in, p.out, 0);
}

} // namespace

bool RawReader::first(int statement, std::initializer_list<QByteArray> values)
{
    Impl::Prepared &p = d->prepared[size_t(statement)];
    IResultSet *rows = openWith(*d, p, values);
    const bool found = rows->fetchNext(&d->status, p.outBuffer.data()) == IStatus::RESULT_OK;
    rows->close(&d->status);
    return found;
}

int RawReader::all(int statement, std::initializer_list<QByteArray> values)
{
    Impl::Prepared &p = d->prepared[size_t(statement)];
    IResultSet *rows = openWith(*d, p, values);
    // Rows after the first go to a buffer of their own, so the first stays readable in outBuffer
    // once the cursor is closed.
    std::vector<unsigned char> later(p.outBuffer.size());
    int count = 0;
    while (rows->fetchNext(&d->status, count == 0 ? p.outBuffer.data() : later.data()) == IStatus::RESULT_OK)
        ++count;
    rows->close(&d->status);
    return count;
}

int RawReader::columnIndex(int statement, const QByteArray &name) const
{
    const std::vector<QByteArray> &names = d->prepared[size_t(statement)].outNames;
    const auto at = std::find(names.begin(), names.end(), name);
    return at == names.end() ? -1 : int(at - names.begin());
}

bool RawReader::isNull(int statement, int column) const
{
    const Impl::Prepared &p = d->prepared[size_t(statement)];
    short null = 0;
    std::memcpy(&null, p.outBuffer.data() + p.outNullOffsets[size_t(column)], sizeof null);
    return null != 0;
}

// Decodes the layout of a varying text, so the column must have that type. The bytes are copied
// and outlast the next run.
QByteArray RawReader::text(int statement, int column) const
{
    if (isNull(statement, column))
        return {};
    const Impl::Prepared &p = d->prepared[size_t(statement)];
    const unsigned char *at = p.outBuffer.data() + p.outOffsets[size_t(column)];
    unsigned short length = 0;
    std::memcpy(&length, at, sizeof length);
    return QByteArray(reinterpret_cast<const char *>(at + 2), length);
}

// NULL gives 0, which only isNull tells from a stored 0. An INTEGER takes 4 bytes and a DOUBLE
// PRECISION 8, so the type recorded at prepare time picks the size to copy.
double RawReader::number(int statement, int column) const
{
    if (isNull(statement, column))
        return 0;
    const Impl::Prepared &p = d->prepared[size_t(statement)];
    const unsigned char *at = p.outBuffer.data() + p.outOffsets[size_t(column)];
    if (p.outTypes[size_t(column)] == SQL_LONG) {
        qint32 value = 0;
        std::memcpy(&value, at, sizeof value);
        return value;
    }
    double value = 0;
    std::memcpy(&value, at, sizeof value);
    return value;
}

} // namespace vb::bench
