#pragma once

#include "shell/data/RecordSet.h"

namespace vb::bill {

// Runs each(set) on every record from the first to the end with display updates suspended, so a
// grid is repainted once and not for every line, and as one batch, so what follows from every
// record is taken once at the end and not after each; afterwards the set is back on the record it
// was on, or on a record refused on the way. Moving to the first record completes one still
// pending, as every move does.
template <typename Each>
void walkRecords(RecordSet &set, Each &&each)
{
    struct Suspended
    {
        RecordSet &set;
        RecordSet::Bookmark at;
        bool ended = false;
        void goBack()
        {
            try {
                set.gotoBookmark(at);
            } catch (...) {
                // The walk's own error is the one to report.
            }
        }
        // What the batch's end runs may refuse as the last line would have.
        void end()
        {
            goBack();
            ended = true;
            set.endBatch();
        }
        ~Suspended()
        {
            if (!ended) {
                // A record refused on the way stays current and pending, for the operator to
                // mend or cancel: going back would post it again and show its refusal twice.
                if (!set.isEditing())
                    goBack();
                try {
                    set.endBatch();
                } catch (...) {
                }
            }
            set.enableControls();
        }
    };
    set.disableControls();
    set.beginBatch();
    Suspended suspended{set, set.bookmark()};
    for (set.first(); !set.eof(); set.next())
        each(set);
    suspended.end();
}

} // namespace vb::bill
