#pragma once

#include "frame/DataLink.h"

#include <QDateEdit>

class QLabel;

namespace vb {

// A date box with a calendar button bound to a text field holding "YYYY/MM/DD". It shows the
// field's date (blank when the field is empty or holds no date); changing the date first puts the
// set into edit state (a refused edit drops the change) and assigns the field when editing
// finishes or a day is picked from the calendar.
class DBDateEdit : public QDateEdit
{
    Q_OBJECT

public:
    explicit DBDateEdit(QWidget *parent = nullptr);

    void setDataSource(DataSource *source);
    void setDataField(const QString &fieldName);
    QString dataField() const { return m_link.fieldName(); }
    // The label becomes the buddy and names the box for screen readers.
    void setLabel(QLabel *label);

    // The date the box shows; invalid while it is blank.
    QDate shownDate() const;
    // Assigns a changed date to the field; false (reported) when the field refused it, which
    // shows the field's value again.
    bool commit();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    // Tab leaves the box instead of walking through year, month and day.
    bool focusNextPrevChild(bool next) override { return QWidget::focusNextPrevChild(next); }
    void focusOutEvent(QFocusEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    Field *field() const { return m_link.field(); }
    bool startEdit();
    void showField();

    FieldLink m_link;
    bool m_dirty = false;     // a date changed and not yet assigned
    bool m_showing = false;   // the date is being set from the field
    bool m_calendarHooked = false;
};

} // namespace vb
