// The grid as a view: its columns, its current cell and the moves between the cells and lines,
// the mouse, and the hints.
#include "frame/DBGrid.h"

#include "frame/DBGridDelegate.h"
#include "frame/GridHeader.h"
#include "frame/KeyFocus.h"
#include "shell/MessagePort.h"

#include <QAccessible>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QToolTip>
#include <algorithm>

namespace vb {

namespace {

int g_hintHidePause = -1;   // Qt's own choice until set

} // namespace

DBGrid::DBGrid(DataSource *source, QWidget *parent)
    : QTableView(parent), m_model(new RecordSetModel(source, this)), m_delegate(new Delegate(this)),
      m_focusLater(this, [this] { focusEditorNow(); }), m_settleLater(this, [this] { settleCurrent(); })
{
    setHorizontalHeader(new GridHeader(Qt::Horizontal, this));
    setVerticalHeader(new GridHeader(Qt::Vertical, this));
    // Codes, numbers and Chinese names need no glyph shaping; laying text out without it makes
    // typing into a cell and painting the lines several times cheaper.
    QFont plain = font();
    plain.setStyleStrategy(QFont::PreferNoShaping);
    setFont(plain);
    m_model->setActionGuard([](const std::function<void()> &action) { return guarded(action); });
    setModel(m_model);
    setItemDelegate(m_delegate);
    setEditTriggers(NoEditTriggers);   // the grid opens its cells itself
    // No selection to keep in step: the current cell is shown as the selected one, and moving
    // it costs no selection change.
    setSelectionMode(NoSelection);
    setSelectionBehavior(SelectItems);
    setAutoScroll(false);   // the grid scrolls to its current cell itself
    setTabKeyNavigation(true);
    setMouseTracking(true);
    createCellEditor();
    verticalScrollBar()->installEventFilter(this);
    connect(source, &DataSource::stateChange, this, [this] { newLineStarted(); });
    connect(m_model, &RecordSetModel::currentRowChanged, this, [this] { followCurrent(); });
    connect(m_model, &QAbstractItemModel::rowsInserted, this, [this] { layoutDue(); followCurrent(); });
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, [this] { layoutDue(); followCurrent(); });
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        if (m_model->isTellingAppends()) {
            keepOpenCell();
            return;
        }
        layoutDue();
        followCurrent();
    });
    // A new content closes the open cell (the view releases its editor); its text has no record.
    // Lines appended while the grid was due to lay itself out are the same content, told late.
    connect(m_model, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        if (m_model->isTellingAppends()) {
            m_keptCell = {m_editIndex.row(), m_editIndex.column()};
        } else {
            closeCellEditor();
        }
    });
}

DBGrid::~DBGrid()
{
    // The model goes with the grid; no cell may try to assign on the way.
    m_editor = nullptr;
    m_editIndex = QPersistentModelIndex();
    setModel(nullptr);
}

RecordSet *DBGrid::dataSet() const
{
    const Field *f = m_model->fieldAt(0);
    return f ? &f->recordSet() : nullptr;
}

void DBGrid::setColumns(const QStringList &fieldNames)
{
    m_model->setColumns(fieldNames);
    m_column = firstStop();
    followCurrent();
}

void DBGrid::setEditableColumns(const QStringList &fieldNames)
{
    m_model->setEditableColumns(fieldNames);
}

void DBGrid::setSkippedColumns(const QStringList &fieldNames)
{
    m_skipped = fieldNames;
    if (m_column == stopFrom(m_column - 1, 1)) {
        return;
    }
    m_column = firstStop();
    followCurrent();
}

void DBGrid::setButtonColumns(const QStringList &fieldNames)
{
    m_buttons = fieldNames;
}

int DBGrid::buttonWidth()
{
    return kButtonWidth;
}

void DBGrid::setColumnWidths(const QList<int> &widths, int giving, int minimum, int lastWhole)
{
    m_widths = widths;
    m_giving = giving;
    m_givingMinimum = minimum;
    m_lastWhole = lastWhole;
    applyColumnWidths();
}

void DBGrid::applyColumnWidths()
{
    const int count = std::min(int(m_widths.size()), m_model->columnCount());
    if (count == 0) {
        return;
    }
    // The room as it is with the vertical scroll bar shown, so that lines coming or going never
    // cut a column that was whole.
    int room = contentsRect().width() - style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, verticalScrollBar());
    if (!verticalHeader()->isHidden()) {
        room -= verticalHeader()->width();
    }
    QList<int> widths = m_widths.mid(0, count);
    const auto sumTo = [&](int last) {
        int sum = 0;
        for (int c = 0; c <= last; ++c) {
            sum += isColumnHidden(c) ? 0 : widths[c];
        }
        return sum;
    };
    if (m_giving >= 0 && m_giving < count && m_lastWhole >= m_giving && m_lastWhole < count) {
        const int over = sumTo(m_lastWhole) - room;
        if (over > 0) {
            widths[m_giving] = std::max(m_givingMinimum, widths[m_giving] - over);
        }
    }
    widths[count - 1] = std::max(widths[count - 1], room - sumTo(count - 2));
    for (int c = 0; c < count; ++c) {
        if (columnWidth(c) != widths[c]) {
            setColumnWidth(c, widths[c]);
        }
    }
}

void DBGrid::resizeEvent(QResizeEvent *event)
{
    QTableView::resizeEvent(event);
    applyColumnWidths();
}

void DBGrid::setNewLineColumn(const QString &fieldName)
{
    m_newLineField = fieldName;
}

void DBGrid::newLineStarted()
{
    const RecordSet *set = dataSet();
    const bool inserting = set && set->state() == DataSetState::Insert;
    const bool started = inserting && !m_inserting;
    m_inserting = inserting;
    if (!started || m_typingStartsLine || m_newLineField.isEmpty()) {
        return;
    }
    const int column = m_model->columnOfField(m_newLineField);
    if (column < 0 || column == m_column) {
        return;
    }
    m_column = column;
    if (m_model->index(set->viewCurrentRow(), column).isValid()) {
        followCurrent();   // otherwise the line's arrival in the view does it
    }
}

bool DBGrid::hasButton(int column) const
{
    const Field *f = m_model->fieldAt(column);
    return f && m_buttons.contains(f->name(), Qt::CaseInsensitive);
}

Field *DBGrid::selectedField() const
{
    return m_model->fieldAt(m_column);
}

QString DBGrid::selectedFieldName() const
{
    const Field *f = selectedField();
    return f ? f->name() : QString();
}

void DBGrid::setSelectedColumn(int column)
{
    if (column >= 0 && column < m_model->columnCount() && commitEdit()) {
        m_column = stopFrom(column - 1, 1);
        followCurrent();
    }
}

int DBGrid::stopFrom(int column, int step) const
{
    for (int c = column + step; c >= 0 && c < m_model->columnCount(); c += step) {
        const Field *f = m_model->fieldAt(c);
        if (!isColumnHidden(c) && !(f && m_skipped.contains(f->name(), Qt::CaseInsensitive))) {
            return c;
        }
    }
    return -1;
}

void DBGrid::followCurrent()
{
    const RecordSet *set = dataSet();
    const int row = set && set->isActive() ? set->viewCurrentRow() : -1;
    if (m_column < 0 || m_column >= m_model->columnCount()) {
        m_column = std::max(firstStop(), 0);
    }
    const QModelIndex at = m_model->index(row, m_column);
    setCurrent(at);
    if (at.isValid() && isVisible() && !m_layoutDue) {
        scrollTo(at);   // before the grid has its size, any cell would seem out of view
    }
}

void DBGrid::setCurrent(const QModelIndex &at)
{
    const QModelIndex previous = m_current;
    m_current = at;
    if (QAccessible::isActive()) {
        settleCurrent();   // at once: the view's own handling of its current index tells the tool
    } else if (at != previous) {
        // What the view would do, less its editor, edit-trigger and header handling: this grid
        // opens its cells itself, and its headers show no current section.
        if (!m_layoutDue) {
            update(previous);
            update(at);
        }
        if (at.isValid() && at.row() == m_model->rowCount() - 1 && m_model->canFetchMore({})) {
            m_model->fetchMore({});
        }
        m_settleLater.ask();   // when an input method's text could come: the cell moves three times a scan
    }
    if (!at.isValid()) {
        viewport()->update();
    } else if (at == previous && !m_layoutDue) {
        update(at);
    }
}

void DBGrid::layoutDue()
{
    // The view lays itself out once the keys that came at once are handled (or before a cell's
    // place is needed), and repaints all of itself then; a scanned line need not wait for it.
    m_layoutDue = true;
    if (!QAccessible::isActive()) {
        m_model->setChangesHeld(true);   // the layout shows every line and cell as it is then
    }
    scheduleDelayedItemsLayout();
}

void DBGrid::keepOpenCell()
{
    // The view forgot every cell; the grid's own current cell is kept by row and column, and so
    // is the open one.
    if (m_editor && m_keptCell.first >= 0) {
        m_editIndex = m_model->index(m_keptCell.first, m_keptCell.second);
    }
    m_keptCell = {-1, -1};
    followCurrent();
}

void DBGrid::doItemsLayout()
{
    m_model->setChangesHeld(false);   // the view learns of the lines appended meanwhile
    m_layoutDue = false;
    QTableView::doItemsLayout();   // places the open cell too
    if (isVisible() && currentIndex().isValid()) {
        scrollTo(currentIndex());   // what following the current line did not do meanwhile
    }
    if (m_editor && m_editor->isHidden()) {
        m_editor->show();
        if (hasKeyFocus(this)) {
            focusEditorLater();
        }
    }
}

void DBGrid::focusInEvent(QFocusEvent *event)
{
    if (tookOwnCellFocus(event)) {
        return;
    }
    settleCurrent();   // the view would otherwise take its first cell for the current one
    QTableView::focusInEvent(event);
}

void DBGrid::rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end)
{
    // The selection model moves its current index off removed lines, and the grid follows such a
    // move: it must start from the current cell, not from one the view was not told of yet.
    settleCurrent();
    QTableView::rowsAboutToBeRemoved(parent, start, end);
}

void DBGrid::paintEvent(QPaintEvent *event)
{
    settleCurrent();   // the view draws the focus on its own current cell
    QTableView::paintEvent(event);
}

void DBGrid::focusOutEvent(QFocusEvent *event)
{
    if (!tookOwnCellFocus(event)) {
        QTableView::focusOutEvent(event);
        handOverIfLeft();   // the open cell had not got the focus yet
    }
}

void DBGrid::dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles)
{
    if (m_layoutDue && !QAccessible::isActive()) {
        return;   // the layout repaints everything
    }
    if (!topLeft.isValid() || topLeft.row() != bottomRight.row() || topLeft == bottomRight) {
        QTableView::dataChanged(topLeft, bottomRight, roles);
        return;
    }
    // One line changed (a line posted): the view would repaint all of itself for any range.
    QTableView::dataChanged(topLeft, topLeft, roles);
    viewport()->update(QRect(0, rowViewportPosition(topLeft.row()), viewport()->width(), rowHeight(topLeft.row())));
}

void DBGrid::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    if (QAccessible::isActive()) {
        QTableView::currentChanged(current, previous);   // it also tells the assistive tool
    }
    if (m_syncing || !current.isValid()) {
        return;
    }
    // Someone else (an assistive tool, the view's own mouse handling) moved the view's cursor:
    // the set follows, or the cursor returns.
    m_column = stopFrom(current.column() - 1, 1);
    if (m_column < 0) {
        m_column = firstStop();
    }
    RecordSet *set = dataSet();
    if (set && set->viewRowCount() != m_model->rowCount()) {
        // The selection model steps off lines the set removed already: its row is one of the
        // view's old rows, and the set is where it should be.
        return;
    }
    if (set && current.row() != set->viewCurrentRow()) {
        run([&] { m_model->moveToRow(current.row()); });
    }
    followCurrent();
}

bool DBGrid::run(const std::function<void()> &action)
{
    const bool outer = !m_running;
    m_running = true;
    bool ok = false;
    {
        const RecordSetModel::Batch batch(*m_model);
        ok = guarded(action);
    }
    if (outer) {
        m_running = false;
    }
    return ok;
}

bool DBGrid::quietly(const std::function<void()> &action)
{
    RecordSet *own = dataSet();
    const auto setQuiet = [&](bool quiet) {
        for (RecordSet *s : std::as_const(m_quietSets)) {
            s->setQuietRefusal(quiet);
        }
        if (own) {
            own->setQuietRefusal(quiet);
        }
    };
    setQuiet(true);
    const bool ok = run(action);
    setQuiet(false);
    return ok;
}

void DBGrid::settleCurrent()
{
    if (m_current != selectionModel()->currentIndex()) {
        m_syncing = true;
        if (m_current.isValid()) {
            selectionModel()->setCurrentIndex(m_current, QItemSelectionModel::NoUpdate);
        } else {
            selectionModel()->clearCurrentIndex();
        }
        m_syncing = false;
    }
    setAttribute(Qt::WA_InputMethodEnabled, m_current.isValid() && (m_current.flags() & Qt::ItemIsEditable));
}

void DBGrid::moveColumn(int step)
{
    const int to = stopFrom(m_column, step);
    if (to >= 0) {
        m_column = to;
        followCurrent();
        return;
    }
    // Past the last cell of a row: on to the next row's first cell (or back to the previous
    // row's last one).
    const int keep = m_column;
    m_column = step > 0 ? firstStop() : lastStop();
    const RecordSet *set = dataSet();
    const int before = set ? set->viewCurrentRow() : -1;
    const bool wasEditing = set && set->isEditing();
    if (step > 0) {
        rowDown();
    } else {
        moveRow(-1);
    }
    if (set && set->viewCurrentRow() == before && set->isEditing() == wasEditing) {
        m_column = keep;   // nowhere to go
    }
    followCurrent();
}

void DBGrid::moveRow(int step)
{
    RecordSet *set = dataSet();
    if (!set || !set->isActive()) {
        return;
    }
    const int row = set->viewCurrentRow();
    const int last = m_model->rowCount() - 1;
    if (step < 0 && row == last && set->state() == DataSetState::Insert && !set->isModified()) {
        run([set] { set->cancel(); });   // an untouched new line at the end goes away
        return;
    }
    gotoRow(std::clamp(row + step, 0, std::max(last, 0)));
}

void DBGrid::rowDown()
{
    RecordSet *set = dataSet();
    if (!set || !set->isActive()) {
        return;
    }
    const int row = set->viewCurrentRow();
    const int last = m_model->rowCount() - 1;
    if (set->state() == DataSetState::Insert && !set->isModified()) {
        return;   // an untouched new line is the place to type; no second one
    }
    if (row < last) {
        gotoRow(row + 1);
        return;
    }
    // The last line: post it (its rules may also drop it), then a new line after the last.
    run([set] { set->checkBrowseMode(); });
    if (set->isEditing()) {
        return;   // refused: the line stays, and so does the cursor
    }
    quietly([set] { set->append(); });
}

void DBGrid::gotoRow(int row)
{
    RecordSet *set = dataSet();
    if (!set || !set->isActive() || row < 0 || row >= m_model->rowCount()) {
        return;
    }
    if (row != set->viewCurrentRow()) {
        run([&] { m_model->moveToRow(row); });
    }
    followCurrent();
}

QRect DBGrid::buttonRect(const QModelIndex &index) const
{
    const QRect cell = visualRect(index);
    return QRect(cell.right() - kButtonWidth + 1, cell.top(), kButtonWidth, cell.height());
}

void DBGrid::mousePressEvent(QMouseEvent *event)
{
    setFocus(Qt::MouseFocusReason);
    const QModelIndex at = indexAt(event->position().toPoint());
    if (event->button() != Qt::LeftButton || !at.isValid()) {
        event->accept();
        return;
    }
    if (at == currentIndex() && !m_editor && hasButton(at.column())
        && buttonRect(at).contains(event->position().toPoint())) {
        emit editButtonClick();
        return;
    }
    if (m_editor && at == QModelIndex(m_editIndex)) {
        QTableView::mousePressEvent(event);
        return;
    }
    if (!commitEdit()) {
        return;
    }
    const int column = stopFrom(at.column() - 1, 1);
    if (column >= 0) {
        m_column = column;
    }
    gotoRow(at.row());
    event->accept();
}

void DBGrid::mouseDoubleClickEvent(QMouseEvent *event)
{
    const QModelIndex at = indexAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && at.isValid() && at == currentIndex() && !m_editor) {
        openEditor(true);
    }
    event->accept();
}

void DBGrid::mouseMoveEvent(QMouseEvent *event)
{
    emit mouseMoved(event->position().toPoint());
    event->accept();
}

void DBGrid::showEvent(QShowEvent *event)
{
    QTableView::showEvent(event);
    if (currentIndex().isValid()) {
        scrollTo(currentIndex());
    }
}

void DBGrid::wheelEvent(QWheelEvent *event)
{
    event->accept();   // the wheel does not move through the lines
}

bool DBGrid::eventFilter(QObject *watched, QEvent *event)
{
    // Nor over the scroll bar, which shows that lines are hidden.
    if (watched == verticalScrollBar() && event->type() == QEvent::Wheel) {
        event->accept();
        return true;
    }
    return QTableView::eventFilter(watched, event);
}

bool DBGrid::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        const auto *help = static_cast<QHelpEvent *>(event);
        const Field *selected = selectedField();
        const bool ownHint = !toolTip().isEmpty() && selected && m_hintColumns.contains(selected->name(), Qt::CaseInsensitive);
        if (!ownHint && showCutText(help)) {
            return true;
        }
        if (toolTip().isEmpty()) {
            QToolTip::hideText();
        } else {
            // Hint lines end in a carriage return; a tooltip breaks lines at line feeds.
            QString text = toolTip();
            text.replace(QChar(13), QChar(10));
            QToolTip::showText(help->globalPos(), text, viewport(), {}, g_hintHidePause);
        }
        return true;
    }
    return QTableView::viewportEvent(event);
}

bool DBGrid::showCutText(const QHelpEvent *help)
{
    const QModelIndex at = indexAt(help->pos());
    if (!at.isValid()) {
        return false;
    }
    const QString text = at.data().toString();
    const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    int room = visualRect(at).width() - 2 * margin;
    if (at == currentIndex() && hasButton(at.column())) {
        room -= kButtonWidth;
    }
    if (text.isEmpty() || fontMetrics().horizontalAdvance(text) <= room) {
        return false;
    }
    QToolTip::showText(help->globalPos(), text, viewport(), visualRect(at), g_hintHidePause);
    return true;
}

void DBGrid::setHintHidePause(int milliseconds)
{
    g_hintHidePause = milliseconds;
}

int DBGrid::hintHidePause()
{
    return g_hintHidePause;
}

} // namespace vb
