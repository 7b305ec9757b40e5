/*
 * Serves a data source's record set to Qt views as a table and carries edits and row moves back to
 * it. The source's signals drive the model: the handlers for rows and cells compare the cached
 * m_rows with the set's own count and fall back to a full reset when the two disagree. Cells find
 * their field through a cached column map, and edits, moves and fetches go through run() so that a
 * guard can report failures. Two separate means thin out the change signals: an open Batch merges
 * the cells of one row, and held changes silence them and count appended rows until release.
 */
#include "shell/data/RecordSetModel.h"

#include <QLocale>
#include <algorithm>
#include <utility>

namespace vb {

RecordSetModel::RecordSetModel(DataSource *source, QObject *parent)
    : QAbstractTableModel(parent), m_source(source)
{
    connect(source, &DataSource::dataSetChange, this, &RecordSetModel::reset);
    connect(source, &DataSource::rowsInserted, this, &RecordSetModel::rowsInserted);
    connect(source, &DataSource::rowsRemoved, this, &RecordSetModel::rowsRemoved);
    connect(source, &DataSource::rowChanged, this, &RecordSetModel::rowChanged);
    connect(source, &DataSource::currentMoved, this, &RecordSetModel::currentRowChanged);
    hearRecordChanges();
    connect(source, &DataSource::fieldTitleChanged, this, [this](int position) {
        RecordSet *s = activeSet();
        // The position is checked against the field count before it is used, and a field the grid
        // does not show gives -1, so no header is told.
        const int column = s && position < s->fieldCount() ? columnOf(&s->fieldAt(position)) : -1;
        if (column >= 0) {
            emit headerDataChanged(Qt::Horizontal, column, column);
        }
    });
    // The signals tell only later changes; what the set already holds is taken here.
    reset();
}

void RecordSetModel::setChangesHeld(bool held)
{
    // Without this check a second release would connect dataChange again, and each field change
    // would arrive twice.
    if (held == m_changesHeld) {
        return;
    }
    if (held) {
        disconnect(m_recordLink);
        m_recordLink = {};
    } else {
        // The view learns of the appended rows before it can hear of a changed cell in one of
        // them.
        tellAppends();
        hearRecordChanges();
    }
    m_changesHeld = held;
}

void RecordSetModel::hearRecordChanges()
{
    // The connection is kept so that setChangesHeld() can cut this signal alone. The row signals
    // stay connected, because m_rows must follow the set even while changes are held.
    m_recordLink = connect(m_source, &DataSource::dataChange, this, &RecordSetModel::recordChanged);
}

void RecordSetModel::tellAppends()
{
    if (m_untoldAppends == 0) {
        return;
    }
    // Cleared before the signals go out, so a call that comes back from a view finds nothing left
    // to tell. m_rows already includes the appended rows; the empty reset only makes the views
    // read it.
    m_untoldAppends = 0;
    m_tellingAppends = true;
    beginResetModel();
    endResetModel();
    m_tellingAppends = false;
}

void RecordSetModel::recordChanged(const Field *f)
{
    RecordSet *s = activeSet();
    if (!s) {
        return;
    }
    // No field, or one of another set, says nothing about which cell changed, so the whole current
    // row is told.
    if (!f || &f->recordSet() != s) {
        rowChanged(s->viewCurrentRow());
        return;
    }
    // One field: only its cell, and nothing for a field the grid does not show (a line's rules
    // assign many of those).
    if (const int column = columnOf(f); column >= 0) {
        cellChanged(s->viewCurrentRow(), column);
    }
}

RecordSet *RecordSetModel::activeSet() const
{
    RecordSet *s = set();
    // An inactive set counts as none for rows and values. The column layout asks set() instead, so
    // titles are there before the set is opened.
    return s && s->isActive() ? s : nullptr;
}

void RecordSetModel::reset()
{
    m_heldRow = -1;   // the whole content is new
    m_untoldAppends = 0;
    beginResetModel();
    RecordSet *s = activeSet();
    m_rows = s ? s->viewRowCount() : 0;
    // Chosen columns count even when the set lacks some of their fields; those stay as empty
    // columns.
    m_columnCount = !m_columns.isEmpty() ? int(m_columns.size()) : (set() ? set()->fieldCount() : 0);
    m_map = {};
    endResetModel();
    // Told after the reset has ended, since a reset makes a view drop its current index.
    if (s) {
        emit currentRowChanged(s->viewCurrentRow());
    }
}

void RecordSetModel::rowsInserted(int row, int count)
{
    RecordSet *s = activeSet();
    // m_rows is still the count from before the insertion: with 10 rows known and 2 inserted, the
    // set must already hold 12. A row equal to m_rows is valid and means an append.
    if (!s || count <= 0 || row < 0 || row > m_rows || m_rows + count != s->viewRowCount()) {
        reset();   // out of step with the set: take it whole
        return;
    }
    // The rows are counted without a signal, so the comparisons with the set's count keep matching
    // while the view waits for tellAppends().
    if (m_changesHeld && row == m_rows) {
        m_rows += count;
        m_untoldAppends += count;
        return;
    }
    // The view does not know the untold rows yet, so an insertion signalled now would not fit its
    // row count.
    tellAppends();
    releaseHeld();   // before the rows move
    beginInsertRows({}, row, row + count - 1);
    m_rows += count;
    endInsertRows();
}

void RecordSetModel::rowsRemoved(int row, int count)
{
    RecordSet *s = activeSet();
    if (!s || count <= 0 || row < 0 || row + count > m_rows || m_rows - count != s->viewRowCount()) {
        reset();
        return;
    }
    tellAppends();
    // Held cells are named by row number, which stops being right once the rows shift.
    releaseHeld();
    beginRemoveRows({}, row, row + count - 1);
    m_rows -= count;
    endRemoveRows();
}

void RecordSetModel::rowChanged(int row)
{
    RecordSet *s = activeSet();
    if (s && s->viewRowCount() != m_rows) {
        reset();
        return;
    }
    if (m_changesHeld) {
        return;   // told with the appended lines, or the view repaints all of itself anyway
    }
    // Without columns, index(row, -1) would be an invalid end of the range.
    if (row >= 0 && row < m_rows && m_columnCount > 0) {
        if (row == m_heldRow) {
            m_heldRow = -1;   // the whole line includes the held cells
        }
        emit dataChanged(index(row, 0), index(row, m_columnCount - 1));
    }
}

void RecordSetModel::cellChanged(int row, int column)
{
    RecordSet *s = activeSet();
    if (s && s->viewRowCount() != m_rows) {
        reset();
        return;
    }
    if (row < 0 || row >= m_rows) {
        return;
    }
    // Changes in columns 5, 2 and 7 of one row become a single change of columns 2 to 7. A change
    // in a different row first releases the range held so far, as only one row can be held.
    if (m_batches > 0) {
        if (m_heldRow != row) {
            releaseHeld();
            m_heldRow = row;
            m_heldFirst = m_heldLast = column;
        }
        m_heldFirst = std::min(m_heldFirst, column);
        m_heldLast = std::max(m_heldLast, column);
        return;
    }
    const QModelIndex at = index(row, column);
    emit dataChanged(at, at);
}

void RecordSetModel::releaseHeld()
{
    // The held row is cleared before the signal, so a call coming back from it finds nothing held.
    // Rows or columns may have become fewer since the range was noted, hence the bounds.
    const int row = std::exchange(m_heldRow, -1);
    if (row >= 0 && row < m_rows && m_heldLast < m_columnCount) {
        emit dataChanged(index(row, m_heldFirst), index(row, m_heldLast));
    }
}

RecordSetModel::Batch::~Batch()
{
    // Only the outermost batch releases; an inner one leaves the count above zero.
    if (--m_model.m_batches == 0) {
        m_model.releaseHeld();
    }
}

void RecordSetModel::setColumns(const QStringList &fieldNames)
{
    m_columns = fieldNames;
    reset();
}

void RecordSetModel::setEditableColumns(const QStringList &fieldNames)
{
    m_editable = fieldNames;
    // The editable flags live in the map, whose key knows only the set and its fields version, so
    // a new list must drop it here.
    m_map = {};
}

const RecordSetModel::ColumnMap &RecordSetModel::columnMap(const RecordSet &s) const
{
    // Another set or a new fields version makes the stored indexes stale, and the map is built
    // anew.
    if (m_map.set == &s && m_map.fieldsVersion == s.fieldsVersion()) {
        return m_map;
    }
    const int columns = m_columns.isEmpty() ? s.fieldCount() : int(m_columns.size());
    m_map = {&s, s.fieldsVersion(), std::vector<int>(size_t(columns), -1), std::vector<int>(size_t(s.fieldCount()), -1),
             std::vector<bool>(size_t(columns), false)};
    for (int c = 0; c < columns; ++c) {
        const Field *f = m_columns.isEmpty() ? &s.fieldAt(c) : s.findField(m_columns[c]);
        // The entries start as -1 and false, which is already right for a column without a field.
        if (!f) {
            continue;
        }
        m_map.fieldOfColumn[size_t(c)] = f->index();
        m_map.columnOfField[size_t(f->index())] = c;
        m_map.editable[size_t(c)] = f->role() == FieldRole::Data && m_editable.contains(f->name(), Qt::CaseInsensitive);
    }
    return m_map;
}

Field *RecordSetModel::fieldAt(int column) const
{
    RecordSet *s = set();
    if (!s || column < 0) {
        return nullptr;
    }
    const ColumnMap &map = columnMap(*s);
    const int field = column < int(map.fieldOfColumn.size()) ? map.fieldOfColumn[size_t(column)] : -1;
    return field >= 0 ? &s->fieldAt(field) : nullptr;
}

int RecordSetModel::columnOfField(const QString &fieldName) const
{
    for (int c = 0; c < m_columnCount; ++c) {
        if (const Field *f = fieldAt(c); f && f->name().compare(fieldName, Qt::CaseInsensitive) == 0) {
            return c;
        }
    }
    return -1;
}

bool RecordSetModel::isEditableColumn(int column) const
{
    RecordSet *s = set();
    if (!s || column < 0) {
        return false;
    }
    const ColumnMap &map = columnMap(*s);
    return column < int(map.editable.size()) && map.editable[size_t(column)];
}

int RecordSetModel::columnOf(const Field *field) const
{
    // With every field shown, the field index is the column. The limit is the column count told to
    // the view, which may be older than the set's fields.
    if (m_columns.isEmpty()) {
        return field->index() < m_columnCount ? field->index() : -1;
    }
    // Asked for every field a rule assigns.
    const ColumnMap &map = columnMap(field->recordSet());
    return field->index() < int(map.columnOfField.size()) ? map.columnOfField[size_t(field->index())] : -1;
}

int RecordSetModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int RecordSetModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_columnCount;
}

QString RecordSetModel::editText(const Field &field, const QVariant &value) const
{
    if (!value.isValid() || value.isNull()) {
        return {};
    }
    // For example, 0.1 gives "0.1" and not a long tail of digits, and the text converts back to
    // the same double.
    if (field.type() == FieldType::Number || value.typeId() == QMetaType::Double) {
        // Every digit the value has, whatever the display format shows.
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    }
    return value.toString();
}

QVariant RecordSetModel::data(const QModelIndex &index, int role) const
{
    // A view asks for some seven roles of every cell it paints; only these three have an answer.
    if (role != Qt::DisplayRole && role != Qt::EditRole && role != Qt::TextAlignmentRole) {
        return {};
    }
    Field *f = fieldAt(index.column());
    RecordSet *s = activeSet();
    // The row is checked against the set, because m_rows may lag until the set's signal arrives.
    if (!f || !s || index.row() >= s->viewRowCount()) {
        return {};
    }
    if (role == Qt::TextAlignmentRole) {
        return f->type() == FieldType::Text ? QVariant(Qt::AlignLeft | Qt::AlignVCenter)
                                            : QVariant(Qt::AlignRight | Qt::AlignVCenter);
    }
    const QVariant v = s->viewValue(index.row(), f->index());
    return role == Qt::DisplayRole ? QVariant(f->format(v)) : QVariant(editText(*f, v));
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
    if (isEditableColumn(index.column())) {
        fl |= Qt::ItemIsEditable;
    }
    return fl;
}

bool RecordSetModel::run(const std::function<void()> &action)
{
    // Without a guard nothing is caught: an exception passes on to the caller, and true means that
    // the action ran to its end.
    if (m_guard) {
        return m_guard(action);
    }
    action();
    return true;
}

bool RecordSetModel::moveToRow(int row)
{
    RecordSet *s = activeSet();
    if (!s || row == s->viewCurrentRow()) {
        return true;
    }
    // Taken before the move, because finishing the pending record can shift the row numbers.
    const RecordSet::Bookmark target = s->bookmarkAt(row);
    if (target == 0) {
        return run([&] { s->moveTo(row); });   // a row not fetched yet
    }
    return run([&] { s->gotoBookmark(target); });
}

bool RecordSetModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    return role == Qt::EditRole && assign(index, value) == Assignment::Assigned;
}

RecordSetModel::Assignment RecordSetModel::assign(const QModelIndex &index, const QVariant &value)
{
    Field *f = fieldAt(index.column());
    RecordSet *s = activeSet();
    if (!f || !s || index.row() < 0 || index.row() >= s->viewRowCount()) {
        return Assignment::Unchanged;
    }
    const QVariant old = s->viewValue(index.row(), f->index());
    // Compared with the edit text, which is what an editor was given, and not with the display
    // format.
    if (value.toString() == editText(*f, old)) {
        return Assignment::Unchanged;   // leaving a cell unchanged starts no edit
    }
    // A value that cannot be converted must not throw here, outside the guard; setValue() below
    // meets it again inside run().
    try {
        if (f->convert(value) == old) {
            return Assignment::Unchanged;   // the same value written otherwise ("1.50" for 1.5)
        }
    } catch (const VendralError &) {
        // assigning reports it
    }
    // The record, not the row: finishing a pending record may drop a row above it.
    const RecordSet::Bookmark target = s->bookmarkAt(index.row());
    // run() also returns true when the action leaves early, so this flag alone tells whether the
    // value was assigned.
    bool landed = false;
    // Lives until the return, so the changes made by the assignment and its rules reach the view
    // together.
    const Batch batch(*this);
    const bool ok = run([&] {
        // The target must be current before edit() and setValue(), which work on the set's current
        // record.
        if (!s->gotoBookmark(target)) {
            return;   // the record is gone (an untouched new row was dropped)
        }
        s->edit();
        f->setValue(value);
        landed = true;
    });
    if (!ok) {
        return Assignment::Refused;
    }
    return landed ? Assignment::Assigned : Assignment::Unchanged;
}

bool RecordSetModel::canFetchMore(const QModelIndex &parent) const
{
    return !parent.isValid() && activeSet() && activeSet()->canFetchMore();
}

void RecordSetModel::fetchMore(const QModelIndex &parent)
{
    if (canFetchMore(parent)) {
        RecordSet *s = set();
        // A packet size of 500 asks for 500 rows; without a size, -1 is passed. m_rows is not
        // touched here: new rows enter the model through the source's signals.
        run([s] { s->fetchMore(s->packetRecords() > 0 ? s->packetRecords() : -1); });
    }
}

} // namespace vb
