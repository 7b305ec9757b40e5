#pragma once

#include <QEvent>
#include <QHeaderView>

namespace vb {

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

} // namespace vb
