#pragma once

namespace vb {

// The current position among a set's stored rows and the BOF/EOF flags of the last move.
// A move that runs against an end sets that end's flag; a forward move clears BOF, a backward
// move clears EOF, so a one-row set is never both after walking off and back.
class RecordCursor
{
public:
    int current() const { return m_current; }
    bool bof() const { return m_bof; }
    bool eof() const { return m_eof; }

    // On the first row, BOF; EOF as well when there is no row.
    void reset(int rowCount);
    void first(int rowCount, bool moreToFetch);
    void last(int rowCount);
    void next(int rowCount);
    void prior(int rowCount);
    // On the given row (clamped); neither end reached.
    void moveTo(int row, int rowCount);
    // Rows were added or removed around the current one: keeps it in range, clears the flags.
    void settle(int rowCount) { moveTo(m_current, rowCount); }

private:
    int m_current = -1;
    bool m_bof = true;
    bool m_eof = true;
};

} // namespace vb
