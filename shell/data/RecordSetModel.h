#pragma once

#include "shell/data/DataSource.h"

#include <QAbstractTableModel>
#include <QStringList>
#include <functional>

namespace vb {

// Shows the record set of a data source in a grid: the chosen columns with their titles and
// display formats. An edited cell assigns its field (through the guard, so a refusal is reported
// and the old value stays); moving to another row of the grid moves the set, which posts a
// pending record first.
class RecordSetModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    // Runs an operator action and reports what it throws; returns false when it failed.
    using ActionGuard = std::function<bool(const std::function<void()> &)>;

    explicit RecordSetModel(DataSource *source, QObject *parent = nullptr);

    void setColumns(const QStringList &fieldNames);   // empty: every field
    QStringList columns() const { return m_columns; }
    void setEditableColumns(const QStringList &fieldNames) { m_editable = fieldNames; }
    void setActionGuard(ActionGuard guard) { m_guard = std::move(guard); }
    Field *fieldAt(int column) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

    // Moves the set to a grid row (posting or dropping a pending record first).
    bool moveToRow(int row);

signals:
    void currentRowChanged(int row);

private:
    RecordSet *set() const { return m_source->dataSet(); }
    void reset();
    bool run(const std::function<void()> &action);

    DataSource *m_source;
    QStringList m_columns;
    QStringList m_editable;
    ActionGuard m_guard;
    int m_rows = 0;
};

} // namespace vb
