/*
 * Relays a record set's changes to whatever is connected to the data source, so listeners stay
 * connected while the set behind them is exchanged. Whole-content and title changes come over Qt
 * connections kept in m_links; finer changes come as direct calls from the set. Those direct calls
 * check m_heard first and skip the emit while nothing is connected.
 */
#include "shell/data/DataSource.h"

#include <QMetaMethod>

namespace vb {

DataSource::DataSource(const QString &name, QObject *parent) : QObject(parent)
{
    setObjectName(name);
}

DataSource::~DataSource()
{
    // m_set is a QPointer, so it is null here if the set was destroyed first.
    if (m_set) {
        std::erase(m_set->m_sources, this);
    }
}

void DataSource::setDataSet(RecordSet *set)
{
    if (m_set == set) {
        return;
    }
    // Without this the former set would go on signalling through this source.
    for (const auto &link : m_links) {
        disconnect(link);
    }
    m_links.clear();
    if (m_set) {
        std::erase(m_set->m_sources, this);
    }
    m_set = set;
    if (set) {
        set->m_sources.push_back(this);
        // Listeners may have connected before this set was bound, when connectNotify() had no set
        // to tell.
        tellSetIfHeard();
        m_links << connect(set, &RecordSet::dataSetChanged, this, [this, set] {
            emit dataSetChange();
            if (!set->m_moveFollows) {
                recordChangedInSet(nullptr);
            }
        });
        m_links << connect(set, &RecordSet::fieldTitleChanged, this, &DataSource::fieldTitleChanged);
    }
    // Emitted for a null set too, so listeners see the Inactive state.
    emit stateChange();
    emit dataSetChange();
    recordChangedInSet(nullptr);
}

void DataSource::connectNotify(const QMetaMethod &signal)
{
    m_heard.connected(signal);
    tellSetIfHeard();
}

void DataSource::disconnectNotify(const QMetaMethod &signal)
{
    // A grid's model stops hearing single fields while its layout is due; the set's changes then
    // need no emit. The set itself goes on telling its sources: it may be heard again.
    m_heard.disconnected(signal);
}

void DataSource::tellSetIfHeard()
{
    // The flag is only ever raised here; a lost listener does not lower it.
    if (m_set && (m_heard.heard<&DataSource::dataChange>() || m_heard.heard<&DataSource::recordChange>())) {
        m_set->m_recordHeard = true;
    }
}

void DataSource::recordChangedInSet(const Field *field)
{
    if (m_heard.heard<&DataSource::dataChange>()) {
        emit dataChange(field);
    }
    // A change of one field emits dataChange alone; null, meaning all fields, emits both signals.
    if (!field && m_heard.heard<&DataSource::recordChange>()) {
        emit recordChange();
    }
}

void DataSource::stateChangedInSet()
{
    if (m_heard.heard<&DataSource::stateChange>()) {
        emit stateChange();
    }
}

void DataSource::rowsInsertedInSet(int viewRow, int count)
{
    if (m_heard.heard<&DataSource::rowsInserted>()) {
        emit rowsInserted(viewRow, count);
    }
}

void DataSource::rowsRemovedInSet(int viewRow, int count)
{
    if (m_heard.heard<&DataSource::rowsRemoved>()) {
        emit rowsRemoved(viewRow, count);
    }
}

void DataSource::rowChangedInSet(int viewRow)
{
    if (m_heard.heard<&DataSource::rowChanged>()) {
        emit rowChanged(viewRow);
    }
    recordChangedInSet(nullptr);
}

void DataSource::currentMovedInSet(int viewRow)
{
    if (m_heard.heard<&DataSource::currentMoved>()) {
        emit currentMoved(viewRow);
    }
    recordChangedInSet(nullptr);
}

} // namespace vb
