#include "frame/DataLink.h"

#include "shell/MessagePort.h"

#include <QAccessible>

namespace vb {

void DataLink::bind(DataSource *source, QObject *context, StateChange stateChange, DataChange dataChange)
{
    unbind();
    m_source = source;
    if (source) {
        m_links << QObject::connect(source, &DataSource::stateChange, context, std::move(stateChange));
        m_links << QObject::connect(source, &DataSource::dataChange, context, std::move(dataChange));
    }
}

void DataLink::bindRecord(DataSource *source, QObject *context, StateChange stateChange, std::function<void()> recordChange)
{
    unbind();
    m_source = source;
    if (source) {
        m_links << QObject::connect(source, &DataSource::stateChange, context, std::move(stateChange));
        m_links << QObject::connect(source, &DataSource::recordChange, context, std::move(recordChange));
    }
}

void DataLink::unbind()
{
    for (const auto &link : m_links) {
        QObject::disconnect(link);
    }
    m_links.clear();
}

bool DisplayDeferral::active()
{
    return s_depth > 0 && !QAccessible::isActive();
}

RecordSet *DataLink::activeSet() const
{
    RecordSet *set = dataSet();
    return set && set->isActive() ? set : nullptr;
}

void FieldLink::bind(DataSource *source, QObject *context, std::function<void()> show, std::function<void()> stateChange)
{
    m_link.bind(
        source, context,
        [show, stateChange] {
            if (stateChange) {
                stateChange();
            }
            show();
        },
        [this, show](const Field *f) {
            if (concernsField(f, m_fieldName)) {
                show();
            }
        });
}

Field *FieldLink::field() const
{
    RecordSet *set = activeSet();
    return set && !m_fieldName.isEmpty() ? set->findField(m_fieldName) : nullptr;
}

bool concernsField(const Field *f, const QString &fieldName)
{
    return !f || (f->name().size() == fieldName.size() && f->name().compare(fieldName, Qt::CaseInsensitive) == 0);
}

bool startEditQuietly(RecordSet &set)
{
    if (set.isEditing()) {
        return true;
    }
    set.setQuietRefusal(true);
    const bool started = guarded([&set] { set.edit(); });
    set.setQuietRefusal(false);
    return started;
}

} // namespace vb
