#pragma once

#include "shell/data/DataSource.h"

#include <QAbstractTableModel>
#include <QStringList>
#include <functional>
#include <vector>

namespace vb {

// Shows the record set of a data source in a grid: the chosen columns with their titles and
// display formats. An edited cell assigns its field (through the guard, so a refusal is reported
// and the old value stays); moving to another row of the grid moves the set, which posts a
// pending record first. Rows are addressed by the set's bookmarks, so an edit lands on the record
// the grid showed even when finishing the pending record shifts the rows. Inserts, removals and
// changes reach the view as such; a move only changes the current row.
class RecordSetModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    // Runs an operator action and reports what it throws; returns false when it failed.
    using ActionGuard = std::function<bool(const std::function<void()> &)>;
    // What became of a value handed to a cell.
    enum class Assignment { Unchanged, Assigned, Refused };

    explicit RecordSetModel(DataSource *source, QObject *parent = nullptr);

    DataSource *source() const { return m_source; }
    void setColumns(const QStringList &fieldNames);   // empty: every field
    QStringList columns() const { return m_columns; }
    void setEditableColumns(const QStringList &fieldNames);
    void setActionGuard(ActionGuard guard) { m_guard = std::move(guard); }
    Field *fieldAt(int column) const;
    int columnOfField(const QString &fieldName) const;   // -1 when not shown
    bool isEditableColumn(int column) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    // DisplayRole: the text in the display format; EditRole: the full value as text.
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // A value equal to the record's starts no edit.
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    // Like setData, telling a refused value (reported) from one that changed nothing.
    Assignment assign(const QModelIndex &index, const QVariant &value);
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

    // Moves the set to the record of a grid row (posting or dropping a pending record first).
    bool moveToRow(int row);

    // For a view that repaints all of itself soon (it lays itself out anew after lines came or
    // went): while held, the model tells nothing of the current record's field changes (a line's
    // rules change some thirty fields), of changed lines, or of lines appended at the end (a
    // scanned code appends one and posts the one before). Released, it tells the appended lines
    // once, as a new content. Inserting or removing lines elsewhere tells them first.
    void setChangesHeld(bool held);
    // The new content being told is the appended lines: what the view had open stays open.
    bool isTellingAppends() const { return m_tellingAppends; }

    // While a batch is open, the field changes of the current line reach the view as one change
    // of the cells between the first and the last changed, when the batch closes (a rule assigns
    // many fields; the view need not hear of each). Batches nest.
    class Batch
    {
    public:
        explicit Batch(RecordSetModel &model) : m_model(model) { ++m_model.m_batches; }
        ~Batch();
        Batch(const Batch &) = delete;
        Batch &operator=(const Batch &) = delete;

    private:
        RecordSetModel &m_model;
    };

signals:
    void currentRowChanged(int row);

private:
    RecordSet *set() const { return m_source->dataSet(); }
    RecordSet *activeSet() const;
    void reset();
    void rowsInserted(int row, int count);
    void rowsRemoved(int row, int count);
    void rowChanged(int row);
    void cellChanged(int row, int column);
    int columnOf(const Field *field) const;
    // Which field each column shows, found by name once for a set's fields: a grid asks it for
    // every cell it paints and every key it handles.
    struct ColumnMap
    {
        const RecordSet *set = nullptr;
        quint64 fieldsVersion = 0;
        std::vector<int> fieldOfColumn;   // -1 for a column whose field the set lacks
        std::vector<int> columnOfField;   // by field index; -1 for a field not shown
        std::vector<bool> editable;
    };
    const ColumnMap &columnMap(const RecordSet &s) const;
    QString editText(const Field &field, const QVariant &value) const;
    bool run(const std::function<void()> &action);
    void releaseHeld();
    void tellAppends();
    void hearRecordChanges();
    void recordChanged(const Field *f);

    DataSource *m_source;
    QStringList m_columns;
    QStringList m_editable;
    ActionGuard m_guard;
    int m_rows = 0;
    int m_columnCount = 0;
    mutable ColumnMap m_map;
    QMetaObject::Connection m_recordLink;
    int m_batches = 0;
    bool m_changesHeld = false;
    int m_untoldAppends = 0;   // lines appended while changes are held
    bool m_tellingAppends = false;
    int m_heldRow = -1;   // the line whose cells changed in the open batch
    int m_heldFirst = 0;
    int m_heldLast = 0;
};

} // namespace vb
