#include "frame/DataLink.h"

namespace vb {

void DataLink::bind(DataSource *source, QObject *context, StateChange stateChange, DataChange dataChange)
{
    for (const auto &link : m_links) {
        QObject::disconnect(link);
    }
    m_links.clear();
    m_source = source;
    if (source) {
        m_links << QObject::connect(source, &DataSource::stateChange, context, std::move(stateChange));
        m_links << QObject::connect(source, &DataSource::dataChange, context, std::move(dataChange));
    }
}

RecordSet *DataLink::activeSet() const
{
    RecordSet *set = dataSet();
    return set && set->isActive() ? set : nullptr;
}

} // namespace vb
