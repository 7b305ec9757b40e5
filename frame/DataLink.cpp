/*
 * Ties controls to their data source. State changes reach a control over its own signal
 * connections, while data changes of single fields go through one router per source, which runs
 * the show action of the links concerned. A field link joins the router when it is bound and
 * leaves it when bound again or destroyed. The router caches which links show which field, so a
 * change to the links, their field names or the set's fields must invalidate that cache.
 */
#include "frame/DataLink.h"

#include <QLabel>

#include "shell/MessagePort.h"

#include <QAccessible>

#include <algorithm>
#include <vector>

namespace vb {

void DataLink::bind(DataSource *source, QObject *context, StateChange stateChange, DataChange dataChange)
{
    unbind();
    m_source = source;
    if (source) {
        m_links << QObject::connect(source, &DataSource::stateChange, context, std::move(stateChange));
        // FieldLink passes an empty handler, as its data changes come through the router; an empty
        // function connected here would throw when called.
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

// One per data source that has field links, a child of the source: it hears the source's data
// changes once and passes each to the links of the changed field, or to all of them.
class FieldRouter : public QObject
{
public:
    static FieldRouter *of(DataSource *source)
    {
        static const QString name = QStringLiteral("vb_fieldRouter");
        // Found by object name among the direct children; the cast relies on no other child of the
        // source bearing that name.
        if (auto *router = source->findChild<QObject *>(name, Qt::FindDirectChildrenOnly)) {
            return static_cast<FieldRouter *>(router);
        }
        return new FieldRouter(source, name);
    }

    void add(FieldLink *link)
    {
        m_links.push_back(link);
        m_mapOf = nullptr;
    }
    // Blanks the slot instead of erasing it, because a running pass walks the list by index.
    void remove(FieldLink *link)
    {
        // Dropped once no change is being passed on.
        std::replace(m_links.begin(), m_links.end(), link, static_cast<FieldLink *>(nullptr));
        compactUnlessPassing();
    }
    void relink() { m_mapOf = nullptr; }   // a link's field name changed

private:
    FieldRouter(DataSource *source, const QString &name) : QObject(source)
    {
        setObjectName(name);
        connect(source, &DataSource::dataChange, this, [this](const Field *f) { changed(f); });
    }

    void changed(const Field *f)
    {
        ++m_passing;
        // By place: a link bound meanwhile hears the next change, one unbound is skipped. The
        // places of a field's links are found once for a set's fields, but not while a change is
        // being passed on (a box that shows it may change another field).
        if (f && (m_passing == 1 || isMapped(f->recordSet()))) {
            // The reference holds for the whole loop: if a show action drops the map, a nested
            // change takes the name scan below instead of rebuilding m_places.
            const std::vector<int> &places = placesOf(*f);
            for (size_t i = 0; i < places.size(); ++i) {
                // Read again from the vector each time, since a show action may add a link and
                // reallocate it.
                FieldLink *link = m_links[size_t(places[i])];
                if (link && link->m_context) {
                    link->m_show();
                }
            }
        } else {
            for (size_t i = 0, n = m_links.size(); i < n; ++i) {
                FieldLink *link = m_links[i];
                if (link && link->m_context && concernsField(f, link->m_fieldName)) {
                    link->m_show();
                }
            }
        }
        --m_passing;
        compactUnlessPassing();
    }

    bool isMapped(const RecordSet &s) const { return m_mapOf == &s && m_mappedVersion == s.fieldsVersion(); }

    const std::vector<int> &placesOf(const Field &f)
    {
        const RecordSet &s = f.recordSet();
        if (!isMapped(s)) {
            m_mapOf = &s;
            m_mappedVersion = s.fieldsVersion();
            m_places.assign(size_t(s.fieldCount()), {});
            for (size_t i = 0; i < m_links.size(); ++i) {
                if (const Field *shown = m_links[i] ? s.findField(m_links[i]->m_fieldName) : nullptr) {
                    m_places[size_t(shown->index())].push_back(int(i));
                }
            }
        }
        static const std::vector<int> none;
        return f.index() < int(m_places.size()) ? m_places[size_t(f.index())] : none;
    }

    void compactUnlessPassing()
    {
        // With links A, null, B, erasing moves B from place 2 to 1, so the cached places would be
        // wrong.
        if (m_passing == 0 && std::erase(m_links, nullptr) > 0) {
            m_mapOf = nullptr;   // the places moved
        }
    }

    std::vector<FieldLink *> m_links;
    // Counts nested passes: a show action that changes a field enters changed() again.
    int m_passing = 0;
    // For each field of the set last mapped, the places in m_links of the links that show it.
    std::vector<std::vector<int>> m_places;
    // Only compared, never dereferenced; null forces a new map.
    const RecordSet *m_mapOf = nullptr;
    quint64 m_mappedVersion = 0;
};

void FieldLink::setFieldName(const QString &name)
{
    m_fieldName = name;
    if (m_router) {
        m_router->relink();
    }
    if (m_show && m_context) {
        m_show();
    }
}

void FieldLink::nameBy(QWidget *control, QLabel *label)
{
    label->setBuddy(control);
    // A label "&Code" gives the name "Code"; the label itself keeps its mnemonic.
    control->setAccessibleName(label->text().remove(QLatin1Char('&')));
}

void FieldLink::bindTyped(DataSource *source, QObject *context, std::function<void()> show, bool &typed)
{
    // typed is held by reference, so it must live as long as context. It is cleared before show
    // runs, which therefore already sees the new value.
    bind(source, context, std::move(show), [this, &typed] {
        const RecordSet *set = activeSet();
        if (!set || !set->isEditing()) {
            typed = false;
        }
    });
}

FieldLink::~FieldLink()
{
    if (m_router) {
        m_router->remove(this);
    }
}

void FieldLink::bind(DataSource *source, QObject *context, std::function<void()> show, std::function<void()> stateChange)
{
    // The lambda copies show, which is moved into m_show only afterwards.
    m_link.bind(source, context, [show, stateChange] {
        if (stateChange) {
            stateChange();
        }
        show();
    }, {});
    m_show = std::move(show);
    m_context = context;
    // Leaving first keeps a link bound twice to the same source from being listed, and shown,
    // twice.
    if (m_router) {
        m_router->remove(this);
    }
    m_router = source ? FieldRouter::of(source) : nullptr;
    if (m_router) {
        m_router->add(this);
    }
    m_show();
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
    // Left on, the quiet flag would also cover later refusals that have nothing to do with this
    // keystroke.
    set.setQuietRefusal(false);
    return started;
}

} // namespace vb
