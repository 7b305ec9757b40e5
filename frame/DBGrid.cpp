#include "frame/DBGrid.h"

#include "frame/DataLink.h"
#include "frame/KeyFocus.h"
#include "shell/MessagePort.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QHash>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QToolTip>
#include <QtMath>
#include <algorithm>
#include <array>

namespace vb {

namespace {

int g_hintHidePause = -1;   // Qt's own choice until set

constexpr int kButtonWidth = 16;

QIcon ellipsisIcon()
{
    QPixmap pixmap(kButtonWidth, kButtonWidth);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.drawText(pixmap.rect(), Qt::AlignCenter, QStringLiteral("…"));
    return QIcon(pixmap);
}

// The column titles' size hint, measured once: the view asks for it again after every line
// added, and measuring fourteen titles each time costs more than the line's own rules.
class GridHeader : public QHeaderView
{
public:
    GridHeader(Qt::Orientation orientation, QWidget *parent) : QHeaderView(orientation, parent)
    {
        connect(this, &QHeaderView::sectionCountChanged, this, [this] { m_hint = QSize(); });
    }
    void setModel(QAbstractItemModel *model) override
    {
        QHeaderView::setModel(model);
        m_hint = QSize();
        if (model) {
            connect(model, &QAbstractItemModel::headerDataChanged, this, [this] { m_hint = QSize(); });
        }
    }
    QSize sizeHint() const override
    {
        if (!m_hint.isValid()) {
            m_hint = QHeaderView::sizeHint();
        }
        return m_hint;
    }

protected:
    // The grid keeps no selection, so no section is ever shown highlighted: a new current cell
    // leaves nothing to repaint here.
    void currentChanged(const QModelIndex &, const QModelIndex &) override {}
    void changeEvent(QEvent *event) override
    {
        if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
            m_hint = QSize();
        }
        QHeaderView::changeEvent(event);
    }

private:
    mutable QSize m_hint;
};

// A plain character typed into the open cell: what the line edit would do with it, without its
// search through the key bindings (Copy, Undo, ...) that no plain character can match.
bool isPlainCharacter(const QKeyEvent *key)
{
    const QString text = key->text();
    if (text.isEmpty() || (key->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier)) != 0) {
        return false;
    }
    const char16_t c = text.at(0).unicode();
    return c < 0x80 ? c >= 0x20 && c != 0x7f : text.at(0).isPrint();   // a scanner types ASCII
}

// Where the text of a cell sits on its line: a line is as tall as the fonts its characters are
// drawn in, and a Chinese name in a Latin font is drawn partly in a fallback font with a taller
// line. Kept for the texts that may need one (each laid out once); plain ASCII takes the font's.
class TextLines
{
public:
    struct Line
    {
        qreal ascent = 0;
        int height = 0;    // in whole pixels, as a laid-out line is
        qreal width = 0;
    };

    Line of(const QString &text, const QFont &font, const QFontMetricsF &metrics)
    {
        const bool ascii = std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
        if (ascii) {
            return {metrics.ascent(), qCeil(metrics.ascent() + metrics.descent()), metrics.horizontalAdvance(text)};
        }
        if (font != m_font || m_lines.size() >= kMaxTexts) {
            m_lines.clear();
            m_font = font;
        }
        auto known = m_lines.constFind(text);
        if (known == m_lines.cend()) {
            QTextLayout layout(text, font);
            layout.beginLayout();
            const QTextLine line = layout.createLine();
            layout.endLayout();
            known = m_lines.insert(text, {line.ascent(), qCeil(line.height()), line.naturalTextWidth()});
        }
        return *known;
    }

private:
    static constexpr qsizetype kMaxTexts = 2000;
    QFont m_font;
    QHash<QString, Line> m_lines;
};

// Characters a single line drawn as it stands does not show as the style would.
bool breaksTheLine(const QString &text)
{
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) {
        return c.unicode() < 0x20 || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
    });
}

} // namespace

// Draws the cells and the cell buttons, and watches the grid's one cell editor: the moving keys go
// to the grid, and leaving the grid for another control hands the text over.
class DBGrid::Delegate : public QStyledItemDelegate
{
public:
    explicit Delegate(DBGrid *grid) : QStyledItemDelegate(grid), m_grid(grid) {}

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const bool current = index == m_grid->currentIndex();
        QStyleOptionViewItem shown(option);
        if (current) {
            // The grid keeps no selection: its current cell is the one shown selected.
            shown.state |= QStyle::State_Selected;
        }
        const bool button = current && m_grid->hasButton(index.column()) && !m_grid->m_editor;
        if (button) {
            shown.rect.setRight(shown.rect.right() - kButtonWidth);   // the text stands beside the button
        }
        if (!paintPlain(painter, shown, index)) {
            QStyledItemDelegate::paint(painter, shown, index);
        }
        if (button) {
            QStyleOptionButton button;
            button.rect = m_grid->buttonRect(index);
            button.text = QStringLiteral("…");
            button.state = QStyle::State_Enabled | QStyle::State_Raised;
            m_grid->style()->drawControl(QStyle::CE_PushButton, &button, painter, m_grid);
        }
    }

protected:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        CellEditor *editor = m_grid->m_editor;
        if (!editor || object != editor) {
            return false;
        }
        if (event->type() == QEvent::KeyPress) {
            return m_grid->editorKeyPress(static_cast<QKeyEvent *>(event));
        }
        if (event->type() == QEvent::KeyRelease && isPlainCharacter(static_cast<QKeyEvent *>(event))) {
            return true;   // the press did all there is to do
        }
        if (event->type() == QEvent::ShortcutOverride) {
            if (m_grid->ownsKey(static_cast<QKeyEvent *>(event))) {
                event->accept();
                return true;
            }
            return false;
        }
        if (event->type() == QEvent::FocusOut) {
            m_grid->handOverIfLeft();
        }
        return false;
    }

private:
    // An ordinary cell, a line of text in the view's font and colours, drawn as the style draws it
    // but without its text layouts (several for each cell, the most of a repaint after each
    // scanned code). False, having drawn nothing, for a cell that needs more: the style draws it.
    bool paintPlain(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
    {
        const QWidget *view = option.widget;
        const QStyle *style = view ? view->style() : QApplication::style();
        if (!(option.state & QStyle::State_Enabled) || (option.state & (QStyle::State_Editing | QStyle::State_MouseOver))
            || option.direction != Qt::LeftToRight || !option.showDecorationSelected
            || style->inherits("QStyleSheetStyle")) {
            return false;
        }
        std::array<QModelRoleData, 7> roles{{QModelRoleData(Qt::DisplayRole), QModelRoleData(Qt::TextAlignmentRole),
                                             QModelRoleData(Qt::FontRole), QModelRoleData(Qt::ForegroundRole),
                                             QModelRoleData(Qt::BackgroundRole), QModelRoleData(Qt::DecorationRole),
                                             QModelRoleData(Qt::CheckStateRole)}};
        index.multiData(roles);
        if (std::any_of(roles.begin() + 2, roles.end(), [](const QModelRoleData &r) { return r.data().isValid(); })) {
            return false;
        }
        const QVariant &display = roles[0].data();
        const QString text = display.isValid() && !display.isNull() ? displayText(display, option.locale) : QString();
        const QVariant &aligned = roles[1].data();
        const Qt::Alignment alignment = QStyle::visualAlignment(
            option.direction, aligned.isValid() ? Qt::Alignment(aligned.toInt()) : option.displayAlignment);
        const Qt::Alignment horizontal = alignment & (Qt::AlignHorizontal_Mask & ~Qt::AlignAbsolute);
        if ((horizontal != Qt::AlignLeft && horizontal != Qt::AlignRight) || (alignment & Qt::AlignBaseline)
            || breaksTheLine(text)) {
            return false;
        }

        // The text's place, as the style lays a line out: its margins, its line centred in
        // whole pixels, its width from the line's.
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
        const QRect textRect = option.rect.adjusted(margin, 0, -margin, 0);
        const QFontMetricsF metrics(option.font);
        QString shown = text;
        TextLines::Line line;
        if (!text.isEmpty()) {
            line = m_lines.of(text, option.font, metrics);
            if (line.height > option.rect.height()) {
                return false;   // the style clips it to the cell
            }
            if (line.width > textRect.width()) {
                // Too long for a line; with room for more lines, the style wraps it.
                if (option.textElideMode == Qt::ElideNone
                    || ((option.features & QStyleOptionViewItem::WrapText) && option.rect.height() >= 2 * line.height)) {
                    return false;
                }
                shown = QFontMetrics(option.font).elidedText(text, option.textElideMode, textRect.width());
                line.width = metrics.horizontalAdvance(shown);
                if (line.width > textRect.width()) {
                    return false;   // not even the ellipsis fits
                }
            }
        }

        const bool selected = option.state & QStyle::State_Selected;
        const QPalette::ColorGroup group = option.state & QStyle::State_Active ? QPalette::Normal : QPalette::Inactive;
        if (selected) {
            const QBrush &highlight = option.palette.brush(group, QPalette::Highlight);
            if (!highlight.isOpaque()) {
                return false;   // the style lays it on twice
            }
            painter->fillRect(option.rect, highlight);
        }
        // Otherwise no background of its own: the view has laid the row's on.
        if (!shown.isEmpty()) {
            const QRect lineRect = QStyle::alignedRect(option.direction, alignment, QSize(textRect.width(), line.height), textRect);
            const qreal x = horizontal == Qt::AlignRight ? lineRect.left() + textRect.width() - line.width : lineRect.left();
            const QPen pen = painter->pen();
            const QFont font = painter->font();
            painter->setPen(option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
            painter->setFont(option.font);
            painter->drawText(QPointF(x, lineRect.top() + line.ascent), shown);
            painter->setFont(font);
            painter->setPen(pen);
        }
        if (option.state & QStyle::State_HasFocus) {
            QStyleOptionFocusRect focus;
            focus.QStyleOption::operator=(option);
            focus.state |= QStyle::State_KeyboardFocusChange | QStyle::State_Item;
            focus.backgroundColor = option.palette.color(QPalette::Normal, selected ? QPalette::Highlight : QPalette::Window);
            style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, view);
        }
        return true;
    }

    DBGrid *m_grid;
    mutable TextLines m_lines;
};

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

void DBGrid::createCellEditor()
{
    // One editor for every cell, made once: a scanned code opens a cell on each new line.
    m_cellEditor = new CellEditor(viewport());
    m_cellEditor->setFrame(false);
    m_cellEditor->hide();
    m_cellEditor->installEventFilter(m_delegate);
    m_cellButton = m_cellEditor->addAction(ellipsisIcon(), QLineEdit::TrailingPosition);
    connect(m_cellButton, &QAction::triggered, this, &DBGrid::editButtonClick);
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

bool DBGrid::tookOwnCellFocus(QFocusEvent *event)
{
    if (!m_editorFocus) {
        return false;
    }
    // To or from the grid's own cell: only that cell looks different (the view would repaint all).
    event->accept();
    if (!m_layoutDue) {
        update(currentIndex());
    }
    return true;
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

bool DBGrid::startRecordEdit()
{
    RecordSet *set = dataSet();
    if (!set || !set->isActive()) {
        return false;
    }
    if (set->isEditing()) {
        return true;
    }
    m_typingStartsLine = true;   // on an empty set the edit starts a line in the typed cell
    const bool ok = quietly([set] { set->edit(); });
    m_typingStartsLine = false;
    return ok;
}

bool DBGrid::commitEdit()
{
    if (!m_editor) {
        return true;
    }
    const QString text = m_editor->text();
    const QModelIndex at = m_editIndex;
    RecordSetModel::Assignment result = RecordSetModel::Assignment::Unchanged;
    const bool outer = !m_running;
    m_running = true;
    result = m_model->assign(at, text);
    if (outer) {
        m_running = false;
    }
    if (result == RecordSetModel::Assignment::Refused && m_editor) {
        if (m_layoutDue) {
            executeDelayedItemsLayout();   // the cell is shown where it is before it takes the focus
        }
        m_editor->setFocus();
        return false;
    }
    closeCellEditor();
    return true;
}

void DBGrid::closeCellEditor()
{
    if (CellEditor *editor = m_editor) {
        m_editor = nullptr;
        // A box shown meanwhile took the focus from the cell; the grid takes it back, or nothing
        // would have it when the box is gone.
        const bool owned = editor->isVisible() && window()->focusWidget() == editor;   // a cell not shown had none
        if (owned) {
            m_editorFocus = true;
            setFocus();
            m_editorFocus = false;
        }
        editor->dropPending();
        editor->hide();
    }
    if (m_editIndex.isValid() && !m_layoutDue) {
        update(m_editIndex);   // the cell shows its value (and its button) again
    }
    m_editIndex = QPersistentModelIndex();
}

bool DBGrid::openEditor(bool keepText)
{
    if (m_editor) {
        return true;
    }
    if (!m_model->isEditableColumn(m_column) || !startRecordEdit()) {
        return false;   // a read-only cell or a refused edit: the key is not taken
    }
    const RecordSet *set = dataSet();
    const QModelIndex at = m_model->index(set->viewCurrentRow(), m_column);
    if (!at.isValid()) {
        return false;
    }
    followCurrent();
    const Field *f = m_model->fieldAt(at.column());
    m_cellEditor->setMaxLength(editLength(f));
    if (const QString title = m_model->headerData(at.column(), Qt::Horizontal).toString(); title != m_cellTitle) {
        m_cellTitle = title;
        m_cellEditor->setAccessibleName(title);   // each call tells an assistive tool, even of the same name
    }
    if (const bool button = hasButton(at.column()); button != m_cellButtonShown) {
        m_cellButtonShown = button;
        m_cellButton->setVisible(button);
    }
    m_cellEditor->setText(keepText ? at.data(Qt::EditRole).toString() : QString());
    m_editIndex = at;
    m_editor = m_cellEditor;
    if (keepText) {
        m_cellEditor->selectAll();
    }
    if (m_layoutDue && !hasKeyFocus(this)) {
        executeDelayedItemsLayout();   // the focus goes into the cell at once: it must be in its place
    }
    if (m_layoutDue) {
        return true;   // placed and shown by the layout; the keys reach it through the grid meanwhile
    }
    updateEditorGeometries();
    m_cellEditor->show();
    if (hasKeyFocus(this)) {
        focusEditorLater();   // the keys typed meanwhile reach the cell through the grid
    } else {
        m_cellEditor->setFocus();
    }
    return true;
}

void DBGrid::updateEditorGeometries()
{
    QTableView::updateEditorGeometries();
    if (m_editor && m_editIndex.isValid() && !m_layoutDue) {
        m_editor->setGeometry(visualRect(m_editIndex));
    }
}

bool DBGrid::typeInto(QKeyEvent *event, bool keepText)
{
    if (openEditor(keepText) && !editorKeyPress(event)) {
        m_editor->handleKey(event);
    }
    return true;   // a key no cell takes is swallowed
}

bool DBGrid::editorKeyPress(QKeyEvent *event)
{
    if (isPassedOn(event)) {
        takeKey(event);
        return true;
    }
    if (m_running) {
        return true;   // typed while a rule runs: dropped, never joined to another value
    }
    if (isPlainCharacter(event) && !m_editor->isReadOnly()) {
        m_editor->type(event->text());
        return true;
    }
    return false;
}

bool DBGrid::ownsKey(const QKeyEvent *event) const
{
    // Typing, Enter and the moving keys belong to the grid, before any shortcut of the window.
    return isPlainCharacter(event) || (isPassedOn(event) && event->modifiers() == Qt::NoModifier);
}

bool DBGrid::editorTypedInto() const
{
    return m_editor && !hasKeyFocus(m_editor);
}

void DBGrid::focusEditorLater()
{
    // Moving the focus into the cell and back out again costs more than the code typed in it: a
    // scanner's keys go on to the cell through the grid, and a person's cell has the focus
    // before the next key comes.
    m_focusLater.ask();
}

void DBGrid::focusEditorNow()
{
    if (m_editor && hasKeyFocus(this) && m_editor->isVisible()) {
        m_editorFocus = true;
        m_editor->setFocus();
        m_editorFocus = false;
    }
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

void DBGrid::handOverIfLeft()
{
    if (m_running || m_editorFocus || !m_editor) {
        return;
    }
    // Leaving the grid for another control hands the text over; a box, a menu or a cell
    // button's popup does not.
    const QWidget *now = QApplication::focusWidget();
    const bool left = m_editor->isActiveWindow() && !QApplication::activePopupWidget()
        && (!now || (now != this && !isAncestorOf(now)));
    if (left) {
        commitEdit();
    }
}

bool DBGrid::isPassedOn(const QKeyEvent *event) const
{
    switch (event->key()) {
    case Qt::Key_Tab: case Qt::Key_Backtab: case Qt::Key_Return: case Qt::Key_Enter:
    case Qt::Key_Up: case Qt::Key_Down: case Qt::Key_PageUp: case Qt::Key_PageDown:
    case Qt::Key_Escape: case Qt::Key_Insert:
        return !(event->modifiers() & (Qt::AltModifier | Qt::MetaModifier))
            && !(event->key() == Qt::Key_Insert && event->modifiers() != Qt::NoModifier);
    case Qt::Key_Left:
        // Inside the text the arrows move the text cursor; at its start or end they leave the cell.
        return !m_editor || (m_editor->cursorPosition() == 0 && !m_editor->hasSelectedText());
    case Qt::Key_Right:
        return !m_editor || (m_editor->cursorPosition() == m_editor->text().size() && !m_editor->hasSelectedText());
    default:
        return false;
    }
}

bool DBGrid::event(QEvent *event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (ownsKey(key)) {
            event->accept();
            return true;
        }
        if (editorTypedInto()) {
            m_editor->handleShortcutOverride(key);   // the keys a line edit keeps from shortcuts
            return true;
        }
    }
    // Keys go straight to the grid's own handling (Tab included, which the widget would hand to
    // focusNextPrevChild): the views' event handlers between have nothing to do with them, and a
    // scanned code is a dozen of them. An ignored key still goes on to the parent.
    if (event->type() == QEvent::KeyPress) {
        keyPressEvent(static_cast<QKeyEvent *>(event));
        return true;
    }
    if (event->type() == QEvent::KeyRelease) {
        keyReleaseEvent(static_cast<QKeyEvent *>(event));
        return true;
    }
    return QTableView::event(event);
}

void DBGrid::keyPressEvent(QKeyEvent *event)
{
    if (editorTypedInto()) {
        if (!editorKeyPress(event)) {
            m_editor->handleKey(event);
        }
        event->accept();
        return;
    }
    if (!takeKey(event)) {
        QTableView::keyPressEvent(event);
    }
}

QVariant DBGrid::inputMethodQuery(Qt::InputMethodQuery query) const
{
    if (query == Qt::ImCursorRectangle) {
        return visualRect(m_current);   // where an input method shows what is being composed
    }
    return QTableView::inputMethodQuery(query);
}

void DBGrid::keyReleaseEvent(QKeyEvent *event)
{
    if (ownsKey(event)) {
        event->accept();   // its press was the grid's; the controls around have nothing to do with it
        return;
    }
    QTableView::keyReleaseEvent(event);
}

bool DBGrid::focusNextPrevChild(bool next)
{
    // Tab moves between the cells (Ctrl+Tab, which leaves the grid, comes as a key press).
    QKeyEvent tab(QEvent::KeyPress, next ? Qt::Key_Tab : Qt::Key_Backtab, Qt::NoModifier);
    takeKey(&tab);
    return true;
}

bool DBGrid::takeKey(QKeyEvent *event)
{
    if (m_running) {
        event->accept();   // a rule is still at work (a box is up): the key has no cell to go to
        return true;
    }
    const DisplayDeferral deferral;   // the totals a posted line changes are shown when the keys are through
    ++m_depth;
    bool taken = false;
    guarded([&] { taken = processKey(event); });
    if (--m_depth == 0 && m_pendingColumn >= 0) {
        m_column = m_pendingColumn;
        m_pendingColumn = -1;
        if (!m_editor) {
            followCurrent();
            setFocus();
        }
    }
    if (taken) {
        event->accept();
    }
    return taken;
}

void DBGrid::sendKey(int key, Qt::KeyboardModifiers modifiers)
{
    QKeyEvent event(QEvent::KeyPress, key, modifiers);
    takeKey(&event);
}

void DBGrid::returnToColumn(const QString &fieldName)
{
    const int column = m_model->columnOfField(fieldName);
    if (column < 0) {
        return;
    }
    if (m_depth > 0) {
        m_pendingColumn = column;
        return;
    }
    if (commitEdit()) {
        m_column = column;
        followCurrent();
    }
}

bool DBGrid::processKey(QKeyEvent *event)
{
    const int key = event->key();
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    const QString text = event->text();
    const bool character = !text.isEmpty() && (text.at(0).isPrint() || key == Qt::Key_Return || key == Qt::Key_Enter)
        && !(mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (character && m_keyPress) {
        m_keyPress(*event);
    }

    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (mods & Qt::ControlModifier) {
            if (hasButton(m_column)) {
                emit editButtonClick();
            }
            return true;
        }
        commitEdit();   // the cell's own handling; whoever handles the key first may move on
        return true;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: {
        const bool forward = key == Qt::Key_Tab && !(mods & Qt::ShiftModifier);
        if (!commitEdit()) {
            return true;
        }
        if (mods & Qt::ControlModifier) {
            QAbstractScrollArea::focusNextPrevChild(forward);   // on to the next control
        } else {
            moveColumn(forward ? 1 : -1);
        }
        return true;
    }
    case Qt::Key_Left:
    case Qt::Key_Right:
        if (commitEdit()) {
            const int to = stopFrom(m_column, key == Qt::Key_Left ? -1 : 1);
            if (to >= 0) {
                m_column = to;
                followCurrent();
            }
        }
        return true;
    case Qt::Key_Home:
    case Qt::Key_End:
        if (m_editor) {
            return false;
        }
        if (mods & Qt::ControlModifier) {
            gotoRow(key == Qt::Key_Home ? 0 : m_model->rowCount() - 1);
        } else {
            m_column = key == Qt::Key_Home ? firstStop() : lastStop();
            followCurrent();
        }
        return true;
    case Qt::Key_Up:
        if (commitEdit()) {
            moveRow(-1);
        }
        return true;
    case Qt::Key_Down:
        if (commitEdit()) {
            rowDown();
        }
        return true;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
        if (!commitEdit()) {
            return true;
        }
        const int page = std::max(1, viewport()->height() / std::max(1, verticalHeader()->defaultSectionSize()) - 1);
        moveRow(key == Qt::Key_PageUp ? -page : page);
        return true;
    }
    case Qt::Key_Insert:
        if (commitEdit()) {
            RecordSet *set = dataSet();
            if (set && set->isActive()) {
                quietly([set] { set->insert(); });
            }
        }
        return true;
    case Qt::Key_Escape:
        if (m_editor) {
            closeCellEditor();   // the typed text is dropped, the field keeps its value
        } else if (RecordSet *set = dataSet(); set && set->isActive()) {
            run([set] { set->cancel(); });
        }
        return true;
    case Qt::Key_F2:
        if (!m_editor) {
            openEditor(true);
        }
        return true;
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        if (!m_editor && mods == Qt::NoModifier) {
            return typeInto(event, true);
        }
        return false;
    default:
        break;
    }
    if (character && !m_editor) {
        return typeInto(event, false);
    }
    return false;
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
