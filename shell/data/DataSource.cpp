#include "shell/data/DataSource.h"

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
        m_links << connect(set, &RecordSet::stateChanged, this, &DataSource::stateChange);
        set->m_sources.push_back(this);
        m_links << connect(set, &RecordSet::dataSetChanged, this, [this] {
            emit dataSetChange();
            emit dataChange(nullptr);
        });
        m_links << connect(set, &RecordSet::rowsInserted, this, &DataSource::rowsInserted);
        m_links << connect(set, &RecordSet::rowsRemoved, this, &DataSource::rowsRemoved);
        m_links << connect(set, &RecordSet::rowChanged, this, [this](int row) {
            emit rowChanged(row);
            emit dataChange(nullptr);
        });
        m_links << connect(set, &RecordSet::currentMoved, this, [this](int row) {
            emit currentMoved(row);
            emit dataChange(nullptr);
        });
        m_links << connect(set, &RecordSet::fieldTitleChanged, this, &DataSource::fieldTitleChanged);
    }
    emit stateChange();
    emit dataSetChange();
    emit dataChange(nullptr);
}

} // namespace vb
