#pragma once

namespace vb {
class RecordSet;
}

namespace vb::lines {

// The lines grid's menu: "新增明細", "刪除明細", "取消編輯".
class LineCommands
{
public:
    explicit LineCommands(RecordSet &lines) : m_lines(lines) {}

    // A new line at the current position.
    void N1Click();
    // Asks first; on Yes the current line goes (a line never posted is dropped). On an empty bill
    // the set's own error says there is nothing to delete.
    void N2Click();
    // Drops the current line's unposted changes; a line never posted disappears.
    void N3Click();

private:
    RecordSet &m_lines;
};

} // namespace vb::lines
