#pragma once

#include "frame/CellEditor.h"
#include "shell/data/RecordSetModel.h"

#include <QPointer>
#include <QStringList>
#include <QTableView>
#include <functional>
#include <utility>


class QAction;

namespace vb {

// A grid bound to a data source the way an operator expects of a data grid: typing into a cell
// starts the record's edit (a new record in an empty set) and opens the cell with the typed key;
// the cell's text is assigned to its field when the grid leaves the cell, and a refused value keeps
// the cell open with its text; leaving a row posts it; Down on the last row appends a record and
// Insert inserts one; read-only cells take no typing. Every key is handled at once, in the order
// it came, so a code typed fast never mixes with the next one. Tab moves between the cells;
// Ctrl+Tab leaves the grid.
//
// Split as Qt's item views are: the view (DBGrid.cpp: columns, current cell, moves, mouse, hints)
// with its keys (DBGridKeys.cpp); the delegate (DBGridDelegate.cpp: painting the cells and
// buttons, the cell editor's events) with the one cell editor it opens and places
// (DBGridEditor.cpp); the model (RecordSetModel).
class DBGrid : public QTableView
{
    Q_OBJECT

public:
    explicit DBGrid(DataSource *source, QWidget *parent = nullptr);
    ~DBGrid() override;

    RecordSetModel *recordModel() const { return m_model; }
    RecordSet *dataSet() const;
    void setColumns(const QStringList &fieldNames);
    void setEditableColumns(const QStringList &fieldNames);
    // Columns the cursor never stops in (a computed line number): a click or a move lands beside.
    void setSkippedColumns(const QStringList &fieldNames);
    // Columns whose current cell carries a button (Ctrl+Enter presses it too).
    void setButtonColumns(const QStringList &fieldNames);
    bool hasButton(int column) const;
    // The width of a cell button, drawn at the right end of the current cell beside its text.
    static int buttonWidth();
    // The column widths wanted. Where the grid is too narrow for every column up to lastWhole,
    // the giving column gives up width first, down to its minimum, and shows a cut text whole in
    // its hint; where it is wider than all the columns, the last one takes what is left.
    void setColumnWidths(const QList<int> &widths, int giving, int minimum, int lastWhole);
    // The column the cursor goes to on a new line (Down on the last line, Insert, a line appended
    // by code), unless typing into a cell of an empty set started the line there.
    void setNewLineColumn(const QString &fieldName);
    // Columns whose selection makes the grid's own hint the one shown anywhere over it.
    void setHintColumns(const QStringList &fieldNames) { m_hintColumns = fieldNames; }
    // Sets whose rights are asked quietly, besides the grid's own, when a keystroke starts an edit.
    void addQuietSet(RecordSet *set) { m_quietSets << set; }
    // Runs ahead of the grid's own handling of each character key (Enter included), like a
    // key-press handler of the grid's owner.
    void setKeyPressHandler(std::function<void(QKeyEvent &)> handler) { m_keyPress = std::move(handler); }

    // The current cell. The grid keeps it itself and tells the view (its selection model, which
    // tells the view and both headers of every move) once the event loop comes round, or before
    // the view paints or takes the focus; at once while an assistive tool runs, which the view's
    // own handling tells.
    QModelIndex currentIndex() const { return m_current; }
    // The column of the current cell, also while the set is empty.
    int selectedColumn() const { return m_column; }
    Field *selectedField() const;
    QString selectedFieldName() const;
    void setSelectedColumn(int column);

    CellEditor *cellEditor() const { return m_editor; }
    // Hands the open cell's text to its field and closes the cell; false when the field refused it
    // (reported; the cell stays open with the typed text).
    bool commitEdit();
    // Handles a key exactly as if it had been typed into the grid now, before any key still to come.
    void sendKey(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    // Moves the cursor to the field's column once the key being handled is done (at once when
    // none is).
    void returnToColumn(const QString &fieldName);

    // How long a hint stays up, in milliseconds; one value for the whole application.
    static void setHintHidePause(int milliseconds);
    static int hintHidePause();

signals:
    void editButtonClick();
    void mouseMoved(QPoint position);

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    bool viewportEvent(QEvent *event) override;
    void updateEditorGeometries() override;
    void doItemsLayout() override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end) override;
    void dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles = {}) override;

private:
    class Delegate;
    friend class Delegate;
    static constexpr int kButtonWidth = 16;

    // A key typed into the grid or into its open cell; true when the grid took it.
    bool takeKey(QKeyEvent *event);
    bool processKey(QKeyEvent *event);
    bool isPassedOn(const QKeyEvent *event) const;   // keys the open cell leaves to the grid
    bool editorKeyPress(QKeyEvent *event);           // a key for the open cell; false: the line edit's
    bool ownsKey(const QKeyEvent *event) const;      // shortcut-override: the grid's, not the window's
    bool editorTypedInto() const;                    // the open cell still waits for the focus
    void focusEditorLater();
    void focusEditorNow();
    void settleCurrent();   // the view's current index and the input method follow the current cell
    void handOverIfLeft();
    bool typeInto(QKeyEvent *event, bool keepText);
    void createCellEditor();
    bool tookOwnCellFocus(QFocusEvent *event);
    bool openEditor(bool keepText);
    void closeCellEditor();
    bool startRecordEdit();
    bool run(const std::function<void()> &action);
    bool quietly(const std::function<void()> &action);

    void moveColumn(int step);
    void moveRow(int step);
    void rowDown();
    void gotoRow(int row);
    int stopFrom(int column, int step) const;   // the next column the cursor may stop in
    int firstStop() const { return stopFrom(-1, 1); }
    int lastStop() const { return stopFrom(m_model->columnCount(), -1); }
    void followCurrent();
    void setCurrent(const QModelIndex &at);
    void layoutDue();
    void keepOpenCell();
    QRect buttonRect(const QModelIndex &index) const;
    void applyColumnWidths();
    void newLineStarted();
    bool showCutText(const QHelpEvent *help);

    RecordSetModel *m_model;
    Delegate *m_delegate;
    QStringList m_skipped;
    QStringList m_buttons;
    QStringList m_hintColumns;
    QList<RecordSet *> m_quietSets;
    QList<int> m_widths;        // as wanted
    int m_giving = -1;
    int m_givingMinimum = 0;
    int m_lastWhole = -1;
    QString m_newLineField;
    bool m_typingStartsLine = false;   // a key typed into a cell of an empty set starts the line
    bool m_inserting = false;          // the set was in insert state when last heard
    std::function<void(QKeyEvent &)> m_keyPress;
    CellEditor *m_cellEditor = nullptr;
    QAction *m_cellButton = nullptr;
    bool m_cellButtonShown = true;    // as the cell's button was last set
    QString m_cellTitle;              // the cell's accessible name as last set
    CellEditor *m_editor = nullptr;   // the cell editor while a cell is open
    QPersistentModelIndex m_editIndex;
    std::pair<int, int> m_keptCell{-1, -1};   // the open cell's row and column while the view forgets it
    QModelIndex m_current;      // placed anew whenever lines come or go
    int m_column = 0;
    int m_depth = 0;            // keys being handled
    int m_pendingColumn = -1;   // a return asked for while a key is handled
    bool m_running = false;     // a rule runs: keys arriving meanwhile are dropped
    bool m_syncing = false;     // the grid itself moves its cursor
    bool m_editorFocus = false; // the focus moves between the grid and its open cell
    bool m_layoutDue = false;   // lines came or went: where the cells are is known after the layout
    LaterOnce m_focusLater;     // the open cell gets the focus once the event loop comes round
    LaterOnce m_settleLater;    // the view is told of the current cell then too
};

} // namespace vb
