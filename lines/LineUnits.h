#pragma once

#include <QString>

namespace vb {
class Field;
class RecordSet;
} // namespace vb

namespace vb::lines {

// Keeps a line's entry-unit side consistent while it is typed (V_QTY, B_PRICE, U_DIS, V_PRICE,
// AMT, DISCOUNT), and derives the base-unit side (QTY, GIVE_QTY, U_PRICE) when the line is posted.
// Installs its field rules on the line set it is given; the set must outlive it. No rule rounds
// but the margin percentage.
class LineUnits
{
public:
    explicit LineUnits(RecordSet &lines);
    LineUnits(const LineUnits &) = delete;
    LineUnits &operator=(const LineUnits &) = delete;

    void CDS_SaleSubV_QTYValidate(Field &field);
    void CDS_SaleSubV_PRICEValidate(Field &field);
    void CDS_SaleSubB_PRICEValidate(Field &field);
    void CDS_SaleSubU_DISValidate(Field &field);
    void CDS_SaleSubU_PRICEValidate(Field &field);
    void CDS_SaleSubV_UNITValidate(Field &field);

    // The posting step that counts the line in base units: 0 is the pack-unit lookup, 1 the
    // sale-code lookup; any other lookup derives nothing. The line must be in insert or edit state.
    void deriveBaseUnits(int prodCode);

    // Refuses the value entered into the line, which makes `what` too large to round: within a
    // rule the value being assigned, outside rules the line's amount.
    [[noreturn]] void refuseEntered(const QString &what) const;

private:
    void amountRule();

    void discountRule();
    void ratioRule();
    void unitRule();
    // Which of the line's units V_UNIT names (the first that matches): 0 base, 1 inner pack,
    // 2 outer pack; -1 for none of them.
    int entryUnitLevel() const;
    // A per-unit value times the content of the unit at `level`, multiplied left to right.
    double timesContent(double value, int level) const;

    Field &m_qty;
    Field &m_giveQty;
    Field &m_unitName;
    Field &m_uPrice;
    Field &m_amt;
    Field &m_vQty;
    Field &m_vGiveQty;
    Field &m_vUnit;
    Field &m_vPrice;
    Field &m_bPrice;
    Field &m_uDis;
    Field &m_pack1Name;
    Field &m_pack1Qty;
    Field &m_pack2Name;
    Field &m_pack2Qty;
    Field &m_packQty;
    Field &m_salePrice;
    Field &m_discount;
};

} // namespace vb::lines
