#include "dialogs/ProductList.h"

#include "dialogs/SearchQuery.h"
#include "shell/data/RecordSet.h"
#include "shell/db/Query.h"

#include <iterator>

namespace vb::productlist {

namespace {

enum Kind { Text, Number, Integer };

struct Column
{
    const char *field;
    int width;
    const char *title;
    Kind kind;
    int size;   // text columns: the table's length
};

// The row order is the column order of the grid, so moving a row shifts names, titles and widths
// together. Number and Integer rows carry size 0 because only text definitions use it.
const Column Columns[] = {
    {"PROD_ID", 20, "商品編號", Text, 20},
    {"PROD_ID2", 20, "第二代碼", Text, 20},
    {"PROD_BARCODE", 20, "國際條碼", Text, 20},
    {"PROD_NAME", 50, "商品名稱", Text, 50},
    {"PROD_SCALE", 30, "規格", Text, 30},
    {"PROD_SNAME", 20, "商品簡稱", Text, 20},
    {"UNITNAME", 10, "單位", Text, 10},
    {"PACK1_QTY", 10, "內包數量", Number, 0},
    {"PACK1", 10, "內包單位", Text, 10},
    {"PACK1_BARCODE", 20, "內包條碼", Text, 20},
    {"PACK2_QTY", 10, "外包數量", Number, 0},
    {"PACK2", 10, "外包單位", Text, 10},
    {"PACK2_BARCODE", 20, "外包條碼", Text, 20},
    {"PROVIDER_ID", 10, "廠商代號", Text, 10},
    {"PROVIDER_NAME", 50, "廠商名稱", Text, 50},
    {"PUT_IT", 10, "儲位代號", Text, 10},
    {"IN_PACK", 10, "進貨包裝", Text, 10},
    {"SAL_PACK", 10, "銷貨單位", Text, 10},
    {"STOCK_QTY", 5, "扣庫存量", Text, 5},
    {"PSALE_PRICE", 10, "門市價", Number, 0},
    {"SALE_PRICE", 10, "定價", Number, 0},
    {"FIRST_COST", 10, "期初成本", Number, 0},
    {"STD_COST", 10, "標準成本", Number, 0},
    {"AVG_COST", 10, "平均成本", Number, 0},
    {"MAVG_COST", 10, "月平均成本", Number, 0},
    {"IN_TAG", 10, "進貨管制", Integer, 0},
    {"SAL_TAG", 10, "銷貨管制", Integer, 0},
    {"DEL_FLAG", 5, "淘汰", Text, 5},
    {"FLAG", 10, "註記", Text, 10},
    {"HI_ITEMID", 10, "大類號碼", Text, 10},
    {"MID_ITEMID", 10, "中類號碼", Text, 10},
    {"PD_ITEMID", 10, "類別代號", Text, 10},
    {"PD_ITEMNAME", 20, "商品類別", Text, 20},
    {"PD_CLASSID", 5, "屬姓代號", Text, 5},
    {"PD_CLASSNAME", 10, "商品屬性", Text, 10},
    {"CR_DATE", 10, "建檔日期", Text, 10},
    {"PHOTO_PATH", 200, "圖檔路徑", Text, 200},
    {"DESCRIPTION", 200, "商品描述", Text, 200},
    {"SAFE_DAY", 10, "前置天數", Integer, 0},
    {"SAFE_QTY", 10, "安全庫存", Integer, 0},
    {"BEFORE_QTY", 10, "期初數量", Number, 0},
    {"NOW_QTY", 10, "現有數量", Number, 0},
    {"NEAR_INDATE", 10, "最近進貨日", Text, 10},
    {"NEAR_SALDATE", 10, "最近銷貨日", Text, 10},
    {"ABC", 5, "商品等級", Text, 5},
    {"PT_CLASS", 2, "盤點週期", Text, 2},
    {"BILL_CLASS", 1, "卷別", Text, 1},
    {"MAKE_POINT", 10, "製作位置", Integer, 0},
    {"CHG_DATE", 10, "異動日期", Text, 10},
    {"CHG_USER", 10, "異動人員", Text, 10},
};

// Adding or dropping a column stops the build until this count is changed too.
static_assert(std::size(Columns) == 50);

} // namespace

QStringList fieldNames()
{
    QStringList out;
    for (const Column &c : Columns) {
        out << QString::fromLatin1(c.field);
    }
    return out;
}

QStringList titles()
{
    QStringList out;
    for (const Column &c : Columns) {
        out << QString::fromUtf8(c.title);
    }
    return out;
}

// An index outside the table gives 10 instead of reading past it: column 3 gives 50, while -1 and
// 50 both give 10.
int displayWidth(int column)
{
    return column >= 0 && column < int(std::size(Columns)) ? Columns[column].width : 10;
}

void defineFields(RecordSet &set)
{
    for (const Column &c : Columns) {
        const QString name = QString::fromLatin1(c.field);
        const QString title = QString::fromUtf8(c.title);
        FieldDef def = c.kind == Number    ? FieldDef::number(name, title)
                       : c.kind == Integer ? FieldDef::integer(name, title)
                                           : FieldDef::text(name, c.size, title, name == QLatin1String("PROD_ID"));
        // Taken from the table for number columns as well, whose size of 0 says nothing about a
        // width.
        def.displayWidth = c.width;
        set.addField(def);
    }
}

QString openingSql()
{
    // The condition is kept off the STOCK_QTY index on purpose: with it the engine first marks
    // every matching row of the table, which grows with the table, before the key walk starts.
    return QStringLiteral("SELECT * FROM PRODUCT WHERE STOCK_QTY || '' = 'N' ORDER BY PROD_ID");
}

QString codeField(int prodCodeKind)
{
    switch (prodCodeKind) {
    case 1: return QStringLiteral("PROD_ID2");
    case 2: return QStringLiteral("PROD_BARCODE");
    // 0 and 3 end here along with any value out of range, so the result is always a field that
    // Columns declares.
    default: return QStringLiteral("PROD_ID");
    }
}

QString firstMatchSql(const QString &listSql, const QString &fieldName, int fieldSize)
{
    // The list as a derived table: the engine takes the condition into the list's own statement,
    // so the expression index on UPPER(field) finds the candidates and the list's order the first.
    const QString field = quotedIdentifier(fieldName);
    return QStringLiteral("SELECT FIRST 1 %1 FROM (%2) WHERE UPPER(%1) STARTING WITH "
                          "UPPER(CAST(:QUICK_TEXT AS VARCHAR(%3) CHARACTER SET UTF8))")
        .arg(field, listSql)
        .arg(fieldSize);
}

namespace {

// A text longer than any value of the field is compared as the longest the statement takes.
constexpr int kLongestText = 8191;

// The first matching row from row on among those fetched, -1 when none; the row the statement
// found counts as matching, should the engine's letter case differ from ours.
int firstFetchedMatch(const RecordSet &set, int fieldIndex, const QString &text, int row, const QString &found = {})
{
    for (; row < set.recordCount(); ++row) {
        const QVariant value = set.viewValue(row, fieldIndex);
        if (value.isNull())
            continue;
        const QString code = value.toString();
        if (code.startsWith(text, Qt::CaseInsensitive) || (!found.isEmpty() && code == found))
            return row;
    }
    return -1;
}

// The value the set's statement gives the first matching row, null when no row matches.
QVariant firstMatchInStatement(const RecordSet &set, const Field &field, const QString &text)
{
    const int size = field.size() > 0 ? field.size() : kLongestText;
    if (text.toUcs4().size() > size)
        return {};   // no value of the field is that long
    db::Query query(*set.connection());
    query.setSql(firstMatchSql(set.commandText(), field.name(), size));
    const QStringList names = query.paramNames();
    for (const auto &[name, value] : set.params()) {
        if (names.contains(name))
            query.setParam(name, value);
    }
    query.setParam(QStringLiteral("QUICK_TEXT"), text);
    query.open();
    return query.next() ? query.value(0) : QVariant();
}

} // namespace

bool locatePrefix(RecordSet &set, const QString &fieldName, const QString &text)
{
    const Field &field = set.fieldByName(fieldName);
    set.checkBrowseMode();
    int row = firstFetchedMatch(set, field.index(), text, 0);
    if (row < 0 && set.canFetchMore() && set.connection() && !set.commandText().isEmpty()) {
        // The list is in order: the first match beyond the rows fetched is the list's first.
        const QVariant found = firstMatchInStatement(set, field, text);
        while (!found.isNull() && row < 0 && set.canFetchMore()) {
            const int from = set.recordCount();
            set.fetchMore(set.packetRecords());
            if (set.recordCount() == from)
                break;
            row = firstFetchedMatch(set, field.index(), text, from, found.toString());
        }
    }
    if (row < 0)
        return false;
    set.moveTo(row);
    return true;
}

} // namespace vb::productlist
