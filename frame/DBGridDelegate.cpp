// The grid's delegate: how its cells and cell buttons are painted, and what its cell editor's
// events mean for the grid.
#include "frame/DBGridDelegate.h"

#include "frame/CellEditor.h"
#include "frame/TypedKey.h"

#include <QApplication>
#include <QPainter>
#include <QTextLayout>
#include <QtMath>
#include <algorithm>
#include <array>

namespace vb {

namespace {

// Characters a single line drawn as it stands does not show as the style would.
bool breaksTheLine(const QString &text)
{
    // Control characters count, tab (0x09) and newline included; a space (0x20) does not. Such a
    // text makes paintPlain() leave the whole cell to the style.
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) {
        return c.unicode() < 0x20 || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
    });
}

} // namespace

TextLines::Line TextLines::of(const QString &text, const QFont &font, const QFontMetricsF &metrics)
{
    const bool ascii = std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
    // The ASCII path measures with metrics alone and the other with font alone, so the caller must
    // build metrics from that same font. An empty text counts as ASCII and is never stored.
    if (ascii) {
        return {metrics.ascent(), qCeil(metrics.ascent() + metrics.descent()), metrics.horizontalAdvance(text)};
    }
    // The lines are keyed by text alone, so they hold for one font at a time and another font
    // empties them. At kMaxTexts they are dropped whole, even if this text is among them, which
    // bounds the memory; clearing must come before the lookup, whose iterator it would invalidate.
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

void DBGrid::Delegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // Asks the grid, not the selection model, which may hear of a move only later.
    const bool current = index == m_grid->currentIndex();
    QStyleOptionViewItem shown(option);
    if (current) {
        // The grid keeps no selection: its current cell is the one shown selected.
        shown.state |= QStyle::State_Selected;
    }
    // An open cell shows its button inside the editor, so none is painted under it.
    const bool button = current && m_grid->hasButton(index.column()) && !m_grid->m_editor;
    if (button) {
        // Highlight and focus frame end here too: a cell whose right edge is 99 is painted up to
        // 83.
        shown.rect.setRight(shown.rect.right() - kButtonWidth);   // the text stands beside the button
    }
    if (!paintPlain(painter, shown, index)) {
        QStyledItemDelegate::paint(painter, shown, index);
    }
    if (button) {
        QStyleOptionButton face;
        face.rect = m_grid->buttonRect(index);
        face.text = QStringLiteral("…");
        face.state = QStyle::State_Enabled | QStyle::State_Raised;
        m_grid->style()->drawControl(QStyle::CE_PushButton, &face, painter, m_grid);
    }
}

bool DBGrid::Delegate::eventFilter(QObject *object, QEvent *event)
{
    CellEditor *editor = m_grid->m_editor;
    // The editor keeps this filter while hidden. closeCellEditor() clears m_editor before it moves
    // the focus, so the FocusOut it causes stops here and does not commit a second time.
    if (!editor || object != editor) {
        return false;
    }
    if (event->type() == QEvent::KeyPress) {
        return m_grid->editorKeyPress(static_cast<QKeyEvent *>(event));
    }
    if (event->type() == QEvent::KeyRelease && isPlainCharacter(static_cast<QKeyEvent *>(event))) {
        return true;   // the press did all there is to do
    }
    // Accepting the override makes Qt deliver the key as an ordinary key press instead of
    // triggering a shortcut.
    if (event->type() == QEvent::ShortcutOverride) {
        if (m_grid->ownsKey(static_cast<QKeyEvent *>(event))) {
            event->accept();
            return true;
        }
        return false;
    }
    // handOverIfLeft() ignores the focus moves the grid makes itself. The event still goes on to
    // the line edit, which needs it for its own state.
    if (event->type() == QEvent::FocusOut) {
        m_grid->handOverIfLeft();
    }
    return false;
}

bool DBGrid::Delegate::paintPlain(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QWidget *view = option.widget;
    const QStyle *style = view ? view->style() : QApplication::style();
    if (!(option.state & QStyle::State_Enabled) || (option.state & (QStyle::State_Editing | QStyle::State_MouseOver))
        || option.direction != Qt::LeftToRight || !option.showDecorationSelected
        || style->inherits("QStyleSheetStyle")) {
        return false;
    }
    // The order matters: the first two roles are read by position below, and a valid value in any
    // later one sends the cell to the style.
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
    // AlignAbsolute is masked out so that left or right compares equal with or without it; centred
    // and justified texts go to the style.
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
            // Measured again because right alignment below counts back from the width of what is
            // really drawn.
            line.width = metrics.horizontalAdvance(shown);
            if (line.width > textRect.width()) {
                return false;   // not even the ellipsis fits
            }
        }
    }

    // Every return of false lies before the first drawing call. A check added after the fill would
    // have the style paint over a half-drawn cell.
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
        // The rectangle spans the full text width, so it settles only the vertical place; x is
        // worked out apart. Right-aligned, a text 40.5 wide in a textRect starting at 3 and 94
        // wide begins at 3 + 94 - 40.5 = 56.5.
        const QRect lineRect = QStyle::alignedRect(option.direction, alignment, QSize(textRect.width(), line.height), textRect);
        const qreal x = horizontal == Qt::AlignRight ? lineRect.left() + textRect.width() - line.width : lineRect.left();
        // The view paints its other cells with the same painter, so pen and font are put back
        // afterwards.
        const QPen pen = painter->pen();
        const QFont font = painter->font();
        painter->setPen(option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
        painter->setFont(option.font);
        // Drawing at a point takes the baseline, hence the ascent added to the line's top.
        painter->drawText(QPointF(x, lineRect.top() + line.ascent), shown);
        painter->setFont(font);
        painter->setPen(pen);
    }
    if (option.state & QStyle::State_HasFocus) {
        QStyleOptionFocusRect focus;
        // Copies only the part common to all style options, such as rectangle, state and palette;
        // the focus option's own background colour is set below.
        focus.QStyleOption::operator=(option);
        focus.state |= QStyle::State_KeyboardFocusChange | QStyle::State_Item;
        focus.backgroundColor = option.palette.color(QPalette::Normal, selected ? QPalette::Highlight : QPalette::Window);
        style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, view);
    }
    return true;
}

} // namespace vb
