#pragma once

#include "shell/data/DataSource.h"
#include "shell/data/Field.h"

#include <QPointer>
#include <functional>

class QLabel;
class QWidget;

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
    // The same for a control that hears only changes of the whole record, never of one field.
    void bindRecord(DataSource *source, QObject *context, StateChange stateChange, std::function<void()> recordChange);
    DataSource *dataSource() const { return m_source; }
    RecordSet *dataSet() const { return m_source ? m_source->dataSet() : nullptr; }
    // The bound set when it is open, else null.
    RecordSet *activeSet() const;

private:
    void unbind();

    QPointer<DataSource> m_source;
    QList<QMetaObject::Connection> m_links;
};

class FieldRouter;

// A data link to one field by name: what a control bound to a single field keeps. It hears its
// field's changes through the source's one field router, which passes a change on to the links of
// that field only: a posted line changes three totals of the header, and every box of the header
// hearing each of them cost more than the boxes that show them.
class FieldLink
{
public:
    FieldLink() = default;
    FieldLink(const FieldLink &) = delete;
    FieldLink &operator=(const FieldLink &) = delete;
    ~FieldLink();

    // Takes a data source for a control: show runs at once, then on every state change and on
    // every data change of the field (or of all fields) while context lives; stateChange, when
    // given, runs first on state changes.
    void bind(DataSource *source, QObject *context, std::function<void()> show, std::function<void()> stateChange = {});
    // The same for a box that keeps the text typed into it: typed is cleared whenever the set is
    // not editing (posted or dropped, the text has no record any more).
    void bindTyped(DataSource *source, QObject *context, std::function<void()> show, bool &typed);
    // The field to show; shown at once.
    void setFieldName(const QString &name);
    // The label names the control: its buddy for the keyboard, its text for assistive tools.
    static void nameBy(QWidget *control, QLabel *label);
    const QString &fieldName() const { return m_fieldName; }
    DataSource *dataSource() const { return m_link.dataSource(); }
    RecordSet *activeSet() const { return m_link.activeSet(); }
    // Null without an open set or when the set has no such field.
    Field *field() const;

private:
    friend class FieldRouter;

    DataLink m_link;   // the state changes
    QString m_fieldName;
    std::function<void()> m_show;
    QPointer<QObject> m_context;
    QPointer<FieldRouter> m_router;
};

// Whether a data change of f (null: of all fields) concerns the field of that name, in any case:
// the name's length rules out most at once.
bool concernsField(const Field *f, const QString &fieldName);

// While one lives, the bound boxes that lay their text out show a field's change once the event
// loop comes round instead of at once: a grid handling a burst of scanned keys changes the bill's
// totals with every line, and laying their texts out again each time costs more than the line's
// own rules. Not while an assistive tool runs, which reads the boxes as they change.
class DisplayDeferral
{
public:
    DisplayDeferral() { ++s_depth; }
    ~DisplayDeferral() { --s_depth; }
    DisplayDeferral(const DisplayDeferral &) = delete;
    DisplayDeferral &operator=(const DisplayDeferral &) = delete;
    static bool active();

private:
    static inline int s_depth = 0;
};

// How many characters a box editing f takes: a text field's size, else a line edit's default.
inline int editLength(const Field *f)
{
    return f && f->type() == FieldType::Text && f->size() > 0 ? f->size() : 32767;
}

// Puts the set into edit state (a new record when it is empty) unless it is editing already,
// asking the rights without a message: a refused edit only drops the operator's keystroke.
bool startEditQuietly(RecordSet &set);

} // namespace vb
