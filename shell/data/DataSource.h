#pragma once

#include "shell/data/RecordSet.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>

namespace vb {

// Links controls to a record set that can be exchanged: the controls follow the data source, and
// the data source follows whichever set it points at.
class DataSource : public QObject
{
    Q_OBJECT

public:
    explicit DataSource(const QString &name = {}, QObject *parent = nullptr);

    void setDataSet(RecordSet *set);
    RecordSet *dataSet() const { return m_set; }
    DataSetState state() const { return m_set ? m_set->state() : DataSetState::Inactive; }

signals:
    // The state of the set changed (or another set was bound).
    void stateChange();
    // The current record or the content changed: field is the changed field, or null for all.
    void dataChange(const vb::Field *field);
    // Rows were added, removed or reloaded, or the position moved.
    void dataSetChange();

private:
    QPointer<RecordSet> m_set;
    QList<QMetaObject::Connection> m_links;
};

} // namespace vb
