#pragma once

#include "frame/DataLink.h"

#include <QComboBox>
#include <QGroupBox>
#include <QStringList>

class QLabel;
class QRadioButton;

namespace vb {

// A drop-down list bound to a text field: the field's value chosen among fixed items, no free
// typing. A key or a wheel turn that would change the choice first starts the edit, quietly: a
// refused edit simply does not take the key.
class DBComboBox : public QComboBox
{
    Q_OBJECT

public:
    explicit DBComboBox(QWidget *parent = nullptr);

    void setDataSource(DataSource *source);
    void setDataField(const QString &fieldName);
    QString dataField() const { return m_link.fieldName(); }
    void setLabel(QLabel *label);
    // Shows the field's value again (after the items changed).
    void showField();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    Field *field() const { return m_link.field(); }
    bool startEdit();
    void choose(int index);

    FieldLink m_link;
};

// A group of radio buttons bound to a field, each button storing its value ("0", "1", ...). The
// group is one stop in the tab order; the arrows move the choice. A choice first starts the edit,
// quietly. changed() follows the shown choice, whether the operator or the record moved it.
// Unbound (no data source), it only keeps the operator's choice.
class DBRadioGroup : public QGroupBox
{
    Q_OBJECT

public:
    DBRadioGroup(const QString &caption, const QStringList &items, int columns, QWidget *parent = nullptr);

    void setDataSource(DataSource *source);
    void setDataField(const QString &fieldName);
    void setValues(const QStringList &values) { m_values = values; showField(); }
    int itemIndex() const { return m_index; }
    void setItemIndex(int index);
    QString value() const;
    QRadioButton *button(int index) const { return m_buttons.value(index); }

signals:
    void changed();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    Field *field() const { return m_link.field(); }
    void showField();
    void show(int index);
    void pick(int index);   // the operator's choice

    FieldLink m_link;
    QStringList m_values;
    QList<QRadioButton *> m_buttons;
    int m_index = -1;
};

} // namespace vb
