/*
 * Adds to a bound edit box a button and keys that open a popup table of lookup rows, and writes
 * the picked row's key into the field. dropDown() builds the popup and its model on first use,
 * then sizes, places and positions it on each opening. A click, or Enter caught by the event
 * filter, leads to choose(), which closes the popup and passes the code through the same edit and
 * commit path the box inherits. setLookup() has to come before the first drop-down, because the
 * model takes its source and columns only when it is built.
 */
#include "frame/DBLookupCombo.h"

#include "shell/MessagePort.h"
#include "shell/data/RecordSetModel.h"

#include <QAction>
#include <QHeaderView>
#include <QKeyEvent>
#include <QStyle>
#include <QTableView>

namespace vb {

DBLookupCombo::DBLookupCombo(QWidget *parent) : DBEdit(parent)
{
    QAction *button = addAction(style()->standardIcon(QStyle::SP_ArrowDown), QLineEdit::TrailingPosition);
    button->setToolTip(QString());
    connect(button, &QAction::triggered, this, &DBLookupCombo::dropDown);
}

DBLookupCombo::~DBLookupCombo()
{
    // The model is a child of the list and is deleted with it, so the list lets go of it first.
    if (m_list) {
        m_list->setModel(nullptr);
        delete m_list;
    }
}

void DBLookupCombo::setLookup(DataSource *source, const QString &keyField, const QStringList &listFields)
{
    m_lookup = source;
    m_keyField = keyField;
    m_listFields = listFields;
}

bool DBLookupCombo::isDroppedDown() const
{
    return m_list && m_list->isVisible();
}

void DBLookupCombo::dropDown()
{
    if (!m_lookup || isReadOnly()) {
        return;
    }
    // Runs at each opening, before any lookup row is read; when guarded() returns false the list
    // is not opened.
    if (m_beforeDropDown && !guarded(m_beforeDropDown)) {
        return;
    }
    if (!m_list) {
        m_list = new QTableView(this);
        m_list->setWindowFlags(Qt::Popup);
        m_list->setObjectName(objectName() + QStringLiteral("List"));
        m_list->setAccessibleName(accessibleName());
        m_model = new RecordSetModel(m_lookup, m_list);
        m_model->setColumns(m_listFields);
        m_list->setModel(m_model);
        m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
        m_list->setSelectionMode(QAbstractItemView::SingleSelection);
        m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
        m_list->verticalHeader()->hide();
        m_list->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
        m_list->installEventFilter(this);
        connect(m_list, &QTableView::clicked, this, [this](const QModelIndex &at) { choose(at.row()); });
    }
    // Widths in characters of the list's fields.
    const int digit = fontMetrics().horizontalAdvance(QLatin1Char('0'));
    const int wide = fontMetrics().horizontalAdvance(QChar(0x4E00));
    int width = 2 * m_list->frameWidth();
    for (int c = 0; c < m_model->columnCount(); ++c) {
        const Field *f = m_model->fieldAt(c);
        const int chars = f ? f->displayWidth() : 10;
        // A name of n characters holds n/2 Chinese characters; the title must fit as well.
        const QString title = m_model->headerData(c, Qt::Horizontal).toString();
        // With digits 7 pixels wide, wide characters 14, a 10-character field and a 28-pixel
        // title, this gives max(70, 42) + 8 = 78.
        const int w = std::max(chars * digit, m_list->fontMetrics().horizontalAdvance(title) + wide) + 8;
        m_list->setColumnWidth(c, w);
        width += w;
    }
    // Between one and eight rows are shown: an empty set still gets the height of one, and 20 rows
    // get 8 and scroll.
    const int rows = std::min(std::max(m_model->rowCount(), 1), 8);
    const int height = m_list->horizontalHeader()->sizeHint().height() + rows * m_list->verticalHeader()->defaultSectionSize()
        + 2 * m_list->frameWidth();
    m_list->setGeometry(QRect(mapToGlobal(QPoint(0, this->height())), QSize(width + 2, height)));
    // The current code is the row shown first.
    const Field *key = m_lookup->dataSet() ? m_lookup->dataSet()->findField(m_keyField) : nullptr;
    // Row 0 stays the choice when the box's text matches no key.
    int current = 0;
    for (int r = 0; key && r < m_model->rowCount(); ++r) {
        if (m_model->data(m_model->index(r, m_model->columnOfField(m_keyField)), Qt::EditRole).toString() == text()) {
            current = r;
            break;
        }
    }
    if (m_model->rowCount() > 0) {
        m_list->setCurrentIndex(m_model->index(current, 0));
    }
    m_list->show();
    m_list->setFocus();
}

void DBLookupCombo::closeUp()
{
    if (m_list) {
        m_list->hide();
    }
    setFocus();
}

void DBLookupCombo::choose(int row)
{
    const int column = m_model ? m_model->columnOfField(m_keyField) : -1;
    // Read while the row is still at hand, before closing the list and starting the edit. With no
    // current row, Enter passes -1, and the list just closes.
    const QString code = column >= 0 ? m_model->data(m_model->index(row, column), Qt::EditRole).toString() : QString();
    closeUp();
    if (column < 0 || row < 0) {
        return;
    }
    Field *f = field();
    if (!f || !startEditQuietly(f->recordSet())) {
        return;   // without the right the choice is not taken
    }
    setText(code);
    // QLineEdit::setText() does not count as typing, so the text is marked as typed before
    // commit().
    markTyped();
    commit();
}

void DBLookupCombo::keyPressEvent(QKeyEvent *event)
{
    if ((event->key() == Qt::Key_Down && (event->modifiers() & Qt::AltModifier)) || event->key() == Qt::Key_F4) {
        dropDown();
        event->accept();
        return;
    }
    DBEdit::keyPressEvent(event);
}

bool DBLookupCombo::eventFilter(QObject *watched, QEvent *event)
{
    // The popup holds the focus while open, so its keys are caught here; F4, which opens the list
    // from the box, closes it from the list.
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            choose(m_list->currentIndex().row());
            return true;
        }
        if (key->key() == Qt::Key_Escape || key->key() == Qt::Key_F4) {
            closeUp();
            return true;
        }
    }
    return DBEdit::eventFilter(watched, event);
}

} // namespace vb
