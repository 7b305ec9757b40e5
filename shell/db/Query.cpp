#include "shell/db/Query.h"

#include "shell/db/Firebird.h"

#include <QDateTime>
#include <QLocale>
#include <charconv>
#include <cmath>
#include <cstring>

namespace vb::db {

namespace {

constexpr unsigned kUtf8 = 4;           // Firebird's character set id of UTF8
constexpr unsigned kDateTextLength = 24; // "YYYY-MM-DD HH:MM:SS.ffff"
constexpr unsigned kMaxVarying = 32764;  // the longest VARCHAR, in whole UTF8 characters

qint64 pow10(int n)
{
    qint64 p = 1;
    while (n-- > 0)
        p *= 10;
    return p;
}

template <typename T>
T readAt(const unsigned char *buffer, unsigned offset)
{
    T value;
    std::memcpy(&value, buffer + offset, sizeof value);
    return value;
}

template <typename T>
void writeAt(unsigned char *buffer, unsigned offset, T value)
{
    std::memcpy(buffer + offset, &value, sizeof value);
}

bool isTextType(unsigned type) { return type == SQL_TEXT || type == SQL_VARYING; }
bool isExactType(unsigned type) { return type == SQL_SHORT || type == SQL_LONG || type == SQL_INT64; }

unsigned bytesPerChar(unsigned charSet)
{
    switch (charSet) {
    case kUtf8: return 4;
    case 3: return 3;   // UNICODE_FSS
    default: return 1;
    }
}

// The exact decimal text of an integer carrying `scale` decimals: 10000, 2 -> "100.00".
std::string scaledText(qint64 raw, int scale)
{
    std::string digits = std::to_string(raw < 0 ? -(raw + 1) + 1ULL : quint64(raw));
    if (scale > 0) {
        if (int(digits.size()) <= scale)
            digits.insert(0, size_t(scale + 1 - int(digits.size())), '0');
        digits.insert(digits.size() - size_t(scale), 1, '.');
    }
    if (raw < 0)
        digits.insert(0, 1, '-');
    return digits;
}

std::string doubleText(double value)
{
    return QString::number(value, 'g', QLocale::FloatingPointShortest).toStdString();
}

// Keeps the first `count` characters of UTF-8 text. A text longer than its column is cut to one
// character too many: the server still refuses it as too long, where cutting inside a character
// on its side would report a malformed string instead.
void cutAfterCharacters(QByteArray &text, unsigned count)
{
    unsigned seen = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if ((text[i] & 0xC0) != 0x80 && seen++ == count) {
            text.truncate(i);
            return;
        }
    }
}

// Rows inserted, updated or deleted by the last execution. Unlike getAffectedRecords() this
// leaves out the row that a RETURNING clause reports even when nothing matched.
qint64 changedRecords(Firebird::IStatement *statement, Firebird::ThrowStatusWrapper *status)
{
    const unsigned char items[] = {isc_info_sql_records, isc_info_end};
    unsigned char info[64] = {};
    statement->getInfo(status, sizeof items, items, sizeof info, info);
    if (info[0] != isc_info_sql_records)
        return 0;
    qint64 changed = 0;
    const unsigned char *p = info + 3;
    const unsigned char *end = info + sizeof info;
    while (p + 3 <= end && *p != isc_info_end) {
        const unsigned char item = *p;
        const int length = p[1] | (p[2] << 8);
        if (p + 3 + length > end)
            break;
        const qint64 count = isc_portable_integer(p + 3, short(length));
        if (item == isc_info_req_insert_count || item == isc_info_req_update_count ||
            item == isc_info_req_delete_count)
            changed += count;
        p += 3 + length;
    }
    return changed;
}

// Lays out the output message: dates and times come as their text, everything else as declared.
void prepareOutput(PreparedStatement &prepared)
{
    Firebird::IMessageMetadata *declared = prepared.output;
    fbCall([&](Firebird::ThrowStatusWrapper *status) {
        const unsigned count = declared->getCount(status);
        Firebird::IMetadataBuilder *builder = declared->getBuilder(status);
        struct Release { Firebird::IMetadataBuilder *b; ~Release() { b->release(); } } guard{builder};
        for (unsigned i = 0; i < count; ++i) {
            const unsigned type = declared->getType(status, i);
            if (type == SQL_TYPE_DATE || type == SQL_TYPE_TIME || type == SQL_TIMESTAMP) {
                builder->setType(status, i, SQL_VARYING);
                builder->setLength(status, i, kDateTextLength);
                builder->setCharSet(status, i, 0);
                builder->setScale(status, i, 0);
            }
        }
        prepared.fetchOutput = builder->getMetadata(status);
        Firebird::IMessageMetadata *meta = prepared.fetchOutput;
        prepared.columns.resize(count);
        for (unsigned i = 0; i < count; ++i) {
            OutColumn &c = prepared.columns[i];
            const unsigned declaredType = declared->getType(status, i);
            c.sqlType = meta->getType(status, i);
            c.offset = meta->getOffset(status, i);
            c.nullOffset = meta->getNullOffset(status, i);
            c.byteLength = meta->getLength(status, i);
            const char *alias = meta->getAlias(status, i);
            c.info.name = QString::fromUtf8(alias && *alias ? alias : meta->getField(status, i));
            const int scale = meta->getScale(status, i);
            switch (c.sqlType) {
            case SQL_TEXT:
            case SQL_VARYING:
                c.info.type = ColumnType::Text;
                c.bytesPerChar = bytesPerChar(meta->getCharSet(status, i));
                c.info.length = int(c.byteLength / c.bytesPerChar);
                if (declaredType == SQL_TYPE_DATE)
                    c.info.length = 10;
                else if (declaredType == SQL_TYPE_TIME)
                    c.info.length = 13;
                break;
            case SQL_SHORT:
            case SQL_LONG:
            case SQL_INT64:
                c.info.type = scale < 0 ? ColumnType::Number : ColumnType::Integer;
                c.info.scale = -scale;
                c.divisor = double(pow10(-scale));
                break;
            case SQL_DOUBLE:
            case SQL_FLOAT:
            case SQL_D_FLOAT:
                c.info.type = ColumnType::Number;
                break;
            case SQL_BOOLEAN:
                c.info.type = ColumnType::Integer;
                break;
            case SQL_BLOB:
                c.info.type = ColumnType::Text;
                prepared.blobColumns.push_back(int(i));
                break;
            default:
                throw DbError(QStringLiteral("The column %1 has a type this program cannot read (%2).")
                                  .arg(c.info.name)
                                  .arg(c.sqlType));
            }
        }
        prepared.outBuffer.assign(meta->getMessageLength(status), 0);
    });
    prepared.outputReady = true;
}

} // namespace

struct Query::Impl final : QueryLink
{
    Connection::Impl *conn = nullptr;
    QString sql;
    ParsedSql parsed;
    std::vector<int> positionName;   // index into parsed.names for each "?"
    std::vector<QVariant> values;    // per distinct name
    bool procedureCall = false;      // EXECUTE PROCEDURE: always one output row

    PreparedStatement *prepared = nullptr;
    Firebird::ITransaction *transaction = nullptr;   // the cursor's or the statement's
    bool ownTransaction = false;
    Firebird::IResultSet *cursor = nullptr;
    bool active = false;
    bool singleRowPending = false;
    bool onRow = false;
    std::vector<std::string> blobValues;       // per column, filled for blob columns
    mutable std::vector<std::string> scratch;  // text() of non-text columns

    ~Impl()
    {
        release();
        if (conn)
            std::erase(conn->queries, static_cast<QueryLink *>(this));
    }

    Connection::Impl &connection() const
    {
        if (!conn)
            throw VendralError(QStringLiteral("The query's connection no longer exists."));
        return *conn;
    }

    void reset(bool onlyExplicitTransaction) override
    {
        if (onlyExplicitTransaction && (ownTransaction || !transaction))
            return;
        release();
    }

    void detach() override
    {
        release();
        conn = nullptr;
    }

    // Ends the cursor and its own transaction; keeps the statement for the columns.
    void finishCursor(bool commit)
    {
        if (cursor) {
            Firebird::CheckStatusWrapper status(fbMaster()->getStatus());
            cursor->close(&status);
            if (status.getState() & Firebird::IStatus::STATE_ERRORS) {
                cursor->release();
                commit = false;
            }
            status.dispose();
            cursor = nullptr;
        }
        if (transaction && ownTransaction) {
            if (commit) {
                try {
                    fbCall([&](Firebird::ThrowStatusWrapper *status) { transaction->commit(status); });
                } catch (...) {
                    rollbackQuietly(transaction);
                    transaction = nullptr;
                    throw;
                }
            } else {
                rollbackQuietly(transaction);
            }
        }
        transaction = nullptr;
        ownTransaction = false;
        onRow = false;
    }

    // Closes everything, never throws: used on the way out and before a new execution.
    void release() noexcept
    {
        try {
            finishCursor(true);
        } catch (...) {
            // The cursor only read; a failed commit of its transaction loses nothing.
        }
        if (prepared) {
            prepared->busy = false;
            prepared = nullptr;
        }
        active = false;
        singleRowPending = false;
        onRow = false;
    }

    // Starts (or joins) the transaction and takes a prepared statement for the text.
    void begin()
    {
        Connection::Impl &c = connection();
        c.requireAttachment();
        if (sql.trimmed().isEmpty())
            throw VendralError(QStringLiteral("The query has no statement text."));
        ownTransaction = !c.transaction;
        transaction = ownTransaction ? c.startOwnTransaction() : c.transaction;
        try {
            prepared = c.acquire(sql, parsed.text, transaction);
            bind();
        } catch (...) {
            fail();
            throw;
        }
    }

    // After a failure: the cursor is dropped and the statement's own transaction rolled back;
    // an explicit transaction stays for its owner to decide.
    void fail() noexcept
    {
        if (cursor) {
            cursor->release();
            cursor = nullptr;
        }
        if (ownTransaction)
            rollbackQuietly(transaction);
        transaction = nullptr;
        ownTransaction = false;
        release();
    }

    BindSlot slotFor(unsigned index, const QVariant &value, QByteArray &text,
                     Firebird::ThrowStatusWrapper *status) const
    {
        Firebird::IMessageMetadata *declared = prepared->input;
        const unsigned type = declared->getType(status, index);
        const int scale = declared->getScale(status, index);
        const unsigned declaredLength = declared->getLength(status, index);
        if (!value.isValid() || value.isNull()) {
            // A NULL fits whatever slot the parameter had.
            if (index < prepared->bindSlots.size())
                return prepared->bindSlots[index];
            return {type, declaredLength, scale, declared->getCharSet(status, index)};
        }
        const int id = value.typeId();
        const bool isBool = id == QMetaType::Bool;
        const bool isInteger = id == QMetaType::Int || id == QMetaType::UInt || id == QMetaType::LongLong ||
                               id == QMetaType::ULongLong || id == QMetaType::Short || id == QMetaType::UShort ||
                               id == QMetaType::Long || id == QMetaType::ULong;
        const bool isDouble = id == QMetaType::Double || id == QMetaType::Float;
        if (isBool && type == SQL_BOOLEAN)
            return {SQL_BOOLEAN, 1, 0, 0};
        if ((isBool || isInteger || isDouble) && !isTextType(type)) {
            if (isExactType(type))
                return {SQL_INT64, 8, scale, 0};
            if (type == SQL_BOOLEAN)
                return {SQL_BOOLEAN, 1, 0, 0};
            if (isDouble || type == SQL_DOUBLE || type == SQL_FLOAT)
                return {SQL_DOUBLE, 8, 0, 0};
            return {SQL_INT64, 8, 0, 0};
        }
        // Text goes as UTF-8 and is converted by the server; a text longer than the column is
        // sent whole so that the server refuses it with its own message. The server counts a
        // UTF8 slot's room as bytes / 4 characters.
        const unsigned room = isTextType(type) ? declaredLength : 32;
        if (isTextType(type))
            cutAfterCharacters(text, declaredLength / bytesPerChar(declared->getCharSet(status, index)) + 1);
        const auto characters = std::count_if(text.begin(), text.end(), [](char b) { return (b & 0xC0) != 0x80; });
        const unsigned needed = unsigned(characters) * 4;
        if (needed > kMaxVarying)
            throw VendralError(QStringLiteral("The text for parameter %1 is too long (%2 characters).")
                                   .arg(index + 1)
                                   .arg(characters));
        return {SQL_VARYING, std::max(room, needed), 0, kUtf8};
    }

    static QByteArray textOf(const QVariant &value)
    {
        switch (value.typeId()) {
        case QMetaType::Double:
        case QMetaType::Float:
            return QByteArray::fromStdString(doubleText(value.toDouble()));
        case QMetaType::QByteArray:
            return value.toByteArray();
        case QMetaType::QDate:
            return value.toDate().toString(Qt::ISODate).toUtf8();
        case QMetaType::QDateTime:
            return value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toUtf8();
        default:
            return value.toString().toUtf8();
        }
    }

    // Builds the input message from the values; the metadata is rebuilt only when the shape changes.
    void bind()
    {
        if (positionName.empty())
            return;
        fbCall([&](Firebird::ThrowStatusWrapper *status) {
            const unsigned count = prepared->input->getCount(status);
            if (count != positionName.size())
                throw VendralError(QStringLiteral("The statement has %1 parameters, the text marks %2.")
                                       .arg(count)
                                       .arg(positionName.size()));
            std::vector<QByteArray> texts(count);
            std::vector<BindSlot> bindSlots(count);
            for (unsigned i = 0; i < count; ++i) {
                const QVariant &value = values[size_t(positionName[i])];
                const bool asText = value.isValid() && !value.isNull();
                if (asText)
                    texts[i] = textOf(value);
                bindSlots[i] = slotFor(i, value, texts[i], status);
            }
            if (!prepared->bindInput || bindSlots != prepared->bindSlots)
                rebuildInput(bindSlots, status);
            unsigned char *buffer = prepared->inBuffer.data();
            for (unsigned i = 0; i < count; ++i)
                writeValue(buffer, i, values[size_t(positionName[i])], texts[i]);
        });
    }

    void rebuildInput(const std::vector<BindSlot> &bindSlots, Firebird::ThrowStatusWrapper *status)
    {
        Firebird::IMetadataBuilder *builder = prepared->input->getBuilder(status);
        struct Release { Firebird::IMetadataBuilder *b; ~Release() { b->release(); } } guard{builder};
        for (unsigned i = 0; i < bindSlots.size(); ++i) {
            builder->setType(status, i, bindSlots[i].type);
            builder->setSubType(status, i, 0);
            builder->setLength(status, i, bindSlots[i].length);
            builder->setScale(status, i, bindSlots[i].scale);
            builder->setCharSet(status, i, bindSlots[i].charSet);
        }
        Firebird::IMessageMetadata *meta = builder->getMetadata(status);
        if (prepared->bindInput)
            prepared->bindInput->release();
        prepared->bindInput = meta;
        prepared->bindSlots = bindSlots;
        prepared->inOffsets.resize(bindSlots.size());
        prepared->inNullOffsets.resize(bindSlots.size());
        for (unsigned i = 0; i < bindSlots.size(); ++i) {
            prepared->inOffsets[i] = meta->getOffset(status, i);
            prepared->inNullOffsets[i] = meta->getNullOffset(status, i);
        }
        prepared->inBuffer.assign(meta->getMessageLength(status), 0);
    }

    void writeValue(unsigned char *buffer, unsigned i, const QVariant &value, const QByteArray &text) const
    {
        const BindSlot &slot = prepared->bindSlots[i];
        const unsigned offset = prepared->inOffsets[i];
        const bool null = !value.isValid() || value.isNull();
        writeAt<qint16>(buffer, prepared->inNullOffsets[i], null ? -1 : 0);
        if (null)
            return;
        switch (slot.type) {
        case SQL_VARYING:
            writeAt<quint16>(buffer, offset, quint16(text.size()));
            std::memcpy(buffer + offset + 2, text.constData(), size_t(text.size()));
            break;
        case SQL_BOOLEAN:
            writeAt<unsigned char>(buffer, offset, value.toBool() ? 1 : 0);
            break;
        case SQL_DOUBLE:
            writeAt<double>(buffer, offset, value.toDouble());
            break;
        case SQL_INT64: {
            qint64 raw;
            if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float) {
                const double scaled = value.toDouble() * std::pow(10.0, -slot.scale);
                if (!std::isfinite(scaled) || std::fabs(scaled) >= 9.2e18)
                    throw VendralError(QStringLiteral("The value %1 does not fit its parameter.")
                                           .arg(value.toDouble()));
                raw = std::llround(scaled);
            } else {
                raw = value.toLongLong() * pow10(-slot.scale);
            }
            writeAt<qint64>(buffer, offset, raw);
            break;
        }
        default:
            break;
        }
    }

    void readBlobs()
    {
        if (prepared->blobColumns.empty())
            return;
        Firebird::IAttachment *att = connection().requireAttachment();
        const unsigned char *buffer = prepared->outBuffer.data();
        fbCall([&](Firebird::ThrowStatusWrapper *status) {
            for (int index : prepared->blobColumns) {
                const OutColumn &c = prepared->columns[size_t(index)];
                std::string &out = blobValues[size_t(index)];
                out.clear();
                if (readAt<qint16>(buffer, c.nullOffset))
                    continue;
                ISC_QUAD id = readAt<ISC_QUAD>(buffer, c.offset);
                Firebird::IBlob *blob = att->openBlob(status, transaction, &id, 0, nullptr);
                char chunk[16384];
                unsigned got = 0;
                for (;;) {
                    const int rc = blob->getSegment(status, sizeof chunk, chunk, &got);
                    if (rc != Firebird::IStatus::RESULT_OK && rc != Firebird::IStatus::RESULT_SEGMENT)
                        break;
                    out.append(chunk, got);
                }
                blob->close(status);
            }
        });
    }

    const OutColumn &col(int index) const { return prepared->columns[size_t(index)]; }
    const unsigned char *row() const { return prepared->outBuffer.data(); }

    qint64 rawInteger(const OutColumn &c) const
    {
        switch (c.sqlType) {
        case SQL_SHORT: return readAt<qint16>(row(), c.offset);
        case SQL_LONG: return readAt<qint32>(row(), c.offset);
        case SQL_INT64: return readAt<qint64>(row(), c.offset);
        case SQL_BOOLEAN: return readAt<unsigned char>(row(), c.offset) ? 1 : 0;
        default: return 0;
        }
    }

    double rawDouble(const OutColumn &c) const
    {
        if (c.sqlType == SQL_FLOAT)
            return readAt<float>(row(), c.offset);
        return readAt<double>(row(), c.offset);
    }

    std::string_view rawText(int index) const
    {
        const OutColumn &c = col(index);
        const char *data = reinterpret_cast<const char *>(row()) + c.offset;
        if (c.sqlType == SQL_VARYING)
            return {data + 2, readAt<quint16>(row(), c.offset)};
        if (c.sqlType == SQL_BLOB)
            return blobValues[size_t(index)];
        // CHAR in a multi-byte set is padded to its byte size: keep exactly its characters.
        size_t end = 0;
        if (c.bytesPerChar > 1) {
            for (int chars = 0; chars < c.info.length && end < c.byteLength; ++chars) {
                const auto lead = static_cast<unsigned char>(data[end]);
                end += lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
            }
            end = std::min<size_t>(end, c.byteLength);
        } else {
            end = c.byteLength;
        }
        return {data, end};
    }

    std::string displayBytes(int index) const
    {
        const OutColumn &c = col(index);
        if (c.info.type == ColumnType::Text)
            return std::string(rawText(index));
        if (c.info.type == ColumnType::Integer || c.info.scale > 0)
            return scaledText(rawInteger(c), c.info.scale);
        return doubleText(rawDouble(c));
    }
};

Query::Query(Connection &connection) : d(std::make_unique<Impl>())
{
    d->conn = connection.impl();
    d->conn->queries.push_back(d.get());
}

Query::~Query() = default;

void Query::setSql(const QString &sql)
{
    close();
    d->sql = sql;
    d->parsed = parseParameters(sql);
    d->positionName.clear();
    for (const QString &name : d->parsed.positions)
        d->positionName.push_back(int(d->parsed.names.indexOf(name)));
    d->values.assign(size_t(d->parsed.names.size()), QVariant());
    qsizetype start = 0;
    for (qsizetype skipped; start < sql.size(); start = skipped) {
        skipped = sql[start].isSpace() ? start + 1 : skipQuotedOrComment(sql, start);
        if (skipped == start)
            break;
    }
    d->procedureCall = QStringView(sql).mid(start).startsWith(QLatin1String("EXECUTE"), Qt::CaseInsensitive);
}

QString Query::sql() const { return d->sql; }

QStringList Query::paramNames() const { return d->parsed.names; }

void Query::setParam(const QString &name, const QVariant &value)
{
    const qsizetype index = d->parsed.names.indexOf(name.toUpper());
    if (index < 0)
        throw VendralError(QStringLiteral("The statement has no parameter %1.").arg(name));
    d->values[size_t(index)] = value;
}

void Query::clearParams() { std::fill(d->values.begin(), d->values.end(), QVariant()); }

int Query::exec()
{
    close();
    d->begin();
    if (d->prepared->hasCursor) {
        d->fail();
        throw VendralError(QStringLiteral("A query that returns rows is opened, not executed."));
    }
    PreparedStatement &p = *d->prepared;
    qint64 affected = 0;
    try {
        fbCall([&](Firebird::ThrowStatusWrapper *status) {
            Firebird::IMessageMetadata *out = p.output->getCount(status) ? p.output : nullptr;
            if (out && p.outBuffer.size() < out->getMessageLength(status))
                p.outBuffer.assign(out->getMessageLength(status), 0);
            Firebird::ITransaction *tra = d->transaction;
            p.statement->execute(status, tra, p.bindInput, p.bindInput ? p.inBuffer.data() : nullptr, out,
                                 out ? p.outBuffer.data() : nullptr);
            affected = changedRecords(p.statement, status);
        });
        d->finishCursor(true);
    } catch (...) {
        d->fail();
        throw;
    }
    d->release();
    return int(affected);
}

void Query::open()
{
    close();
    d->begin();
    PreparedStatement &p = *d->prepared;
    try {
        if (!p.outputReady)
            prepareOutput(p);
        d->blobValues.resize(p.columns.size());
        d->scratch.resize(p.columns.size());
        fbCall([&](Firebird::ThrowStatusWrapper *status) {
            Firebird::IMessageMetadata *out = p.columns.empty() ? nullptr : p.fetchOutput;
            Firebird::IMessageMetadata *in = p.bindInput;
            unsigned char *inData = in ? p.inBuffer.data() : nullptr;
            if (p.hasCursor) {
                d->cursor = p.statement->openCursor(status, d->transaction, in, inData, out, 0);
                return;
            }
            p.statement->execute(status, d->transaction, in, inData, out, out ? p.outBuffer.data() : nullptr);
            // A RETURNING clause that met no row still fills the message, with NULLs: no row then.
            // (The server reports such statements as procedure calls too, so ask the text.)
            d->singleRowPending = out && (d->procedureCall || changedRecords(p.statement, status) > 0);
        });
        if (!p.hasCursor) {
            if (d->singleRowPending)
                d->readBlobs();
            d->finishCursor(true);
        }
        d->active = true;
    } catch (...) {
        d->fail();
        throw;
    }
}

bool Query::isActive() const { return d->active; }

void Query::close() { d->release(); }

int Query::columnCount() const { return d->prepared && d->active ? int(d->prepared->columns.size()) : 0; }

ColumnInfo Query::column(int index) const
{
    if (index < 0 || index >= columnCount())
        throw VendralError(QStringLiteral("The query has no column %1.").arg(index));
    return d->col(index).info;
}

bool Query::next()
{
    if (!d->active)
        return false;
    if (!d->cursor) {
        d->onRow = d->singleRowPending;
        d->singleRowPending = false;
        return d->onRow;
    }
    try {
        Firebird::IStatus *st = threadStatus();
        st->init();
        Firebird::ThrowStatusWrapper status(st);
        int rc;
        try {
            rc = d->cursor->fetchNext(&status, d->prepared->outBuffer.data());
        } catch (const Firebird::FbException &e) {
            throw toDbError(e.getStatus());
        }
        if (rc == Firebird::IStatus::RESULT_OK) {
            d->readBlobs();
            d->onRow = true;
            return true;
        }
        d->finishCursor(true);
        return false;
    } catch (...) {
        d->fail();
        throw;
    }
}

bool Query::isNull(int index) const
{
    return !d->onRow || readAt<qint16>(d->row(), d->col(index).nullOffset) != 0;
}

double Query::number(int index) const
{
    if (isNull(index))
        return 0;
    const OutColumn &c = d->col(index);
    switch (c.info.type) {
    case ColumnType::Integer: return double(d->rawInteger(c));
    case ColumnType::Number: return isExactType(c.sqlType) ? double(d->rawInteger(c)) / c.divisor : d->rawDouble(c);
    case ColumnType::Text: break;
    }
    const std::string_view text = d->rawText(index);
    double value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

qint64 Query::integer(int index) const
{
    if (isNull(index))
        return 0;
    const OutColumn &c = d->col(index);
    if (c.info.type == ColumnType::Integer)
        return d->rawInteger(c);
    return std::llround(number(index));
}

std::string_view Query::text(int index) const
{
    if (isNull(index))
        return {};
    if (d->col(index).info.type == ColumnType::Text)
        return d->rawText(index);
    std::string &out = d->scratch[size_t(index)];
    out = d->displayBytes(index);
    return out;
}

int Query::columnIndex(const QString &name) const
{
    for (int i = 0; i < columnCount(); ++i) {
        if (d->col(i).info.name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

QVariant Query::value(int index) const
{
    if (index < 0 || index >= columnCount())
        throw VendralError(QStringLiteral("The query has no column %1.").arg(index));
    if (isNull(index))
        return {};
    switch (d->col(index).info.type) {
    case ColumnType::Text: {
        const std::string_view t = d->rawText(index);
        return QString::fromUtf8(t.data(), qsizetype(t.size()));
    }
    case ColumnType::Integer: return qlonglong(integer(index));
    case ColumnType::Number: return number(index);
    }
    return {};
}

QVariant Query::value(const QString &name) const
{
    const int index = columnIndex(name);
    if (index < 0)
        throw VendralError(QStringLiteral("The query has no column %1.").arg(name));
    return value(index);
}

QString Query::displayText(int index) const
{
    if (index < 0 || index >= columnCount())
        throw VendralError(QStringLiteral("The query has no column %1.").arg(index));
    if (isNull(index))
        return {};
    return QString::fromStdString(d->displayBytes(index));
}

} // namespace vb::db
