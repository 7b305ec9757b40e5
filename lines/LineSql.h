#pragma once

#include <QString>

// The statements of line entry, by name: the rules, the tests and the benchmarks all send these
// texts. Parameters are ":NAME"; codes, keys and dates are always bound, never spliced in.
namespace vb::lines::sql {

// The product columns every product statement returns, in this order.
enum ProductColumn {
    ProdId, ProdName, ProdScale, ProdBarcode, UnitName, Pack1, Pack1Qty, Pack2, Pack2Qty, InPack,
    SalePrice, PSalePrice, AvgCost, StdCost, PdItemId, StockQty, Ms, MemDiscount,
    ProductColumnCount
};
// The sale-code columns, in this order.
enum SaleCodeColumn { SaleCodeProdId, SaleCodePackQty, SaleCodeUnitName, SaleCodePrice, SaleCodeColumnCount };

// Products whose code of the selector's kind equals :CODE: 0 PROD_ID, 1 PROD_ID2, 2 PROD_BARCODE,
// any other kind any of the three.
QString productsByCode(int codeKind);
// Products whose inner-pack or outer-pack barcode is :CODE.
QString productsByInnerPack();
QString productsByOuterPack();
// The product :PROD_ID.
QString productById();
// Products whose PROD_ID or PROD_BARCODE is :CODE (the sale-code lookup).
QString productsByIdOrBarcode();
// Sale codes :CODE.
QString saleCodesByCode();

// U_PRICE the customer :CUST_ID was charged for :PROD_ID (a product or a sale code).
QString historyPrice();
// The customer :CUST_ID's DISCOUNT on the class of product :PROD_ID.
QString classDiscount();
// SEC_DIS of the price entries of :TEMPPRODID valid on :BILL_DATE, the latest start first.
QString priceEntries();
// SP_COST, PSALE_FLAG, PSALE_PRICE of the promotions of :TEMPPRODID running on :BILL_DATE.
QString promotions();

} // namespace vb::lines::sql
