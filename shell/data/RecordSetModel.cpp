#include "shell/data/RecordSetModel.h"

namespace vb {

RecordSetModel::RecordSetModel(DataSource *source, QObject *parent)
    : QAbstractTableModel(parent), m_source(source)
{
    // Every change of rows or position arrives as a data-set change, state changes included.
    connect(source, &DataSource::dataSetChange, this, &RecordSetModel::reset);
    connect(source, &DataSource::dataChange, this, [this](const Field *) {
        RecordSet *s = set();
        if (!s || !s->isActive()) {
            return;
        }
        if (s->viewRowCount() != m_rows) {
            reset();
            return;
        }
        const int row = s->viewCurrentRow();
        if (row >= 0 && columnCount() > 0) {
            emit dataChanged(index(row, 0), index(row, columnCount() - 1));
        }
    });
    reset();
}

void RecordSetModel::reset()
{
    beginResetModel();
    RecordSet *s = set();
    m_rows = s && s->isActive() ? s->viewRowCount() : 0;
    endResetModel();
    if (s && s->isActive()) {
        emit currentRowChanged(s->viewCurrentRow());
    }
}

void RecordSetModel::setColumns(const QStringList &fieldNames)
{
    beginResetModel();
    m_columns = fieldNames;
    endResetModel();
}

Field *RecordSetModel::fieldAt(int column) const
{
    RecordSet *s = set();
    if (!s || column < 0) {
        return nullptr;
    }
    if (m_columns.isEmpty()) {
        return column < s->fieldCount() ? &s->fieldAt(column) : nullptr;
    }
    return column < m_columns.size() ? s->findField(m_columns[column]) : nullptr;
}

int RecordSetModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int RecordSetModel::columnCount(const QModelIndex &parent) const
{
    if (parent.isValid()) {
        return 0;
    }
    if (!m_columns.isEmpty()) {
        return int(m_columns.size());
    }
    return set() ? set()->fieldCount() : 0;
}

QVariant RecordSetModel::data(const QModelIndex &index, int role) const
{
    Field *f = fieldAt(index.column());
    RecordSet *s = set();
    if (!f || !s || !s->isActive() || index.row() >= s->viewRowCount()) {
        return {};
    }
    const QVariant v = s->viewValue(index.row(), f->index());
    switch (role) {
    case Qt::DisplayRole: return f->format(v);
    case Qt::EditRole: return f->type() == FieldType::Text || !v.isValid() ? QVariant(f->format(v)) : v;
    case Qt::TextAlignmentRole:
        return f->type() == FieldType::Text ? QVariant(Qt::AlignLeft | Qt::AlignVCenter)
                                            : QVariant(Qt::AlignRight | Qt::AlignVCenter);
    default: return {};
    }
}

QVariant RecordSetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)) {
        if (Field *f = fieldAt(section)) {
            return f->displayLabel();
        }
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags RecordSetModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags fl = QAbstractTableModel::flags(index);
    Field *f = fieldAt(index.column());
    if (f && f->role() == FieldRole::Data && m_editable.contains(f->name(), Qt::CaseInsensitive)) {
        fl |= Qt::ItemIsEditable;
    }
    return fl;
}

bool RecordSetModel::run(const std::function<void()> &action)
{
    if (m_guard) {
        return m_guard(action);
    }
    action();
    return true;
}

bool RecordSetModel::moveToRow(int row)
{
    RecordSet *s = set();
    if (!s || !s->isActive() || row == s->viewCurrentRow()) {
        return true;
    }
    return run([&] { s->moveTo(row); });
}

bool RecordSetModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole) {
        return false;
    }
    Field *f = fieldAt(index.column());
    RecordSet *s = set();
    if (!f || !s) {
        return false;
    }
    if (!s->isEditing() && f->format(s->viewValue(index.row(), f->index())) == value.toString()) {
        return false;   // leaving a cell unchanged starts no edit
    }
    return run([&] {
        if (index.row() != s->viewCurrentRow()) {
            s->moveTo(index.row());
        }
        s->edit();
        f->setValue(value);
    });
}

bool RecordSetModel::canFetchMore(const QModelIndex &parent) const
{
    return !parent.isValid() && set() && set()->canFetchMore();
}

void RecordSetModel::fetchMore(const QModelIndex &parent)
{
    if (canFetchMore(parent)) {
        set()->fetchMore(set()->packetRecords() > 0 ? set()->packetRecords() : -1);
    }
}

} // namespace vb
