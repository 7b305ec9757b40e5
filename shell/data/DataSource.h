#pragma once

#include "shell/data/HeardSignals.h"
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
    ~DataSource() override;

    void setDataSet(RecordSet *set);
    RecordSet *dataSet() const { return m_set; }
    DataSetState state() const { return m_set ? m_set->state() : DataSetState::Inactive; }

signals:
    // The state of the set changed (or another set was bound).
    void stateChange();
    // The current record or the content changed: field is the changed field, or null for all
    // (also after a move, a reload, a post or a cancel).
    void dataChange(const vb::Field *field);
    // The same for all fields only: for what depends on the record, never on a field's value.
    void recordChange();
    // The whole content changed (opened, closed, reloaded, another set bound).
    void dataSetChange();
    // Precise changes in the set's view rows; see RecordSet.
    void rowsInserted(int viewRow, int count);
    void rowsRemoved(int viewRow, int count);
    void rowChanged(int viewRow);
    void currentMoved(int viewRow);
    void fieldTitleChanged(int position);

protected:
    void connectNotify(const QMetaMethod &signal) override;
    void disconnectNotify(const QMetaMethod &signal) override;

private:
    friend class RecordSet;
    // The set tells its sources what changed without a signal of its own in between; a change is
    // not emitted while nothing was ever connected to hear it.
    void recordChangedInSet(const Field *field);
    void stateChangedInSet();
    void rowsInsertedInSet(int viewRow, int count);
    void rowsRemovedInSet(int viewRow, int count);
    void rowChangedInSet(int viewRow);
    void currentMovedInSet(int viewRow);
    void tellSetIfHeard();

    QPointer<RecordSet> m_set;
    HeardSignals m_heard;
    QList<QMetaObject::Connection> m_links;
};

} // namespace vb
