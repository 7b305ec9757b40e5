#pragma once

#include "shell/data/Field.h"
#include "shell/data/RowStore.h"
#include "shell/Errors.h"

#include <QObject>
#include <QString>
#include <QVariant>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace vb {

namespace db { class Connection; }
class RowSource;
struct DataPacket;

enum class DataSetState { Inactive, Browse, Edit, Insert, CalcFields };

// What the operation guard is asked about before the set starts it.
enum class Operation { Edit, Insert, Post, Delete };

// An in-memory record set with the classic data-set semantics: a current record, the states
// browse/insert/edit, events before and after each operation, field rules run on assignment,
// a change log since the last load, maintained sums and calculated fields.
// Rows are kept packed (see RowStore); only the record being edited is held unpacked.
class RecordSet : public QObject
{
    Q_OBJECT

public:
    using Handler = std::function<void(RecordSet &)>;
    using Guard = std::function<void(Operation)>;

    explicit RecordSet(const QString &name = {}, QObject *parent = nullptr);
    ~RecordSet() override;

    QString name() const { return objectName(); }

    // -- fields
    Field &addField(const FieldDef &def);
    int fieldCount() const { return int(m_fields.size()); }
    Field &fieldAt(int index) const { return *m_fields[size_t(index)]; }
    Field *findField(const QString &name) const;      // case-insensitive
    Field &fieldByName(const QString &name) const;    // throws VendralError when absent
    Field &operator[](const QString &name) const { return fieldByName(name); }
    void clearFields();                               // only while closed
    void copyStructureFrom(const RecordSet &other);   // only while closed

    // -- where the rows come from
    void setConnection(db::Connection *connection) { m_connection = connection; }
    db::Connection *connection() const { return m_connection; }
    void setCommandText(const QString &sql);
    QString commandText() const { return m_commandText; }
    void setParam(const QString &name, const QVariant &value);
    void clearParams() { m_params.clear(); }
    // Rows fetched at open and at every further packet; -1 fetches everything at once.
    void setPacketRecords(int count) { m_packetRecords = count; }
    int packetRecords() const { return m_packetRecords; }

    // -- opening and closing
    void open();                        // runs the command text on the connection
    void openFrom(RowSource &source);   // loads every row of the source
    void open(std::unique_ptr<RowSource> source);   // fetches in packets, keeping the source
    void loadFromPacket(const DataPacket &packet);
    void loadFromFile(const QString &path);
    DataPacket toPacket() const;
    void saveToFile(const QString &path) const;
    void close();
    bool isActive() const { return m_state != DataSetState::Inactive; }
    void refresh();                     // re-reads the rows, keeping the position where possible

    // -- state and position
    DataSetState state() const { return m_state; }
    bool isEditing() const { return m_state == DataSetState::Edit || m_state == DataSetState::Insert; }
    bool isModified() const { return m_modified; }
    // A read-only set refuses edit, insert and delete.
    void setReadOnly(bool readOnly) { m_readOnly = readOnly; }
    bool isReadOnly() const { return m_readOnly; }
    bool bof() const { return m_bof; }
    bool eof() const { return m_eof; }
    bool isEmpty() const { return recordCount() == 0 && m_state != DataSetState::Insert; }
    int recordCount() const { return int(m_rows.size()); }   // rows fetched so far
    int recNo() const;                                       // 1-based; 0 without a current record
    bool canFetchMore() const { return m_source != nullptr; }
    void fetchMore(int count = -1);
    void fetchAll() { fetchMore(-1); }

    void first();
    void last();
    void next();
    void prior();
    void moveTo(int row);            // 0-based
    bool locate(const QString &fieldName, const QVariant &value);   // exact, case-sensitive

    // -- editing
    void insert();
    void append();
    void edit();
    void post();
    void cancel();
    void remove();                  // "delete"
    void checkBrowseMode();         // finishes a pending record: posted if modified, else dropped

    // -- the change log
    bool hasChanges() const { return m_original.has_value(); }
    void cancelUpdates();           // back to the content as loaded
    void mergeChangeLog();          // the current content becomes the loaded one

    // -- whole content
    void copyContentFrom(const RecordSet &source);   // rows only; fields are matched by name

    // -- display updates
    void disableControls();
    void enableControls();
    bool controlsDisabled() const { return m_disableCount > 0; }
    // Controls show the content again (after a display format changed).
    void refreshControls() { notifyDataSet(); }

    // -- events (component event handlers)
    Handler beforeOpen, afterOpen, beforeScroll, afterScroll, beforeInsert, onNewRecord, afterInsert,
        beforeEdit, afterEdit, beforePost, afterPost, beforeCancel, afterCancel, beforeDelete,
        afterDelete, onCalcFields, afterRefresh;
    // Asked before edit, insert, post and delete start; throwing refuses the operation.
    void setOperationGuard(Guard guard) { m_guard = std::move(guard); }
    void checkOperation(Operation op) const;
    // While set, a guard refuses without telling the operator: a keystroke that would start a
    // refused edit is simply not taken.
    void setQuietRefusal(bool quiet) { m_quietRefusal = quiet; }
    bool quietRefusal() const { return m_quietRefusal; }

    // -- used by fields and views
    QVariant currentValue(int fieldIndex) const;
    void assignValue(int fieldIndex, const QVariant &value);
    // Rows as a view shows them: the fetched rows plus a row being inserted.
    int viewRowCount() const;
    int viewCurrentRow() const;     // -1 without a current record
    QVariant viewValue(int viewRow, int fieldIndex) const;

signals:
    void stateChanged();
    // A field of the current record changed (field set), or the whole record (field null).
    void recordChanged(const vb::Field *field);
    // Rows were added, removed, reloaded or the current record moved.
    void dataSetChanged();

private:
    void requireActive() const;
    void requireFields() const;
    void setState(DataSetState state);
    std::unique_ptr<RowSource> runQuery();
    void load(std::unique_ptr<RowSource> source);
    void startInsert(bool atEnd);
    void loadRows(RowSource &source, int limit);
    void finishLoad();
    void resetPosition();
    void beginModify();
    void startEditBuffer(const RowStore::Row *row);
    void decodeInto(std::vector<QVariant> &values, const RowStore::Row *row) const;
    void recalcAggregates();
    QVariant calcValue(int viewRow, int fieldIndex) const;
    void updateBofEof();
    void notifyRecord(const Field *field);
    void notifyDataSet();
    void notifyState();
    void internalCancel();
    void fire(const Handler &handler) { if (handler) handler(*this); }
    void layoutFields();

    std::vector<std::unique_ptr<Field>> m_fields;
    std::vector<int> m_dataFields;          // field index -> storage slot, -1 for non-stored
    std::unique_ptr<RowStore> m_store;
    std::vector<const RowStore::Row *> m_rows;
    std::optional<std::vector<const RowStore::Row *>> m_original;

    db::Connection *m_connection = nullptr;
    QString m_commandText;
    std::map<QString, QVariant> m_params;
    int m_packetRecords = -1;
    std::unique_ptr<RowSource> m_source;    // an open cursor while packets remain

    DataSetState m_state = DataSetState::Inactive;
    int m_current = -1;                     // index into m_rows
    int m_insertPos = -1;                   // where a record being inserted will go
    bool m_bof = true;
    bool m_eof = true;
    bool m_modified = false;
    std::vector<QVariant> m_buffer;         // the record being edited or inserted
    std::vector<QVariant> m_aggregates;

    mutable int m_calcRow = -2;             // view row being calculated
    mutable std::vector<QVariant> m_calcValues;

    bool m_readOnly = false;
    bool m_quietRefusal = false;
    int m_disableCount = 0;
    bool m_pendingNotify = false;
    Guard m_guard;
};

QString stateName(DataSetState state);

} // namespace vb
