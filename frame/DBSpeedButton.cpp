/*
 * Turns the state and position of a bound record set into a button's enabled flag, and a command
 * kind into one call on that set. State and record changes arriving through the data link lead to
 * updateEnabled, which asks holds about the reasons the button carries. execute does not look at
 * the enabled flag, so a caller other than a click still reaches an open set.
 */
#include "frame/DBSpeedButton.h"

namespace vb {

DBSpeedButton::DBSpeedButton(Kind kind, Reasons reasons, QWidget *parent)
    : QToolButton(parent), m_kind(kind), m_reasons(reasons)
{
    setEnabled(false);
}

void DBSpeedButton::setDisableReasons(Reasons reasons)
{
    m_reasons = reasons;
    updateEnabled();
}

void DBSpeedButton::setDataSource(DataSource *source)
{
    // What enables a button is the set's state and position, never a field's value.
    m_link.bindRecord(source, this, [this] { updateEnabled(); }, [this] { updateEnabled(); });
    // Binding only connects the handlers, so the flag is worked out here for the new source, or
    // cleared for null.
    updateEnabled();
}

bool DBSpeedButton::holds(Reason reason, const RecordSet &set)
{
    switch (reason) {
    case drBOF: return set.bof();
    case drEOF: return set.eof();
    case drReadonly: return set.isReadOnly();
    case drNotEditing: return !set.isEditing();
    case drEditing: return set.isEditing();
    case drEmpty: return set.bof() && set.eof();
    }
    return false;
}

void DBSpeedButton::updateEnabled()
{
    const RecordSet *set = m_link.activeSet();
    bool enabled = set != nullptr;
    // Once enabled is false, holds is not called, so a null set is never dereferenced.
    for (Reason r : {drBOF, drEOF, drReadonly, drNotEditing, drEditing, drEmpty}) {
        if (enabled && m_reasons.testFlag(r) && holds(r, *set)) {
            enabled = false;
        }
    }
    setEnabled(enabled);
}

void DBSpeedButton::execute()
{
    RecordSet *set = m_link.activeSet();
    if (!set) {
        return;
    }
    switch (m_kind) {
    case nbInsert: set->insert(); break;
    case nbDelete: set->remove(); break;
    case nbEdit: set->edit(); break;
    case nbPost: set->post(); break;
    case nbCancel: set->cancel(); break;
    case nbRefresh: set->refresh(); break;
    case nbFirst: set->first(); break;
    case nbPrior: set->prior(); break;
    case nbNext: set->next(); break;
    case nbLast: set->last(); break;
    }
}

} // namespace vb
