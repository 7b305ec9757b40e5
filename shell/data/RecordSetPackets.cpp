// Reading a set's rows in packets through its PacketReader, as moves, locates and refreshes need
// them. The set holds one run of rows in key order, with rows inserted here wherever they were
// inserted; either end of the run may still have rows beyond it.
#include "shell/data/RecordSet.h"

#include "shell/data/RowLoader.h"

#include <algorithm>

namespace vb {

using From = PacketReader::From;

// Rows read into a store of their own, to take the place of what the set holds.
struct RecordSet::Window
{
    std::unique_ptr<RowStore> store;
    std::vector<RowRef> rows;
    From from = From::First;
    bool full = false;
};

void RecordSet::clearPacketEnds()
{
    m_headOpen = false;
    m_tailOpen = false;
    m_lowKey = QVariant();
    m_highKey = QVariant();
    m_postedKeys.clear();
}

void RecordSet::openInPackets()
{
    if (m_packetRecords <= 0) {
        throw VendralError(QStringLiteral("%1：分批讀取需要每批的筆數..!").arg(name()));
    }
    fire(beforeOpen);
    std::unique_ptr<RowSource> source = m_reader->read(From::First, {}, m_packetRecords);
    prepareFields(*source);
    clearRows();
    m_source.reset();
    clearPacketEnds();
    m_keyField = fieldByName(m_reader->keyField()).index();
    m_keySlot = storageSlot(m_keyField);
    if (m_keySlot < 0) {
        throw VendralError(QStringLiteral("%1：欄位「%2」不是儲存的欄位..!").arg(name(), m_reader->keyField()));
    }
    try {
        readRows(*source, m_packetRecords);
    } catch (...) {
        clearRows();
        throw;
    }
    m_tailOpen = recordCount() >= m_packetRecords;
    if (!m_rows.empty()) {
        m_lowKey = m_store->value(m_rows.front().row, m_keySlot);
        m_highKey = m_store->value(m_rows.back().row, m_keySlot);
    }
    finishLoad();
}

// One packet in ascending key order, whichever way it was read.
std::vector<RowRef> RecordSet::readPacket(RowStore &store, From from, const QVariant &key, bool *full)
{
    std::unique_ptr<RowSource> source = m_reader->read(from, key, m_packetRecords);
    std::vector<RowRef> rows;
    RowLoader loader(name(), *source, loadTargets(), store);
    loader.read(*source, m_packetRecords, rows, m_nextBookmark);
    *full = int(rows.size()) >= m_packetRecords;
    if (from == From::Last || from == From::Before) {
        std::reverse(rows.begin(), rows.end());
    }
    return rows;
}

RecordSet::Window RecordSet::readWindow(From from, const QVariant &key)
{
    Window window;
    window.store = std::make_unique<RowStore>(m_store->kinds());
    window.from = from;
    window.rows = readPacket(*window.store, from, key, &window.full);
    return window;
}

// The rows read take the place of every row held; only called in browse state.
void RecordSet::adoptWindow(Window &&window)
{
    m_rows = std::move(window.rows);
    m_store = std::move(window.store);
    m_log.clear();
    m_postedKeys.clear();
    m_headOpen = window.from == From::Last ? window.full : window.from != From::First;
    m_tailOpen = window.from == From::Last ? false : window.full;
    m_lowKey = m_rows.empty() ? QVariant() : m_store->value(m_rows.front().row, m_keySlot);
    m_highKey = m_rows.empty() ? QVariant() : m_store->value(m_rows.back().row, m_keySlot);
    invalidateAggregates();
}

void RecordSet::dropPosted(std::vector<RowRef> &rows) const
{
    if (m_postedKeys.isEmpty()) {
        return;
    }
    std::erase_if(rows, [this](const RowRef &ref) {
        const auto t = m_store->text(ref.row, m_keySlot);
        return m_postedKeys.contains(QString::fromUtf8(t.data(), qsizetype(t.size())));
    });
}

void RecordSet::fetchAfter(int count)
{
    const size_t from = m_rows.size();
    while (m_tailOpen && (count < 0 || m_rows.size() - from < size_t(count))) {
        bool full = false;
        std::vector<RowRef> rows = readPacket(*m_store, From::After, m_highKey, &full);
        m_tailOpen = full;
        if (!rows.empty()) {
            m_highKey = m_store->value(rows.back().row, m_keySlot);
        }
        dropPosted(rows);
        m_rows.insert(m_rows.end(), rows.begin(), rows.end());
    }
    appended(from);
}

// Reads the packet before the first row read and puts it in front, the current record staying
// current; the number of rows put in front.
int RecordSet::fetchBefore()
{
    std::vector<RowRef> rows;
    while (rows.empty() && m_headOpen) {
        bool full = false;
        rows = readPacket(*m_store, From::Before, m_lowKey, &full);
        m_headOpen = full;
        if (!rows.empty()) {
            m_lowKey = m_store->value(rows.front().row, m_keySlot);
        }
        dropPosted(rows);
    }
    if (rows.empty()) {
        return 0;
    }
    const int count = int(rows.size());
    m_rows.insert(m_rows.begin(), rows.begin(), rows.end());
    m_log.fetchedFront(rows);
    if (m_cursor.current() >= 0) {
        m_cursor.moveTo(m_cursor.current() + count, recordCount());
    }
    if (m_insertPos >= 0) {
        m_insertPos += count;
    }
    invalidateAggregates();
    if (!holdBack()) {
        tellInserted(0, count);
    }
    return count;
}

// Replaces the rows held by the packet from one end and moves onto that end's record; the scroll
// events are the caller's. The controls take the new content once, on the record it lands on.
void RecordSet::jumpTo(From from)
{
    adoptWindow(readWindow(from, {}));
    if (from == From::Last) {
        m_cursor.last(recordCount());
    } else {
        m_cursor.first(recordCount(), canFetchMore());
    }
    notifyDataSetBeforeMove();
}

bool RecordSet::locateKey(const QString &key)
{
    Window window = readWindow(From::AtOrAfter, key);
    if (window.rows.empty()) {
        return false;
    }
    const auto found = window.store->text(window.rows.front().row, m_keySlot);
    if (QString::fromUtf8(found.data(), qsizetype(found.size())) != key) {
        return false;   // the table does not hold it
    }
    fire(beforeScroll);
    adoptWindow(std::move(window));
    m_cursor.moveTo(0, recordCount());
    notifyDataSetBeforeMove();
    notifyMoved();
    fire(afterScroll);
    return true;
}

// Reads anew from the current record's key on: the record, or the next one when it is gone, or
// the last one when nothing from there on is left.
void RecordSet::refreshInPackets()
{
    QVariant key;
    if (m_cursor.current() >= 0 && m_cursor.current() < recordCount()) {
        key = m_store->value(m_rows[size_t(m_cursor.current())].row, m_keySlot);
    }
    fire(beforeScroll);
    Window window = readWindow(key.isValid() ? From::AtOrAfter : From::First, key);
    if (window.rows.empty() && key.isValid()) {
        window = readWindow(From::Last, {});
    }
    const bool atEnd = window.from == From::Last;
    adoptWindow(std::move(window));
    m_cursor.moveTo(atEnd ? recordCount() - 1 : 0, recordCount());
    notifyDataSet();
    fire(afterScroll);
    fire(afterRefresh);
}

void RecordSet::fetchEverything()
{
    while (m_headOpen) {
        fetchBefore();
    }
    fetchAfter(-1);
}

void RecordSet::rememberPostedKey()
{
    if (m_reader && m_keyField >= 0 && !m_buffer[size_t(m_keyField)].null) {
        m_postedKeys.insert(m_buffer[size_t(m_keyField)].text);
    }
}

} // namespace vb
