#pragma once

#include "shell/data/ChangeLog.h"
#include "shell/data/Event.h"
#include "shell/data/Field.h"
#include "shell/data/FieldValue.h"
#include "shell/data/HeardSignals.h"
#include "shell/data/PacketReader.h"
#include "shell/data/RecordCursor.h"
#include "shell/data/RowStore.h"
#include "shell/Errors.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace vb {

namespace db { class Connection; }
class DataSource;
class RowSource;
struct DataPacket;
struct LoadTarget;

enum class DataSetState { Inactive, Browse, Edit, Insert, CalcFields };

// What the operation guard is asked about before the set starts it.
enum class Operation { Edit, Insert, Post, Delete };

// How locate compares text: by default the whole value, letter case counting.
struct LocateOptions
{
    bool caseInsensitive = false;
    bool partialKey = false;   // the field's text begins with the value
};

// An in-memory record set with the classic data-set semantics: a current record, the states
// browse/insert/edit, events before and after each operation, field rules run on assignment,
// a change log since the last load, maintained sums and calculated fields.
// Rows are kept packed (see RowStore); only the record being edited is held unpacked. The rows come
// through one loader (RowLoader) from any record source: a query, a data packet, another set.
class RecordSet : public QObject
{
    Q_OBJECT

public:
    using Handler = Event<RecordSet &>;
    using Guard = std::function<void(Operation)>;
    // Names a record for as long as it exists, wherever moves and drops shift its row; 0 is none.
    using Bookmark = std::uint32_t;

    explicit RecordSet(const QString &name = {}, QObject *parent = nullptr);
    ~RecordSet() override;

    QString name() const { return objectName(); }

    // -- fields
    Field &addField(const FieldDef &def);
    int fieldCount() const { return int(m_fields.size()); }
    Field &fieldAt(int index) const { return *m_fields[size_t(index)]; }
    Field *findField(const QString &name) const;      // case-insensitive
    // Changes whenever a field is added or removed, to a value no other set's fields had: what
    // was found by name may be gone.
    quint64 fieldsVersion() const { return m_fieldsVersion; }
    Field &fieldByName(const QString &name) const;    // throws VendralError when absent
    Field &operator[](const QString &name) const { return fieldByName(name); }
    void clearFields();                               // only while closed
    void copyStructureFrom(const RecordSet &other);   // only while closed
    // Allowed while open; views show the new title.
    void setFieldTitle(int position, const QString &title) { fieldAt(position).setTitle(title); }
    // A set without declared fields takes the fields of whatever it opens, anew at each open.
    bool fieldsFromSource() const { return m_fieldsFromSource; }

    // -- where the rows come from
    void setConnection(db::Connection *connection) { m_connection = connection; }
    db::Connection *connection() const { return m_connection; }
    void setCommandText(const QString &sql);
    QString commandText() const { return m_commandText; }
    void setParam(const QString &name, const QVariant &value);
    void clearParams() { m_params.clear(); }
    // The values bound to the command text, by upper-case name.
    const std::map<QString, QVariant> &params() const { return m_params; }
    // Rows fetched at open and at every further packet; -1 fetches everything at once.
    void setPacketRecords(int count) { m_packetRecords = count; }
    int packetRecords() const { return m_packetRecords; }
    // With a reader, open() reads only the first packet and the rest as the set needs them: a move
    // past either end of what was read reads the packet beyond it, last() and a locate or refresh
    // by the reader's key read the packet they land in (what was read before is let go), and every
    // row stays reachable in key order. Needs a packet size above 0.
    void setPacketReader(std::unique_ptr<PacketReader> reader) { m_reader = std::move(reader); }
    bool readsInPackets() const { return m_reader != nullptr; }

    // -- opening and closing
    void open();                        // runs the command text on the connection
    void openFrom(RowSource &source);   // loads every row of the source
    void open(std::unique_ptr<RowSource> source);   // fetches in packets, keeping the source
    // Fields from the packet get its type, WIDTH (their size) and DECIMALS, which toPacket writes back.
    void loadFromPacket(const DataPacket &packet);
    void loadFromFile(const QString &path);
    DataPacket toPacket() const;
    void saveToFile(const QString &path) const;
    void close();
    bool isActive() const { return m_state != DataSetState::Inactive; }
    // Re-reads the rows and stays on the current record, found by its key fields (or on the same row
    // without key fields); the scroll events run, so detail sets follow.
    void refresh();
    void setKeyFields(const QStringList &names) { m_keyFields = names; }
    QStringList keyFields() const { return m_keyFields; }

    // -- state and position
    DataSetState state() const { return m_state; }
    bool isEditing() const { return m_state == DataSetState::Edit || m_state == DataSetState::Insert; }
    bool isModified() const { return m_modified; }
    // A read-only set refuses edit, insert and delete.
    void setReadOnly(bool readOnly) { m_readOnly = readOnly; }
    bool isReadOnly() const { return m_readOnly; }
    // A record being inserted is at neither end.
    bool bof() const { return m_state != DataSetState::Insert && m_cursor.bof(); }
    bool eof() const { return m_state != DataSetState::Insert && m_cursor.eof(); }
    bool isEmpty() const { return recordCount() == 0 && m_state != DataSetState::Insert; }
    int recordCount() const { return int(m_rows.size()); }   // rows fetched so far
    int recNo() const;                                       // 1-based; 0 without a current record
    bool canFetchMore() const { return m_source != nullptr || (m_reader && m_tailOpen); }
    // Rows arriving later in packets are part of the loaded content: cancelling all keeps them.
    void fetchMore(int count = -1);
    void fetchAll() { fetchMore(-1); }

    void first();
    void last();
    void next();
    void prior();
    void moveTo(int row);            // 0-based
    // The first record whose field matches; a value that cannot be in the field finds nothing.
    bool locate(const QString &fieldName, const QVariant &value, LocateOptions options = {});

    // -- bookmarks
    Bookmark bookmark() const { return bookmarkAt(viewCurrentRow()); }
    Bookmark bookmarkAt(int viewRow) const;
    int viewRowOf(Bookmark bookmark) const;   // -1 when the record is gone
    // Finishes the pending record, then moves to the record; false when it no longer exists.
    bool gotoBookmark(Bookmark bookmark);

    // -- editing
    void insert();
    void append();
    void edit();
    void post();
    void cancel();
    void remove();                  // "delete"
    void checkBrowseMode();         // finishes a pending record: posted if modified, else dropped
    // The current record, just posted, goes back to being inserted where it stands, with its
    // values and modified, as if it had never been posted: for an after-post handler whose work
    // failed in a way that makes the record new again. No events run.
    void resumeInsert();

    // -- the change log
    bool hasChanges() const { return m_log.hasChanges(); }
    void cancelUpdates();           // back to the content as loaded
    void mergeChangeLog();          // the current content becomes the loaded one
    // Drops the fetched records for which drop(row) holds, without delete events: for a set made
    // to hold what was stored. A pending record is finished first; a cancel of all brings them back.
    void removeRowsWhere(const std::function<bool(int row)> &drop);

    // -- whole content
    // Rows only; fields are matched by name (a set without fields takes the source's).
    void copyContentFrom(const RecordSet &source);

    // -- posting many records in one go
    // While a batch runs (nested), what depends on every record (a sum, and what follows from it)
    // may wait for its end instead of being taken again after each post: afterBatch runs once when
    // the outermost batch ends, and a throw from it reaches whoever ended the batch.
    void beginBatch() { ++m_batchCount; }
    void endBatch();
    bool inBatch() const { return m_batchCount > 0; }

    // -- display updates
    void disableControls();
    void enableControls();
    bool controlsDisabled() const { return m_disableCount > 0; }
    // Controls show the content again (after a display format changed).
    void refreshControls() { notifyDataSet(); }

    // -- events (component event handlers): several handlers each, run in the order added
    Handler beforeOpen, afterOpen, beforeScroll, afterScroll, beforeInsert, onNewRecord, afterInsert,
        beforeEdit, afterEdit, beforePost, afterPost, beforeCancel, afterCancel, beforeDelete,
        afterDelete, onCalcFields, afterRefresh, afterBatch;
    // Asked before edit, insert, post and delete start; throwing refuses the operation.
    void setOperationGuard(Guard guard) { m_guard = std::move(guard); }
    void checkOperation(Operation op) const;
    // While set, a guard refuses without telling the operator: a keystroke that would start a
    // refused edit is simply not taken.
    void setQuietRefusal(bool quiet) { m_quietRefusal = quiet; }
    bool quietRefusal() const { return m_quietRefusal; }

    // -- used by fields and views
    QVariant currentValue(int fieldIndex) const;
    // The current value of a stored field of the record being edited or inserted, in place; null
    // for any other field or state (currentValue() has it then).
    const FieldValue *editedValue(int fieldIndex) const
    {
        if (m_buffer.empty() || (m_state != DataSetState::Edit && m_state != DataSetState::Insert)
            || m_dataFields[size_t(fieldIndex)] < 0) {
            return nullptr;
        }
        return &m_buffer[size_t(fieldIndex)];
    }
    void assignValue(int fieldIndex, const QVariant &value);
    void assignNumber(int fieldIndex, double value);
    // While field rules run: the field whose assignment, by the operator or a command, started
    // them (a rule's own assignments do not count); null otherwise. A refusal can name what was
    // entered rather than a field some rule computed from it.
    const Field *assignedField() const { return m_assigned; }
    void assignText(int fieldIndex, const QString &text);
    // Rows as a view shows them: the fetched rows plus a row being inserted.
    int viewRowCount() const;
    int viewCurrentRow() const;     // -1 without a current record
    QVariant viewValue(int viewRow, int fieldIndex) const;

    // -- used by record sources reading this set's posted rows
    const RowStore *rowStore() const { return m_store.get(); }
    const RowRef &storedRow(int row) const { return m_rows[size_t(row)]; }
    int storageSlot(int fieldIndex) const;   // -1 for calculated and aggregate fields

signals:
    void stateChanged();
    // A field of the current record changed (field set), or the whole record (field null).
    void recordChanged(const vb::Field *field);
    // Precise changes, in view rows (the fetched rows plus a row being inserted).
    void rowsInserted(int viewRow, int count);
    void rowsRemoved(int viewRow, int count);
    void rowChanged(int viewRow);
    void currentMoved(int viewRow);
    // The whole content changed: opened, closed, reloaded, all changes cancelled, or display
    // updates resumed after changes while they were suspended.
    void dataSetChanged();
    void fieldTitleChanged(int position);

protected:
    void connectNotify(const QMetaMethod &signal) override;

private:
    friend class DataSource;

    void requireActive() const;
    void setState(DataSetState state);
    std::unique_ptr<RowSource> runQuery();
    void load(RowSource &source, int limit, std::unique_ptr<RowSource> keep);
    void prepareFields(const RowSource &source);
    std::vector<LoadTarget> loadTargets() const;
    bool readRows(RowSource &source, int limit);
    int findKey(const std::vector<std::pair<int, QVariant>> &key);
    void clearRows();
    void finishLoad();
    // Rows fetched onto the end from `from` on: the change log, the sums and the views hear of them.
    void appended(size_t from);

    // Reading in packets (RecordSetPackets.cpp).
    struct Window;
    void openInPackets();
    Window readWindow(PacketReader::From from, const QVariant &key);
    void adoptWindow(Window &&window);
    void dropPosted(std::vector<RowRef> &rows) const;
    std::vector<RowRef> readPacket(RowStore &store, PacketReader::From from, const QVariant &key, bool *full);
    void fetchAfter(int count);
    int fetchBefore();
    void jumpTo(PacketReader::From from);
    bool locateKey(const QString &key);
    void refreshInPackets();
    void fetchEverything();
    void rememberPostedKey();
    void clearPacketEnds();
    void startInsert(bool atEnd);
    void beginModify() { m_log.beforeChange(m_rows); }
    void startEditBuffer(const RowStore::Row *row);
    const RowStore::Row *packBuffer();
    // The sums are taken again when first read after a change, so posting line after line stays
    // linear; a fresh sum in row order keeps every value exactly as a reader would compute it.
    void invalidateAggregates() { m_aggregatesStale = true; }
    // A record posted after the last one adds to sums already taken: the same additions in the
    // same order as a fresh sum, so a bill growing line by line is not summed again for each line.
    void addToAggregates(const RowStore::Row *row);
    const std::vector<QVariant> &aggregates() const;
    QVariant calcValue(int viewRow, int fieldIndex) const;
    int rowOfBookmark(Bookmark bookmark) const;
    void moveCurrent(int row);
    void layoutFields();
    Field &appendField(const FieldDef &def);
    void removeFields();
    void internalCancel();
    Field &assignableField(int fieldIndex)
    {
        Field &f = *m_fields[size_t(fieldIndex)];
        if (f.role() != FieldRole::Data || !isEditing()) {
            refuseAssignment(f);
        }
        return f;
    }
    [[noreturn]] void refuseAssignment(const Field &f) const;
    void store(Field &f, FieldValue value);
    void storeNumber(Field &f, double value);
    void storeText(Field &f, const QString &text);
    // After the edit buffer got a field's new value: the field's rule, and undo(slot) puts the
    // old value back when the rule refuses.
    template <typename Undo>
    void stored(Field &f, Undo undo);
    void fire(const Handler &handler) { handler(*this); }

    // Notifications, held back while display updates are suspended. The bound data sources
    // hear of them directly, in the order they were bound.
    template <typename Fn>
    void toSources(Fn fn)
    {
        // By index: a handler may bind a source elsewhere meanwhile.
        for (size_t i = 0; i < m_sources.size(); ++i) {
            fn(*m_sources[i]);
        }
    }
    void tellState();
    void tellInserted(int viewRow, int count);
    bool holdBack();
    void notifyRecord(const Field *field);
    void notifyDataSet();
    // The content changed and a move onto its current record follows at once: the controls take
    // that record with the move rather than twice.
    void notifyDataSetBeforeMove();
    void notifyState();
    void notifyInserted(int viewRow);
    void notifyRemoved(int viewRow);
    void notifyRowChanged(int viewRow);
    void notifyMoved();

    // Data sources bound to the set hear of every assigned field directly: a queued-up signal
    // per assignment would cost more than the assignment itself.
    std::vector<DataSource *> m_sources;
    HeardSignals m_heard;
    // Whether anything was ever connected to hear a field's change, here or at a bound source:
    // until then an assignment tells nobody (most assignments come from rules, many per line).
    bool m_recordHeard = false;
    bool m_moveFollows = false;   // while a content change is told that a move completes
    std::vector<std::unique_ptr<Field>> m_fields;
    // Fields by their name as declared: rules look fields up by name on every line, nearly
    // always spelled as declared, so the case-insensitive walk is only the fallback.
    QHash<QString, Field *> m_fieldsByName;
    quint64 m_fieldsVersion = 0;
    bool m_fieldsFromSource = false;
    std::vector<int> m_dataFields;          // field index -> storage slot, -1 for non-stored
    std::vector<int> m_slotFields;          // storage slot -> field index
    std::vector<size_t> m_requiredFields;   // the stored fields a record cannot be posted without
    std::unique_ptr<RowStore> m_store;
    std::vector<RowRef> m_rows;
    Bookmark m_nextBookmark = 1;
    ChangeLog m_log;
    RecordCursor m_cursor;
    QStringList m_keyFields;

    db::Connection *m_connection = nullptr;
    QString m_commandText;
    std::map<QString, QVariant> m_params;
    int m_packetRecords = -1;
    std::unique_ptr<RowSource> m_source;    // an open cursor while packets remain
    std::unique_ptr<PacketReader> m_reader;
    int m_keySlot = -1;                     // the reader's key field, stored
    int m_keyField = -1;
    // Whether rows may lie before the first or after the last row read, and the keys read at
    // those ends (rows inserted here sit where they were inserted, so they mark no end).
    bool m_headOpen = false;
    bool m_tailOpen = false;
    QVariant m_lowKey;
    QVariant m_highKey;
    // Keys of records posted here: a packet read later finds them stored and skips them.
    QSet<QString> m_postedKeys;

    DataSetState m_state = DataSetState::Inactive;
    int m_insertPos = -1;                   // where a record being inserted will go
    Bookmark m_insertBookmark = 0;
    bool m_modified = false;
    std::vector<FieldValue> m_buffer;       // the record being edited or inserted
    std::vector<std::pair<size_t, int>> m_summed;   // aggregate field index, the slot it sums
    mutable std::vector<QVariant> m_aggregates;
    mutable bool m_aggregatesStale = false;

    mutable int m_calcRow = -2;             // view row being calculated
    mutable std::vector<QVariant> m_calcValues;

    bool m_readOnly = false;
    bool m_quietRefusal = false;
    const Field *m_assigned = nullptr;
    int m_disableCount = 0;
    int m_batchCount = 0;
    bool m_pendingNotify = false;
    Guard m_guard;
};

QString stateName(DataSetState state);

} // namespace vb
