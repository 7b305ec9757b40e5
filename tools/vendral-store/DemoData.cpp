/*
 * Fills a store database with generated demo data: warehouses, employees, customers, products,
 * prices, promotions, orders and bills. fillDemoData() checks the options and hands them to a
 * Generator, whose run() writes the tables step by step and keeps in memory the records that later
 * steps pick from. Each step opens a Batch, which commits in portions, and writes through one or
 * more TableWriters sharing it. All choices come from one seeded Random, so the order of steps and
 * draws is part of the result: an added or moved draw changes what is generated after it.
 */
#include "DemoData.h"

#include "bill/BillSql.h"
#include "shell/db/Connection.h"
#include "shell/db/Query.h"
#include "shell/db/Transaction.h"
#include "shell/Errors.h"

#include <QMap>
#include <QStringList>
#include <QTime>
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <optional>
#include <random>
#include <vector>

namespace vb::store {

// Sizes for a large store. Equal minLines and maxLines give exactly 10 lines per bill, so 100,000
// bills make 1,000,000 lines. Spread over 365 days that is about 274 bills a day, which fits the
// four-digit counter in the bill number.
DemoOptions DemoOptions::large()
{
    DemoOptions o;
    o.products = 200000;
    o.bills = 100000;
    o.minLines = 10;
    o.maxLines = 10;
    o.billDays = 365;
    return o;
}

// The first CSV line names the fields with their types and the second holds the single record, so
// both must keep the same order. TAX_SAL is 0.05, the rate writeBills() computes its totals with;
// a change belongs in both places.
QString DemoContext::systemParametersCsv()
{
    // Fresh goods are weighed in half units (4.5 斤), and a 95 % customer discount gives prices
    // with two decimals, so a line amount or a subtotal carries up to three: the display shows
    // them in full rather than rounding a subtotal of 66,778.5 up beside its total of 66,778.
    // Amounts are not rounded (TOTAL_KIND 0); tax is whole.
    return QStringLiteral("PROD_CODE:i4,TOTAL_KIND:i4,TAX_SAL:r8,LOWER_QTY:i4,QTY_DOT:i4,PRICE_DOT:i4,TOTAL_DOT:i4,TAX_DOT:i4\n"
                          "0,0,0.05,0,2,3,3,0\n");
}

namespace {

// A fixed generator and our own range arithmetic, so the same seed gives the same store
// whatever the standard library's distributions do.
class Random
{
public:
    // The output sequence of mt19937 is fixed by the C++ standard, which makes the seed enough to
    // repeat a run.
    explicit Random(unsigned seed) : m_engine(seed) {}
    // Gives 0 to n - 1. For n of 1 or less the answer is 0 and no number is drawn, so such a call
    // does not move the sequence.
    int below(int n) { return n <= 1 ? 0 : int(m_engine() % unsigned(n)); }
    // Both ends are included: between(5, 40) draws from 36 values. With high below low the result
    // is low.
    int between(int low, int high) { return low + below(high - low + 1); }
    bool chance(int percent) { return below(100) < percent; }
    // Dividing a 32-bit draw by 2 to the power of 32 gives a fraction from 0 up to but not
    // including 1, so low can occur and high is not reached.
    double real(double low, double high) { return low + (high - low) * (m_engine() / 4294967296.0); }
    // The list must not be empty. The result refers into the list, so when a temporary list is
    // passed, the text has to be copied within the same expression.
    const QString &of(const QStringList &list) { return list.at(below(int(list.size()))); }

private:
    std::mt19937 m_engine;
};

// Halves go to the even neighbour, as everywhere in the bill arithmetic
// (nearbyint under the default rounding mode).
double roundEven(double value) { return std::nearbyint(value); }
// Scales, rounds to the even neighbour and scales back: roundTo(2.25, 1) goes over 22.5 to 22 and
// gives 2.2.
double roundTo(double value, int decimals)
{
    const double scale = std::pow(10.0, decimals);
    return std::nearbyint(value * scale) / scale;
}

QString dateText(const QDate &date) { return date.toString(QStringLiteral("yyyy/MM/dd")); }
QString compactDate(const QDate &date) { return date.toString(QStringLiteral("yyyyMMdd")); }
// Pads but never cuts: padded(7, 3) is "007", while padded(12345, 4) stays "12345".
QString padded(qint64 number, int width) { return QString::number(number).rightJustified(width, u'0'); }

// Takes seconds since midnight: 30600 gives 08:30:00. QTime wraps at 24 hours, so a value past
// midnight would start again at 00:00:00.
QString timeText(int seconds)
{
    return QTime(0, 0).addSecs(seconds).toString(QStringLiteral("hh:mm:ss"));
}

// 12 digits plus the EAN-13 check digit.
QString ean13(const QString &twelveDigits)
{
    // Digits at odd indexes weigh 3, the others 1. For "471000000001" the sum is 4 + 21 + 1 + 3 =
    // 29, so the check digit is 1. The outer modulo turns the 10 that results from a sum ending in
    // 0 into 0. Exactly twelve digits are expected; callers join a four-digit prefix and a number
    // padded to eight.
    int sum = 0;
    for (int i = 0; i < 12; ++i)
        sum += twelveDigits.at(i).digitValue() * (i % 2 ? 3 : 1);
    return twelveDigits + QString::number((10 - sum % 10) % 10);
}

// Splits a space-separated list, so no entry can contain a space itself. A word listed twice stays
// twice and is drawn twice as often: "斤 斤 把 包 顆" gives 斤 in two of five draws.
QStringList words(const char *utf8) { return QString::fromUtf8(utf8).split(u' ', Qt::SkipEmptyParts); }

// Writes all rows of one table through one prepared INSERT, committing every so many rows.
// Rows not yet committed when the batch goes away unfinished are rolled back.
class Batch
{
public:
    // The first transaction starts here, before any row. A commitEvery of 0 or less is raised to
    // 1, which commits after each row.
    Batch(vb::db::Connection &connection, int commitEvery)
        : m_connection(connection), m_commitEvery(std::max(1, commitEvery))
    {
        m_transaction.emplace(m_connection);
    }
    Batch(const Batch &) = delete;
    Batch &operator=(const Batch &) = delete;

    vb::db::Connection &connection() { return m_connection; }
    // Called once per inserted row by the TableWriters, which share one count. A commit can
    // therefore fall between rows that belong together, such as a bill's header and its lines.
    void rowWritten()
    {
        if (++m_pending < m_commitEvery)
            return;
        // The commit has to come before emplace(), which destroys the old transaction and starts
        // the next one.
        m_transaction->commit();
        m_transaction.emplace(m_connection);
        m_pending = 0;
    }
    // Call once after the last row, since no new transaction is started. With commitEvery at 1000
    // and 2500 rows, 2000 are already committed and this commits the last 500.
    void finish() { m_transaction->commit(); }

private:
    vb::db::Connection &m_connection;
    std::optional<vb::db::Transaction> m_transaction;
    int m_commitEvery;
    int m_pending = 0;
};

// One INSERT statement for one table, with its parameters named after the columns. The batch must
// outlive the writer, so the write steps declare the Batch first.
class TableWriter
{
public:
    // `statement` makes the INSERT from the column list; the bill tables take the bill's own.
    TableWriter(Batch &batch, const QString &table, const char *columns,
                QString (*statement)(const QStringList &) = nullptr)
        : m_batch(batch), m_query(batch.connection()), m_table(table),
          m_columns(QString::fromLatin1(columns).split(u',', Qt::SkipEmptyParts))
    {
        // Allows spaces after the commas in a column list; the trimmed names serve as column and
        // as parameter names.
        for (QString &c : m_columns)
            c = c.trimmed();
        // For a table T with the columns A and B the default statement is INSERT INTO T (A,B)
        // VALUES (:A,:B).
        m_query.setSql(statement ? statement(m_columns)
                                 : QStringLiteral("INSERT INTO %1 (%2) VALUES (:%3)")
                                       .arg(table, m_columns.join(u','), m_columns.join(QStringLiteral(",:"))));
    }

    // Values in the order of the column list; an invalid QVariant writes NULL.
    void insert(const QVariantList &values)
    {
        // Values are matched to columns by position alone, so a count that differs is stopped
        // before a parameter is set. Two values swapped by mistake are not noticed here.
        if (values.size() != m_columns.size())
            throw VendralError(QStringLiteral("%1 values for %2 columns of %3")
                                   .arg(values.size()).arg(m_columns.size()).arg(m_table));
        for (qsizetype i = 0; i < values.size(); ++i)
            m_query.setParam(m_columns.at(i), values.at(i));
        m_query.exec();
        m_batch.rowWritten();
    }

private:
    Batch &m_batch;
    vb::db::Query m_query;
    QString m_table;
    QStringList m_columns;
};

// One product group with the values its products are drawn from. The text members are UTF-8;
// units, origins and names are lists for words().
struct Category
{
    const char *letter;
    const char *itemId;
    const char *itemName;
    const char *classId;
    const char *className;
    const char *providerId;
    // The prices must stay above zero, because writeBills() divides by the sale price drawn
    // between them.
    int lowPrice;     // list price per base unit
    int highPrice;
    const char *units;
    const char *origins;
    const char *names;
};

// The position in this table is also the index into providerNames in writeProducts(), so a
// category that is added or moved needs the same change there.
const Category kCategories[] = {
    {"V", "101", "蔬菜", "01", "葉果菜", "P001", 18, 90, "斤 斤 把 包 顆",
     "台灣 雲林 彰化 宜蘭 嘉義 南投 梨山 有機",
     "高麗菜 空心菜 菠菜 小白菜 青江菜 地瓜葉 大白菜 韭菜 芥藍 油菜 茼蒿 芹菜 青蔥 蒜苗 花椰菜 "
     "青花菜 紅蘿蔔 白蘿蔔 洋蔥 馬鈴薯 牛番茄 小黃瓜 苦瓜 絲瓜 茄子 青椒 甜椒 玉米 綠竹筍 茭白筍 "
     "四季豆 甜豌豆 香菇 杏鮑菇 金針菇 秀珍菇 黑木耳 地瓜 芋頭 南瓜 冬瓜 蓮藕 牛蒡 山藥 老薑 "
     "大蒜 辣椒 九層塔 香菜 豆芽菜"},
    {"F", "102", "水果", "02", "水果", "P002", 30, 160, "斤 斤 顆 盒",
     "台灣 屏東 台南 台東 花蓮 梨山 嘉義 進口",
     "香蕉 芭樂 鳳梨 木瓜 西瓜 蓮霧 愛文芒果 玉荷包荔枝 龍眼 柳丁 椪柑 富士蘋果 水梨 巨峰葡萄 "
     "奇異果 百香果 紅龍果 楊桃 釋迦 草莓 蜜棗 甜柿 哈密瓜 檸檬"},
    {"M", "103", "肉品", "03", "冷藏肉", "P003", 90, 420, "斤 斤 盒 包",
     "台灣 屏東 雲林 嘉義 進口",
     "五花肉 梅花肉 里肌肉 豬絞肉 小排骨 豬腳 去骨雞腿 雞胸肉 二節翅 土雞 牛腱 牛肋條 "
     "無骨牛小排 羊肉片 豬肝 大腸"},
    {"S", "104", "海鮮", "04", "水產", "P004", 120, 600, "斤 斤 盒 包",
     "東港 澎湖 宜蘭 台南 高雄 進口",
     "白蝦 草蝦 虱目魚肚 吳郭魚 鯖魚 秋刀魚 鮭魚片 鱈魚片 透抽 花枝 蛤蜊 文蛤 鮮蚵 干貝 鯛魚片 花蟹"},
    {"E", "105", "蛋品", "05", "蛋品", "P005", 45, 130, "盒 盒 顆",
     "台灣 屏東 彰化 雲林",
     "雞蛋(10入) 洗選蛋(10入) 紅殼蛋(10入) 鴨蛋 皮蛋 鹹蛋 鵪鶉蛋 土雞蛋"},
    {"T", "106", "豆製品", "06", "豆製品", "P006", 15, 60, "盒 包",
     "台灣 大溪 深坑 有機",
     "板豆腐 嫩豆腐 百頁豆腐 五香豆干 油豆腐 豆皮 無糖豆漿 臭豆腐 凍豆腐"},
    {"D", "107", "乾貨", "07", "南北貨", "P007", 30, 260, "包 包 斤",
     "台灣 池上 美濃 新竹 澎湖 進口",
     "白米 糙米 冬粉 米粉 麵線 乾香菇 蝦米 紅豆 綠豆 花生 木耳乾 枸杞 紅棗 海帶 紫菜 柴魚片"},
    {"C", "108", "調味品", "08", "調味", "P008", 25, 180, "瓶 包",
     "台灣 西螺 屏東 金門",
     "醬油 米酒 烏醋 香油 沙茶醬 海鹽 二砂糖 辣椒醬 豆瓣醬 蠔油"},
};

// What later steps need to know about a product that has been written. Prices and costs are per
// base unit, except saleCodePrice, which is for the whole sale pack.
struct Product
{
    QString id;
    QString barcode;
    QString pack1Barcode;
    QString pack2Barcode;
    QString name;
    QString scale;
    QString unit;
    // Empty when the product has no such pack. pack2 is set only together with pack1, because it
    // is counted in it.
    QString pack1;
    QString pack2;
    // Base units in one pack1.
    double pack1Qty = 0;
    // Number of pack1 in one pack2, not base units: 6 and 4 make a pack2 of 24 base units, as
    // entryUnit() works it out.
    double pack2Qty = 0;
    double salePrice = 0;
    double storePrice = 0;
    double stdCost = 0;
    double avgCost = 0;
    // "Y" or "N". It goes into the STOCK_QTY columns of PRODUCT and VENDRAL_SUB, which hold this
    // mark and no quantity.
    QString stockMark;
    QString itemId;
    QString classId;
    // One letter, A, B or C, written to both ABC and MS of the product and to MS of the bill
    // lines.
    QString mark;
    QString saleCode;       // empty when the product has none
    double saleCodePrice = 0;
};

struct Employee
{
    QString id;
    QString name;
};

struct Customer
{
    QString id;
    QString name;
    // activeCustomer() passes over such a customer, so no order or bill gets one; price history is
    // still written for it.
    bool stopped = false;
    // The percentage the customer pays, not the reduction: 95 turns a price of 100 into 95.
    double discount = 100;
    // As writeBills() applies it: "0" adds tax on top of the line sum, "1" takes the sum as
    // including tax, and "2" charges none.
    QString taxKind;
    QString priceFlag;
    QString salesId;
    QString address;
    QString phone;
};

struct Warehouse
{
    QString id;
    QString name;
};

// Holds the generated records and writes them table by table. Customers and products are drawn by
// index from the member vectors, which must be filled before a step uses them.
class Generator
{
public:
    Generator(vb::db::Connection &connection, const DemoOptions &options)
        : m_connection(connection), m_options(options), m_random(options.seed)
    {
    }

    // The order follows the dependencies. Customers are given an employee, products are stocked in
    // the warehouses, and the price history uses the codes that writeSaleCodes() adds to the
    // products. Bills come last, as they draw on employees, customers, warehouses, products and
    // projects. Each step commits on its own, so a failure leaves the earlier steps in the
    // database.
    void run()
    {
        writeWarehouses();
        writeEmployees();
        writeProjects();
        writeCustomers();
        writeProducts();
        writeSaleCodes();
        writePriceHistory();
        writeClassDiscounts();
        writePriceEntries();
        writePromotions();
        writeOrders();
        writeBills();
    }

private:
    // Dates count back from the day given in the options, not from the clock, so repeating a store
    // takes the same day as well as the same seed.
    QDate daysAgo(int days) const { return m_options.today.addDays(-days); }

    // Draws again until it finds a customer who is not stopped. The loop can end because
    // writeCustomers() stops at most one, the thirteenth, and the first is always active.
    const Customer &activeCustomer()
    {
        for (;;) {
            const Customer &c = m_customers.at(size_t(m_random.below(int(m_customers.size()))));
            if (!c.stopped)
                return c;
        }
    }
    const Employee &employee() { return m_employees.at(size_t(m_random.below(int(m_employees.size())))); }
    const Product &product() { return m_products.at(size_t(m_random.below(int(m_products.size())))); }
    // An unknown id gives an empty name. The search is linear, once per bill, over the list of
    // employees.
    QString employeeName(const QString &id) const
    {
        for (const Employee &e : m_employees)
            if (e.id == id)
                return e.name;
        return {};
    }

    void writeWarehouses()
    {
        Batch batch(m_connection, m_options.commitEvery);
        TableWriter rows(batch, QStringLiteral("STOCK_ITEM"), "STOCK_ID,STOCK_NAME,STORE_ID,CHG_DATE,CHG_USER");
        const QStringList names = words("總倉 生鮮倉 冷凍倉 門市倉");
        // Parallel to the names above. The second place must stay DemoContext::stockId(), because
        // writeBills() takes that warehouse by its index 1.
        const QStringList ids = {QStringLiteral("A01"), DemoContext::stockId(), QStringLiteral("B01"),
                                 QStringLiteral("C01")};
        for (int i = 0; i < ids.size(); ++i) {
            m_warehouses.push_back({ids.at(i), names.at(i)});
            rows.insert({ids.at(i), names.at(i), DemoContext::storeId(), dateText(daysAgo(400)),
                         DemoContext::operatorId()});
        }
        batch.finish();
    }

    void writeEmployees()
    {
        const QStringList surnames = words("陳 林 黃 張 李 王 吳 劉 蔡 楊 許 鄭 謝 郭 洪 曾 邱 廖 賴 徐");
        const QStringList given = words("志明 淑芬 美玲 建宏 雅婷 家豪 怡君 俊傑 宗翰 佩君 冠宇 欣怡 承恩 "
                                        "詩涵 文雄 秀英 麗華 國強 明德 惠美 志豪 玉珍 金龍 素貞 品妤 宏達 "
                                        "佳蓉 士傑 慧玲 振興");
        Batch batch(m_connection, m_options.commitEvery);
        TableWriter rows(batch, QStringLiteral("EMPLOYEE"),
                         "EMPLOYEE_ID,EMPLOYEE_NAME,STORE_ID,TEL_1,CHG_DATE,CHG_USER");
        // The step of 7 through 30 given names, beside 20 surnames taken in turn, visits all given
        // names and repeats a full name only after 60 employees. Employee 5, counted from 0, gets
        // surname 5 and given name 35 % 30 = 5.
        for (int i = 0; i < m_options.employees; ++i) {
            Employee e{QStringLiteral("E") + padded(i + 1, 3),
                       surnames.at(i % surnames.size()) + given.at((i * 7) % given.size())};
            // A braced list is evaluated from left to right, so the random draws in it happen in
            // column order.
            rows.insert({e.id, e.name, DemoContext::storeId(),
                         QStringLiteral("09%1-%2").arg(m_random.between(10, 99)).arg(padded(m_random.below(1000000), 6)),
                         dateText(daysAgo(m_random.between(100, 900))), DemoContext::operatorId()});
            m_employees.push_back(e);
        }
        batch.finish();
    }

    void writeProjects()
    {
        const QStringList names = words(
            "中秋節禮盒專案 年菜預購專案 學校營養午餐 員工餐廳供應 端午節粽子備料 尾牙宴席 "
            "社區共餐計畫 有機蔬菜推廣 颱風備貨 冬至湯圓活動 醫院膳食供應 婚宴外燴 "
            "里民活動餐盒 清明節祭品 產地直送週 海鮮季 水果禮盒 團購合作 門市週年慶 公司聚餐");
        Batch batch(m_connection, m_options.commitEvery);
        TableWriter rows(batch, QStringLiteral("PROJ_ITEM"), "PROJ_ID,PROJ_NAME,REMARK,CHG_DATE,CHG_USER");
        for (int i = 0; i < m_options.projects; ++i) {
            const QString id = QStringLiteral("PJ") + padded(i + 1, 3);
            QString name = names.at(i % names.size());
            // From the second round on the name gets a number: with 20 names, index 20 is the
            // first name followed by 2.
            if (i >= names.size())
                name += QString::number(i / names.size() + 1);
            m_projects.push_back(id);
            rows.insert({id, name, m_random.chance(50) ? QString::fromUtf8("依合約出貨") : QString(),
                         dateText(daysAgo(m_random.between(10, 300))), DemoContext::operatorId()});
        }
        batch.finish();
    }

    void writeCustomers()
    {
        const QStringList prefixes = words("福記 阿嬤 老張 好味 金華 大三元 鴻福 富貴 美味 興隆 幸福 阿財 "
                                           "新東陽 家樂 旺來 順發 和平 長春 中正 光復");
        const QStringList kinds = words("小吃店 自助餐 便當店 餐廳 麵館 火鍋店 早餐店 快炒 滷味 牛肉麵 "
                                        "團膳公司 幼兒園 素食館 海產店 飯館");
        // Keeps a city together with its telephone area code and its own districts, so that
        // address and telephone number agree.
        struct City { const char *name; const char *area; const char *districts; };
        const City cities[] = {
            {"台北市", "02", "大安區 信義區 中山區 松山區 萬華區 士林區"},
            {"新北市", "02", "板橋區 中和區 永和區 新莊區 三重區"},
            {"桃園市", "03", "桃園區 中壢區 龜山區"},
            {"台中市", "04", "西屯區 北屯區 南屯區 豐原區"},
            {"台南市", "06", "東區 中西區 永康區"},
            {"高雄市", "07", "苓雅區 三民區 左營區 鳳山區"},
        };
        const QStringList roads = words("中山路 中正路 民生路 民權路 復興路 和平路 建國路 光復路 成功路 "
                                        "忠孝東路 仁愛路 信義路 自由路 文化路");
        const QStringList sections = words("一段 二段 三段");
        const QStringList contacts = words("王先生 林小姐 陳老闆 張太太 李經理 黃先生");

        Batch batch(m_connection, m_options.commitEvery);
        TableWriter rows(batch, QStringLiteral("CUSTOMER"),
                         "CUST_ID,CUST_NAME,CUST_SNAME,STATE,U_DIS,TAX_KIND,PRICE_FLAG,SALES_ID,FREI_ADD,"
                         "INVO_ADD,TEL_1,TEL_2,CONTACT,UNIFORM_NO,CHG_DATE,CHG_USER");
        for (int i = 0; i < m_options.customers; ++i) {
            Customer c;
            c.id = QStringLiteral("C") + padded(i + 1, 4);
            const QString prefix = prefixes.at(i % prefixes.size());
            // Adding i / 20 shifts the kinds on each round of the 20 prefixes. Customer 0 gets
            // kind 0, and customer 20, with the same prefix, gets (1 + 20) % 15 = 6. A name comes
            // back only after 100 customers.
            c.name = prefix + kinds.at((i / prefixes.size() + i) % kinds.size());
            // Index 12 is the customer C0013, so a store with 12 customers or fewer has no stopped
            // one.
            c.stopped = (i == 12);   // one customer the store no longer deals with
            // One draw from 0 to 99 is cut into ranges: 60 % pay the full price, 25 % pay 95 and
            // 15 % pay 90. A draw of 72 falls into the middle range. The tax kind and price flag
            // below work the same way with their own draws.
            const int d = m_random.below(100);
            c.discount = d < 60 ? 100 : d < 85 ? 95 : 90;
            const int t = m_random.below(100);
            c.taxKind = t < 50 ? QStringLiteral("2") : t < 80 ? QStringLiteral("0") : QStringLiteral("1");
            const int p = m_random.below(100);
            c.priceFlag = p < 60 ? QStringLiteral("0") : p < 85 ? QStringLiteral("1") : QStringLiteral("2");
            c.salesId = employee().id;
            const City &city = cities[m_random.below(int(std::size(cities)))];
            c.address = QString::fromUtf8(city.name) + m_random.of(words(city.districts)) + m_random.of(roads)
                      + (m_random.chance(50) ? m_random.of(sections) : QString())
                      + QString::number(m_random.between(1, 399)) + QString::fromUtf8("號");
            c.phone = QStringLiteral("%1-%2-%3").arg(QString::fromLatin1(city.area))
                          .arg(m_random.between(2000, 2999)).arg(padded(m_random.below(10000), 4));
            // STATE holds the stopped flag as the text True or False. The delivery and invoice
            // addresses are the same, and about 40 % of the customers have no UNIFORM_NO.
            rows.insert({c.id, c.name, prefix, c.stopped ? QStringLiteral("True") : QStringLiteral("False"),
                         c.discount, c.taxKind, c.priceFlag, c.salesId, c.address, c.address, c.phone,
                         QString(), m_random.of(contacts),
                         m_random.chance(60) ? padded(m_random.below(100000000), 8) : QString(),
                         dateText(daysAgo(m_random.between(5, 700))), DemoContext::operatorId()});
            m_customers.push_back(c);
        }
        batch.finish();
    }

    // Picks a package size that suits the unit. A unit missing from the map gives an empty text
    // and draws nothing, so a new unit in kCategories wants an entry here too.
    QString scaleFor(const QString &unit)
    {
        static const QMap<QString, QStringList> scales = {
            {QString::fromUtf8("斤"), words("600g 600g 約600g")},
            {QString::fromUtf8("把"), words("約300g 約250g 約400g")},
            {QString::fromUtf8("包"), words("250g 300g 500g 1kg 600g")},
            {QString::fromUtf8("顆"), words("大 中 約1kg 約1.5kg")},
            {QString::fromUtf8("盒"), words("10入 6入 300g 400g 12入")},
            {QString::fromUtf8("瓶"), words("300ml 500ml 1L 590ml")},
        };
        const auto it = scales.constFind(unit);
        return it == scales.constEnd() ? QString() : m_random.of(*it);
    }

    // Builds the products by cycling through the base names of all categories and varies origin
    // and grade on each new round. Each product is written with its stock rows and then kept in
    // m_products for the steps that follow.
    void writeProducts()
    {
        const QStringList grades = words("- 特選 精選");
        const QStringList providerNames = words("台北第一果菜市場 西螺果菜市場 台灣農產運銷 屏東畜產公司 "
                                                "東港區漁會 大溪豆製品廠 迪化街南北貨行 西螺醬油廠");
        const QStringList descriptions = words("產地直送，當日到貨 冷藏保存 低溫宅配 契作農場 產銷履歷");

        Batch batch(m_connection, m_options.commitEvery);
        TableWriter rows(batch, QStringLiteral("PRODUCT"),
                         "PROD_ID,PROD_ID2,PROD_BARCODE,PROD_NAME,PROD_SCALE,PROD_SNAME,UNITNAME,PACK1_QTY,PACK1,"
                         "PACK1_BARCODE,PACK2_QTY,PACK2,PACK2_BARCODE,PROVIDER_ID,PROVIDER_NAME,PUT_IT,IN_PACK,"
                         "SAL_PACK,STOCK_QTY,PSALE_PRICE,SALE_PRICE,VIP_PRICE,MEM_DISCOUNT,FIRST_COST,STD_COST,"
                         "AVG_COST,MAVG_COST,IN_TAG,SAL_TAG,DEL_FLAG,FLAG,HI_ITEMID,MID_ITEMID,PD_ITEMID,"
                         "PD_ITEMNAME,PD_CLASSID,PD_CLASSNAME,CR_DATE,PHOTO_PATH,DESCRIPTION,SAFE_DAY,SAFE_QTY,"
                         "BEFORE_QTY,NOW_QTY,NEAR_INDATE,NEAR_SALDATE,ABC,PT_CLASS,BILL_CLASS,MAKE_POINT,MS,"
                         "CHG_DATE,CHG_USER,CHG_TIME");
        TableWriter stock(batch, QStringLiteral("STORE_QTY"), "PROD_ID,STOCK_ID,NOW_QTY,CHG_DATE");

        // Every base name once per category before any repeats with another origin or grade.
        struct Base { int category; QString name; };
        // One flat list over all categories, which leads back to the category of a name. units and
        // origins are split once here rather than once per product.
        std::vector<Base> bases;
        std::vector<QStringList> units, origins;
        for (int c = 0; c < int(std::size(kCategories)); ++c) {
            for (const QString &name : words(kCategories[c].names))
                bases.push_back({c, name});
            units.push_back(words(kCategories[c].units));
            origins.push_back(words(kCategories[c].origins));
        }
        const QString box = QString::fromUtf8("盒");
        const QString crate = QString::fromUtf8("箱");

        m_products.reserve(size_t(m_options.products));
        for (int i = 0; i < m_options.products; ++i) {
            const Base &base = bases.at(size_t(i) % bases.size());
            // The number of full rounds through the base names. It moves the origin first and the
            // grade after all origins are used. With eight origins, rounds 0 to 7 have no grade,
            // round 8 starts again at the first origin with the second grade, and round 24 repeats
            // the names of round 0.
            const int variant = i / int(bases.size());
            const Category &cat = kCategories[base.category];
            const QStringList &from = origins.at(size_t(base.category));
            const QString grade = grades.at((variant / from.size()) % grades.size());

            Product p;
            const QString number = padded(i + 1, 8);
            p.id = QString::fromLatin1(cat.letter) + padded(i + 1, 6);
            // The prefixes 4710, 4711 and 4712 keep the codes of base unit, pack1 and pack2 apart
            // although they share the product number; sale codes use 4713. The first product gets
            // 4710000000011.
            p.barcode = ean13(QStringLiteral("4710") + number);
            p.name = (grade == QLatin1String("-") ? QString() : grade) + from.at(variant % from.size()) + base.name;
            p.unit = m_random.of(units.at(size_t(base.category)));
            p.scale = scaleFor(p.unit);
            if (m_random.chance(65)) {
                // A product sold by the box goes straight into crates and then has no pack2.
                // Others go into boxes, and 70 % of those also into crates, so the two pack names
                // of a product always differ.
                p.pack1 = p.unit == box ? crate : box;
                p.pack1Qty = m_random.between(6, 12);
                p.pack1Barcode = ean13(QStringLiteral("4711") + number);
                if (p.pack1 != crate && m_random.chance(70)) {
                    p.pack2 = crate;
                    p.pack2Qty = m_random.between(4, 10);
                    p.pack2Barcode = ean13(QStringLiteral("4712") + number);
                }
            }
            // The pack1 test also runs when pack2 exists but was not chosen. With both packs, 25 %
            // get pack2, a quarter of the remaining 75 %, or 18.75 %, get pack1, and the others
            // keep the base unit.
            QString inPack = p.unit;
            if (!p.pack2.isEmpty() && m_random.chance(25))
                inPack = p.pack2;
            else if (!p.pack1.isEmpty() && m_random.chance(25))
                inPack = p.pack1;
            p.salePrice = m_random.between(cat.lowPrice, cat.highPrice);
            // The factors keep the prices in order. For a sale price of 100 the store price is 90
            // to 97, the standard cost 55 to 75, and the average cost at most 78.75, so goods are
            // not sold at a loss.
            p.storePrice = roundEven(p.salePrice * m_random.real(0.90, 0.97));
            p.stdCost = roundTo(p.salePrice * m_random.real(0.55, 0.75), 1);
            p.avgCost = roundTo(p.stdCost * m_random.real(0.95, 1.05), 2);
            p.stockMark = m_random.chance(85) ? QStringLiteral("Y") : QStringLiteral("N");
            p.itemId = QString::fromLatin1(cat.itemId);
            p.classId = QString::fromLatin1(cat.classId);
            // 20 % become A, 50 % B and 30 % C.
            const int abc = m_random.below(100);
            p.mark = abc < 20 ? QStringLiteral("A") : abc < 70 ? QStringLiteral("B") : QStringLiteral("C");
            const int f = m_random.below(100);
            const QString flag = QString::fromUtf8(f < 95 ? "商品" : f < 98 ? "贈品" : "耗材");

            // Stock on hand per warehouse, in base units; the fresh-goods warehouse stocks nearly all.
            double total = 0;
            // The stock rows go in ahead of their product, because the product's NOW_QTY is the
            // total gathered here. A warehouse passed over gets no row at all, which differs from
            // the one row in ten that is written with a quantity of 0.
            for (const Warehouse &w : m_warehouses) {
                if (!m_random.chance(w.id == DemoContext::stockId() ? 95 : 70))
                    continue;
                const double qty = m_random.chance(10) ? 0 : m_random.between(1, 300);
                total += qty;
                stock.insert({p.id, w.id, qty, dateText(daysAgo(m_random.below(20)))});
            }

            const int provider = base.category;
            // The values follow the column list above one by one. A pack the product lacks passes
            // an invalid QVariant, so its quantity and barcode become NULL and not 0 or an empty
            // code.
            rows.insert({p.id,
                         m_random.chance(30) ? QStringLiteral("K") + padded(i + 1, 6) : QVariant(),
                         p.barcode, p.name, p.scale, base.name, p.unit,
                         p.pack1.isEmpty() ? QVariant() : QVariant(p.pack1Qty), p.pack1,
                         p.pack1Barcode.isEmpty() ? QVariant() : QVariant(p.pack1Barcode),
                         p.pack2.isEmpty() ? QVariant() : QVariant(p.pack2Qty), p.pack2,
                         p.pack2Barcode.isEmpty() ? QVariant() : QVariant(p.pack2Barcode),
                         QString::fromLatin1(cat.providerId), providerNames.at(provider),
                         QStringLiteral("%1-%2-%3").arg(QString::fromLatin1(cat.letter))
                             .arg(padded(m_random.between(1, 20), 2)).arg(padded(m_random.between(1, 9), 2)),
                         inPack, p.unit, p.stockMark, p.storePrice, p.salePrice,
                         roundEven(p.storePrice * 0.95),
                         m_random.chance(85) ? QStringLiteral("Y") : QStringLiteral("N"),
                         p.stdCost, p.stdCost, p.avgCost, p.avgCost, 0, 0, QStringLiteral("N"), flag,
                         QString::fromLatin1(cat.letter), QString::fromLatin1(cat.itemId).left(2), p.itemId,
                         QString::fromUtf8(cat.itemName), p.classId, QString::fromUtf8(cat.className),
                         dateText(daysAgo(m_random.between(30, 900))), QVariant(),
                         m_random.chance(30) ? m_random.of(descriptions) : QString(),
                         m_random.between(1, 7), m_random.between(10, 100),
                         double(m_random.between(0, 200)), total,
                         dateText(daysAgo(m_random.below(10))), dateText(daysAgo(m_random.below(5))),
                         p.mark, padded(m_random.between(1, 4), 2), QStringLiteral("1"), 0, p.mark,
                         dateText(daysAgo(m_random.below(30))), DemoContext::operatorId(),
                         timeText(m_random.between(7 * 3600, 21 * 3600))});
            // Kept in writing order, so the index in m_products plus 1 is the number in the
            // product's id and barcodes; writeSaleCodes() relies on that.
            m_products.push_back(p);
        }
        batch.finish();
    }

    void writeSaleCodes()
    {
        Batch batch(m_connection, m_options.commitEvery);
        TableWriter rows(batch, QStringLiteral("PROD_SALE"),
                         "PROD_ID,SAL_BARCODE,SAL_NAME,PACK_QTY,SAL_UNITNAME,SAL_PRICE,STD_COST,VIP_PRICE,CHG_DATE");
        for (size_t i = 0; i < m_products.size(); ++i) {
            // A reference and not a copy: the sale code and its price must reach m_products, where
            // writePriceHistory() reads them.
            Product &p = m_products[i];
            if (!m_random.chance(m_options.saleCodePercent))
                continue;
            const int packQty = m_random.chance(50) ? 6 : 12;
            p.saleCode = ean13(QStringLiteral("4713") + padded(qint64(i) + 1, 8));
            // The price of the whole pack with 5 % off: a store price of 90 and 6 pieces give 513.
            p.saleCodePrice = roundEven(p.storePrice * packQty * 0.95);
            rows.insert({p.id, p.saleCode, p.name + QStringLiteral("(%1入)").arg(packQty), packQty,
                         QString::fromUtf8(packQty == 6 ? "組" : "打"), p.saleCodePrice,
                         roundTo(p.stdCost * packQty, 1), roundEven(p.saleCodePrice * 0.97),
                         dateText(daysAgo(m_random.between(1, 200)))});
        }
        batch.finish();
    }

    // Gives each customer, also the stopped one, historyPerCustomer past prices. Products are
    // drawn independently, so one can appear several times for a customer at different prices and
    // dates.
    void writePriceHistory()
    {
        Batch batch(m_connection, m_options.commitEvery);
        TableWriter rows(batch, QStringLiteral("STORY_SAL"), "CUST_ID,PROD_ID,U_PRICE,BILL_DATE,MASTERBILLID");
        for (const Customer &c : m_customers) {
            for (int k = 0; k < m_options.historyPerCustomer; ++k) {
                const Product &p = product();
                // Some history was recorded under the sale code that was sold.
                const bool bySaleCode = !p.saleCode.isEmpty() && m_random.chance(40);
                // The base must match the code that is recorded: a sale code carries the price of
                // its whole pack, a product code that of one base unit.
                const double price = bySaleCode ? roundEven(p.saleCodePrice * m_random.real(0.88, 1.0))
                                                : roundEven(p.storePrice * m_random.real(0.85, 1.0));
                // The sale bill it came from: its date's digits and a counter, as bill numbers go.
                const QString date = dateText(daysAgo(m_random.between(1, 200)));
                // remove() changes a string in place, so it works on a copy; the row still needs
                // the date with its slashes. The number is the eight digits of the date followed
                // by the counter, 0001 for the first row.
                const QString bill = QString(date).remove(QLatin1Char('/'))
                                     + QStringLiteral("%1").arg(k + 1, 4, 10, QLatin1Char('0'));
                rows.insert({c.id, bySaleCode ? p.saleCode : p.id, price, date, bill});
            }
        }
        batch.finish();
    }

    void writeClassDiscounts()
    {
        Batch batch(m_connection, m_options.commitEvery);
        TableWriter rows(batch, QStringLiteral("CUST_PDCLASS_DIS"), "CUST_ID,PD_CLASSID,DISCOUNT,CHG_DATE");
        const int classes = int(std::size(kCategories));
        for (const Customer &c : m_customers) {
            if (!m_random.chance(30))
                continue;
            const int first = m_random.below(classes);
            const int count = m_random.between(1, 3);
            // Takes neighbouring classes and wraps at the end of the table: starting at 7 with
            // three discounts gives 7, 0 and 1. With at most three of eight, a customer never gets
            // the same class twice.
            for (int k = 0; k < count; ++k)
                rows.insert({c.id, QString::fromLatin1(kCategories[(first + k) % classes].classId),
                             double(m_random.between(85, 98)), dateText(daysAgo(m_random.between(1, 300)))});
        }
        batch.finish();
    }

    void writePriceEntries()
    {
        Batch batch(m_connection, m_options.commitEvery);
        TableWriter rows(batch, QStringLiteral("PSALE_SUB"),
                         "MASTERBILLID,TEMPPRODID,PROD_ID,PSALE_PRICE,SEC_DIS,INI_DATE,END_DATE");
        // At most 150 entries, fewer in a small store. They are drawn independently, so a product
        // may have more than one.
        const int entries = std::min(150, int(m_products.size()));
        for (int k = 0; k < entries; ++k) {
            const Product &p = product();
            // A current entry starts 1 to 20 days ago and ends 1 to 30 days ahead, so it covers
            // today. Any other starts at least 40 days ago and runs for 30 at most, so it ended 10
            // days ago or earlier.
            const bool current = m_random.chance(60);
            const QDate start = current ? daysAgo(m_random.between(1, 20)) : daysAgo(m_random.between(40, 120));
            const QDate end = current ? m_options.today.addDays(m_random.between(1, 30))
                                      : start.addDays(m_random.between(7, 30));
            // The counter runs over all entries and not per date, which keeps the numbers distinct
            // even when start dates coincide.
            const QString bill = QStringLiteral("PS") + compactDate(start) + padded(k + 1, 4);
            // TEMPPRODID holds the code as entered, here sometimes the barcode, while PROD_ID
            // always names the product.
            const bool byBarcode = m_random.chance(20);
            rows.insert({bill, byBarcode ? p.barcode : p.id, p.id, roundEven(p.storePrice * 0.9),
                         m_random.chance(40) ? QStringLiteral("N") : QStringLiteral("Y"), dateText(start),
                         dateText(end)});
        }
        batch.finish();
    }

    void writePromotions()
    {
        Batch batch(m_connection, m_options.commitEvery);
        TableWriter masters(batch, QStringLiteral("INPROMOTION_MASTER"),
                            "MASTERBILLID,BILL_DATE,PROVIDER_ID,PROVIDER_NAME,INI_DATE,END_DATE,NOTE");
        TableWriter lines(batch, QStringLiteral("INPROMOTION_SUB"),
                          "MASTERBILLID,TEMPPRODID,PROD_ID,PROD_NAME,SP_COST,PSALE_FLAG,PSALE_PRICE");
        struct Promotion { QDate start; QDate end; const char *note; const char *flag; };
        // One running now, one that ended two months ago.
        const Promotion promotions[] = {
            {daysAgo(7), m_options.today.addDays(14), "本週生鮮特賣", "0"},
            {daysAgo(75), daysAgo(60), "上期蔬果促銷", "1"},
        };
        // Each promoted product once, in one promotion only.
        std::vector<bool> used(m_products.size(), false);
        // Half the products at most, so that both promotions together never need more than there
        // are: 7 products give 3 each. This is what lets the search for an unused product below
        // come to an end. A store with one product gets promotions without lines.
        const int count = std::min(30, int(m_products.size()) / 2);
        for (const Promotion &promo : promotions) {
            // The counter can be fixed at 0001 because the two promotions start on different
            // dates.
            const QString bill = QStringLiteral("IP") + compactDate(promo.start) + QStringLiteral("0001");
            masters.insert({bill, dateText(promo.start.addDays(-3)), QStringLiteral("P001"),
                            QString::fromUtf8("台北第一果菜市場"), dateText(promo.start), dateText(promo.end),
                            QString::fromUtf8(promo.note)});
            for (int k = 0; k < count; ++k) {
                size_t index = size_t(m_random.below(int(m_products.size())));
                // A product already taken is replaced by the next free one, going round to the
                // start at the end of the list.
                while (used[index])
                    index = (index + 1) % m_products.size();
                used[index] = true;
                const Product &p = m_products[index];
                lines.insert({bill, p.id, p.id, p.name, roundTo(p.stdCost * 0.9, 1),
                              QString::fromLatin1(promo.flag), roundEven(p.storePrice * 0.85)});
            }
        }
        batch.finish();
    }

    // Writes the open orders first and then three closed ones, marked by DISABLE_FLAG. The lines
    // of an order are inserted as they are drawn and the master row after them, because its
    // TOTAL_MONEY is their sum.
    void writeOrders()
    {
        Batch batch(m_connection, m_options.commitEvery);
        TableWriter masters(batch, QStringLiteral("ORDER_MASTER"),
                            "MASTERBILLID,BILL_DATE,CUST_ID,CUST_NAME,SALES_ID,DISABLE_FLAG,TOTAL_MONEY,NOTE,"
                            "CHG_DATE,CHG_USER");
        TableWriter lines(batch, QStringLiteral("ORDER_SUB"),
                          "MASTERBILLID,KEYINTIME,TEMPPRODID,PROD_ID,PROD_NAME,V_UNIT,V_QTY,B_PRICE,U_DIS,QTY,"
                          "out_QTY");
        QMap<QDate, int> perDay;
        // A few closed orders beside the open ones, so that the open filter matters.
        const int closed = 3;
        for (int k = 0; k < m_options.openOrders + closed; ++k) {
            const bool open = k < m_options.openOrders;
            const QDate date = daysAgo(m_random.below(10));
            // The counter starts at 1 for each date and is raised as it is used, so numbers stay
            // unique although the dates come in random order.
            const QString bill = QStringLiteral("OR") + compactDate(date) + padded(++perDay[date], 4);
            const Customer &c = activeCustomer();
            const int count = m_random.between(2, 8);
            double total = 0;
            int seconds = m_random.between(8 * 3600, 17 * 3600);
            for (int n = 0; n < count; ++n) {
                const Product &p = product();
                const double qty = m_random.between(5, 40);
                // The first line of an open order is always undelivered.
                const int state = n == 0 ? 0 : m_random.below(100);
                // 60 % of the draws leave a line undelivered, 25 % deliver part of it and the
                // others all. A part lies between 1 and one less than the quantity; with 12
                // ordered that is 1 to 11. The smallest quantity is 5, so that range is never
                // empty.
                const double out = state < 60 ? 0 : state < 85 ? double(m_random.between(1, int(qty) - 1)) : qty;
                // The discount is the percentage paid: 10 pieces at 50 with 95 add 475. Rounding
                // waits for the whole order.
                total += qty * p.salePrice * c.discount / 100;
                seconds += m_random.between(3, 60);
                // The key is the time of day and a random tail. As the time moves on at least 3
                // seconds per line, keys within an order differ and sort in the order of entry.
                lines.insert({bill, timeText(seconds) + u' ' + padded(m_random.below(1000), 2), p.id, p.id,
                              p.name, p.unit, qty, p.salePrice, c.discount, qty, out});
            }
            masters.insert({bill, dateText(date), c.id, c.name, c.salesId,
                            open ? QStringLiteral("False") : QStringLiteral("True"), roundEven(total),
                            QString(), dateText(date), c.salesId});
        }
        batch.finish();
    }

    // The unit a bill line is entered in, and how many base units it contains.
    struct LineUnit { QString name; double content; };
    // One draw decides. With both packs, 10 % of the lines use pack2, 20 % pack1 and 70 % the base
    // unit; with pack1 alone it gets the full 30 %. A pack1 of 6 and a pack2 of 4 make the larger
    // pack contain 24 base units.
    LineUnit entryUnit(const Product &p)
    {
        const int r = m_random.below(100);
        if (!p.pack2.isEmpty() && r < 10)
            return {p.pack2, p.pack1Qty * p.pack2Qty};
        if (!p.pack1.isEmpty() && r < 30)
            return {p.pack1, p.pack1Qty};
        return {p.unit, 1};
    }

    // Generates the bills from the oldest to the newest. For each bill the lines are built in
    // memory, the totals worked out from them, and then header and lines written. The per-date
    // counters behind the bill numbers are stored at the end.
    void writeBills()
    {
        // Bill dates first, so that numbers run in date order with a counter per date.
        std::vector<int> offsets(size_t(std::max(0, m_options.bills)));
        for (int &o : offsets)
            o = m_random.between(1, std::max(1, m_options.billDays));
        // The largest offset is the oldest date, so descending offsets give ascending dates.
        std::sort(offsets.begin(), offsets.end(), std::greater<int>());

        Batch batch(m_connection, m_options.commitEvery);
        TableWriter headers(batch, QStringLiteral("VENDRAL_MASTER"),
                            "MASTERBILLID,BILL_DATE,SALES_ID,SALES_NAME,CUST_ID,CUST_NAME,SOURCEID,SOURCE_DATE,"
                            "TOTAL_AMT,TOTAL_TAX,TOTAL_MONEY,NOW_REC,TOTAL_DISCOUNT,SURPLUS,RECED_AMT,STORE_ID,"
                            "STOCK_ID,STOCK_NAME,FLAG,TAX_KIND,FR_FLAG,NOTE,PRICE_FLAG,REC_MEM,REC_ADD,REC_PHONE,"
                            "INVOICE_NUM,CHG_DATE,CHG_USER,HOME_BILLID,U_DIS,ACC_DATE,INVOICE_CLASS,PROJ_ID",
                            vb::bill::sql::insertHeader);
        TableWriter lines(batch, QStringLiteral("VENDRAL_SUB"),
                          "MASTERBILLID,KEYINTIME,PROD_ID,PROD_NAME,PROD_SCALE,QTY,UNITNAME,U_PRICE,AMT,BILL_DATE,"
                          "STORE_ID,STOCK_ID,PROD_BARCODE,SOURCEID,TEMPPRODID,V_QTY,V_UNIT,V_PRICE,PACK1_QTY,"
                          "PACK1_NAME,PACK2_QTY,PACK2_NAME,STOCK_QTY,PD_ITEMID,ORDER_QTY,ORDER_UNIT,DISCOUNT,"
                          "REMARK,SALE_PRICE,CUST_ID,FLAG,CHG_DATE,CHG_USER,AVG_COST,PACK_QTY,STD_COST,B_PRICE,"
                          "U_DIS,MS,ACC_DATE,GIVE_QTY,V_GIVE_QTY",
                          vb::bill::sql::insertLine);
        TableWriter handedOn(batch, QStringLiteral("POSTOSALE"), "BILLID,MASTERBILLID,BILL_DATE,CHG_USER");

        const QString kind = QString::fromUtf8("生鮮領料");
        const QStringList notes = words("早市補貨 中央廚房領用 門市試吃 熟食部領料 週末備貨 員工餐");
        const QStringList shipping = words("自取 配送");
        const double taxRate = 0.05;
        QMap<QDate, int> perDay;
        int handedOnCount = 0;
        std::vector<QVariantList> billLines;

        for (int offset : offsets) {
            const QDate date = daysAgo(offset);
            const QString day = dateText(date);
            const QString bill = compactDate(date) + padded(++perDay[date], 4);

            // About 15 % of the bills have no customer. They use a random employee, the full price
            // and tax kind "2", and leave the customer columns empty. The pointer into m_customers
            // stays valid because that vector no longer grows.
            const Customer *c = m_random.chance(85) ? &activeCustomer() : nullptr;
            const QString salesId = c ? c->salesId : employee().id;
            const double discount = c ? c->discount : 100;
            const QString taxKind = c ? c->taxKind : QStringLiteral("2");
            // Index 1 is DemoContext::stockId(). It gets the 70 % and a quarter of the remaining
            // 30 %, 77.5 % in all.
            const Warehouse &w = m_random.chance(70) ? m_warehouses.at(1) : m_warehouses.at(size_t(m_random.below(int(m_warehouses.size()))));
            const QString enteredBy = employee().id;

            const int count = m_random.between(m_options.minLines, m_options.maxLines);
            int seconds = m_random.between(8 * 3600, 17 * 3600);
            double sum = 0;
            // The header goes in before its lines (they refer to it), but its totals come from them.
            billLines.clear();
            for (int n = 0; n < count; ++n) {
                const Product &p = product();
                const LineUnit u = entryUnit(p);
                // Packs hold at least 6 base units, so a content of 1 can only be the base unit.
                const bool baseUnit = u.content == 1;
                // Only base units can come in halves, such as 4.5; packs are sold whole.
                const double vQty = baseUnit ? m_random.between(1, 20) + (m_random.chance(30) ? 0.5 : 0)
                                             : m_random.between(1, 5);
                // B_PRICE and V_PRICE are per entered unit, before and after the discount, while
                // QTY and U_PRICE are in base units. With a sale price of 50, a pack of 6, a
                // discount of 95 and 2 packs: B_PRICE 300, V_PRICE 285, AMT 570, QTY 12 and
                // U_PRICE 47.5.
                const double bPrice = p.salePrice * u.content;
                const double vPrice = bPrice * discount / 100;
                const double amt = vQty * vPrice;
                const double qty = vQty * u.content;
                const double uPrice = qty != 0 ? amt / qty : 0;
                // The price paid as a percentage of the list price, rounded to a whole number:
                // 47.5 against 50 gives 95%.
                const QString ratio = QString::number(qint64(roundEven(uPrice * 100 / p.salePrice))) + u'%';
                QString code = p.id;
                if (!baseUnit && m_random.chance(50))
                    code = u.name == p.pack2 ? p.pack2Barcode : p.pack1Barcode;
                else if (m_random.chance(20))
                    code = p.barcode;
                sum += amt;
                seconds += m_random.between(3, 90);
                // Kept in the column order of the VENDRAL_SUB writer above; the number of values
                // is checked only when the line is inserted.
                billLines.push_back({bill, timeText(seconds) + u' ' + padded(m_random.below(1000), 2), p.id, p.name,
                              p.scale, qty, p.unit, uPrice, amt, day, DemoContext::storeId(), w.id, p.barcode,
                              QString(), code, vQty, u.name, vPrice,
                              p.pack1.isEmpty() ? QVariant() : QVariant(p.pack1Qty), p.pack1,
                              p.pack2.isEmpty() ? QVariant() : QVariant(p.pack2Qty), p.pack2, p.stockMark,
                              p.itemId, 0.0, QString(), ratio, QString(), p.salePrice, c ? c->id : QString(),
                              kind, day, enteredBy, p.avgCost, 1.0, p.stdCost, bPrice, discount, p.mark, day,
                              0.0, 0.0});
            }

            // For tax kind "0" a sum of 1000 gives tax 50 and 1050 to pay. For "1" a sum of 1050
            // is what is to be paid, and 1000 with tax 50 is worked back from it. Otherwise the
            // tax stays 0 and only the amount to pay is rounded, so 10.5 becomes 10 beside an
            // amount of 10.5.
            double totalAmt = sum, totalTax = 0, totalMoney = 0;
            if (taxKind == QLatin1String("0")) {
                totalTax = roundEven(totalAmt * taxRate);
                totalMoney = roundEven(totalAmt * (1 + taxRate));
            } else if (taxKind == QLatin1String("1")) {
                totalMoney = sum;
                totalAmt = roundEven(totalMoney / (1 + taxRate));
                totalTax = roundEven(totalAmt * taxRate);
            } else {
                totalMoney = roundEven(totalAmt);
            }
            const int paid = m_random.below(100);
            // 10 % of the bills have half paid at once, 5 % all of it, and the others nothing.
            const double nowRec = paid < 10 ? roundEven(totalMoney / 2) : paid < 15 ? roundEven(totalMoney) : 0;
            // What is still owed: 1050 with 525 received leaves 525.
            double surplus = roundEven(totalMoney) - nowRec;
            // A few bills were settled later by another module: their outstanding amount no
            // longer follows from the totals, and some were carried into a sales document.
            const bool settled = m_random.chance(3);
            if (settled)
                surplus = 0;
            // RECED_AMT is the total less what is owed. For a settled bill it is therefore the
            // whole total, while NOW_REC keeps what was paid at first. The project list is tested
            // before the draw, because a store may have no projects and of() needs a non-empty
            // list.
            headers.insert({bill, day, salesId, employeeName(salesId), c ? c->id : QString(),
                            c ? c->name : QString(), QString(), QString(), totalAmt, totalTax, totalMoney, nowRec,
                            0.0, surplus, totalMoney - surplus, DemoContext::storeId(), w.id, w.name, kind,
                            taxKind, m_random.of(shipping), m_random.chance(20) ? m_random.of(notes) : QString(),
                            c ? c->priceFlag : QStringLiteral("0"), c ? c->name : QString(),
                            c ? c->address : QString(), c ? c->phone : QString(), QString(), day, enteredBy,
                            QString(), discount, day, QString(),
                            !m_projects.empty() && m_random.chance(15) ? m_random.of(m_projects) : QString()});
            for (const QVariantList &line : billLines)
                lines.insert(line);
            // Only the first five settled bills get a POSTOSALE row; the later ones are settled
            // without one.
            if (settled && handedOnCount < 5) {
                handedOn.insert({QStringLiteral("PS") + bill, bill, day, enteredBy});
                ++handedOnCount;
            }
        }

        TableWriter counters(batch, QStringLiteral("TEMP_VENDRALID"), "BILL_DATE,LAST_ID");
        // LAST_ID is one more than the last number used: a date with 7 bills gets 8. Dates without
        // bills get no row.
        for (auto it = perDay.cbegin(); it != perDay.cend(); ++it)
            counters.insert({dateText(it.key()), it.value() + 1});
        batch.finish();
    }

    // Held by reference, so the connection must stay open until run() has returned.
    vb::db::Connection &m_connection;
    DemoOptions m_options;
    // The one source of chance for all steps; it is seeded once and not reset between them.
    Random m_random;
    std::vector<Warehouse> m_warehouses;
    std::vector<Employee> m_employees;
    std::vector<Customer> m_customers;
    std::vector<Product> m_products;
    QStringList m_projects;
};

} // namespace

// Checks the options before the first row is written. Later steps draw from employees, customers
// and products without testing for an empty list, so at least one of each is required. Bills, open
// orders and projects may be zero.
void fillDemoData(vb::db::Connection &connection, const DemoOptions &options)
{
    if (options.products < 1 || options.employees < 1 || options.customers < 1 || options.minLines < 1
        || options.maxLines < options.minLines)
        throw VendralError(QStringLiteral("The demo data needs products, employees, customers and "
                                          "at least one line per bill."));
    Generator(connection, options).run();
}

} // namespace vb::store
