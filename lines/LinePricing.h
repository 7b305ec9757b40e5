#pragma once

#include "shell/db/Query.h"

#include <optional>

namespace vb {
class Field;
class RecordSet;
namespace db { class Connection; }
} // namespace vb

namespace vb::lines {

// Chooses a line's price before discount and its discount from the header's price source, the
// customer's price history and class discounts, the code's price entries and running promotions.
// Its statements are prepared once, on first use, and bound anew for every line. Works on the
// current line of `lines`, reading the current header; both sets must outlive it.
class LinePricing
{
public:
    LinePricing(db::Connection &connection, RecordSet &header, RecordSet &lines);
    LinePricing(const LinePricing &) = delete;
    LinePricing &operator=(const LinePricing &) = delete;

    // The header's PRICE_FLAG as a whole number; none when it is empty or not a number.
    std::optional<int> priceSource() const;
    // The header's U_DIS; 100, no discount, when it is empty.
    double headerDiscount() const;

    // Whether the customer's history holds a price for a product or sale code.
    bool hasHistoryPrice(const QString &code) { return historyPrice(code).has_value(); }

    // The pricing step of the pack-unit lookup, after the product rule has filled the line.
    void packUnitPricing(int priceSource);
    // The pricing step of the sale-code lookup, after the code rule has set the header's discount.
    void saleCodePricing(int priceSource);
    // A running promotion of the typed code sets the line's cost and prices.
    void promotion();

private:
    std::optional<QVariant> firstValue(db::Query &query);
    std::optional<QVariant> historyPrice(const QString &code);

    Field &m_customer;
    Field &m_billDate;
    Field &m_priceFlag;
    Field &m_billDiscount;
    Field &m_tempProdId;
    Field &m_prodId;
    Field &m_uPrice;
    Field &m_bPrice;
    Field &m_uDis;
    Field &m_salePrice;
    Field &m_stdCost;
    Field &m_packQty;
    db::Query m_history;
    db::Query m_classDiscount;
    db::Query m_priceEntries;
    db::Query m_promotions;
};

} // namespace vb::lines
