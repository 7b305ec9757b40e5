#include "frame/DataLink.h"

#include "shell/MessagePort.h"

#include <QAccessible>

#include <vector>

namespace vb {

void DataLink::bind(DataSource *source, QObject *context, StateChange stateChange, DataChange dataChange)
{
    unbind();
    m_source = source;
    if (source) {
        m_links << QObject::connect(source, &DataSource::stateChange, context, std::move(stateChange));
        if (dataChange) {
            m_links << QObject::connect(source, &DataSource::dataChange, context, std::move(dataChange));
        }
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

namespace {

// A field name's key, the same in any letter case: most of a source's fields are ruled out by it
// without comparing names.
size_t fieldKey(const QString &name)
{
    size_t key = 0;
    for (const QChar c : name) {
        key = key * 31 + c.toCaseFolded().unicode();
    }
    return key;
}

} // namespace

// One per data source that has field links, a child of the source: it hears the source's data
// changes once and passes each to the links of the changed field, or to all of them.
class FieldRouter : public QObject
{
public:
    static FieldRouter *of(DataSource *source)
    {
        static const QString name = QStringLiteral("vb_fieldRouter");
        if (auto *router = source->findChild<QObject *>(name, Qt::FindDirectChildrenOnly)) {
            return static_cast<FieldRouter *>(router);
        }
        return new FieldRouter(source, name);
    }

    void add(FieldLink *link) { m_entries.push_back({fieldKey(link->m_fieldName), link}); }
    void remove(FieldLink *link)
    {
        for (Entry &e : m_entries) {
            if (e.link == link) {
                e.link = nullptr;   // dropped once no change is being passed on
            }
        }
        compactUnlessPassing();
    }
    void rename(FieldLink *link)
    {
        for (Entry &e : m_entries) {
            if (e.link == link) {
                e.key = fieldKey(link->m_fieldName);
            }
        }
    }

private:
    struct Entry
    {
        size_t key;
        FieldLink *link;
    };

    FieldRouter(DataSource *source, const QString &name) : QObject(source)
    {
        setObjectName(name);
        connect(source, &DataSource::dataChange, this, [this](const Field *f) { changed(f); });
    }

    void changed(const Field *f)
    {
        const size_t key = f ? fieldKey(f->name()) : 0;
        ++m_passing;
        // By index: a link bound meanwhile hears the next change, one unbound is skipped.
        for (size_t i = 0, n = m_entries.size(); i < n; ++i) {
            const Entry e = m_entries[i];
            if (e.link && e.link->m_context && (!f || (e.key == key && concernsField(f, e.link->m_fieldName)))) {
                e.link->m_show();
            }
        }
        --m_passing;
        compactUnlessPassing();
    }

    void compactUnlessPassing()
    {
        if (m_passing == 0) {
            std::erase_if(m_entries, [](const Entry &e) { return !e.link; });
        }
    }

    std::vector<Entry> m_entries;
    int m_passing = 0;
};

FieldLink::~FieldLink()
{
    if (m_router) {
        m_router->remove(this);
    }
}

void FieldLink::bind(DataSource *source, QObject *context, std::function<void()> show, std::function<void()> stateChange)
{
    m_link.bind(source, context, [show, stateChange] {
        if (stateChange) {
            stateChange();
        }
        show();
    }, {});
    m_show = std::move(show);
    m_context = context;
    if (m_router) {
        m_router->remove(this);
    }
    m_router = source ? FieldRouter::of(source) : nullptr;
    if (m_router) {
        m_router->add(this);
    }
}

void FieldLink::setFieldName(const QString &name)
{
    m_fieldName = name;
    if (m_router) {
        m_router->rename(this);
    }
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
