/*
 * Fills a bill line from a typed code through two nested field rules. The TEMPPRODID rule reads
 * the product row, runs the checks that may refuse it, then assigns PROD_ID; that runs the PROD_ID
 * rule, which takes the row over through m_found and copies its columns. In the pack-unit lookup
 * the inner rule also prices the line; in the sale-code lookup the outer rule does so once the
 * inner one has returned. The assignments also set off the rules LineUnits installs on V_UNIT,
 * V_QTY, B_PRICE, U_DIS, V_PRICE and U_PRICE, so moving one can change a computed price or amount.
 */
#include "lines/ProductResolution.h"

#include "bill/BillData.h"
#include "lines/FirstRow.h"
#include "lines/UnitMenu.h"
#include "shell/MessagePort.h"
#include "shell/ModuleState.h"
#include "shell/data/RecordSet.h"

#include <utility>

namespace vb::lines {

namespace {

using namespace sql;

const QString kCode = QStringLiteral("CODE");

// Anything but an exact "N" counts as yes: null, empty text and a lowercase "n" give "Y".
QString flagOf(const QVariant &memDiscount)
{
    return memDiscount.toString() == QLatin1String("N") ? QStringLiteral("N") : QStringLiteral("Y");
}

// The result is empty just when both parts are, which checkedPriceSource uses to tell a bill
// without a customer.
QString joined(const QString &code, const QString &name)
{
    return name.isEmpty() ? code : code + QLatin1Char(' ') + name;
}

} // namespace

// The fields the rules read and assign for every code, found once.
struct ProductResolution::Fields
{
    Fields(RecordSet &line, RecordSet &header)
        : amt(line[QStringLiteral("AMT")]),
          avgCost(line[QStringLiteral("AVG_COST")]),
          bPrice(line[QStringLiteral("B_PRICE")]),
          ms(line[QStringLiteral("MS")]),
          pack1Name(line[QStringLiteral("PACK1_NAME")]),
          pack1Qty(line[QStringLiteral("PACK1_QTY")]),
          pack2Name(line[QStringLiteral("PACK2_NAME")]),
          pack2Qty(line[QStringLiteral("PACK2_QTY")]),
          packQty(line[QStringLiteral("PACK_QTY")]),
          pdItemId(line[QStringLiteral("PD_ITEMID")]),
          prodBarcode(line[QStringLiteral("PROD_BARCODE")]),
          prodId(line[QStringLiteral("PROD_ID")]),
          prodName(line[QStringLiteral("PROD_NAME")]),
          prodScale(line[QStringLiteral("PROD_SCALE")]),
          qty(line[QStringLiteral("QTY")]),
          salePrice(line[QStringLiteral("SALE_PRICE")]),
          stdCost(line[QStringLiteral("STD_COST")]),
          stockQty(line[QStringLiteral("STOCK_QTY")]),
          tempProdId(line[QStringLiteral("TEMPPRODID")]),
          unitName(line[QStringLiteral("UNITNAME")]),
          uDis(line[QStringLiteral("U_DIS")]),
          uPrice(line[QStringLiteral("U_PRICE")]),
          vPrice(line[QStringLiteral("V_PRICE")]),
          vQty(line[QStringLiteral("V_QTY")]),
          vUnit(line[QStringLiteral("V_UNIT")]),
          billCustId(header[QStringLiteral("CUST_ID")]),
          billCustName(header[QStringLiteral("CUST_NAME")]),
          billPriceFlag(header[QStringLiteral("PRICE_FLAG")])
    {
    }

    // References are bound once, so both record sets must keep these Field objects in place while
    // the struct lives.
    Field &amt, &avgCost, &bPrice, &ms, &pack1Name, &pack1Qty, &pack2Name, &pack2Qty, &packQty, &pdItemId,
        &prodBarcode, &prodId, &prodName, &prodScale, &qty, &salePrice, &stdCost, &stockQty, &tempProdId,
        &unitName, &uDis, &uPrice, &vPrice, &vQty, &vUnit;
    Field &billCustId, &billCustName, &billPriceFlag;
};

ProductResolution::ProductResolution(bill::BillData &data, UnitMenu &menu)
    : m_header(data.CDS_SaleMaster),
      m_lines(data.CDS_SaleSub),
      m_f(std::make_unique<Fields>(data.CDS_SaleSub, data.CDS_SaleMaster)),
      m_menu(menu),
      m_pricing(data.SQLConnection1, data.CDS_SaleMaster, data.CDS_SaleSub),
      m_byInnerPack(data.SQLConnection1),
      m_byOuterPack(data.SQLConnection1),
      m_byId(data.SQLConnection1),
      m_byIdOrBarcode(data.SQLConnection1),
      m_saleCodes(data.SQLConnection1)
{
    // The index is the selector's item number, so packUnitCode can pick the query directly by
    // codeKind().
    for (int kind = 0; kind < int(m_byCode.size()); ++kind) {
        m_byCode[size_t(kind)] = std::make_unique<db::Query>(data.SQLConnection1);
        m_byCode[size_t(kind)]->setSql(productsByCode(kind));
    }
    m_byInnerPack.setSql(productsByInnerPack());
    m_byOuterPack.setSql(productsByOuterPack());
    m_byId.setSql(productById());
    m_byIdOrBarcode.setSql(productsByIdOrBarcode());
    m_saleCodes.setSql(saleCodesByCode());

    // The rules go in last, when the queries they run have their SQL.
    m_f->tempProdId.setRule([this](Field &f) { CDS_SaleSubTEMPPRODIDValidate(f); });
    m_f->prodId.setRule([this](Field &f) { CDS_SaleSubPROD_IDValidate(f); });
}

// Both rules capture this object and the line set outlives it, so they are emptied here; otherwise
// a later assignment to either field would call into a destroyed object.
ProductResolution::~ProductResolution()
{
    m_f->tempProdId.setRule({});
    m_f->prodId.setRule({});
}

void ProductResolution::CDS_SaleSubTEMPPRODIDValidate(Field &field)
{
    const QString code = field.asString();
    switch (moduleState().PROD_CODE) {
    case 0:
        packUnitCode(code);
        break;
    case 1:
        saleCodeCode(code);
        break;
    default:
        // With neither lookup the product fields are not filled from the code; just the promotion
        // step runs.
        m_pricing.promotion();
        break;
    }
}

// Runs inside assignPRODID for a code, but also when PROD_ID is assigned directly; productFor
// tells the two cases apart.
void ProductResolution::CDS_SaleSubPROD_IDValidate(Field &field)
{
    const int lookup = moduleState().PROD_CODE;
    if (lookup != 0 && lookup != 1)
        return;
    const ProductRow &product = productFor(field.asString());
    if (lookup == 0)
        packUnitProduct(product);
    else
        saleCodeProduct(product);
}

std::optional<ProductResolution::ProductRow> ProductResolution::firstProduct(db::Query &query, const QString &name,
                                                                             const QString &code)
{
    query.setParam(name, code);
    return firstRow<ProductColumnCount>(query);
}

// The exchange makes the handed-over row good for one use. Keys are compared as text, so if
// PROD_ID holds something other than the row's key, the product is read by that value instead.
// With a found row "A1" and PROD_ID "A1" there is no second query.
const ProductResolution::ProductRow &ProductResolution::productFor(const QString &prodId)
{
    const ProductRow *found = std::exchange(m_found, nullptr);
    if (found && (*found)[ProdId].toString() == prodId)
        return *found;
    // A missing product gives empty columns.
    m_readById = firstProduct(m_byId, QStringLiteral("PROD_ID"), prodId).value_or(ProductRow{});
    return m_readById;
}

// Both failing paths end in a refusal, so a caller that gets a value has a usable price source. A
// flag of blanks alone is reported as empty; other text that gives no source is quoted in the
// message.
int ProductResolution::checkedPriceSource() const
{
    if (const auto source = m_pricing.priceSource())
        return *source;
    const QString customer = joined(m_f->billCustId.asString(), m_f->billCustName.asString());
    const QString who = customer.isEmpty() ? QStringLiteral("單據（沒有客戶）") : QStringLiteral("客戶 %1 ").arg(customer);
    const QString flag = m_f->billPriceFlag.asString();
    if (flag.trimmed().isEmpty())
        refuse(QStringLiteral("%1的價格取用（PRICE_FLAG）是空的，不能帶入商品..!").arg(who));
    refuse(QStringLiteral("%1的價格取用（PRICE_FLAG）「%2」不是數字，不能帶入商品..!").arg(who, flag));
}

// Null is what counts as no price: a store price of 0 passes.
void ProductResolution::checkStorePrice(const ProductRow &product, int priceSource, const QString &code)
{
    // A missing product is no refusal here: its columns simply become empty.
    if (product[ProdId].isNull() || !product[PSalePrice].isNull())
        return;
    // The store price is the line's price unless the customer's history gives one.
    const QString prodId = product[ProdId].toString();
    // The history matters just for price source 1. The typed code is tried before the product key,
    // and the inequality saves asking twice for the same text: for barcode "471" of product "A1"
    // both may be asked, for "A1" typed itself just one.
    if (priceSource == 1 && (m_pricing.hasHistoryPrice(code) || (code != prodId && m_pricing.hasHistoryPrice(prodId))))
        return;
    refuse(QStringLiteral("商品 %1 沒有門市售價（PSALE_PRICE），不能帶入..!").arg(joined(prodId, product[ProdName].toString())));
}

// Null is refused, zero passes. PACK_QTY is the factor that turns the entered quantity into base
// units at posting: V_QTY 2 with PACK_QTY 6 becomes QTY 12.
void ProductResolution::checkSaleCode(const QString &code, const SaleCodeRow &saleCode) const
{
    if (saleCode[SaleCodePrice].isNull())
        refuse(QStringLiteral("銷售代碼 %1 沒有售價（SAL_PRICE），不能帶入..!").arg(code));
    if (saleCode[SaleCodePackQty].isNull())
        refuse(QStringLiteral("銷售代碼 %1 沒有包裝數量（PACK_QTY），不能帶入..!").arg(code));
}

// m_found must be set before setValue, because the product rule runs inside that call. The guard's
// destructor clears it on return and also when the rule throws, so the pointer does not outlive
// the caller's local row.
void ProductResolution::assignPRODID(const ProductRow &product)
{
    struct Forget
    {
        const ProductRow *&found;
        ~Forget() { found = nullptr; }
    } forget{m_found};
    m_found = &product;
    m_f->prodId.setValue(product[ProdId]);
}

// Has to run before V_UNIT is assigned: the unit rule compares V_UNIT with these names and
// multiplies U_PRICE by these contents to get V_PRICE.
void ProductResolution::copyUnits(const ProductRow &p)
{
    m_f->pack1Name.setValue(p[Pack1]);
    m_f->pack2Name.setValue(p[Pack2]);
    m_f->pack1Qty.setValue(p[Pack1Qty]);
    m_f->pack2Qty.setValue(p[Pack2Qty]);
    m_f->pdItemId.setValue(p[PdItemId]);
    m_f->stockQty.setValue(p[StockQty]);
    m_f->unitName.setValue(p[UnitName]);
}

// The flag belongs to the module, not to a line: the last product taken in sets it.
void ProductResolution::setMemberDiscount(const ProductRow &product)
{
    moduleState().memberDiscountFlag = flagOf(product[MemDiscount]);
}

// --- pack-unit lookup ------------------------------------------------------------------------

void ProductResolution::packUnitCode(const QString &code)
{
    ModuleState &state = moduleState();
    // Cleared first, so an unknown or refused code leaves no unit of an earlier code behind.
    state.entryUnit.clear();
    const int kind = screen().codeKind();
    // A selector value outside the array falls back to the AnyCode query instead of indexing past
    // the end.
    db::Query &byCode = *m_byCode[size_t(kind >= 0 && kind < int(m_byCode.size()) ? kind : LineScreen::AnyCode)];

    std::optional<ProductRow> supplier;
    QString entryUnit;
    auto own = firstProduct(byCode, kCode, code);
    // A row with an empty PROD_ID counts as no match, here and for both packs below.
    if (own && !(*own)[ProdId].toString().isEmpty()) {
        entryUnit = (*own)[UnitName].toString();
        supplier = std::move(own);
    } else {
        // An outer-pack match replaces an inner-pack match.
        if (auto inner = firstProduct(m_byInnerPack, kCode, code); inner && !(*inner)[ProdId].toString().isEmpty()) {
            entryUnit = (*inner)[Pack1].toString();
            supplier = std::move(inner);
        }
        if (auto outer = firstProduct(m_byOuterPack, kCode, code); outer && !(*outer)[ProdId].toString().isEmpty()) {
            entryUnit = (*outer)[Pack2].toString();
            supplier = std::move(outer);
        }
        // A pack match needs a pack name to serve as the entry unit; without one the code is
        // treated as unknown.
        if (entryUnit.isEmpty())
            supplier.reset();
    }

    if (supplier) {
        // Priced by its store price (or the customer's history): an empty list price only leaves
        // the price before discount empty.
        checkStorePrice(*supplier, checkedPriceSource(), (*supplier)[ProdId].toString());
        // Must precede assignPRODID, whose product rule copies it into V_UNIT.
        state.entryUnit = entryUnit;
        assignPRODID(*supplier);
    } else {
        // The code stays; the line keeps whatever product it had.
        messages().warn(QStringLiteral("商品代號輸入錯誤..!"));
        screen().focusCodeColumn();
    }
    // Runs after a failed lookup too, since the warning does not end the rule.
    m_pricing.promotion();
}

// The checks are repeated here because PROD_ID may be assigned without the code rule, and they
// stand before the first assignment so that a refusal leaves the other fields alone. A product
// that does not exist passes the store price check, and its empty columns are copied over the old
// ones.
void ProductResolution::packUnitProduct(const ProductRow &p)
{
    const int priceSource = checkedPriceSource();
    checkStorePrice(p, priceSource, p[ProdId].toString());
    ModuleState &state = moduleState();

    setMemberDiscount(p);
    m_f->prodName.setValue(p[ProdName]);
    m_f->prodScale.setValue(p[ProdScale]);
    m_f->prodBarcode.setValue(p[ProdBarcode]);
    // Set before U_PRICE, whose rule works out the margin from both.
    m_f->salePrice.setValue(p[SalePrice]);
    m_f->qty.setAsFloat(1);
    m_f->vQty.setAsFloat(1);
    m_f->uPrice.setValue(p[PSalePrice]);
    // The V_QTY rule has just computed AMT from the V_PRICE the line had before; zero drops that.
    m_f->amt.setAsFloat(0);
    m_f->avgCost.setValue(p[AvgCost]);
    m_f->stdCost.setValue(p[StdCost]);
    copyUnits(p);
    // Sets off the unit rule, which needs U_PRICE and the units from above: at base price 10 and
    // an inner pack of 12, the inner pack as entry unit gives V_PRICE 120.
    m_f->vUnit.setValue(state.entryUnit);
    m_menu.setCaptions(p[UnitName].toString(), p[Pack1].toString(), p[Pack2].toString());
    m_f->ms.setValue(p[Ms]);
    m_pricing.packUnitPricing(priceSource);
    // Entered by one of its own codes: the line starts in the purchase packaging; a pack
    // barcode keeps its pack. Either way the unit rule prices the pack from the base price, as
    // when the operator chooses it: a box costs its pieces, not one piece.
    if (state.entryUnit == p[UnitName].toString())
        m_f->vUnit.setValue(p[InPack]);
    else
        m_f->vUnit.setAsString(state.entryUnit);
    // Set outright, because the unit rule leaves V_PRICE and AMT alone when V_UNIT names none of
    // the line's units. V_PRICE 120 with V_QTY 1 gives 120.
    m_f->amt.setAsFloat(m_f->vPrice.asFloat() * m_f->vQty.asFloat());
}

// --- sale-code lookup ------------------------------------------------------------------------

void ProductResolution::saleCodeCode(const QString &code)
{
    int priceSource = 0;
    // A product key or barcode wins over a sale code with the same text. Unlike in the pack-unit
    // lookup, a code found in neither place is refused, not just warned about.
    if (const auto product = firstProduct(m_byIdOrBarcode, kCode, code)) {
        const ProductRow &p = *product;
        priceSource = checkedPriceSource();
        // B_PRICE is the store price, or the history price of what was typed or of the product.
        checkStorePrice(p, priceSource, code);
        // The product rule runs in here and sets U_PRICE, the units and a zero AMT; the lines
        // below build on these, so they cannot move above it.
        assignPRODID(p);
        m_f->bPrice.setValue(p[PSalePrice]);
        m_f->prodName.setValue(p[ProdName]);
        m_f->vUnit.setValue(p[UnitName]);
        m_f->unitName.setValue(p[UnitName]);
        m_f->vQty.setAsFloat(1);
        // Sold as itself, one entry unit is one base unit: V_QTY 3 posts as QTY 3.
        m_f->packQty.setAsFloat(1);
        setMemberDiscount(p);
    } else {
        m_saleCodes.setParam(kCode, code);
        const auto saleCode = firstRow<SaleCodeColumnCount>(m_saleCodes);
        if (!saleCode)
            refuse(QStringLiteral("條碼不存在..!"));
        const SaleCodeRow &s = *saleCode;
        const QString prodId = s[SaleCodeProdId].toString();
        const auto sold = firstProduct(m_byId, QStringLiteral("PROD_ID"), prodId);
        // A line without its product would count in the totals and never be stored.
        if (!sold || (*sold)[ProdId].toString().isEmpty()) {
            refuse(prodId.isEmpty() ? QStringLiteral("銷售代碼 %1 沒有商品編號（PROD_ID），不能帶入..!").arg(code)
                                    : QStringLiteral("銷售代碼 %1 的商品 %2 不存在，不能帶入..!").arg(code, prodId));
        }
        const ProductRow &p = *sold;
        // Priced by the sale code's own price: the product's prices need not be there.
        checkSaleCode(code, s);
        priceSource = checkedPriceSource();
        assignPRODID(p);
        m_f->packQty.setValue(s[SaleCodePackQty]);
        m_f->prodName.setValue(p[ProdName]);
        m_f->vUnit.setValue(s[SaleCodeUnitName]);
        m_f->vQty.setAsFloat(1);
        // V_QTY is 1 at this point, so B_PRICE is the sale code's price for one of its units.
        m_f->bPrice.setAsFloat(s[SaleCodePrice].toDouble() * m_f->vQty.asFloat());
        setMemberDiscount(p);
    }
    // Must follow B_PRICE and V_UNIT: the discount rule sets V_PRICE to B_PRICE * U_DIS / 100,
    // replacing a base price the unit rule may have put there. B_PRICE 50 with U_DIS 90 gives
    // V_PRICE 45, and AMT 45 for the quantity of 1.
    m_f->uDis.setAsFloat(m_pricing.headerDiscount());
    m_pricing.saleCodePricing(priceSource);
    m_pricing.promotion();
}

// Copies just the product's own columns; PROD_NAME, V_QTY, V_UNIT, PACK_QTY and B_PRICE are left
// to saleCodeCode, which assigns them once this has returned. SALE_PRICE again comes before
// U_PRICE for the margin.
void ProductResolution::saleCodeProduct(const ProductRow &p)
{
    m_f->prodBarcode.setValue(p[ProdBarcode]);
    m_f->prodScale.setValue(p[ProdScale]);
    m_f->salePrice.setValue(p[SalePrice]);
    m_f->uPrice.setValue(p[PSalePrice]);
    m_f->avgCost.setValue(p[AvgCost]);
    m_f->stdCost.setValue(p[StdCost]);
    m_f->amt.setAsFloat(0);
    copyUnits(p);
    m_f->ms.setValue(p[Ms]);
}

} // namespace vb::lines
