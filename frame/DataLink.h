#pragma once

#include "shell/data/DataSource.h"

#include <QPointer>
#include <functional>

namespace vb {

// What a data-aware control keeps of its data source: the source, and the links through which it
// hears of state changes and of data changes (a new position or content arrives as a data change
// of all fields).
class DataLink
{
public:
    using StateChange = std::function<void()>;
    using DataChange = std::function<void(const Field *)>;

    // Replaces the previous source; the handlers run while context lives.
    void bind(DataSource *source, QObject *context, StateChange stateChange, DataChange dataChange);
    DataSource *dataSource() const { return m_source; }
    RecordSet *dataSet() const { return m_source ? m_source->dataSet() : nullptr; }
    // The bound set when it is open, else null.
    RecordSet *activeSet() const;

private:
    QPointer<DataSource> m_source;
    QList<QMetaObject::Connection> m_links;
};

} // namespace vb
