/*
 * Describes the columns of the bill's record sets as tables and turns them into field definitions.
 * The header and line tables serve twice: the declare functions add their rows as fields, and the
 * two column lists take their names from the same rows for the insert statements and the bill
 * digest. A column added to one of these tables therefore reaches the record set, the insert and
 * the digest together. The lists are built once and shared, while the declare functions keep no
 * state and just fill the set they are given.
 */
#include "bill/BillLayout.h"

#include "shell/data/RecordSet.h"

namespace vb::bill {

namespace {

// One row of a layout table, which toDef turns into the real field. Number rows carry size 0, and
// required stays false unless a row ends in true, as the header's bill number does.
struct Column
{
    const char *name;
    FieldType type;
    int size;
    const char *title;
    const char *format;
    bool required = false;
};

constexpr FieldType T = FieldType::Text;
constexpr FieldType N = FieldType::Number;

// Each name here must also be a column of the query that reads the stored header, because the
// digest looks every one of them up there by name.
const Column MasterLayout[] = {
    {"MASTERBILLID", T, 20, "單據編號", "", true},
    {"BILL_DATE", T, 10, "單據日期", ""},
    {"SALES_ID", T, 10, "業務代號", ""},
    {"SALES_NAME", T, 20, "業務姓名", ""},
    {"CUST_ID", T, 10, "客戶代號", ""},
    {"CUST_NAME", T, 50, "客戶名稱", ""},
    {"SOURCEID", T, 20, "來源單號", ""},
    {"SOURCE_DATE", T, 10, "訂購日期", ""},
    {"TOTAL_AMT", N, 0, "小計", "#,0.00"},
    {"TOTAL_TAX", N, 0, "稅額", ""},
    {"TOTAL_MONEY", N, 0, "合計", ""},
    {"NOW_REC", N, 0, "現收帳款", ""},
    {"TOTAL_DISCOUNT", N, 0, "總折讓", ""},
    {"SURPLUS", N, 0, "未收金額", ""},
    {"RECED_AMT", N, 0, "已收金額", ""},
    {"STORE_ID", T, 10, "分店代號", ""},
    {"STOCK_ID", T, 10, "分倉代號", ""},
    {"STOCK_NAME", T, 20, "分倉名稱", ""},
    {"FLAG", T, 10, "單別", ""},
    {"TAX_KIND", T, 1, "稅別", ""},
    {"FR_FLAG", T, 10, "出貨方式", ""},
    {"NOTE", T, 100, "備註", ""},
    {"PRICE_FLAG", T, 1, "價格取用", ""},
    {"REC_MEM", T, 50, "收貨人", ""},
    {"REC_ADD", T, 50, "收貨地址", ""},
    {"REC_PHONE", T, 20, "連絡電話", ""},
    {"INVOICE_NUM", T, 10, "發票號碼", ""},
    {"CHG_DATE", T, 10, "異動日期", ""},
    {"CHG_USER", T, 10, "異動人員", ""},
    {"HOME_BILLID", T, 20, "宅配單號", ""},
    {"U_DIS", N, 0, "折扣", ""},
    {"ACC_DATE", T, 10, "", ""},
    {"INVOICE_CLASS", T, 10, "", ""},
    {"PROJ_ID", T, 20, "專案代號", ""},
};

// STOCK_QTY and DISCOUNT are text in spite of their names, so the save writes an empty one as
// empty text, not as zero or null.
const Column SubLayout[] = {
    {"MASTERBILLID", T, 20, "單據編號", ""},
    {"KEYINTIME", T, 20, "輸入時間", ""},
    {"PROD_ID", T, 20, "商品編號", ""},
    {"PROD_NAME", T, 50, "商品名稱", ""},
    {"PROD_SCALE", T, 30, "商品規格", ""},
    {"QTY", N, 0, "數量", ""},
    {"UNITNAME", T, 10, "單位", ""},
    {"U_PRICE", N, 0, "單價", ""},
    {"AMT", N, 0, "金額", "#,0.00"},
    {"BILL_DATE", T, 10, "單據日期", ""},
    {"STORE_ID", T, 10, "", ""},
    {"STOCK_ID", T, 10, "", ""},
    {"PROD_BARCODE", T, 20, "國際條碼", ""},
    {"SOURCEID", T, 20, "來源單號", ""},
    {"TEMPPRODID", T, 20, "商品編號", ""},
    {"V_QTY", N, 0, "數量", ""},
    {"V_UNIT", T, 10, "單位", ""},
    {"V_PRICE", N, 0, "單價", "#,0.00"},
    {"PACK1_QTY", N, 0, "內包數量", ""},
    {"PACK1_NAME", T, 10, "內包", ""},
    {"PACK2_QTY", N, 0, "外包數量", ""},
    {"PACK2_NAME", T, 10, "外包單位", ""},
    {"STOCK_QTY", T, 5, "扣庫存", ""},
    {"PD_ITEMID", T, 10, "廢別編號", ""},
    {"ORDER_QTY", N, 0, "訂購數", ""},
    {"ORDER_UNIT", T, 10, "訂購單位", ""},
    {"DISCOUNT", T, 10, "毛利率", ""},
    {"REMARK", T, 50, "備註", ""},
    {"SALE_PRICE", N, 0, "售價", ""},
    {"CUST_ID", T, 10, "客戶代號", ""},
    {"FLAG", T, 10, "單別", ""},
    {"CHG_DATE", T, 10, "", ""},
    {"CHG_USER", T, 10, "", ""},
};

// Kept apart from SubLayout because the calculated RECID is declared between the two, and because
// the insert takes PACK_QTY and AVG_COST in the opposite order.
const Column SubLayoutTail[] = {
    {"PACK_QTY", N, 0, "", ""},
    {"AVG_COST", N, 0, "", ""},
    {"STD_COST", N, 0, "", ""},
    {"B_PRICE", N, 0, "折前單價", ""},
    {"U_DIS", N, 0, "折扣%", ""},
    {"MS", T, 1, "", ""},
    {"ACC_DATE", T, 10, "", ""},
    {"GIVE_QTY", N, 0, "贈量", ""},
    {"V_GIVE_QTY", N, 0, "贈量", ""},
};

// Column names and formats are ASCII, so Latin-1 reads them unchanged; the titles hold Chinese
// text and would come out garbled unless read as UTF-8.
FieldDef toDef(const Column &c)
{
    FieldDef d;
    d.name = QString::fromLatin1(c.name);
    d.type = c.type;
    d.size = c.size;
    d.title = QString::fromUtf8(c.title);
    d.displayFormat = QString::fromLatin1(c.format);
    d.required = c.required;
    return d;
}

// The array length is deduced from the argument. Inside this template and the next, N is that
// length and hides the field type constant N.
template<size_t N>
void declare(RecordSet &set, const Column (&columns)[N])
{
    for (const Column &c : columns) {
        set.addField(toDef(c));
    }
}

template<size_t N>
QStringList names(const Column (&columns)[N])
{
    QStringList out;
    for (const Column &c : columns) {
        out << QString::fromLatin1(c.name);
    }
    return out;
}

} // namespace

const QStringList &masterColumns()
{
    // Built on the first call; later calls return the same list, so callers may keep the
    // reference.
    static const QStringList list = names(MasterLayout);
    return list;
}

// The order is SubLayout up to CHG_USER, then AVG_COST, PACK_QTY, STD_COST, B_PRICE and the rest
// of the tail.
const QStringList &lineInsertColumns()
{
    static const QStringList list = [] {
        QStringList l = names(SubLayout);
        l << QStringLiteral("AVG_COST") << QStringLiteral("PACK_QTY");
        for (const Column &c : SubLayoutTail) {
            const QString n = QString::fromLatin1(c.name);
            // Both names were appended above; without this test they would stand twice in the
            // insert.
            if (n != QLatin1String("PACK_QTY") && n != QLatin1String("AVG_COST")) {
                l << n;
            }
        }
        return l;
    }();
    return list;
}

void declareMasterFields(RecordSet &set)
{
    declare(set, MasterLayout);
}

// RECID and SUB_TOTAL are added by hand and are missing from the tables, which keeps them out of
// the line insert and the digest: neither is stored.
void declareSubFields(RecordSet &set)
{
    declare(set, SubLayout);
    FieldDef recid = FieldDef::integer(QStringLiteral("RECID"), QStringLiteral("序"));
    recid.role = FieldRole::Calculated;
    set.addField(recid);
    declare(set, SubLayoutTail);
    FieldDef total = FieldDef::number(QStringLiteral("SUB_TOTAL"), {}, QStringLiteral("#0.00"));
    total.role = FieldRole::Aggregate;
    // Refers by name to the AMT field that SubLayout declared above, so renaming it there means
    // renaming it here.
    total.aggregateOf = QStringLiteral("AMT");
    set.addField(total);
}

void declareEmployeeFields(RecordSet &set)
{
    FieldDef id = FieldDef::text(QStringLiteral("EMPLOYEE_ID"), 10, QStringLiteral("人員代號"), true);
    id.displayWidth = 10;
    FieldDef name = FieldDef::text(QStringLiteral("EMPLOYEE_NAME"), 20, QStringLiteral("人員姓名"));
    name.displayWidth = 20;
    set.addField(id);
    set.addField(name);
}

void declareProjectFields(RecordSet &set)
{
    set.addField(FieldDef::text(QStringLiteral("PROJ_ID"), 20, QStringLiteral("專案代號"), true));
    set.addField(FieldDef::text(QStringLiteral("PROJ_NAME"), 100, QStringLiteral("專案名稱")));
    set.addField(FieldDef::text(QStringLiteral("REMARK"), 100, QStringLiteral("備註")));
    set.addField(FieldDef::text(QStringLiteral("CHG_DATE"), 10, QStringLiteral("異動日期")));
    set.addField(FieldDef::text(QStringLiteral("CHG_USER"), 10, QStringLiteral("異動人員")));
}

// Like the employee and project fields, these feed no column list, so a change here leaves the
// bill's insert and digest as they are.
void declareProdSaleFields(RecordSet &set)
{
    set.addField(FieldDef::text(QStringLiteral("PROD_ID"), 20, QStringLiteral("主商品代號"), true));
    set.addField(FieldDef::text(QStringLiteral("SAL_BARCODE"), 20, QStringLiteral("銷售條碼"), true));
    set.addField(FieldDef::text(QStringLiteral("SAL_NAME"), 50, QStringLiteral("銷售品名")));
    set.addField(FieldDef::integer(QStringLiteral("PACK_QTY"), QStringLiteral("包裝數")));
    set.addField(FieldDef::text(QStringLiteral("SAL_UNITNAME"), 10, QStringLiteral("單位")));
    set.addField(FieldDef::number(QStringLiteral("SAL_PRICE"), QStringLiteral("售價")));
    set.addField(FieldDef::number(QStringLiteral("STD_COST"), QStringLiteral("標準成本")));
    set.addField(FieldDef::number(QStringLiteral("VIP_PRICE"), QStringLiteral("會員價")));
    set.addField(FieldDef::text(QStringLiteral("CHG_DATE"), 10));
}

} // namespace vb::bill
