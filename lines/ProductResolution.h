#pragma once

#include "lines/LinePricing.h"
#include "lines/LineScreen.h"
#include "lines/LineSql.h"
#include "shell/db/Query.h"

#include <QVariant>
#include <array>
#include <memory>
#include <optional>

namespace vb {
class Field;
class RecordSet;
} // namespace vb

namespace vb::bill {
class BillData;
}

namespace vb::lines {

class UnitMenu;

// Turns a typed or scanned code into a complete, priced line: the code rule on TEMPPRODID finds
// the product and assigns PROD_ID, whose product rule copies the product into the line and
// prices it. PROD_CODE chooses the pack-unit lookup (0), the sale-code lookup (1) or neither.
// The order of the assignments is the behaviour: each runs its own field rule at once.
// A code whose product, sale code or header could only give a half-filled or unpriced line is
// refused before anything is assigned, so the line stays as it was.
class ProductResolution
{
public:
    // Installs the two rules on the data module's line set; the data module and the menu must
    // outlive it.
    ProductResolution(bill::BillData &data, UnitMenu &menu);
    ~ProductResolution();
    ProductResolution(const ProductResolution &) = delete;
    ProductResolution &operator=(const ProductResolution &) = delete;

    // The screen the rules talk to; null: the selector as the window opens it.
    void setScreen(LineScreen *screen) { m_screen = screen; }
    LineScreen &screen() const { return m_screen ? *m_screen : m_headless; }

    void CDS_SaleSubTEMPPRODIDValidate(Field &field);
    void CDS_SaleSubPROD_IDValidate(Field &field);

    LinePricing &pricing() { return m_pricing; }

private:
    using ProductRow = std::array<QVariant, sql::ProductColumnCount>;
    using SaleCodeRow = std::array<QVariant, sql::SaleCodeColumnCount>;

    void packUnitCode(const QString &code);
    void packUnitProduct(const ProductRow &product);
    void saleCodeCode(const QString &code);
    void saleCodeProduct(const ProductRow &product);

    std::optional<ProductRow> firstProduct(db::Query &query, const QString &name, const QString &code);
    // The product the code rule found for the PROD_ID it assigns, else the product read afresh;
    // valid until the next call.
    const ProductRow &productFor(const QString &prodId);
    // The checks that keep a refused code from leaving anything behind.
    int checkedPriceSource() const;
    // An empty store price refuses the product where it would be the line's price: not where
    // the customer's history under `code` or the product's key gives the price instead.
    void checkStorePrice(const ProductRow &product, int priceSource, const QString &code);
    void checkSaleCode(const QString &code, const SaleCodeRow &saleCode) const;
    void assignPRODID(const ProductRow &product);
    void setMemberDiscount(const ProductRow &product);
    // The pack names and contents, the category, the stock mark and the base unit.
    void copyUnits(const ProductRow &product);

    struct Fields;

    RecordSet &m_header;
    RecordSet &m_lines;
    std::unique_ptr<Fields> m_f;
    UnitMenu &m_menu;
    LinePricing m_pricing;
    LineScreen *m_screen = nullptr;
    mutable HeadlessLineScreen m_headless;

    std::array<std::unique_ptr<db::Query>, 4> m_byCode;   // one per selector item
    db::Query m_byInnerPack;
    db::Query m_byOuterPack;
    db::Query m_byId;
    db::Query m_byIdOrBarcode;
    db::Query m_saleCodes;
    // Handed from the code rule to the product rule it runs, without a copy: the row lives in the
    // code rule while PROD_ID is assigned.
    const ProductRow *m_found = nullptr;
    ProductRow m_readById;   // a product read afresh by the product rule
};

} // namespace vb::lines
