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
        tellSetIfHeard();
        m_links << connect(set, &RecordSet::dataSetChanged, this, [this] {
            emit dataSetChange();
            tellData(nullptr);
        });
        m_links << connect(set, &RecordSet::fieldTitleChanged, this, &DataSource::fieldTitleChanged);
    }
    tellState();
    emit dataSetChange();
    tellData(nullptr);
}

int DataSource::listen(QObject *context, StateListener stateChange, DataListener dataChange)
{
    const int id = m_nextListener++;
    m_listeners.push_back({id, context, std::move(stateChange), std::move(dataChange)});
    tellSetIfHeard();
    return id;
}

void DataSource::unlisten(int id)
{
    for (Listener &l : m_listeners) {
        if (l.id == id) {
            l.listening = false;
            m_unlistened = true;
        }
    }
    dropUnlistened();
}

void DataSource::dropUnlistened()
{
    // Never while listeners are told: the one being told may be the one that stopped.
    if (m_telling == 0 && m_unlistened) {
        std::erase_if(m_listeners, [](const Listener &l) { return !l.listening; });
        m_unlistened = false;
    }
}

namespace {
struct Telling
{
    explicit Telling(int &count) : count(count) { ++count; }
    ~Telling() { --count; }
    int &count;
};
} // namespace

void DataSource::tellState()
{
    {
        const Telling telling(m_telling);
        // By index: a listener may bind another control meanwhile.
        for (size_t i = 0; i < m_listeners.size(); ++i) {
            const Listener &l = m_listeners[i];
            if (l.listening && l.context && l.stateChange) {
                l.stateChange();
            }
        }
    }
    dropUnlistened();
    if (m_heard.heard<&DataSource::stateChange>()) {
        emit stateChange();
    }
}

void DataSource::tellData(const Field *field)
{
    {
        const Telling telling(m_telling);
        for (size_t i = 0; i < m_listeners.size(); ++i) {
            const Listener &l = m_listeners[i];
            if (l.listening && l.context && l.dataChange) {
                l.dataChange(field);
            }
        }
    }
    dropUnlistened();
    if (m_heard.heard<&DataSource::dataChange>()) {
        emit dataChange(field);
    }
}

void DataSource::connectNotify(const QMetaMethod &signal)
{
    m_heard.connected(signal);
    tellSetIfHeard();
}

void DataSource::tellSetIfHeard()
{
    if (m_set && (m_heard.heard<&DataSource::dataChange>() || !m_listeners.empty())) {
        m_set->m_recordHeard = true;
    }
}

void DataSource::recordChangedInSet(const Field *field)
{
    tellData(field);
}

void DataSource::stateChangedInSet()
{
    tellState();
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
