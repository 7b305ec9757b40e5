/*
 * Keeps the three unit captions and turns a chosen item into an assignment to V_UNIT.
 */
#include "lines/UnitMenu.h"

#include "shell/data/RecordSet.h"

namespace vb::lines {

void UnitMenu::setCaptions(const QString &baseUnit, const QString &innerPack, const QString &outerPack)
{
    m_captions = {baseUnit, innerPack, outerPack};
}

void UnitMenu::setCaptionsFromLine()
{
    setCaptions(m_lines[QStringLiteral("UNITNAME")].asString(), m_lines[QStringLiteral("PACK1_NAME")].asString(),
                m_lines[QStringLiteral("PACK2_NAME")].asString());
}

void UnitMenu::choose(Item item)
{
    if (!m_lines.isEditing()) {
        m_lines.edit();
    }
    // The assignment runs V_UNIT's rule, which sets V_PRICE for the new unit when the caption
    // matches one of the line's unit names.
    m_lines[QStringLiteral("V_UNIT")].setAsString(caption(item));
}

} // namespace vb::lines
