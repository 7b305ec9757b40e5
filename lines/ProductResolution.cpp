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

QString flagOf(const QVariant &memDiscount)
{
    return memDiscount.toString() == QLatin1String("N") ? QStringLiteral("N") : QStringLiteral("Y");
}

QString joined(const QString &code, const QString &name)
{
    return name.isEmpty() ? code : code + QLatin1Char(' ') + name;
}

} // namespace

ProductResolution::ProductResolution(bill::BillData &data, UnitMenu &menu)
    : m_header(data.CDS_SaleMaster),
      m_lines(data.CDS_SaleSub),
      m_menu(menu),
      m_pricing(data.SQLConnection1, data.CDS_SaleMaster, data.CDS_SaleSub),
      m_byInnerPack(data.SQLConnection1),
      m_byOuterPack(data.SQLConnection1),
      m_byId(data.SQLConnection1),
      m_byIdOrBarcode(data.SQLConnection1),
      m_saleCodes(data.SQLConnection1)
{
    for (int kind = 0; kind < int(m_byCode.size()); ++kind) {
        m_byCode[size_t(kind)] = std::make_unique<db::Query>(data.SQLConnection1);
        m_byCode[size_t(kind)]->setSql(productsByCode(kind));
    }
    m_byInnerPack.setSql(productsByInnerPack());
    m_byOuterPack.setSql(productsByOuterPack());
    m_byId.setSql(productById());
    m_byIdOrBarcode.setSql(productsByIdOrBarcode());
    m_saleCodes.setSql(saleCodesByCode());

    m_lines[QStringLiteral("TEMPPRODID")].setRule([this](Field &f) { CDS_SaleSubTEMPPRODIDValidate(f); });
    m_lines[QStringLiteral("PROD_ID")].setRule([this](Field &f) { CDS_SaleSubPROD_IDValidate(f); });
}

ProductResolution::~ProductResolution()
{
    m_lines[QStringLiteral("TEMPPRODID")].setRule({});
    m_lines[QStringLiteral("PROD_ID")].setRule({});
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
        m_pricing.promotion();
        break;
    }
}

void ProductResolution::CDS_SaleSubPROD_IDValidate(Field &field)
{
    const int lookup = moduleState().PROD_CODE;
    if (lookup != 0 && lookup != 1)
        return;
    const ProductRow product = productFor(field.asString());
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

ProductResolution::ProductRow ProductResolution::productFor(const QString &prodId)
{
    std::optional<ProductRow> found = std::exchange(m_found, std::nullopt);
    if (found && (*found)[ProdId].toString() == prodId)
        return *found;
    // A missing product gives empty columns.
    return firstProduct(m_byId, QStringLiteral("PROD_ID"), prodId).value_or(ProductRow{});
}

int ProductResolution::checkedPriceSource() const
{
    if (const auto source = m_pricing.priceSource())
        return *source;
    const QString customer = joined(m_header[QStringLiteral("CUST_ID")].asString(), m_header[QStringLiteral("CUST_NAME")].asString());
    const QString who = customer.isEmpty() ? QStringLiteral("單據（沒有客戶）") : QStringLiteral("客戶 %1 ").arg(customer);
    const QString flag = m_header[QStringLiteral("PRICE_FLAG")].asString();
    if (flag.trimmed().isEmpty())
        refuse(QStringLiteral("%1的價格取用（PRICE_FLAG）是空的，不能帶入商品..!").arg(who));
    refuse(QStringLiteral("%1的價格取用（PRICE_FLAG）「%2」不是數字，不能帶入商品..!").arg(who, flag));
}

void ProductResolution::checkPrices(const ProductRow &product) const
{
    // A missing product is no refusal: its columns simply become empty.
    if (product[ProdId].isNull())
        return;
    const QString name = joined(product[ProdId].toString(), product[ProdName].toString());
    if (product[PSalePrice].isNull())
        refuse(QStringLiteral("商品 %1 沒有門市售價（PSALE_PRICE），不能帶入..!").arg(name));
    if (moduleState().PROD_CODE == 0 && product[SalePrice].isNull())
        refuse(QStringLiteral("商品 %1 沒有建議售價（SALE_PRICE），不能帶入..!").arg(name));
}

void ProductResolution::checkSaleCode(const QString &code, const SaleCodeRow &saleCode) const
{
    if (saleCode[SaleCodePrice].isNull())
        refuse(QStringLiteral("銷售代碼 %1 沒有售價（SAL_PRICE），不能帶入..!").arg(code));
    if (saleCode[SaleCodePackQty].isNull())
        refuse(QStringLiteral("銷售代碼 %1 沒有包裝數量（PACK_QTY），不能帶入..!").arg(code));
}

void ProductResolution::assignPRODID(const ProductRow &product)
{
    m_found = product;
    m_lines[QStringLiteral("PROD_ID")].setValue(product[ProdId]);
    m_found.reset();
}

void ProductResolution::copyUnits(const ProductRow &p)
{
    RecordSet &l = m_lines;
    l[QStringLiteral("PACK1_NAME")].setValue(p[Pack1]);
    l[QStringLiteral("PACK2_NAME")].setValue(p[Pack2]);
    l[QStringLiteral("PACK1_QTY")].setValue(p[Pack1Qty]);
    l[QStringLiteral("PACK2_QTY")].setValue(p[Pack2Qty]);
    l[QStringLiteral("PD_ITEMID")].setValue(p[PdItemId]);
    l[QStringLiteral("STOCK_QTY")].setValue(p[StockQty]);
    l[QStringLiteral("UNITNAME")].setValue(p[UnitName]);
}

void ProductResolution::setMemberDiscount(const ProductRow &product)
{
    moduleState().memberDiscountFlag = flagOf(product[MemDiscount]);
}

// --- pack-unit lookup ------------------------------------------------------------------------

void ProductResolution::packUnitCode(const QString &code)
{
    ModuleState &state = moduleState();
    state.entryUnit.clear();
    const int kind = screen().codeKind();
    db::Query &byCode = *m_byCode[size_t(kind >= 0 && kind < int(m_byCode.size()) ? kind : LineScreen::AnyCode)];

    std::optional<ProductRow> supplier;
    QString entryUnit;
    const auto own = firstProduct(byCode, kCode, code);
    if (own && !(*own)[ProdId].toString().isEmpty()) {
        entryUnit = (*own)[UnitName].toString();
        supplier = own;
    } else {
        // An outer-pack match replaces an inner-pack match.
        if (const auto inner = firstProduct(m_byInnerPack, kCode, code); inner && !(*inner)[ProdId].toString().isEmpty()) {
            entryUnit = (*inner)[Pack1].toString();
            supplier = inner;
        }
        if (const auto outer = firstProduct(m_byOuterPack, kCode, code); outer && !(*outer)[ProdId].toString().isEmpty()) {
            entryUnit = (*outer)[Pack2].toString();
            supplier = outer;
        }
        if (entryUnit.isEmpty())
            supplier.reset();
    }

    if (supplier) {
        checkPrices(*supplier);
        checkedPriceSource();
        state.entryUnit = entryUnit;
        assignPRODID(*supplier);
    } else {
        // The code stays; the line keeps whatever product it had.
        messages().warn(QStringLiteral("商品代號輸入錯誤..!"));
        screen().focusCodeColumn();
    }
    m_pricing.promotion();
}

void ProductResolution::packUnitProduct(const ProductRow &p)
{
    checkPrices(p);
    const int priceSource = checkedPriceSource();
    ModuleState &state = moduleState();
    RecordSet &l = m_lines;

    setMemberDiscount(p);
    l[QStringLiteral("PROD_NAME")].setValue(p[ProdName]);
    l[QStringLiteral("PROD_SCALE")].setValue(p[ProdScale]);
    l[QStringLiteral("PROD_BARCODE")].setValue(p[ProdBarcode]);
    l[QStringLiteral("SALE_PRICE")].setValue(p[SalePrice]);
    l[QStringLiteral("QTY")].setAsFloat(1);
    l[QStringLiteral("V_QTY")].setAsFloat(1);
    l[QStringLiteral("U_PRICE")].setValue(p[PSalePrice]);
    l[QStringLiteral("AMT")].setAsFloat(0);
    l[QStringLiteral("AVG_COST")].setValue(p[AvgCost]);
    l[QStringLiteral("STD_COST")].setValue(p[StdCost]);
    copyUnits(p);
    l[QStringLiteral("V_UNIT")].setValue(state.entryUnit);
    m_menu.setCaptions(p[UnitName].toString(), p[Pack1].toString(), p[Pack2].toString());
    l[QStringLiteral("MS")].setValue(p[Ms]);
    m_pricing.packUnitPricing(priceSource);
    // Entered by one of its own codes: the line starts in the purchase packaging; a pack
    // barcode keeps its pack.
    if (state.entryUnit == p[UnitName].toString())
        l[QStringLiteral("V_UNIT")].setValue(p[InPack]);
    l[QStringLiteral("AMT")].setAsFloat(l[QStringLiteral("V_PRICE")].asFloat() * l[QStringLiteral("V_QTY")].asFloat());
}

// --- sale-code lookup ------------------------------------------------------------------------

void ProductResolution::saleCodeCode(const QString &code)
{
    RecordSet &l = m_lines;
    int priceSource = 0;
    if (const auto product = firstProduct(m_byIdOrBarcode, kCode, code)) {
        const ProductRow &p = *product;
        checkPrices(p);
        priceSource = checkedPriceSource();
        assignPRODID(p);
        l[QStringLiteral("B_PRICE")].setValue(p[PSalePrice]);
        l[QStringLiteral("PROD_NAME")].setValue(p[ProdName]);
        l[QStringLiteral("V_UNIT")].setValue(p[UnitName]);
        l[QStringLiteral("UNITNAME")].setValue(p[UnitName]);
        l[QStringLiteral("V_QTY")].setAsFloat(1);
        l[QStringLiteral("PACK_QTY")].setAsFloat(1);
        setMemberDiscount(p);
    } else {
        m_saleCodes.setParam(kCode, code);
        const auto saleCode = firstRow<SaleCodeColumnCount>(m_saleCodes);
        if (!saleCode)
            refuse(QStringLiteral("條碼不存在..!"));
        const SaleCodeRow &s = *saleCode;
        const ProductRow p =
            firstProduct(m_byId, QStringLiteral("PROD_ID"), s[SaleCodeProdId].toString()).value_or(ProductRow{});
        checkSaleCode(code, s);
        checkPrices(p);
        priceSource = checkedPriceSource();
        assignPRODID(p);
        l[QStringLiteral("PACK_QTY")].setValue(s[SaleCodePackQty]);
        l[QStringLiteral("PROD_NAME")].setValue(p[ProdName]);
        l[QStringLiteral("V_UNIT")].setValue(s[SaleCodeUnitName]);
        l[QStringLiteral("V_QTY")].setAsFloat(1);
        l[QStringLiteral("B_PRICE")].setAsFloat(s[SaleCodePrice].toDouble() * l[QStringLiteral("V_QTY")].asFloat());
        setMemberDiscount(p);
    }
    l[QStringLiteral("U_DIS")].setAsFloat(m_pricing.headerDiscount());
    m_pricing.saleCodePricing(priceSource);
    m_pricing.promotion();
}

void ProductResolution::saleCodeProduct(const ProductRow &p)
{
    checkPrices(p);
    RecordSet &l = m_lines;
    l[QStringLiteral("PROD_BARCODE")].setValue(p[ProdBarcode]);
    l[QStringLiteral("PROD_SCALE")].setValue(p[ProdScale]);
    l[QStringLiteral("SALE_PRICE")].setValue(p[SalePrice]);
    l[QStringLiteral("U_PRICE")].setValue(p[PSalePrice]);
    l[QStringLiteral("AVG_COST")].setValue(p[AvgCost]);
    l[QStringLiteral("STD_COST")].setValue(p[StdCost]);
    l[QStringLiteral("AMT")].setAsFloat(0);
    copyUnits(p);
    l[QStringLiteral("MS")].setValue(p[Ms]);
}

} // namespace vb::lines
