// The grid's one cell editor: opened on a cell with the typed key or the value, placed on the cell,
// its text handed to the field when the grid leaves the cell.
#include "frame/DBGrid.h"

#include "frame/DBGridDelegate.h"
#include "frame/DataLink.h"
#include "frame/KeyFocus.h"
#include "shell/MessagePort.h"

#include <QAction>
#include <QApplication>
#include <QFocusEvent>
#include <QPainter>

namespace vb {

namespace {

QIcon ellipsisIcon(int width)
{
    QPixmap pixmap(width, width);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.drawText(pixmap.rect(), Qt::AlignCenter, QStringLiteral("…"));
    return QIcon(pixmap);
}

} // namespace

void DBGrid::createCellEditor()
{
    // One editor for every cell, made once: a scanned code opens a cell on each new line.
    m_cellEditor = new CellEditor(viewport());
    m_cellEditor->setFrame(false);
    m_cellEditor->hide();
    m_cellEditor->installEventFilter(m_delegate);
    m_cellButton = m_cellEditor->addAction(ellipsisIcon(kButtonWidth), QLineEdit::TrailingPosition);
    connect(m_cellButton, &QAction::triggered, this, &DBGrid::editButtonClick);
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

} // namespace vb
