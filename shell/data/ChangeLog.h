#pragma once

#include "shell/data/RowStore.h"

#include <optional>
#include <vector>

namespace vb {

// What cancelling all changes goes back to: the rows as loaded, kept from the first change on.
// Stored rows are immutable, so the image is a list of references, not a copy of the data.
class ChangeLog
{
public:
    bool hasChanges() const { return m_original.has_value(); }
    // Called before the first change of the rows since the last load.
    void beforeChange(const std::vector<RowRef> &rows)
    {
        if (!m_original) {
            m_original = rows;
        }
    }
    // Rows fetched after a change belong to the loaded content as well.
    void fetched(const std::vector<RowRef> &rows, size_t from)
    {
        if (m_original) {
            m_original->insert(m_original->end(), rows.begin() + std::ptrdiff_t(from), rows.end());
        }
    }
    // Rows fetched in front of the first one.
    void fetchedFront(const std::vector<RowRef> &rows)
    {
        if (m_original) {
            m_original->insert(m_original->begin(), rows.begin(), rows.end());
        }
    }
    // The loaded rows, and the log starts again.
    void restoreInto(std::vector<RowRef> &rows)
    {
        if (m_original) {
            rows = std::move(*m_original);
            m_original.reset();
        }
    }
    void clear() { m_original.reset(); }

private:
    std::optional<std::vector<RowRef>> m_original;
};

} // namespace vb
