/*
 * Builds the SQL texts that line entry sends; nothing is run or stored here. The product lookups
 * share one select list and differ only in their condition, so their rows can all be read by the
 * same column positions. The other functions return whole statements of their own.
 */
#include "lines/LineSql.h"

namespace vb::lines::sql {

namespace {

QString selectProducts(const QString &where)
{
    // The order must stay that of ProductColumn: SALE_PRICE, for example, is column 10 counting
    // from 0, as SalePrice is. The condition goes last, so its ORs need no brackets.
    return QStringLiteral("SELECT PROD_ID, PROD_NAME, PROD_SCALE, PROD_BARCODE, UNITNAME, PACK1, PACK1_QTY, "
                          "PACK2, PACK2_QTY, IN_PACK, SALE_PRICE, PSALE_PRICE, AVG_COST, STD_COST, PD_ITEMID, "
                          "STOCK_QTY, MS, MEM_DISCOUNT FROM PRODUCT WHERE ")
        + where;
}

} // namespace

QString productsByCode(int codeKind)
{
    switch (codeKind) {
    case 0:
        return selectProducts(QStringLiteral("PROD_ID = :CODE"));
    case 1:
        return selectProducts(QStringLiteral("PROD_ID2 = :CODE"));
    case 2:
        return selectProducts(QStringLiteral("PROD_BARCODE = :CODE"));
    // Takes 3 and any number outside 0 to 2. One typed code is compared with three columns, so
    // several products may match.
    default:
        return selectProducts(QStringLiteral("PROD_ID = :CODE OR PROD_ID2 = :CODE OR PROD_BARCODE = :CODE"));
    }
}

QString productsByInnerPack()
{
    return selectProducts(QStringLiteral("PACK1_BARCODE = :CODE"));
}

QString productsByOuterPack()
{
    return selectProducts(QStringLiteral("PACK2_BARCODE = :CODE"));
}

QString productById()
{
    return selectProducts(QStringLiteral("PROD_ID = :PROD_ID"));
}

QString productsByIdOrBarcode()
{
    return selectProducts(QStringLiteral("PROD_ID = :CODE OR PROD_BARCODE = :CODE"));
}

QString saleCodesByCode()
{
    // Column order follows SaleCodeColumn.
    return QStringLiteral("SELECT PROD_ID, PACK_QTY, SAL_UNITNAME, SAL_PRICE FROM PROD_SALE WHERE SAL_BARCODE = :CODE");
}

QString historyPrice()
{
    // A row without a price is no history: the line keeps the price it has without one.
    return QStringLiteral("SELECT U_PRICE FROM STORY_SAL WHERE CUST_ID = :CUST_ID AND PROD_ID = :PROD_ID "
                          "AND U_PRICE IS NOT NULL");
}

QString classDiscount()
{
    // A product without a class joins no row, and empty discounts are left out, so a returned row
    // does hold a discount.
    return QStringLiteral("SELECT C.DISCOUNT FROM CUST_PDCLASS_DIS C JOIN PRODUCT P ON P.PD_CLASSID = C.PD_CLASSID "
                          "WHERE C.CUST_ID = :CUST_ID AND P.PROD_ID = :PROD_ID AND C.DISCOUNT IS NOT NULL");
}

QString priceEntries()
{
    // Both ends of the period count; dates are "YYYY/MM/DD" text, which sorts as the dates do.
    return QStringLiteral("SELECT SEC_DIS, TEMPPRODID FROM PSALE_SUB WHERE TEMPPRODID = :TEMPPRODID "
                          "AND INI_DATE <= :BILL_DATE AND END_DATE >= :BILL_DATE ORDER BY INI_DATE DESC");
}

QString promotions()
{
    // The period stands on the promotion's master row and covers all its product rows.
    return QStringLiteral("SELECT S.SP_COST, S.PSALE_FLAG, S.PSALE_PRICE FROM INPROMOTION_MASTER M "
                          "JOIN INPROMOTION_SUB S ON S.MASTERBILLID = M.MASTERBILLID "
                          "WHERE S.TEMPPRODID = :TEMPPRODID AND M.INI_DATE <= :BILL_DATE AND M.END_DATE >= :BILL_DATE");
}

} // namespace vb::lines::sql
