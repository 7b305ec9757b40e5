#include "shell/db/Query.h"

#include "shell/Text.h"

#include "shell/db/Firebird.h"

#include <QDateTime>
#include <QHash>
#include <QLocale>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>

namespace vb::db {

namespace {

constexpr unsigned kUtf8 = 4;           // Firebird's character set id of UTF8
constexpr unsigned kMaxVarying = 32764;  // the longest VARCHAR, in whole UTF8 characters
constexpr unsigned kSegment = 32768;     // bytes per blob segment written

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

// The bytes of the first `count` characters of UTF-8 text.
size_t cutAfterCharacters(std::string_view text, unsigned count)
{
    unsigned seen = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if ((text[i] & 0xC0) != 0x80 && seen++ == count)
            return i;
    }
    return text.size();
}

// A bound parameter: a QVariant as callers give it, or a typed value that goes into the message
// without one.
struct ParamValue
{
    enum class Kind : std::uint8_t { Null, Variant, Number, Integer, Text };
    Kind kind = Kind::Null;
    double number = 0;
    qint64 integer = 0;
    std::string text;   // UTF-8
    QVariant variant;
};

// One parameter's value as it is sent: a number (with its bool and integer forms), or text bytes
// that live until the message is written.
struct Bound
{
    enum class Kind { Null, Bool, Integer, Double, Text } kind = Kind::Null;
    bool flag = false;
    qint64 integer = 0;
    double number = 0;
    std::string_view text;
    bool isNumeric() const { return kind == Kind::Bool || kind == Kind::Integer || kind == Kind::Double; }
};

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

struct Day
{
    unsigned year = 0, month = 0, day = 0;
    explicit Day(ISC_DATE date) { fbMaster()->getUtilInterface()->decodeDate(date, &year, &month, &day); }
    QDate toDate() const { return QDate(int(year), int(month), int(day)); }
};

// The server keeps times in 1/10,000 s.
struct Clock
{
    unsigned hours = 0, minutes = 0, seconds = 0, fractions = 0;
    explicit Clock(ISC_TIME time)
    {
        fbMaster()->getUtilInterface()->decodeTime(time, &hours, &minutes, &seconds, &fractions);
    }
    QTime toTime() const { return QTime(int(hours), int(minutes), int(seconds), int(fractions / 10)); }
};

// "yyyy-MM-dd", "hh:mm:ss.zzzz" or both, with every digit the server keeps.
std::string dateTimeText(ColumnType type, const unsigned char *buffer, unsigned offset)
{
    char text[32];
    if (type == ColumnType::Time) {
        const Clock t(readAt<ISC_TIME>(buffer, offset));
        std::snprintf(text, sizeof text, "%02u:%02u:%02u.%04u", t.hours, t.minutes, t.seconds, t.fractions);
    } else if (type == ColumnType::Date) {
        const Day d(readAt<ISC_DATE>(buffer, offset));
        std::snprintf(text, sizeof text, "%04u-%02u-%02u", d.year, d.month, d.day);
    } else {
        const auto stamp = readAt<ISC_TIMESTAMP>(buffer, offset);
        const Day d(stamp.timestamp_date);
        const Clock t(stamp.timestamp_time);
        std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u.%04u", d.year, d.month, d.day, t.hours,
                      t.minutes, t.seconds, t.fractions);
    }
    return text;
}

// Lays out the output message as the server declares it.
void prepareOutput(PreparedStatement &prepared)
{
    Firebird::IMessageMetadata *meta = prepared.output;
    fbCall([&](Firebird::ThrowStatusWrapper *status) {
        const unsigned count = meta->getCount(status);
        prepared.columns.assign(count, OutColumn());
        prepared.blobColumns.clear();   // a layout that failed half-way starts again
        for (unsigned i = 0; i < count; ++i) {
            OutColumn &c = prepared.columns[i];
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
            case SQL_TYPE_DATE:
                c.info.type = ColumnType::Date;
                c.info.length = 10;
                break;
            case SQL_TYPE_TIME:
                c.info.type = ColumnType::Time;
                c.info.length = 13;
                break;
            case SQL_TIMESTAMP:
                c.info.type = ColumnType::Timestamp;
                c.info.length = 24;
                break;
            case SQL_BLOB:
                c.info.type = ColumnType::Text;
                prepared.blobColumns.push_back(int(i));
                break;
            default:
                throw DbError(QStringLiteral("欄位 %1 的資料型別無法讀取（%2）").arg(c.info.name).arg(c.sqlType));
            }
        }
        prepared.outBuffer.assign(meta->getMessageLength(status), 0);
    });
    prepared.outputReady = true;
}

bool isDateTime(ColumnType type)
{
    return type == ColumnType::Date || type == ColumnType::Time || type == ColumnType::Timestamp;
}

} // namespace

// A statement text with its parameters found: the window runs the same few texts again and
// again, each time through a query of its own.
struct SqlShape
{
    ParsedSql parsed;
    std::vector<int> positionName;
    QHash<QString, int> nameIndex;

    static const SqlShape &of(const QString &sql)
    {
        thread_local QHash<QString, SqlShape> known;   // one per thread: queries share nothing across threads
        auto found = known.constFind(sql);
        if (found != known.cend())
            return *found;
        if (known.size() >= 512)
            known.clear();   // texts built with values in them would grow it without end
        SqlShape shape;
        shape.parsed = parseParameters(sql);
        for (qsizetype i = 0; i < shape.parsed.names.size(); ++i)
            shape.nameIndex.insert(shape.parsed.names[i], int(i));
        for (const QString &name : shape.parsed.positions)
            shape.positionName.push_back(shape.nameIndex.value(name));
        return *known.insert(sql, std::move(shape));
    }
};

struct Query::Impl final : QueryLink
{
    // Where a statement runs: outside an explicit transaction a cursor reads in the connection's
    // read transaction and anything that may write gets a transaction of its own, committed as
    // soon as it has run (a cursor of its own: when closed or read to the end).
    enum class Runs { Nowhere, Own, Reader, Explicit };

    Connection::Impl *conn = nullptr;
    QString sql;
    ParsedSql parsed;
    std::vector<int> positionName;   // index into parsed.names for each "?"
    std::vector<ParamValue> values;  // per distinct name
    QHash<QString, int> nameIndex;   // upper-case name -> index into values
    // Reused by bind() from one execution to the next.
    std::vector<std::string> bindTexts;
    std::vector<Bound> bound;
    std::vector<BindSlot> bindSlots;

    bool emptySql = true;            // the text has nothing but blanks
    PreparedStatement *prepared = nullptr;
    // The statement of the last run, taken again without a look into the cache while the text
    // stays and the connection has not emptied its cache since.
    PreparedStatement *kept = nullptr;
    quint64 keptGeneration = 0;
    Firebird::ITransaction *transaction = nullptr;   // the one the statement runs in
    Runs runs = Runs::Nowhere;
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
            throw VendralError(QStringLiteral("查詢的資料庫連線已不存在"));
        return *conn;
    }

    // Runs work on the connection; a database error is worded for the operator once, and a
    // broken connection is marked lost.
    template <typename Fn>
    auto onConnection(Fn &&fn)
    {
        if (!conn)
            return fn();
        const WatchedCall call(*conn);
        try {
            return fn();
        } catch (const DbError &e) {
            throw conn->failed(e);
        }
    }

    void reset(bool onlyExplicitTransaction) override
    {
        if (onlyExplicitTransaction && runs != Runs::Explicit)
            return;
        release();
    }

    void detach() override
    {
        release();
        kept = nullptr;
        conn = nullptr;
    }

    // Ends the cursor and commits (or drops) the statement's own transaction; keeps the statement
    // for the columns.
    void finishCursor(bool commit)
    {
        if (cursor) {
            // The thread's status: nothing else reads it while a cursor closes, and a new one
            // for every close would cost more than the close.
            Firebird::IStatus *st = threadStatus();
            st->init();
            Firebird::CheckStatusWrapper status(st);
            cursor->close(&status);
            if (status.getState() & Firebird::IStatus::STATE_ERRORS) {
                cursor->release();
                commit = false;
            }
            cursor = nullptr;
        }
        if (runs == Runs::Own) {
            Firebird::ITransaction *own = transaction;
            transaction = nullptr;
            runs = Runs::Nowhere;
            if (commit) {
                try {
                    fbCall([&](Firebird::ThrowStatusWrapper *status) { own->commit(status); });
                } catch (...) {
                    rollbackQuietly(own);
                    throw;
                }
            } else {
                rollbackQuietly(own);
            }
        }
        transaction = nullptr;
        runs = Runs::Nowhere;
        onRow = false;
    }

    // Closes everything, never throws: used on the way out and before a new execution.
    void release() noexcept
    {
        try {
            std::optional<WatchedCall> call;
            if (conn)
                call.emplace(*conn);
            finishCursor(true);
        } catch (...) {
            // A statement of its own that got here unfinished only read; nothing is lost.
        }
        if (prepared) {
            prepared->busy = false;
            prepared = nullptr;
        }
        active = false;
        singleRowPending = false;
        onRow = false;
    }

    // Takes a prepared statement for the text, picks the transaction it runs in and binds.
    void begin()
    {
        Connection::Impl &c = connection();
        c.requireAttachment();
        if (emptySql)
            throw VendralError(QStringLiteral("查詢沒有 SQL 敘述"));
        try {
            if (kept && keptGeneration == c.cacheGeneration && !kept->busy) {
                prepared = kept;
                prepared->busy = true;
            } else {
                prepared = c.acquire(sql, parsed.text, c.transaction ? c.transaction : c.reader());
                kept = prepared;
                keptGeneration = c.cacheGeneration;
            }
            if (c.transaction) {
                runs = Runs::Explicit;
                transaction = c.transaction;
            } else if (prepared->hasCursor && !parsed.execute && !parsed.locksRows) {
                runs = Runs::Reader;
                transaction = c.reader();
            } else {
                transaction = c.startOwnTransaction();
                runs = Runs::Own;
            }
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
        if (runs == Runs::Own)
            rollbackQuietly(transaction);
        transaction = nullptr;
        runs = Runs::Nowhere;
        release();
    }

    // The parameters as the server declares them, read from the metadata once per statement.
    const std::vector<BindSlot> &declaredSlots(Firebird::ThrowStatusWrapper *status) const
    {
        std::vector<BindSlot> &declared = prepared->declaredSlots;
        if (!prepared->declaredReady) {
            Firebird::IMessageMetadata *input = prepared->input;
            const unsigned count = input->getCount(status);
            declared.clear();
            declared.reserve(count);
            for (unsigned i = 0; i < count; ++i)
                declared.push_back({input->getType(status, i), input->getLength(status, i),
                                    input->getScale(status, i), input->getCharSet(status, i),
                                    input->getSubType(status, i)});
            prepared->declaredReady = true;
        }
        return declared;
    }

    // The value of the parameter for the declared slot. Numbers and bools bound to a column that
    // is neither text nor blob go in binary, and formatting them would be wasted; for text
    // columns they go as their text, kept in scratch.
    static Bound boundValue(const ParamValue &value, const BindSlot &declared, std::string &scratch)
    {
        const bool wantsText = isTextType(declared.type) || declared.type == SQL_BLOB;
        Bound b;
        switch (value.kind) {
        case ParamValue::Kind::Null: return b;
        case ParamValue::Kind::Text:
            b.kind = Bound::Kind::Text;
            b.text = value.text;
            return b;
        case ParamValue::Kind::Number:
            if (wantsText) {
                scratch = doubleText(value.number);
                b.kind = Bound::Kind::Text;
                b.text = scratch;
                return b;
            }
            b.kind = Bound::Kind::Double;
            b.number = value.number;
            b.flag = value.number != 0;
            return b;
        case ParamValue::Kind::Integer:
            if (wantsText) {
                scratch = std::to_string(value.integer);
                b.kind = Bound::Kind::Text;
                b.text = scratch;
                return b;
            }
            b.kind = Bound::Kind::Integer;
            b.integer = value.integer;
            b.number = double(value.integer);
            b.flag = value.integer != 0;
            return b;
        case ParamValue::Kind::Variant: break;
        }
        const QVariant &v = value.variant;
        const int id = v.typeId();
        const bool isBool = id == QMetaType::Bool;
        const bool isInteger = id == QMetaType::Int || id == QMetaType::UInt || id == QMetaType::LongLong ||
                               id == QMetaType::ULongLong || id == QMetaType::Short || id == QMetaType::UShort ||
                               id == QMetaType::Long || id == QMetaType::ULong;
        const bool isDouble = id == QMetaType::Double || id == QMetaType::Float;
        if ((isBool || isInteger || isDouble) && !wantsText) {
            b.kind = isBool ? Bound::Kind::Bool : isInteger ? Bound::Kind::Integer : Bound::Kind::Double;
            b.flag = v.toBool();
            b.integer = v.toLongLong();
            b.number = v.toDouble();
            return b;
        }
        const QByteArray bytes = textOf(v);
        scratch.assign(bytes.constData(), size_t(bytes.size()));   // whole: raw bytes may hold zeros
        b.kind = Bound::Kind::Text;
        b.text = scratch;
        return b;
    }

    BindSlot slotFor(unsigned index, const BindSlot &declared, Bound &value) const
    {
        const unsigned type = declared.type;
        const int scale = declared.scale;
        const unsigned declaredLength = declared.length;
        const unsigned charSet = declared.charSet;
        if (value.kind == Bound::Kind::Null) {
            // A NULL fits whatever slot the parameter had.
            if (index < prepared->bindSlots.size())
                return prepared->bindSlots[index];
            return declared;
        }
        if (type == SQL_BLOB)   // written into a blob of its own, whatever its length
            return {SQL_BLOB, unsigned(sizeof(ISC_QUAD)), 0, charSet, declared.subType};
        if (value.isNumeric()) {
            if (value.kind == Bound::Kind::Bool && type == SQL_BOOLEAN)
                return {SQL_BOOLEAN, 1, 0, 0};
            if (isExactType(type))
                return {SQL_INT64, 8, scale, 0};
            if (type == SQL_BOOLEAN)
                return {SQL_BOOLEAN, 1, 0, 0};
            if (value.kind == Bound::Kind::Double || type == SQL_DOUBLE || type == SQL_FLOAT)
                return {SQL_DOUBLE, 8, 0, 0};
            return {SQL_INT64, 8, 0, 0};
        }
        // Text goes as UTF-8 in a slot with room for it (the server counts a UTF8 slot's room as
        // bytes / 4 characters) and is converted by the server, which refuses a text longer than
        // its slot with its own message. Such a text is sent with one character more than the
        // slot takes: whole, a text with more bytes than the slot would be cut inside a character
        // on the server's side and reported as malformed instead. Search patterns have slots of
        // the longest text (see parseParameters), so they always go whole.
        const unsigned room = isTextType(type) ? declaredLength : 32;
        const std::string_view text = value.text;
        // No character takes more than four bytes: a text that fits the room even at four per
        // byte fits it whatever its characters, without counting them.
        if (text.size() * 4 <= std::min(room, kMaxVarying))
            return {SQL_VARYING, room, 0, kUtf8};
        unsigned characters = 0;
        for (const char byte : text)
            characters += (byte & 0xC0) != 0x80;
        const unsigned slotCharacters = declaredLength / bytesPerChar(charSet);
        if (isTextType(type) && characters > slotCharacters) {
            value.text = text.substr(0, cutAfterCharacters(text, slotCharacters + 1));
            characters = slotCharacters + 1;
        }
        const unsigned needed = characters * 4;
        if (needed > kMaxVarying)
            throw VendralError(QStringLiteral("參數 %1 的文字太長（%2 個字元）")
                                   .arg(parsed.positions[index])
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
            return value.toDate().toString(QStringLiteral("yyyy-MM-dd")).toUtf8();
        case QMetaType::QTime:
            return value.toTime().toString(QStringLiteral("HH:mm:ss.zzz")).toUtf8();
        case QMetaType::QDateTime:
            return value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toUtf8();
        default:
            return value.toString().toUtf8();
        }
    }

    // A new blob in the statement's transaction holding the bytes.
    ISC_QUAD writeBlob(std::string_view bytes, Firebird::ThrowStatusWrapper *status) const
    {
        ISC_QUAD id{};
        Firebird::IBlob *blob = connection().requireAttachment()->createBlob(status, transaction, &id, 0, nullptr);
        try {
            for (size_t at = 0; at < bytes.size(); at += kSegment) {
                const auto length = unsigned(std::min<size_t>(kSegment, bytes.size() - at));
                blob->putSegment(status, length, bytes.data() + at);
            }
            blob->close(status);
        } catch (...) {
            Firebird::CheckStatusWrapper quiet(fbMaster()->getStatus());
            blob->cancel(&quiet);
            if (quiet.getState() & Firebird::IStatus::STATE_ERRORS)
                blob->release();
            quiet.dispose();
            throw;
        }
        return id;
    }

    // Builds the input message from the values; the metadata is rebuilt only when the shape changes.
    void bind()
    {
        if (positionName.empty())
            return;
        fbCall([&](Firebird::ThrowStatusWrapper *status) {
            const std::vector<BindSlot> &declared = declaredSlots(status);
            const unsigned count = unsigned(declared.size());
            if (count != positionName.size())
                throw VendralError(QStringLiteral("敘述有 %1 個參數，文字中標了 %2 個")
                                       .arg(count)
                                       .arg(positionName.size()));
            bindTexts.resize(count);
            bound.resize(count);
            bindSlots.resize(count);
            for (unsigned i = 0; i < count; ++i) {
                bound[i] = boundValue(values[size_t(positionName[i])], declared[i], bindTexts[i]);
                bindSlots[i] = slotFor(i, declared[i], bound[i]);
            }
            if (!prepared->bindInput || bindSlots != prepared->bindSlots)
                rebuildInput(bindSlots, status);
            unsigned char *buffer = prepared->inBuffer.data();
            for (unsigned i = 0; i < count; ++i) {
                if (bindSlots[i].type == SQL_BLOB && bound[i].kind != Bound::Kind::Null)
                    writeAt<ISC_QUAD>(buffer, prepared->inOffsets[i], writeBlob(bound[i].text, status));
                writeValue(buffer, i, bound[i]);
            }
        });
    }

    void rebuildInput(const std::vector<BindSlot> &bindSlots, Firebird::ThrowStatusWrapper *status)
    {
        Firebird::IMetadataBuilder *builder = prepared->input->getBuilder(status);
        struct Release { Firebird::IMetadataBuilder *b; ~Release() { b->release(); } } guard{builder};
        for (unsigned i = 0; i < bindSlots.size(); ++i) {
            builder->setType(status, i, bindSlots[i].type);
            builder->setSubType(status, i, bindSlots[i].subType);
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

    // Writes one value into the input message (a blob's id is already there).
    void writeValue(unsigned char *buffer, unsigned i, const Bound &value) const
    {
        const BindSlot &slot = prepared->bindSlots[i];
        const unsigned offset = prepared->inOffsets[i];
        const bool null = value.kind == Bound::Kind::Null;
        writeAt<qint16>(buffer, prepared->inNullOffsets[i], null ? -1 : 0);
        if (null)
            return;
        switch (slot.type) {
        case SQL_VARYING:
            writeAt<quint16>(buffer, offset, quint16(value.text.size()));
            std::memcpy(buffer + offset + 2, value.text.data(), value.text.size());
            break;
        case SQL_BOOLEAN:
            writeAt<unsigned char>(buffer, offset, value.flag ? 1 : 0);
            break;
        case SQL_DOUBLE:
            writeAt<double>(buffer, offset, value.number);
            break;
        case SQL_INT64: {
            qint64 raw;
            if (value.kind == Bound::Kind::Double) {
                const double scaled = value.number * std::pow(10.0, -slot.scale);
                if (!std::isfinite(scaled) || std::fabs(scaled) >= 9.2e18)
                    throw VendralError(QStringLiteral("數值 %1 超出參數 %2 的範圍")
                                           .arg(value.number)
                                           .arg(parsed.positions[i]));
                raw = std::llround(scaled);
            } else {
                raw = value.integer * pow10(-slot.scale);
            }
            writeAt<qint64>(buffer, offset, raw);
            break;
        }
        default:
            break;
        }
    }

    ParamValue &param(int index);
    // Runs a statement without a result set; the count costs an info call, so only on request.
    int execute(bool count);
    // Opens a cursor or runs a statement with one output row; askForRow: whether a RETURNING
    // clause met a row is asked of the server.
    void openWith(bool askForRow);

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
        if (isDateTime(c.info.type))
            return dateTimeText(c.info.type, row(), c.offset);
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
    d->emptySql = sql.trimmed().isEmpty();
    d->kept = nullptr;
    const SqlShape &shape = SqlShape::of(sql);
    d->parsed = shape.parsed;
    d->positionName = shape.positionName;
    d->nameIndex = shape.nameIndex;
    d->values.assign(size_t(d->parsed.names.size()), ParamValue());
}

QString Query::sql() const { return d->sql; }

QStringList Query::paramNames() const { return d->parsed.names; }

int Query::paramIndex(const QString &name) const
{
    // Callers mostly write names in upper case already: try them as given first.
    auto found = d->nameIndex.constFind(name);
    if (found == d->nameIndex.cend())
        found = d->nameIndex.constFind(name.toUpper());
    if (found == d->nameIndex.cend())
        throw VendralError(QStringLiteral("敘述沒有參數 %1").arg(name));
    return *found;
}

ParamValue &Query::Impl::param(int index)
{
    if (index < 0 || size_t(index) >= values.size())
        throw VendralError(QStringLiteral("敘述沒有第 %1 個參數").arg(index));
    return values[size_t(index)];
}

void Query::setParam(const QString &name, const QVariant &value) { setParam(paramIndex(name), value); }

void Query::setParam(int index, const QVariant &value)
{
    ParamValue &p = d->param(index);
    if (value.typeId() == QMetaType::QString) {
        // Texts, nearly every parameter (codes), go to UTF-8 at once: they bind as texts
        // whatever the column, and binding then takes them as they are.
        const QString &text = *static_cast<const QString *>(value.constData());
        p.kind = ParamValue::Kind::Text;
        p.text.resize(3 * size_t(text.size()));
        p.text.resize(size_t(writeUtf8(p.text.data(), text) - p.text.data()));
        return;
    }
    if (!value.isValid() || value.isNull()) {
        p.kind = ParamValue::Kind::Null;
        p.variant = QVariant();
        return;
    }
    p.kind = ParamValue::Kind::Variant;
    p.variant = value;
}

void Query::setNull(int index) { d->param(index).kind = ParamValue::Kind::Null; }

void Query::setNumber(int index, double value)
{
    ParamValue &p = d->param(index);
    p.kind = ParamValue::Kind::Number;
    p.number = value;
}

void Query::setInteger(int index, qint64 value)
{
    ParamValue &p = d->param(index);
    p.kind = ParamValue::Kind::Integer;
    p.integer = value;
}

void Query::setText(int index, std::string_view utf8)
{
    ParamValue &p = d->param(index);
    p.kind = ParamValue::Kind::Text;
    p.text.assign(utf8);
}

void Query::clearParams()
{
    for (ParamValue &p : d->values) {
        p.kind = ParamValue::Kind::Null;
        p.variant = QVariant();
    }
}

void Query::exec() { d->execute(false); }

int Query::execCounted() { return d->execute(true); }

int Query::Impl::execute(bool count)
{
    return onConnection([&] {
        release();
        begin();
        if (prepared->hasCursor) {
            fail();
            throw VendralError(QStringLiteral("傳回資料列的查詢要用開啟，不能用執行"));
        }
        PreparedStatement &p = *prepared;
        qint64 affected = 0;
        try {
            fbCall([&](Firebird::ThrowStatusWrapper *status) {
                Firebird::IMessageMetadata *out = p.output->getCount(status) ? p.output : nullptr;
                if (out && p.outBuffer.size() < out->getMessageLength(status))
                    p.outBuffer.assign(out->getMessageLength(status), 0);
                p.statement->execute(status, transaction, p.bindInput, p.bindInput ? p.inBuffer.data() : nullptr,
                                     out, out ? p.outBuffer.data() : nullptr);
                if (count)
                    affected = changedRecords(p.statement, status);
            });
            finishCursor(true);
        } catch (...) {
            fail();
            throw;
        }
        release();
        return int(affected);
    });
}

void Query::open() { d->openWith(true); }

void Query::openRow() { d->openWith(false); }

void Query::Impl::openWith(bool askForRow)
{
    onConnection([&] {
        release();
        begin();
        PreparedStatement &p = *prepared;
        try {
            if (!p.outputReady)
                prepareOutput(p);
            blobValues.resize(p.columns.size());
            scratch.resize(p.columns.size());
            fbCall([&](Firebird::ThrowStatusWrapper *status) {
                Firebird::IMessageMetadata *out = p.columns.empty() ? nullptr : p.output;
                Firebird::IMessageMetadata *in = p.bindInput;
                unsigned char *inData = in ? p.inBuffer.data() : nullptr;
                if (p.hasCursor) {
                    cursor = p.statement->openCursor(status, transaction, in, inData, out, 0);
                    return;
                }
                p.statement->execute(status, transaction, in, inData, out, out ? p.outBuffer.data() : nullptr);
                // A RETURNING clause that met no row still fills the message, with NULLs: no row then.
                // (The server reports such statements as procedure calls too, so ask the text.)
                singleRowPending =
                    out && (parsed.execute || !askForRow || changedRecords(p.statement, status) > 0);
            });
            if (!p.hasCursor) {
                if (singleRowPending)
                    readBlobs();
                finishCursor(true);
            }
            active = true;
        } catch (...) {
            fail();
            throw;
        }
    });
}

bool Query::isActive() const { return d->active; }

void Query::close() { d->release(); }

int Query::columnCount() const { return d->prepared && d->active ? int(d->prepared->columns.size()) : 0; }

ColumnInfo Query::column(int index) const
{
    if (index < 0 || index >= columnCount())
        throw VendralError(QStringLiteral("查詢沒有第 %1 欄").arg(index));
    return d->col(index).info;
}

bool Query::next()
{
    return d->onConnection([&] {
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
    });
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
    default: break;
    }
    const std::string_view text = Query::text(index);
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
        throw VendralError(QStringLiteral("查詢沒有第 %1 欄").arg(index));
    if (isNull(index))
        return {};
    switch (d->col(index).info.type) {
    case ColumnType::Text: {
        const std::string_view t = d->rawText(index);
        return QString::fromUtf8(t.data(), qsizetype(t.size()));
    }
    case ColumnType::Integer: return qlonglong(integer(index));
    case ColumnType::Number: return number(index);
    case ColumnType::Date: return Day(readAt<ISC_DATE>(d->row(), d->col(index).offset)).toDate();
    case ColumnType::Time: return Clock(readAt<ISC_TIME>(d->row(), d->col(index).offset)).toTime();
    case ColumnType::Timestamp: {
        const auto stamp = readAt<ISC_TIMESTAMP>(d->row(), d->col(index).offset);
        return QDateTime(Day(stamp.timestamp_date).toDate(), Clock(stamp.timestamp_time).toTime());
    }
    }
    return {};
}

QVariant Query::value(const QString &name) const
{
    const int index = columnIndex(name);
    if (index < 0)
        throw VendralError(QStringLiteral("查詢沒有欄位 %1").arg(name));
    return value(index);
}

QString Query::displayText(int index) const
{
    if (index < 0 || index >= columnCount())
        throw VendralError(QStringLiteral("查詢沒有第 %1 欄").arg(index));
    if (isNull(index))
        return {};
    return QString::fromStdString(d->displayBytes(index));
}

} // namespace vb::db
