#include "shell/data/DataSource.h"

#include <QMetaMethod>

namespace vb {

DataSource::DataSource(const QString &name, QObject *parent) : QObject(parent)
{
    setObjectName(name);
}

DataSource::~DataSource()
{
    if (m_set) {
        std::erase(m_set->m_sources, this);
    }
}

void DataSource::setDataSet(RecordSet *set)
{
    if (m_set == set) {
        return;
    }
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
        m_links << connect(set, &RecordSet::dataSetChanged, this, [this] {
            emit dataSetChange();
            emit dataChange(nullptr);
        });
        m_links << connect(set, &RecordSet::fieldTitleChanged, this, &DataSource::fieldTitleChanged);
    }
    emit stateChange();
    emit dataSetChange();
    emit dataChange(nullptr);
}

void DataSource::connectNotify(const QMetaMethod &signal)
{
    if (signal == QMetaMethod::fromSignal(&DataSource::dataChange)) {
        m_dataHeard = true;
    }
}

void DataSource::rowChangedInSet(int viewRow)
{
    emit rowChanged(viewRow);
    emit dataChange(nullptr);
}

void DataSource::currentMovedInSet(int viewRow)
{
    emit currentMoved(viewRow);
    emit dataChange(nullptr);
}

} // namespace vb
