/*
 * Keeps a table of records in memory as packed rows with a cursor, and edits one record at a time
 * in an unpacked buffer. insert() or edit() fills the buffer, assignments change it and run the
 * field's rule, and post() packs it back into the rows, while a cancel drops it. Moves finish a
 * pending record first, then fetch further rows if needed, then shift the cursor and tell the
 * listeners. While a record is being inserted it is not among the stored rows, so view row numbers
 * and stored row numbers differ from m_insertPos on. Every change to the stored rows must be
 * preceded by beginModify(), so that cancelUpdates() can bring the loaded content back.
 */
#include "shell/data/RecordSet.h"

#include "shell/data/DataSource.h"
#include "shell/data/RowSource.h"

#include <QMetaMethod>

#include <algorithm>
#include <atomic>
#include <utility>

namespace vb {

namespace {

// Across every set: a set made where a gone one was never has the gone one's fields.
quint64 nextFieldsVersion()
{
    // The first number given out is 1, so 0 stays the version of a set whose fields were never
    // touched. The counter is atomic, so two sets changing their fields on different threads still
    // get different numbers.
    static std::atomic<quint64> last{0};
    return ++last;
}

} // namespace

QString stateName(DataSetState state)
{
    switch (state) {
    case DataSetState::Inactive: return QStringLiteral("inactive");
    case DataSetState::Browse: return QStringLiteral("browse");
    case DataSetState::Edit: return QStringLiteral("edit");
    case DataSetState::Insert: return QStringLiteral("insert");
    case DataSetState::CalcFields: return QStringLiteral("calcFields");
    }
    // Reached only by a value outside the enumeration. The switch has no default, so a compiler
    // can warn when a new state is added without a name.
    return {};
}

RecordSet::RecordSet(const QString &name, QObject *parent) : QObject(parent)
{
    setObjectName(name);
}

// The data sources are not owned and may outlive the set, so each one's pointer back to it is
// cleared.
RecordSet::~RecordSet()
{
    for (DataSource *source : m_sources) {
        source->m_set = nullptr;
    }
}

// ---------------------------------------------------------------- fields

Field &RecordSet::addField(const FieldDef &def)
{
    // Records are packed by a layout fixed from the field list, so the list may not change while
    // rows exist.
    if (isActive()) {
        throw VendralError(QStringLiteral("%1：資料集開啟時不能新增欄位..!").arg(name()));
    }
    // findField() falls back to ignoring letter case, so "Price" is refused when "PRICE" is
    // already there.
    if (findField(def.name)) {
        throw VendralError(QStringLiteral("%1：欄位名稱「%2」重複..!").arg(name(), def.name));
    }
    m_fieldsFromSource = false;
    Field &added = appendField(def);
    // The store was laid out for the old field list; without one storageSlot() answers -1 for
    // every field until layoutFields() builds the next.
    m_store.reset();
    return added;
}

// Adds without the checks of addField(), so the caller answers for the set being closed and the
// name being new. A field's index is its position in m_fields, which buffers and layouts rely on.
Field &RecordSet::appendField(const FieldDef &def)
{
    m_fields.push_back(std::make_unique<Field>(this, int(m_fields.size()), def));
    m_fieldsByName.insert(def.name, m_fields.back().get());
    m_fieldsVersion = nextFieldsVersion();
    return *m_fields.back();
}

// Destroys the Field objects, so references and pointers handed out earlier dangle; the new
// version number tells their holders. The summed and required lists go too, as they hold indexes
// into the field list. Whether the set is closed is checked by clearFields(), not here.
void RecordSet::removeFields()
{
    m_fields.clear();
    m_fieldsByName.clear();
    m_fieldsVersion = nextFieldsVersion();
    m_summed.clear();
    m_requiredFields.clear();
}

// Tries the hash with the exact spelling, then walks the fields in declared order ignoring case.
// Returns null when neither finds the name.
Field *RecordSet::findField(const QString &fieldName) const
{
    if (Field *exact = m_fieldsByName.value(fieldName)) {
        return exact;
    }
    for (const auto &f : m_fields) {
        if (f->name().compare(fieldName, Qt::CaseInsensitive) == 0) {
            return f.get();
        }
    }
    return nullptr;
}

Field &RecordSet::fieldByName(const QString &fieldName) const
{
    Field *f = findField(fieldName);
    if (!f) {
        throw VendralError(QStringLiteral("%1：找不到欄位「%2」..!").arg(name(), fieldName));
    }
    return *f;
}

void RecordSet::clearFields()
{
    if (isActive()) {
        throw VendralError(QStringLiteral("%1：資料集開啟時不能移除欄位..!").arg(name()));
    }
    removeFields();
    m_fieldsFromSource = false;
    m_store.reset();
}

// Copies definitions only, no rows. clearFields() throws on an open set before anything is
// touched, and afterwards the fields count as declared, not as taken from a source.
void RecordSet::copyStructureFrom(const RecordSet &other)
{
    clearFields();
    for (const auto &f : other.m_fields) {
        addField(f->def());
    }
}

// Gives each stored field a slot and builds an empty store for those slots. With a stored text, a
// calculated field and a stored number, m_dataFields becomes {0, -1, 1} and m_slotFields {0, 2}.
// It must run again after any change of the field list, since the buffer, the sums and the
// required check all use these tables.
void RecordSet::layoutFields()
{
    std::vector<RowStore::Kind> kinds;
    m_dataFields.assign(m_fields.size(), -1);
    m_slotFields.clear();
    m_requiredFields.clear();
    for (size_t i = 0; i < m_fields.size(); ++i) {
        const Field &f = *m_fields[i];
        if (f.role() != FieldRole::Data) {
            continue;
        }
        if (f.isRequired()) {
            m_requiredFields.push_back(i);
        }
        m_dataFields[i] = int(kinds.size());
        m_slotFields.push_back(int(i));
        kinds.push_back(f.type() == FieldType::Text     ? RowStore::Kind::Text
                        : f.type() == FieldType::Number ? RowStore::Kind::Number
                                                        : RowStore::Kind::Integer);
    }
    m_store = std::make_unique<RowStore>(std::move(kinds));
    // The summed fields and the slots they sum, found once for every sum taken.
    m_summed.clear();
    // A second pass, because an aggregate may name a field declared after it, whose slot is known
    // only once the first pass is done. An aggregate whose source is missing or not stored is left
    // out and has no value.
    for (size_t i = 0; i < m_fields.size(); ++i) {
        const Field &f = *m_fields[i];
        if (f.role() != FieldRole::Aggregate) {
            continue;
        }
        const Field *src = findField(f.def().aggregateOf);
        if (const int slot = src ? m_dataFields[size_t(src->index())] : -1; slot >= 0) {
            m_summed.push_back({i, slot});
        }
    }
}

// A negative index turns into a huge size_t and fails the range test, so it gives -1 just like an
// index past the end.
int RecordSet::storageSlot(int fieldIndex) const
{
    return m_store && size_t(fieldIndex) < m_dataFields.size() ? m_dataFields[size_t(fieldIndex)] : -1;
}

// ---------------------------------------------------------------- guards

void RecordSet::checkOperation(Operation op) const
{
    // Post is let through so that a record already being edited when the set was made read-only
    // can still be stored. The guard is asked in either case.
    if (m_readOnly && op != Operation::Post) {
        throw VendralError(QStringLiteral("%1：資料集唯讀，不能修改..!").arg(name()));
    }
    if (m_guard) {
        m_guard(op);
    }
}

void RecordSet::requireActive() const
{
    if (!isActive()) {
        throw VendralError(QStringLiteral("%1：資料集未開啟，不能執行這個動作..!").arg(name()));
    }
}

// ---------------------------------------------------------------- position

int RecordSet::recNo() const
{
    if (m_state == DataSetState::CalcFields) {
        return m_calcRow + 1;
    }
    if (m_state == DataSetState::Insert) {
        return m_insertPos + 1;
    }
    return m_cursor.current() + 1;
}

void RecordSet::first()
{
    requireActive();
    // Posts or cancels the pending record before the scroll events. If the post throws, the move
    // ends here with the cursor and the edit as they were.
    checkBrowseMode();
    fire(beforeScroll);
    // When rows may lie before those read, the first row in memory is not the first of the table,
    // so the first packet is read instead.
    if (m_reader && m_headOpen) {
        jumpTo(PacketReader::From::First);
    } else {
        m_cursor.first(recordCount(), canFetchMore());
    }
    notifyMoved();
    fire(afterScroll);
}

void RecordSet::last()
{
    requireActive();
    checkBrowseMode();
    fire(beforeScroll);
    if (m_reader && m_tailOpen) {
        // The last packet, read backwards: the rows between stay a packet away from either end.
        jumpTo(PacketReader::From::Last);
    } else {
        fetchAll();
        m_cursor.last(recordCount());
    }
    notifyMoved();
    fire(afterScroll);
}

void RecordSet::next()
{
    requireActive();
    checkBrowseMode();
    fire(beforeScroll);
    // Fetching comes before the step, or the cursor would meet the end while rows remain. With 50
    // rows fetched and row 49 current, 49 + 1 >= 50 asks for the next packet.
    if (m_cursor.current() + 1 >= recordCount() && canFetchMore()) {
        fetchMore(m_packetRecords);
    }
    m_cursor.next(recordCount());
    notifyMoved();
    fire(afterScroll);
}

void RecordSet::prior()
{
    requireActive();
    checkBrowseMode();
    fire(beforeScroll);
    // The mirror of next(): on the first row read, or with no current row, the packet before is
    // fetched before stepping back.
    if (m_reader && m_cursor.current() <= 0) {
        fetchBefore();
    }
    m_cursor.prior(recordCount());
    notifyMoved();
    fire(afterScroll);
}

void RecordSet::moveTo(int row)
{
    requireActive();
    // Tested before checkBrowseMode(), so asking for the row already current leaves a pending edit
    // open and fires no scroll events.
    if (row == viewCurrentRow()) {
        return;
    }
    checkBrowseMode();
    if (row >= recordCount()) {
        // Asks for just enough rows to reach the target: for row 12 with 10 fetched, 12 + 1 - 10 =
        // 3 more.
        fetchMore(row + 1 - recordCount());
    }
    if (m_rows.empty()) {
        return;
    }
    moveCurrent(row);
}

// Moves within the rows already fetched, with the scroll events around it. The pending record must
// have been finished by the caller.
void RecordSet::moveCurrent(int row)
{
    fire(beforeScroll);
    m_cursor.moveTo(row, recordCount());
    notifyMoved();
    fire(afterScroll);
}

bool RecordSet::locate(const QString &fieldName, const QVariant &value, LocateOptions options)
{
    requireActive();
    Field &f = fieldByName(fieldName);
    // Runs before any searching, so a pending record is posted or dropped even when nothing is
    // found.
    checkBrowseMode();
    const int slot = storageSlot(f.index());
    // Calculated and aggregate fields have no slot and cannot be searched.
    if (slot < 0) {
        return false;
    }
    QVariant wanted;
    if (f.type() == FieldType::Text) {
        // No length check: a value longer than the field is simply in no record.
        if (value.isValid() && !value.isNull()) {
            wanted = value.typeId() == QMetaType::Double ? numberToText(value.toDouble()) : value.toString();
        }
        // An empty text is stored as no value, so a search for one becomes a search for null.
        if (wanted.toString().isEmpty()) {
            wanted = QVariant();
        }
    } else {
        try {
            wanted = f.convert(value);
        } catch (const VendralError &) {
            return false;   // no record holds a value the field cannot take
        }
    }
    if (m_reader) {
        if (f.index() == m_keyField && f.type() == FieldType::Text && wanted.isValid() && !options.partialKey
            && !options.caseInsensitive) {
            // The key: among the rows read, else in the table, whether or not its packet was read.
            const QString key = wanted.toString();
            // Rows in memory are tried first, as finding the key here spares reading another
            // packet and letting go of the rows already read.
            for (size_t i = 0; i < m_rows.size(); ++i) {
                const auto t = m_store->text(m_rows[i].row, slot);
                if (QString::fromUtf8(t.data(), qsizetype(t.size())) == key) {
                    moveCurrent(int(i));
                    return true;
                }
            }
            return locateKey(key);
        }
        // Any other search may match a row in any packet, so all rows are needed before the walk;
        // the first match in row order wins.
        fetchEverything();
    } else {
        fetchAll();
    }
    const Qt::CaseSensitivity cs = options.caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive;
    const QString wantedText = wanted.toString();
    for (size_t i = 0; i < m_rows.size(); ++i) {
        const RowStore::Row *row = m_rows[i].row;
        bool same = false;
        if (!wanted.isValid()) {
            // An invalid wanted value matches null only, and a null record matches nothing else,
            // so a null number is not found by searching for 0.
            same = m_store->isNull(row, slot);
        } else if (m_store->isNull(row, slot)) {
            same = false;
        } else if (f.type() == FieldType::Text) {
            const auto t = m_store->text(row, slot);
            const QString text = QString::fromUtf8(t.data(), qsizetype(t.size()));
            same = options.partialKey ? text.startsWith(wantedText, cs) : text.compare(wantedText, cs) == 0;
        } else if (f.type() == FieldType::Number) {
            // Compared exactly, without a tolerance.
            same = m_store->number(row, slot) == wanted.toDouble();
        } else {
            same = m_store->integer(row, slot) == wanted.toLongLong();
        }
        if (same) {
            moveCurrent(int(i));
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------- bookmarks

RecordSet::Bookmark RecordSet::bookmarkAt(int viewRow) const
{
    if (m_insertPos >= 0) {
        if (viewRow == m_insertPos) {
            return m_insertBookmark;
        }
        if (viewRow > m_insertPos) {
            --viewRow;
        }
    }
    return viewRow >= 0 && viewRow < recordCount() ? m_rows[size_t(viewRow)].bookmark : 0;
}

// Gives the stored row, not the view row, by walking all rows. The record being inserted is not
// among them; viewRowOf() covers it.
int RecordSet::rowOfBookmark(Bookmark bookmark) const
{
    if (bookmark == 0) {
        return -1;
    }
    for (size_t i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].bookmark == bookmark) {
            return int(i);
        }
    }
    return -1;
}

int RecordSet::viewRowOf(Bookmark bookmark) const
{
    if (m_insertPos >= 0 && bookmark == m_insertBookmark) {
        return m_insertPos;
    }
    const int row = rowOfBookmark(bookmark);
    // The reverse of the shift in bookmarkAt(): with m_insertPos 2, stored row 2 is shown as view
    // row 3.
    return row >= 0 && m_insertPos >= 0 && row >= m_insertPos ? row + 1 : row;
}

bool RecordSet::gotoBookmark(Bookmark target)
{
    requireActive();
    // Going to the record already current succeeds without ending its edit.
    if (target != 0 && target == bookmark()) {
        return true;
    }
    checkBrowseMode();
    // Looked up only after the pending record is finished, since posting or cancelling an insert
    // can shift the rows.
    const int row = rowOfBookmark(target);
    if (row < 0) {
        return false;
    }
    if (row != m_cursor.current()) {
        moveCurrent(row);
    }
    return true;
}

// ---------------------------------------------------------------- editing

void RecordSet::setState(DataSetState state)
{
    if (m_state == state) {
        return;
    }
    m_state = state;
    notifyState();
}

// Unpacks a stored row into one value per field, or leaves them all null for a new record. Fields
// without a slot stay null, yet keep their place so that the buffer is indexed by field, not by
// slot. A filled buffer also tells viewValue() that the current record is being edited.
void RecordSet::startEditBuffer(const RowStore::Row *row)
{
    m_buffer.clear();
    m_buffer.resize(m_fields.size());   // made in place: cheaper than copies of one null value
    if (!row) {
        return;
    }
    for (size_t i = 0; i < m_fields.size(); ++i) {
        const int slot = m_dataFields[i];
        if (slot < 0 || m_store->isNull(row, slot)) {
            continue;
        }
        FieldValue &v = m_buffer[i];
        v.null = false;
        switch (m_store->kind(slot)) {
        case RowStore::Kind::Text: {
            const auto t = m_store->text(row, slot);
            v.text = QString::fromUtf8(t.data(), qsizetype(t.size()));
            break;
        }
        case RowStore::Kind::Number: v.number = m_store->number(row, slot); break;
        case RowStore::Kind::Integer: v.integer = m_store->integer(row, slot); break;
        }
    }
}

const RowStore::Row *RecordSet::packBuffer()
{
    return m_store->pack(m_buffer, m_slotFields);
}

void RecordSet::insert()
{
    startInsert(false);
}

void RecordSet::append()
{
    startInsert(true);
}

void RecordSet::startInsert(bool atEnd)
{
    requireActive();
    checkOperation(Operation::Insert);
    checkBrowseMode();
    fire(beforeInsert);
    fire(beforeScroll);
    if (atEnd) {
        // The end is known only when all rows are there; otherwise rows fetched later would land
        // behind the appended record.
        fetchAll();
    }
    // An empty set has no current row, and -1 must not become the insert position, which means
    // that nothing is being inserted.
    m_insertPos = atEnd ? recordCount() : std::max(m_cursor.current(), 0);
    // Given out now and kept by post(), so a bookmark taken during the insert still names the
    // record afterwards.
    m_insertBookmark = m_nextBookmark++;
    startEditBuffer(nullptr);
    m_modified = false;
    setState(DataSetState::Insert);
    notifyInserted(m_insertPos);
    notifyMoved();
    try {
        fire(onNewRecord);
    } catch (...) {
        // Undone without the cancel events, as the insert never completed; the error then reaches
        // the caller with the set browsing again.
        internalCancel();
        throw;
    }
    m_modified = false;   // what the new-record handler filled in is no change of the operator's
    fire(afterInsert);
    fire(afterScroll);
}

void RecordSet::edit()
{
    requireActive();
    if (isEditing()) {
        return;
    }
    // With no record to edit, editing starts a new one, under the insert guard and events instead
    // of the edit ones.
    if (m_rows.empty()) {
        insert();
        return;
    }
    checkOperation(Operation::Edit);
    fire(beforeEdit);
    startEditBuffer(m_rows[size_t(m_cursor.current())].row);
    m_modified = false;
    setState(DataSetState::Edit);
    notifyRecord(nullptr);
    fire(afterEdit);
}

// Stores the pending record. A throw from the guard, a beforePost handler or the required check
// leaves the set editing with its buffer intact, so the operator can correct the record and post
// again. afterPost runs when the set is already browsing.
void RecordSet::post()
{
    requireActive();
    if (!isEditing()) {
        throw VendralError(QStringLiteral("%1：資料不在編輯或新增狀態..!").arg(name()));
    }
    checkOperation(Operation::Post);
    fire(beforePost);
    if (!isEditing()) {
        return;   // the handler dropped the record
    }
    for (const size_t i : m_requiredFields) {
        if (m_buffer[i].null) {
            throw VendralError(QStringLiteral("「%1」必須輸入..!").arg(m_fields[i]->displayLabel()));
        }
    }
    rememberPostedKey();
    const RowStore::Row *row = packBuffer();
    // Must be worked out before the row goes in, because recordCount() grows then. Only a record
    // behind all others can be added to the running sums.
    const bool appended = m_state == DataSetState::Insert && m_insertPos == recordCount();
    // The change log takes the rows as they are now, so this precedes the insertion or replacement
    // below.
    beginModify();
    if (m_state == DataSetState::Insert) {
        m_rows.insert(m_rows.begin() + m_insertPos, RowRef{row, m_insertBookmark});
        m_cursor.moveTo(m_insertPos, recordCount());
        m_insertPos = -1;
    } else {
        // The row is replaced but its bookmark stays, so the edited record keeps its identity.
        m_rows[size_t(m_cursor.current())].row = row;
    }
    m_buffer.clear();
    m_modified = false;
    if (appended) {
        addToAggregates(row);
    } else {
        invalidateAggregates();
    }
    setState(DataSetState::Browse);
    // A changed row even after an insert: views were told of the new row in startInsert(), and
    // telling them again would count it twice.
    notifyRowChanged(viewCurrentRow());
    fire(afterPost);
}

// Drops the pending record without events. The position is reset before anyone is told, so
// listeners already see the rows without the new one. After a dropped append to 3 records, min(3,
// 2) makes the last record current; in an empty set min(0, -1) leaves none.
void RecordSet::internalCancel()
{
    const bool inserting = m_state == DataSetState::Insert;
    const int removed = m_insertPos;
    m_insertPos = -1;
    m_buffer.clear();
    m_modified = false;
    if (inserting) {
        m_cursor.moveTo(std::min(removed, recordCount() - 1), recordCount());
    }
    setState(DataSetState::Browse);
    if (inserting) {
        notifyRemoved(removed);
        notifyMoved();
    } else {
        notifyRowChanged(viewCurrentRow());
    }
}

void RecordSet::cancel()
{
    requireActive();
    if (!isEditing()) {
        return;
    }
    fire(beforeCancel);
    internalCancel();
    fire(afterCancel);
}

void RecordSet::remove()
{
    requireActive();
    // A record never posted has nothing to delete, so removing it is a cancel, with cancel events
    // and no delete guard.
    if (m_state == DataSetState::Insert) {
        cancel();
        return;
    }
    if (m_rows.empty()) {
        throw VendralError(QStringLiteral("%1：沒有資料，不能執行這個動作..!").arg(name()));
    }
    checkOperation(Operation::Delete);
    fire(beforeDelete);
    fire(beforeScroll);
    beginModify();
    int at = m_cursor.current();
    m_rows.erase(m_rows.begin() + at);
    // A pending edit of the deleted record is thrown away, not posted first.
    m_buffer.clear();
    m_modified = false;
    // The following record slides into the same position; after deleting the last one, the record
    // before it becomes current.
    m_cursor.moveTo(std::min(at, recordCount() - 1), recordCount());
    invalidateAggregates();
    setState(DataSetState::Browse);
    // Told before more packets are read, while the views' row numbers still match the removal.
    notifyRemoved(at);
    if (m_reader) {
        // The next record becomes current, or the one before when the last was deleted, though
        // its packet was not read yet.
        if (at >= recordCount()) {
            fetchAfter(m_packetRecords);
        }
        if (m_rows.empty()) {
            // Rows read in front push the position back. If the only row at 0 is deleted,
            // fetchBefore() returns 5 and 5 rows are then held, min(5, 4) lands on the last of
            // them.
            at += fetchBefore();
        }
        m_cursor.moveTo(std::min(at, recordCount() - 1), recordCount());
    }
    notifyMoved();
    fire(afterDelete);
    fire(afterScroll);
}

// The usual first step of a move or insert. An untouched new record is dropped silently rather
// than posted, while a modified one must pass every check of post(), whose errors go on to the
// caller.
void RecordSet::checkBrowseMode()
{
    requireActive();
    if (!isEditing()) {
        return;
    }
    if (m_modified) {
        post();
    } else {
        cancel();
    }
}

// Takes the current row out of the stored rows and holds it as the pending insert at the same
// position, under the same bookmark. Of 5 rows, 4 stay stored and one is pending, so views still
// count 5 and need only a changed row.
void RecordSet::resumeInsert()
{
    requireActive();
    if (isEditing() || m_rows.empty()) {
        throw VendralError(QStringLiteral("%1：沒有剛存入的資料..!").arg(name()));
    }
    const int at = m_cursor.current();
    beginModify();
    // Unpacked before the erase below, which would otherwise take the row reference away.
    startEditBuffer(m_rows[size_t(at)].row);
    m_insertBookmark = m_rows[size_t(at)].bookmark;
    m_rows.erase(m_rows.begin() + at);
    m_insertPos = at;
    m_cursor.moveTo(std::min(at, recordCount() - 1), recordCount());
    m_modified = true;
    invalidateAggregates();
    setState(DataSetState::Insert);
    notifyRowChanged(at);   // the same row of the views, now being inserted
}

void RecordSet::cancelUpdates()
{
    requireActive();
    if (isEditing()) {
        // The pending record goes first, since its insert position refers to the rows about to be
        // replaced.
        internalCancel();
    }
    m_log.restoreInto(m_rows);
    m_cursor.settle(recordCount());
    invalidateAggregates();
    notifyDataSet();
}

void RecordSet::mergeChangeLog()
{
    m_log.clear();
}

void RecordSet::removeRowsWhere(const std::function<bool(int row)> &drop)
{
    checkBrowseMode();
    std::vector<RowRef> kept;
    kept.reserve(m_rows.size());
    // Every row is asked about before one is removed, so drop() can read values by row number with
    // no shifting underneath.
    for (int row = 0; row < recordCount(); ++row) {
        if (!drop(row)) {
            kept.push_back(m_rows[size_t(row)]);
        }
    }
    // Nothing to drop means no log entry and no notification.
    if (kept.size() == m_rows.size()) {
        return;
    }
    // The bookmark is taken from the old rows, then sought among those kept. If the current row 4
    // is dropped and 3 rows remain, min(4, 2) makes row 2 current. No scroll events run.
    const Bookmark current = bookmark();
    beginModify();
    m_rows = std::move(kept);
    const int stays = rowOfBookmark(current);
    m_cursor.moveTo(stays >= 0 ? stays : std::min(m_cursor.current(), recordCount() - 1), recordCount());
    invalidateAggregates();
    notifyDataSet();
}

// ---------------------------------------------------------------- values

QVariant RecordSet::calcValue(int viewRow, int fieldIndex) const
{
    if (onCalcFields.isEmpty() || viewRow < 0) {
        return {};
    }
    auto *self = const_cast<RecordSet *>(this);
    const DataSetState saved = m_state;
    const int savedRow = m_calcRow;
    std::vector<QVariant> savedValues = std::move(m_calcValues);
    m_calcValues.assign(m_fields.size(), QVariant());
    m_calcRow = viewRow;
    self->m_state = DataSetState::CalcFields;
    QVariant result;
    try {
        onCalcFields(*self);
        result = m_calcValues[size_t(fieldIndex)];
    } catch (...) {
        self->m_state = saved;
        m_calcRow = savedRow;
        m_calcValues = std::move(savedValues);
        throw;
    }
    self->m_state = saved;
    m_calcRow = savedRow;
    m_calcValues = std::move(savedValues);
    return result;
}

QVariant RecordSet::viewValue(int viewRow, int fieldIndex) const
{
    const Field &f = *m_fields[size_t(fieldIndex)];
    if (f.role() == FieldRole::Aggregate) {
        const std::vector<QVariant> &sums = aggregates();
        return size_t(fieldIndex) < sums.size() ? sums[size_t(fieldIndex)] : QVariant();
    }
    if (f.role() == FieldRole::Calculated) {
        // A handler reading a calculated field of its own row gets what was assigned so far;
        // calculating anew would recurse without end.
        if (m_state == DataSetState::CalcFields && viewRow == m_calcRow) {
            return m_calcValues[size_t(fieldIndex)];
        }
        return calcValue(viewRow, fieldIndex);
    }
    // Taken from the position, not the state, which reads CalcFields while handlers run over a
    // pending record.
    const bool inserting = m_insertPos >= 0;
    if ((inserting && viewRow == m_insertPos) || (!inserting && !m_buffer.empty() && viewRow == m_cursor.current())) {
        return m_buffer.empty() ? QVariant() : m_buffer[size_t(fieldIndex)].toVariant(f.type());
    }
    const int row = inserting && viewRow > m_insertPos ? viewRow - 1 : viewRow;
    if (row < 0 || row >= recordCount()) {
        return {};
    }
    return m_store->value(m_rows[size_t(row)].row, m_dataFields[size_t(fieldIndex)]);
}

QVariant RecordSet::currentValue(int fieldIndex) const
{
    if (m_state == DataSetState::Inactive) {
        return {};
    }
    if (m_state == DataSetState::CalcFields) {
        return viewValue(m_calcRow, fieldIndex);
    }
    return viewValue(viewCurrentRow(), fieldIndex);
}

// Picks the message by order: a closed set first, then a field that is not stored, and last a set
// that is not editing. It never returns, which assignableField() relies on.
void RecordSet::refuseAssignment(const Field &f) const
{
    requireActive();
    if (f.role() != FieldRole::Data) {
        throw VendralError(QStringLiteral("%1：欄位「%2」不能修改..!").arg(name(), f.displayLabel()));
    }
    throw VendralError(QStringLiteral("%1：資料不在編輯或新增狀態..!").arg(name()));
}

void RecordSet::assignValue(int fieldIndex, const QVariant &value)
{
    // Handlers may set calculated fields only. The value goes to the scratch values of this
    // calculation, without rules, notifications or a modified mark.
    if (m_state == DataSetState::CalcFields) {
        Field &f = *m_fields[size_t(fieldIndex)];
        if (f.role() != FieldRole::Calculated) {
            throw VendralError(QStringLiteral("%1：欄位「%2」不能修改..!").arg(name(), f.displayLabel()));
        }
        m_calcValues[size_t(fieldIndex)] = f.convert(value);
        return;
    }
    if (value.typeId() == QMetaType::Double) {
        assignNumber(fieldIndex, *static_cast<const double *>(value.constData()));
        return;
    }
    if (value.typeId() == QMetaType::QString) {
        assignText(fieldIndex, *static_cast<const QString *>(value.constData()));
        return;
    }
    Field &f = assignableField(fieldIndex);
    // Converted before the buffer is touched, so a value that cannot be converted leaves the old
    // one in place.
    store(f, f.convertValue(value));
}

void RecordSet::assignNumber(int fieldIndex, double value)
{
    if (m_state == DataSetState::CalcFields) {
        // No endless exchange with assignValue(): in this state it stores the value itself and
        // returns before handing numbers on.
        assignValue(fieldIndex, value);
        return;
    }
    Field &f = assignableField(fieldIndex);
    if (f.type() == FieldType::Number) {
        storeNumber(f, value);
    } else {
        store(f, f.convertNumber(value));
    }
}

void RecordSet::assignText(int fieldIndex, const QString &text)
{
    if (m_state == DataSetState::CalcFields) {
        assignValue(fieldIndex, text);
        return;
    }
    Field &f = assignableField(fieldIndex);
    if (f.type() == FieldType::Text) {
        storeText(f, text);
    } else {
        store(f, f.convertText(text));
    }
}

// Runs the field's rule with the new value already in the buffer, so the rule reads it like any
// other. Only the outermost assignment sets and clears m_assigned; those a rule makes leave it
// naming the field that started the chain.
template <typename Undo>
void RecordSet::stored(Field &f, Undo undo)
{
    if (f.hasRule()) {
        const bool outermost = !m_assigned;
        if (outermost)
            m_assigned = &f;
        try {
            f.rule()(f);
        } catch (...) {
            if (outermost)
                m_assigned = nullptr;
            const size_t at = size_t(f.index());
            // The rule may have posted or cancelled the record before throwing, and then there is
            // no value left to put back.
            if (isEditing() && at < m_buffer.size()) {
                undo(m_buffer[at]);
                notifyRecord(&f);
            }
            throw;
        }
        if (outermost)
            m_assigned = nullptr;
        // The rule finished the record itself; marking it modified now would stain a set that is
        // only browsing.
        if (!isEditing()) {
            return;
        }
    }
    m_modified = true;
    notifyRecord(&f);
}

void RecordSet::store(Field &f, FieldValue value)
{
    // The old value is captured by reference, which holds because stored() calls the undo before
    // it returns.
    FieldValue old = std::exchange(m_buffer[size_t(f.index())], std::move(value));
    stored(f, [&old](FieldValue &slot) { slot = std::move(old); });
}

// A number field's number, without a value moved in and out: most assignments of a line are these.
void RecordSet::storeNumber(Field &f, double value)
{
    FieldValue &slot = m_buffer[size_t(f.index())];
    const bool wasNull = slot.null;
    const double was = slot.number;
    slot.null = false;
    slot.number = value;
    stored(f, [wasNull, was](FieldValue &s) {
        s.null = wasNull;
        s.number = was;
    });
}

// A text field's text, in place as storeNumber() does a number; an empty text is no value.
void RecordSet::storeText(Field &f, const QString &text)
{
    if (!text.isEmpty()) {
        // Checked before the slot changes, so a throw here leaves the old text in place.
        f.checkLength(text);
    }
    FieldValue &slot = m_buffer[size_t(f.index())];
    const bool wasNull = slot.null;
    QString was = std::move(slot.text);
    slot.null = text.isEmpty();
    slot.text = slot.null ? QString() : QString(text);   // moved in: a copy assigned is a call
    stored(f, [wasNull, &was](FieldValue &s) {
        s.null = wasNull;
        s.text = std::move(was);
    });
}

int RecordSet::viewRowCount() const
{
    return recordCount() + (m_insertPos >= 0 ? 1 : 0);
}

int RecordSet::viewCurrentRow() const
{
    return m_insertPos >= 0 ? m_insertPos : m_cursor.current();
}

// Adds a record posted last to the sums already taken, as 30 plus 12.5 gives 42.5. Null values are
// skipped, so a sum over nothing but nulls stays without a value. Sums that are stale or of
// another field count are left for aggregates() to take afresh.
void RecordSet::addToAggregates(const RowStore::Row *row)
{
    if (m_aggregatesStale || m_aggregates.size() != m_fields.size()) {
        invalidateAggregates();
        return;
    }
    for (const auto &[field, slot] : m_summed) {
        if (!m_store->isNull(row, slot)) {
            const QVariant &sum = m_aggregates[field];
            m_aggregates[field] = (sum.isValid() ? sum.toDouble() : 0.0) + m_store->number(row, slot);
        }
    }
}

// Sums the stored rows only, so a pending record counts once it is posted and an edit shows its
// old value in the sum until then. A field with no value in any row gives null, not 0.
const std::vector<QVariant> &RecordSet::aggregates() const
{
    if (!m_aggregatesStale) {
        return m_aggregates;
    }
    m_aggregatesStale = false;
    m_aggregates.assign(m_fields.size(), QVariant());
    for (const auto &[field, slot] : m_summed) {
        double sum = 0;
        bool any = false;
        for (const RowRef &ref : m_rows) {
            if (!m_store->isNull(ref.row, slot)) {
                sum += m_store->number(ref.row, slot);
                any = true;
            }
        }
        if (any) {
            m_aggregates[field] = sum;
        }
    }
    return m_aggregates;
}

// After two beginBatch() calls the first end takes the count from 2 to 1 and the second fires the
// event. The count is 0 by then, so handlers see inBatch() as false. An end without a beginning is
// ignored.
void RecordSet::endBatch()
{
    if (m_batchCount > 0 && --m_batchCount == 0) {
        fire(afterBatch);
    }
}

// ---------------------------------------------------------------- notifications

void RecordSet::disableControls()
{
    ++m_disableCount;
}

void RecordSet::enableControls()
{
    if (m_disableCount == 0) {
        return;
    }
    if (--m_disableCount == 0 && m_pendingNotify) {
        // What happened meanwhile is not told piece by piece: views take the whole content anew.
        m_pendingNotify = false;
        tellState();
        emit dataSetChanged();
    }
}

// Qt calls this when something connects to a signal; the notify methods use the record of it to
// skip signals nobody hears. m_recordHeard is only ever switched on here.
void RecordSet::connectNotify(const QMetaMethod &signal)
{
    m_heard.connected(signal);
    m_recordHeard = m_recordHeard || m_heard.heard<&RecordSet::recordChanged>();
}

// True means the caller must tell nobody now; the mark it leaves makes enableControls() send one
// full update.
bool RecordSet::holdBack()
{
    if (m_disableCount > 0) {
        m_pendingNotify = true;
        return true;
    }
    return false;
}

void RecordSet::tellState()
{
    if (m_heard.heard<&RecordSet::stateChanged>()) {
        emit stateChanged();
    }
    toSources([](DataSource &s) { s.stateChangedInSet(); });
}

void RecordSet::tellInserted(int viewRow, int count)
{
    if (m_heard.heard<&RecordSet::rowsInserted>()) {
        emit rowsInserted(viewRow, count);
    }
    toSources([=](DataSource &s) { s.rowsInsertedInSet(viewRow, count); });
}

void RecordSet::notifyState()
{
    if (!holdBack()) {
        tellState();
    }
}

void RecordSet::notifyDataSet()
{
    if (!holdBack()) {
        emit dataSetChanged();
    }
}

void RecordSet::notifyDataSetBeforeMove()
{
    m_moveFollows = true;
    notifyDataSet();
    m_moveFollows = false;
}

void RecordSet::notifyRecord(const Field *field)
{
    // holdBack() is asked first, so a change made while suspended is noted even if nobody listens
    // to single fields.
    if (!holdBack() && m_recordHeard) {
        if (m_heard.heard<&RecordSet::recordChanged>()) {
            emit recordChanged(field);
        }
        toSources([field](DataSource &s) { s.recordChangedInSet(field); });
    }
}

void RecordSet::notifyInserted(int viewRow)
{
    if (!holdBack()) {
        tellInserted(viewRow, 1);
    }
}

void RecordSet::notifyRemoved(int viewRow)
{
    if (!holdBack()) {
        if (m_heard.heard<&RecordSet::rowsRemoved>()) {
            emit rowsRemoved(viewRow, 1);
        }
        toSources([viewRow](DataSource &s) { s.rowsRemovedInSet(viewRow, 1); });
    }
}

void RecordSet::notifyRowChanged(int viewRow)
{
    if (!holdBack()) {
        if (m_heard.heard<&RecordSet::rowChanged>()) {
            emit rowChanged(viewRow);
        }
        toSources([viewRow](DataSource &s) { s.rowChangedInSet(viewRow); });
    }
}

void RecordSet::notifyMoved()
{
    if (!holdBack()) {
        // Read once, so the signal and all data sources get the same row even if a listener moves
        // the set meanwhile; -1 when there is no current record.
        const int row = viewCurrentRow();
        if (m_heard.heard<&RecordSet::currentMoved>()) {
            emit currentMoved(row);
        }
        toSources([row](DataSource &s) { s.currentMovedInSet(row); });
    }
}

} // namespace vb
