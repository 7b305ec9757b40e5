#pragma once

#include <QString>
#include <array>

namespace vb {
class RecordSet;
}

namespace vb::lines {

// The unit menu of the line grid (PopupUnit) without its widget: the captions of its three items
// and what choosing one does. The window shows the captions and calls the item's click.
class UnitMenu
{
public:
    enum Item { N11, N21, N31 };   // base unit, inner pack, outer pack

    explicit UnitMenu(RecordSet &lines) : m_lines(lines) {}

    const QString &caption(Item item) const { return m_captions[size_t(item)]; }
    // The pack-unit product rule names the units from the product row.
    void setCaptions(const QString &baseUnit, const QString &innerPack, const QString &outerPack);
    // The unit column's button names them from the current line.
    void setCaptionsFromLine();

    // Puts the line into edit state unless it is being edited already, and makes the item's
    // caption its entry unit; the quantity keeps its number, now counted in the new unit.
    void choose(Item item);
    void N11Click() { choose(N11); }
    void N21Click() { choose(N21); }
    void N31Click() { choose(N31); }

private:
    RecordSet &m_lines;
    // They stay as last set until the next product or the next press of the unit button.
    std::array<QString, 3> m_captions;
};

} // namespace vb::lines
