/*
 * Works out the current row and the BOF/EOF flags from the row count passed with each move,
 * holding no rows itself.
 */
#include "shell/data/RecordCursor.h"

#include <algorithm>

namespace vb {

void RecordCursor::reset(int rowCount)
{
    m_current = rowCount > 0 ? 0 : -1;
    m_bof = true;
    m_eof = rowCount == 0;
}

void RecordCursor::first(int rowCount, bool moreToFetch)
{
    m_current = rowCount > 0 ? 0 : -1;
    m_bof = true;
    // With no row loaded but more to fetch, the end is not reached yet.
    m_eof = rowCount == 0 && !moreToFetch;
}

void RecordCursor::last(int rowCount)
{
    m_current = rowCount - 1;
    m_eof = true;
    m_bof = rowCount == 0;
}

void RecordCursor::next(int rowCount)
{
    if (rowCount == 0) {
        m_bof = m_eof = true;
        return;
    }
    m_bof = false;
    if (m_current + 1 < rowCount) {
        ++m_current;
        m_eof = false;
    } else {
        // On the last row only the flag changes; the position stays on that row.
        m_eof = true;
    }
}

void RecordCursor::prior(int rowCount)
{
    if (rowCount == 0) {
        m_bof = m_eof = true;
        return;
    }
    m_eof = false;
    if (m_current > 0) {
        --m_current;
        m_bof = false;
    } else {
        m_bof = true;
    }
}

void RecordCursor::moveTo(int row, int rowCount)
{
    if (rowCount == 0) {
        m_current = -1;
        m_bof = m_eof = true;
        return;
    }
    // Of 10 rows, row 12 becomes 9 and row -1 becomes 0.
    m_current = std::clamp(row, 0, rowCount - 1);
    m_bof = m_eof = false;
}

} // namespace vb
