#include "lines/LineUnits.h"

#include "bill/Rounding.h"
#include "shell/MessagePort.h"
#include "shell/data/RecordSet.h"


namespace vb::lines {

namespace {

Field &field(RecordSet &set, const char *name)
{
    return set.fieldByName(QString::fromLatin1(name));
}

} // namespace

LineUnits::LineUnits(RecordSet &lines)
    : m_qty(field(lines, "QTY")),
      m_giveQty(field(lines, "GIVE_QTY")),
      m_unitName(field(lines, "UNITNAME")),
      m_uPrice(field(lines, "U_PRICE")),
      m_amt(field(lines, "AMT")),
      m_vQty(field(lines, "V_QTY")),
      m_vGiveQty(field(lines, "V_GIVE_QTY")),
      m_vUnit(field(lines, "V_UNIT")),
      m_vPrice(field(lines, "V_PRICE")),
      m_bPrice(field(lines, "B_PRICE")),
      m_uDis(field(lines, "U_DIS")),
      m_pack1Name(field(lines, "PACK1_NAME")),
      m_pack1Qty(field(lines, "PACK1_QTY")),
      m_pack2Name(field(lines, "PACK2_NAME")),
      m_pack2Qty(field(lines, "PACK2_QTY")),
      m_packQty(field(lines, "PACK_QTY")),
      m_salePrice(field(lines, "SALE_PRICE")),
      m_discount(field(lines, "DISCOUNT"))
{
    // The rules capture this, so a copied object would leave them bound to the first one; that is
    // why copying is deleted.
    m_vQty.setRule([this](Field &f) { CDS_SaleSubV_QTYValidate(f); });
    m_vPrice.setRule([this](Field &f) { CDS_SaleSubV_PRICEValidate(f); });
    m_bPrice.setRule([this](Field &f) { CDS_SaleSubB_PRICEValidate(f); });
    m_uDis.setRule([this](Field &f) { CDS_SaleSubU_DISValidate(f); });
    m_uPrice.setRule([this](Field &f) { CDS_SaleSubU_PRICEValidate(f); });
    m_vUnit.setRule([this](Field &f) { CDS_SaleSubV_UNITValidate(f); });
}

void LineUnits::CDS_SaleSubV_QTYValidate(Field &)
{
    amountRule();
}

void LineUnits::CDS_SaleSubV_PRICEValidate(Field &)
{
    amountRule();
}

void LineUnits::CDS_SaleSubB_PRICEValidate(Field &)
{
    discountRule();
}

void LineUnits::CDS_SaleSubU_DISValidate(Field &)
{
    discountRule();
}

void LineUnits::CDS_SaleSubU_PRICEValidate(Field &)
{
    ratioRule();
}

void LineUnits::CDS_SaleSubV_UNITValidate(Field &)
{
    unitRule();
}

void LineUnits::amountRule()
{
    const double amount = m_vQty.asFloat() * m_vPrice.asFloat();
    // Refused here, before the line holds it: the totals could not round it later.
    if (!bill::isRoundable(amount))
        refuseEntered(QStringLiteral("金額"));
    m_amt.setAsFloat(amount);
}

void LineUnits::refuseEntered(const QString &what) const
{
    // What was typed or given, not a field that a rule computed from it.
    const Field *entered = m_amt.recordSet().assignedField();
    const Field &named = entered ? *entered : m_amt;
    refuse(QStringLiteral("「%1」的內容「%2」使%3超出範圍..!").arg(named.displayLabel(), named.asString(), what));
}

// B_PRICE 200 at U_DIS 90 gives V_PRICE 180; assigning it runs the amount rule, so with V_QTY 3
// AMT becomes 540.
void LineUnits::discountRule()
{
    m_vPrice.setAsFloat(m_bPrice.asFloat() * m_uDis.asFloat() / 100);
}

void LineUnits::ratioRule()
{
    // A margin that does not fit its column is left empty: the line is never refused for it.
    m_discount.setAsString(bill::marginText(m_uPrice.asFloat(), m_salePrice.asFloat(), m_discount.size()));
}

void LineUnits::unitRule()
{
    // The entry price follows the base price, not B_PRICE and U_DIS: those stay until edited.
    const int level = entryUnitLevel();
    // A unit that matches none of the names leaves V_PRICE as it was.
    if (level >= 0) {
        m_vPrice.setAsFloat(timesContent(m_uPrice.asFloat(), level));
    }
}

int LineUnits::entryUnitLevel() const
{
    // Exact text: case and spaces count, and two empty names are equal.
    const QString unit = m_vUnit.asString();
    if (unit == m_unitName.asString()) {
        return 0;
    }
    if (unit == m_pack1Name.asString()) {
        return 1;
    }
    if (unit == m_pack2Name.asString()) {
        return 2;
    }
    return -1;
}

// The outer pack is counted in inner packs, so level 2 multiplies by both contents: 2 outer packs
// of 5 inner packs of 12 are 2 * 12 * 5 = 120 base units.
double LineUnits::timesContent(double value, int level) const
{
    if (level >= 1) {
        value *= m_pack1Qty.asFloat();
    }
    if (level >= 2) {
        value *= m_pack2Qty.asFloat();
    }
    return value;
}

void LineUnits::deriveBaseUnits(int prodCode)
{
    if (prodCode != 0 && prodCode != 1) {
        return;
    }
    bool derived = true;
    if (prodCode == 0) {
        const int level = entryUnitLevel();
        derived = level >= 0;
        if (derived) {
            m_qty.setAsFloat(timesContent(m_vQty.asFloat(), level));
            m_giveQty.setAsFloat(timesContent(m_vGiveQty.asFloat(), level));
        }
    } else {
        // A sale code counts in its own unit whatever V_UNIT says.
        m_qty.setAsFloat(m_vQty.asFloat() * m_packQty.asFloat());
        m_giveQty.setAsFloat(m_vGiveQty.asFloat() * m_packQty.asFloat());
    }
    if (derived) {
        // The new U_PRICE's own rule takes the margin anew.
        const double qty = m_qty.asFloat();
        // QTY must be set by now. AMT 600 over QTY 120 gives U_PRICE 5, and a zero quantity gives
        // 0 instead of a division by zero.
        m_uPrice.setAsFloat(qty != 0 ? m_amt.asFloat() / qty : 0.0);
    } else {
        // Also when no unit matched: the margin may be stale after a price change.
        ratioRule();
    }
}

} // namespace vb::lines
