/*
 * Fills the current line's discount, price and cost fields from what the header, the customer and
 * the typed code allow. The two pricing steps switch on a price source such as priceSource()
 * returns, and a number without a case leaves the line as it was. Each lookup binds its parameters
 * anew and goes through firstRow, which closes the statement for the next line. promotion()
 * overwrites B_PRICE whatever the source, so it must run after a pricing step to prevail.
 */
#include "lines/LinePricing.h"

#include "lines/FirstRow.h"
#include "lines/LineSql.h"
#include "shell/ModuleState.h"
#include "shell/data/RecordSet.h"

namespace vb::lines {

namespace {

// These match the placeholders in LineSql without their colon; a rename has to be made in both
// places.
const QString kCustomer = QStringLiteral("CUST_ID");
const QString kProduct = QStringLiteral("PROD_ID");
const QString kCode = QStringLiteral("TEMPPRODID");
const QString kBillDate = QStringLiteral("BILL_DATE");

Field &field(RecordSet &set, const char *name)
{
    return set.fieldByName(QString::fromLatin1(name));
}

} // namespace

// Two fields are named U_DIS: the header's is read through m_billDiscount, the line's is written
// through m_uDis.
LinePricing::LinePricing(db::Connection &connection, RecordSet &header, RecordSet &lines)
    : m_customer(field(header, "CUST_ID")),
      m_billDate(field(header, "BILL_DATE")),
      m_priceFlag(field(header, "PRICE_FLAG")),
      m_billDiscount(field(header, "U_DIS")),
      m_tempProdId(field(lines, "TEMPPRODID")),
      m_prodId(field(lines, "PROD_ID")),
      m_uPrice(field(lines, "U_PRICE")),
      m_bPrice(field(lines, "B_PRICE")),
      m_uDis(field(lines, "U_DIS")),
      m_salePrice(field(lines, "SALE_PRICE")),
      m_stdCost(field(lines, "STD_COST")),
      m_packQty(field(lines, "PACK_QTY")),
      m_history(connection),
      m_classDiscount(connection),
      m_priceEntries(connection),
      m_promotions(connection)
{
    m_history.setSql(sql::historyPrice());
    m_classDiscount.setSql(sql::classDiscount());
    m_priceEntries.setSql(sql::priceEntries());
    m_promotions.setSql(sql::promotions());
}

std::optional<int> LinePricing::priceSource() const
{
    qint64 value = 0;
    if (!textToInteger(m_priceFlag.asString(), &value))
        return std::nullopt;
    return int(value);
}

double LinePricing::headerDiscount() const
{
    return m_billDiscount.isNull() ? 100.0 : m_billDiscount.asFloat();
}

// Two kinds of nothing come back: nullopt when no row matched, an invalid QVariant when the row's
// column is null. Callers test just for the row, so a stored null is passed on to the field.
std::optional<QVariant> LinePricing::firstValue(db::Query &query)
{
    if (auto row = firstRow<1>(query))
        return (*row)[0];
    return std::nullopt;
}

std::optional<QVariant> LinePricing::historyPrice(const QString &code)
{
    // An empty customer is a key of its own (the walk-in customer), so it is bound as text.
    m_history.setParam(kCustomer, m_customer.asString());
    m_history.setParam(kProduct, code);
    return firstValue(m_history);
}

// Source 1 leaves U_DIS alone. With a past price of 80, U_PRICE and B_PRICE both become 80; with
// none and a U_PRICE of 95, B_PRICE becomes 95.
void LinePricing::packUnitPricing(int priceSource)
{
    switch (priceSource) {
    case 0:
        m_uDis.setAsFloat(headerDiscount());
        m_bPrice.setValue(m_salePrice.value());
        break;
    case 1:
        if (const auto price = historyPrice(m_prodId.asString())) {
            m_uPrice.setValue(*price);
            m_bPrice.setValue(*price);
        } else {
            // The store price the product rule has just set.
            m_bPrice.setValue(m_uPrice.value());
        }
        break;
    default:
        break;
    }
}

void LinePricing::saleCodePricing(int priceSource)
{
    ModuleState &state = moduleState();
    switch (priceSource) {
    case 0: {
        m_priceEntries.setParam(kCode, m_tempProdId.asString());
        m_priceEntries.setParam(kBillDate, m_billDate.asString());
        const auto entry = firstRow<1>(m_priceEntries);
        // Only an exact "N" in the first entry switches the flag off; no entry or a null counts as
        // "Y". The flag is module state, so it stays set after this line.
        state.secondDiscountFlag =
            entry && (*entry)[0].toString() == QLatin1String("N") ? QStringLiteral("N") : QStringLiteral("Y");
        const bool discounted = state.memberDiscountFlag == QLatin1String("Y") && state.secondDiscountFlag == QLatin1String("Y");
        // With a header discount of 90, the line gets 90 when both flags are "Y", otherwise 100.
        m_uDis.setAsFloat(discounted ? headerDiscount() : 100.0);
        break;
    }
    case 1: {
        // What was sold first; the product's own history only for a unit of one base unit.
        auto price = historyPrice(m_tempProdId.asString());
        if (!price && !m_packQty.isNull() && m_packQty.asFloat() == 1)
            price = historyPrice(m_prodId.asString());
        if (price) {
            // Replaces the header's discount set earlier, so it is not taken off the past price.
            // Without a past price, discount and price both stay.
            m_uDis.setAsFloat(100);
            m_bPrice.setValue(*price);
        }
        break;
    }
    case 2: {
        // The code is compared with PROD_ID: a barcode or a sale code finds no class.
        m_classDiscount.setParam(kCustomer, m_customer.asString());
        m_classDiscount.setParam(kProduct, m_tempProdId.asString());
        if (const auto discount = firstValue(m_classDiscount))
            m_uDis.setValue(*discount);
        break;
    }
    default:
        break;
    }
}

void LinePricing::promotion()
{
    m_promotions.setParam(kCode, m_tempProdId.asString());
    m_promotions.setParam(kBillDate, m_billDate.asString());
    const auto promoted = firstRow<3>(m_promotions);
    // The flag's first character decides: "0" and "01" apply, while a null reads as empty text and
    // does not.
    if (!promoted || !(*promoted)[1].toString().startsWith(QLatin1Char('0')))
        return;
    const QVariant &spCost = (*promoted)[0];
    const QVariant &price = (*promoted)[2];
    m_stdCost.setValue(spCost);
    m_salePrice.setValue(price);
    m_bPrice.setValue(price);
}

} // namespace vb::lines
