// Opening, loading, reloading and saving a record set: every path goes through RowLoader.
#include "shell/data/RecordSet.h"

#include "shell/data/DataPacket.h"
#include "shell/data/PacketSource.h"
#include "shell/data/RecordSetSource.h"
#include "shell/data/RowLoader.h"
#include "shell/db/Query.h"
#include "shell/Text.h"

#include <algorithm>
#include <climits>

namespace vb {

// Only stores the text: rows already held stay as they are until open() or refresh() runs it
// through runQuery().
void RecordSet::setCommandText(const QString &sql)
{
    m_commandText = sql;
}

void RecordSet::setParam(const QString &paramName, const QVariant &value)
{
    // Upper-cased keys let two spellings that differ only in case share one entry, the later value
    // replacing the earlier.
    m_params[paramName.toUpper()] = value;
}

std::unique_ptr<RowSource> RecordSet::runQuery()
{
    auto query = std::make_unique<db::Query>(*m_connection);
    query->setSql(m_commandText);
    for (const auto &[param, value] : m_params) {
        // Values set for an earlier command text stay in m_params, so those the present text does
        // not name are passed over.
        if (query->paramNames().contains(param)) {
            query->setParam(param, value);
        }
    }
    query->open();
    return query;
}

void RecordSet::open()
{
    if (isActive()) {
        close();
    }
    // A packet reader takes precedence over the command text, so no connection is demanded on that
    // path.
    if (m_reader) {
        openInPackets();
        return;
    }
    if (!m_connection) {
        throw VendralError(QStringLiteral("%1：沒有資料庫連線..!").arg(name()));
    }
    fire(beforeOpen);
    auto query = runQuery();
    // The reference is taken before the pointer is moved. Moving a unique_ptr leaves the object
    // where it is, so load() can read through the reference while owning the source.
    RowSource &source = *query;
    load(source, m_packetRecords, std::move(query));
    finishLoad();
}

// Takes ownership of the source, which must not be null as it is dereferenced. load() keeps it
// only if rows remain to be read; otherwise it is destroyed when load() returns.
void RecordSet::open(std::unique_ptr<RowSource> source)
{
    if (isActive()) {
        close();
    }
    fire(beforeOpen);
    RowSource &s = *source;
    load(s, m_packetRecords, std::move(source));
    finishLoad();
}

// The caller keeps ownership: with nothing passed to keep, m_source stays empty and the source
// need only live until this returns.
void RecordSet::openFrom(RowSource &source)
{
    if (isActive()) {
        close();
    }
    fire(beforeOpen);
    load(source, -1, nullptr);
    finishLoad();
}

void RecordSet::prepareFields(const RowSource &source)
{
    // Fields built from an earlier source are rebuilt for the new one, while fields defined in any
    // other way are kept.
    if (m_fields.empty() || m_fieldsFromSource) {
        removeFields();
        for (const FieldDef &def : RowLoader::fieldsOf(source)) {
            // When a source repeats a column name, the first one wins.
            if (!findField(def.name)) {
                appendField(def);
            }
        }
        m_fieldsFromSource = true;
        // The old store was laid out for the removed fields; dropping it makes layoutFields() run
        // below.
        m_store.reset();
    }
    if (!m_store) {
        layoutFields();
    }
    // Formats left from an earlier packet would otherwise decide the column types in toPacket().
    for (const auto &f : m_fields) {
        f->setPacketFormat({});
    }
}

std::vector<LoadTarget> RecordSet::loadTargets() const
{
    std::vector<LoadTarget> targets;
    for (size_t i = 0; i < m_fields.size(); ++i) {
        // A negative entry means the field has no slot in the store, so there is nowhere to load
        // it.
        if (m_dataFields[i] >= 0) {
            targets.push_back({m_fields[i].get(), m_dataFields[i]});
        }
    }
    return targets;
}

// Appends to m_rows and returns true while the source has more rows, which is how callers decide
// whether to keep it.
bool RecordSet::readRows(RowSource &source, int limit)
{
    RowLoader loader(name(), source, loadTargets(), *m_store);
    return loader.read(source, limit, m_rows, m_nextBookmark);
}

void RecordSet::clearRows()
{
    m_rows.clear();
    m_log.clear();
    if (m_store) {
        m_store->clear();
    }
}

// Fills a closed set; a source that does not convert leaves it closed and empty.
void RecordSet::load(RowSource &source, int limit, std::unique_ptr<RowSource> keep)
{
    prepareFields(source);
    clearRows();
    m_source.reset();
    clearPacketEnds();
    try {
        if (readRows(source, limit) && keep) {
            m_source = std::move(keep);   // more rows wait in the cursor
        }
    } catch (...) {
        clearRows();
        throw;
    }
}

void RecordSet::finishLoad()
{
    // Cursor, buffer and state are settled before anyone is notified, so listeners see the new
    // content and not a mix.
    m_cursor.reset(recordCount());
    m_insertPos = -1;
    m_buffer.clear();
    m_modified = false;
    invalidateAggregates();
    setState(DataSetState::Browse);
    notifyDataSet();
    fire(afterOpen);
    fire(afterScroll);
}

void RecordSet::fetchMore(int count)
{
    if (m_reader) {
        fetchAfter(count);
        return;
    }
    if (!m_source) {
        return;
    }
    const size_t from = m_rows.size();
    bool more = true;
    try {
        more = readRows(*m_source, count);
    } catch (...) {
        m_source.reset();   // the cursor cannot go on past a row that does not convert
        // Rows added before the failure stay in the set, so the log must learn of them here
        // because appended() is not reached.
        m_log.fetched(m_rows, from);
        throw;
    }
    if (!more) {
        m_source.reset();
    }
    appended(from);
}

void RecordSet::appended(size_t from)
{
    m_log.fetched(m_rows, from);
    if (m_rows.size() == from) {
        return;
    }
    invalidateAggregates();
    if (!holdBack()) {
        // A pending insert takes up a line in the view but is not in m_rows, so rows from its
        // position on appear one further down. With m_insertPos 3 and from 5 the first new line is
        // 6; with m_insertPos 7 it is 5.
        const int first = m_insertPos >= 0 && int(from) >= m_insertPos ? int(from) + 1 : int(from);
        tellInserted(first, int(m_rows.size() - from));
    }
}

// ---------------------------------------------------------------- data packets

void RecordSet::loadFromPacket(const DataPacket &packet)
{
    if (isActive()) {
        close();
    }
    fire(beforeOpen);
    PacketSource source(packet);
    load(source, -1, nullptr);
    // Must follow load(), whose prepareFields() clears every packet format. Fields the packet
    // lacks keep an empty one, and toPacket() then derives their type.
    for (const auto &f : m_fields) {
        const int column = packet.fieldIndex(f->name());
        if (column >= 0) {
            const PacketField &pf = packet.fields[column];
            f->setPacketFormat({pf.type, pf.width, pf.decimals});
        }
    }
    finishLoad();
}

void RecordSet::loadFromFile(const QString &path)
{
    loadFromPacket(readDataPacket(path));
}

namespace {
// The packet type of a field that did not come from a packet.
PacketField packetFieldFor(const Field &f, const RowStore &store, const std::vector<RowRef> &rows, int slot)
{
    PacketField pf;
    pf.name = f.name();
    switch (f.type()) {
    case FieldType::Text: {
        pf.type = QStringLiteral("string.uni");
        pf.width = f.size();
        if (pf.width <= 0) {
            // Unlimited: as wide as the longest value, so that the file reads back.
            pf.width = 1;
            for (const RowRef &r : rows) {
                const auto t = store.text(r.row, slot);
                pf.width = std::max(pf.width, characterCount(QString::fromUtf8(t.data(), qsizetype(t.size()))));
            }
        }
        break;
    }
    case FieldType::Number: pf.type = QStringLiteral("r8"); break;
    case FieldType::Integer: {
        pf.type = QStringLiteral("i4");
        for (const RowRef &r : rows) {
            const qint64 v = store.isNull(r.row, slot) ? 0 : store.integer(r.row, slot);
            // One value outside the int range widens the whole column: 2147483647 still fits i4,
            // 2147483648 makes it i8. Nulls count as 0.
            if (v < INT_MIN || v > INT_MAX) {
                pf.type = QStringLiteral("i8");
                break;
            }
        }
        break;
    }
    }
    return pf;
}

// The packet cell of a stored value, typed as the packet field wants it.
QVariant packetCell(const PacketField &pf, const Field &f, const QVariant &value)
{
    if (!value.isValid() || value.isNull()) {
        return {};
    }
    const QString &type = pf.type;
    if (type.startsWith(QLatin1String("string"))) {
        return value.typeId() == QMetaType::Double ? numberToText(value.toDouble()) : value.toString();
    }
    if (f.type() == FieldType::Text) {
        return packetCellFromText(pf, value.toString());
    }
    if (type == QLatin1String("boolean")) {
        return value.toDouble() != 0;
    }
    if (type.startsWith(QLatin1Char('i'))) {
        // Integers are taken directly, since a detour through double would lose digits beyond
        // 2^53.
        return f.type() == FieldType::Integer ? value.toLongLong() : f.integerFromNumber(value.toDouble());
    }
    if (type == QLatin1String("r8") || type == QLatin1String("fixed")) {
        return value.toDouble();
    }
    return packetCellFromText(pf, f.format(value));
}
} // namespace

DataPacket RecordSet::toPacket() const
{
    DataPacket packet;
    // Maps packet columns back to field indexes. If the second of three fields is not stored, this
    // holds 0 and 2, and packet column 1 reads field 2.
    std::vector<size_t> stored;
    for (size_t i = 0; i < m_fields.size(); ++i) {
        const Field &f = *m_fields[i];
        const int slot = storageSlot(int(i));
        if (slot < 0) {
            continue;
        }
        PacketField pf;
        // A field loaded from a packet keeps its type, width and decimals, so saving does not
        // derive them again from the values.
        if (!f.packetFormat().type.isEmpty()) {
            pf.name = f.name();
            pf.type = f.packetFormat().type;
            pf.width = f.packetFormat().width;
            pf.decimals = f.packetFormat().decimals;
        } else {
            pf = packetFieldFor(f, *m_store, m_rows, slot);
        }
        packet.fields.push_back(pf);
        stored.push_back(i);
    }
    for (const RowRef &ref : m_rows) {
        QVector<QVariant> cells;
        for (qsizetype c = 0; c < qsizetype(stored.size()); ++c) {
            const size_t i = stored[size_t(c)];
            cells.push_back(packetCell(packet.fields[c], *m_fields[i], m_store->value(ref.row, m_dataFields[i])));
        }
        packet.rows.push_back(cells);
    }
    return packet;
}

void RecordSet::saveToFile(const QString &path) const
{
    writeDataPacket(path, toPacket());
}

// ---------------------------------------------------------------- closing, reloading, copying

void RecordSet::close()
{
    // Closing an inactive set does nothing and notifies nobody.
    if (!isActive()) {
        return;
    }
    m_source.reset();
    clearRows();
    clearPacketEnds();
    m_buffer.clear();
    m_cursor.reset(0);
    m_insertPos = -1;
    m_modified = false;
    m_aggregates.clear();
    m_aggregatesStale = false;
    setState(DataSetState::Inactive);
    notifyDataSet();
}

// Returns the index in m_rows of the first row matching every slot and value, or -1. While rows
// can still be fetched, a miss fetches them and searches again from the top. An empty key would
// match the first row, so refresh() does not call this with one.
int RecordSet::findKey(const std::vector<std::pair<int, QVariant>> &key)
{
    for (;;) {
        for (size_t i = 0; i < m_rows.size(); ++i) {
            bool same = true;
            for (const auto &[slot, value] : key) {
                if (m_store->value(m_rows[i].row, slot) != value) {
                    same = false;
                    break;
                }
            }
            if (same) {
                return int(i);
            }
        }
        if (!canFetchMore()) {
            return -1;
        }
        fetchAll();
    }
}

void RecordSet::refresh()
{
    requireActive();
    checkBrowseMode();
    if (m_reader) {
        refreshInPackets();
        return;
    }
    // The key values are copied now because the current record is gone once the rows are cleared.
    std::vector<std::pair<int, QVariant>> key;
    if (!m_rows.empty()) {
        for (const QString &k : m_keyFields) {
            const Field &f = fieldByName(k);
            if (storageSlot(f.index()) >= 0) {
                key.emplace_back(storageSlot(f.index()), f.value());
            }
        }
    }
    const int keep = m_cursor.current();
    fire(beforeScroll);
    if (m_connection && !m_commandText.isEmpty()) {
        // The query runs before the rows are cleared, so if it fails the old rows are still there.
        auto query = runQuery();
        clearRows();
        m_source.reset();
        try {
            if (readRows(*query, m_packetRecords)) {
                m_source = std::move(query);
            }
        } catch (...) {
            // A partly read result is dropped, and the controls are told of the empty set before
            // the error goes on.
            clearRows();
            m_cursor.reset(0);
            notifyDataSet();
            throw;
        }
    } else {
        // With no query to run again, the rows are restored from the change log.
        m_log.restoreInto(m_rows);
    }
    const int found = key.empty() ? -1 : findKey(key);
    // Follows the record rather than the position: from row 4, a key found at 7 moves to 7, and
    // one not found falls back to 4.
    m_cursor.moveTo(found >= 0 ? found : keep, recordCount());
    invalidateAggregates();
    notifyDataSet();
    fire(afterScroll);
    fire(afterRefresh);
}

void RecordSet::copyContentFrom(const RecordSet &source)
{
    // Copying a set onto itself would clear the very rows to be read.
    if (&source == this) {
        return;
    }
    if (m_fields.empty()) {
        copyStructureFrom(source);
    }
    if (isEditing()) {
        internalCancel();
    }
    m_source.reset();
    if (!m_store) {
        layoutFields();
    }
    clearRows();
    clearPacketEnds();
    // An inactive source supplies no rows, yet this set still ends in browse state, empty.
    if (source.isActive() && source.rowStore()) {
        RecordSetSource rows(source);
        try {
            readRows(rows, -1);
        } catch (...) {
            clearRows();
            throw;
        }
    }
    m_cursor.reset(recordCount());
    m_insertPos = -1;
    invalidateAggregates();
    setState(DataSetState::Browse);
    notifyDataSet();
}

} // namespace vb
