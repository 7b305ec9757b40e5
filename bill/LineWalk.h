#pragma once

#include "shell/data/RecordSet.h"

namespace vb::bill {

// Runs each(set) on every record from the first to the end with display updates suspended, so a
// grid is repainted once and not for every line; afterwards the set is back on the record it was
// on. Moving to the first record completes one still pending, as every move does.
template <typename Each>
void walkRecords(RecordSet &set, Each &&each)
{
    struct Suspended
    {
        RecordSet &set;
        RecordSet::Bookmark at;
        ~Suspended()
        {
            try {
                set.gotoBookmark(at);
            } catch (...) {
                // The walk's own error is the one to report.
            }
            set.enableControls();
        }
    };
    set.disableControls();
    Suspended suspended{set, set.bookmark()};
    for (set.first(); !set.eof(); set.next())
        each(set);
}

} // namespace vb::bill
