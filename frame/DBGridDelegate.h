#pragma once

#include "frame/DBGrid.h"

#include <QFont>
#include <QHash>
#include <QStyledItemDelegate>

namespace vb {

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

    Line of(const QString &text, const QFont &font, const QFontMetricsF &metrics);

private:
    static constexpr qsizetype kMaxTexts = 2000;
    QFont m_font;
    QHash<QString, Line> m_lines;
};

// Draws the cells and the cell buttons, and watches the grid's one cell editor: the moving keys go
// to the grid, and leaving the grid for another control hands the text over.
class DBGrid::Delegate : public QStyledItemDelegate
{
public:
    explicit Delegate(DBGrid *grid) : QStyledItemDelegate(grid), m_grid(grid) {}

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

protected:
    bool eventFilter(QObject *object, QEvent *event) override;

private:
    // An ordinary cell, a line of text in the view's font and colours, drawn as the style draws it
    // but without its text layouts (several for each cell, the most of a repaint after each
    // scanned code). False, having drawn nothing, for a cell that needs more: the style draws it.
    bool paintPlain(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const;

    DBGrid *m_grid;
    mutable TextLines m_lines;
};

} // namespace vb
