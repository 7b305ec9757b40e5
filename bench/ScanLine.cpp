/*
 * Picks a bill and a random stream of product codes out of the store, then feeds the codes to the
 * module's line rules. findScanBill chooses the customer and date, randomScanCodes uses both to
 * gather codes, and LineEntry opens a bill under them. For each code the order is newLine, enter,
 * discard. enter calls no rule directly: it sets the code field and then checks that a product has
 * appeared in the line.
 */
#include "ScanLine.h"

#include "bill/BillData.h"
#include "shell/ModuleState.h"
#include "shell/db/Query.h"

#include <random>

namespace vb::bench {

namespace {

// Returns the first column of each row as text. A null param means the SQL has no :P; an empty but
// non-null one is still bound.
QStringList column(db::Connection &connection, const QString &sql, const QString &param = {})
{
    db::Query q(connection);
    q.setSql(sql);
    if (!param.isNull())
        q.setParam(QStringLiteral("P"), param);
    q.open();
    QStringList values;
    while (q.next())
        values << q.value(0).toString();
    return values;
}

} // namespace

ScanBill findScanBill(db::Connection &connection)
{
    ScanBill bill;
    db::Query q(connection);
    // Ordering by CUST_ID makes FIRST 1 pick the same customer on each run over the same store.
    q.setSql(QStringLiteral("SELECT FIRST 1 C.CUST_ID, C.CUST_NAME, C.U_DIS FROM CUSTOMER C "
                            "WHERE EXISTS (SELECT 1 FROM CUST_PDCLASS_DIS D WHERE D.CUST_ID = C.CUST_ID) "
                            "AND EXISTS (SELECT 1 FROM STORY_SAL S WHERE S.CUST_ID = C.CUST_ID) ORDER BY C.CUST_ID"));
    q.open();
    if (!q.next())
        throw VendralError(QStringLiteral("the store has no customer with price history and class discounts"));
    bill.customer = q.value(0).toString();
    bill.customerName = q.value(1).toString();
    // A customer without a discount value counts as 100.
    bill.discount = q.value(2).isValid() ? q.value(2).toDouble() : 100;
    // Takes the latest starting promotion that has at least one line with the price flag; its
    // start becomes the bill's date.
    q.setSql(QStringLiteral("SELECT FIRST 1 M.INI_DATE FROM INPROMOTION_MASTER M WHERE EXISTS (SELECT 1 FROM "
                            "INPROMOTION_SUB S WHERE S.MASTERBILLID = M.MASTERBILLID AND S.PSALE_FLAG STARTING WITH '0') "
                            "ORDER BY M.INI_DATE DESC"));
    q.open();
    if (!q.next())
        throw VendralError(QStringLiteral("the store has no promotion that sets prices"));
    bill.billDate = q.value(0).toString();
    return bill;
}

// The same seed repeats the sequence as long as the store returns its rows in the same order.
std::vector<ScanCode> randomScanCodes(db::Connection &connection, const ScanBill &bill, int count, unsigned seed)
{
    const QString notEmpty = QStringLiteral(" IS NOT NULL AND ");
    const auto codes = [&](const char *code) {
        const QString c = QString::fromLatin1(code);
        // For PROD_ID2 the condition becomes PROD_ID2 IS NOT NULL AND PROD_ID2 <> ''.
        return column(connection, QStringLiteral("SELECT %1 FROM PRODUCT WHERE %1%2%1 <> ''").arg(c, notEmpty));
    };
    const std::vector<std::pair<QStringList, int>> kinds = {
        {codes("PROD_ID"), 0},
        {codes("PROD_ID2"), 0},
        {codes("PROD_BARCODE"), 0},
        {column(connection, QStringLiteral("SELECT PACK1_BARCODE FROM PRODUCT WHERE PACK1_BARCODE <> '' AND PACK1 <> ''")), 0},
        {column(connection, QStringLiteral("SELECT PACK2_BARCODE FROM PRODUCT WHERE PACK2_BARCODE <> '' AND PACK2 <> ''")), 0},
        {column(connection, QStringLiteral("SELECT SAL_BARCODE FROM PROD_SALE")), 1},
    };
    const QStringList history = column(connection, QStringLiteral("SELECT PROD_ID FROM STORY_SAL WHERE CUST_ID = :P"), bill.customer);
    // Relies on the sale codes being the last entry of kinds.
    const QStringList saleCodes = kinds.back().first;
    const QStringList promoted = column(
        connection,
        QStringLiteral("SELECT S.TEMPPRODID FROM INPROMOTION_SUB S JOIN INPROMOTION_MASTER M ON M.MASTERBILLID = S.MASTERBILLID "
                       "WHERE M.INI_DATE <= :P AND M.END_DATE >= :P AND S.PSALE_FLAG STARTING WITH '0'"),
        bill.billDate);
    // Checked up front because pick divides by the list's size. history and promoted may be empty;
    // they are tested before each use.
    for (const auto &[list, lookup] : kinds) {
        if (list.isEmpty())
            throw VendralError(QStringLiteral("the store lacks codes of one kind"));
    }

    // The standard fixes this generator's output, and the plain remainder avoids the library's
    // distributions, whose results may differ between implementations.
    std::mt19937 random(seed);
    const auto pick = [&](const QStringList &from) { return from.at(qsizetype(random() % std::uint32_t(from.size()))); };
    std::vector<ScanCode> out;
    out.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        // Shares run from 0 to 19, so history and promoted codes get about 5% each and each of the
        // six kinds about 15%. When history or promoted is empty, its share goes to the six kinds.
        const unsigned share = random() % 20;
        if (share == 0 && !history.isEmpty()) {
            const QString code = pick(history);
            // A history code may itself be a sale code, and then it needs the sale-code lookup.
            out.push_back({code, saleCodes.contains(code) ? 1 : 0});
        } else if (share == 1 && !promoted.isEmpty()) {
            out.push_back({pick(promoted), 0});
        } else {
            const auto &[list, lookup] = kinds[random() % kinds.size()];
            out.push_back({pick(list), lookup});
        }
    }
    return out;
}

// Needs an open connection. Members are built in the order the header declares them, so m_units
// and m_menu must stay ahead of m_posting and m_resolution, which take them by reference.
LineEntry::LineEntry(bill::BillData &data, const ScanBill &bill)
    : m_data(data),
      m_units(data.CDS_SaleSub),
      m_menu(data.CDS_SaleSub),
      m_posting(data, m_units),
      m_resolution(data, m_menu)
{
    m_resolution.setScreen(&m_screen);
    RecordSet &header = data.CDS_SaleMaster;
    // One stored bill is enough to enter lines into; the window would hold them all.
    header.setCommandText(QStringLiteral("SELECT FIRST 1 * FROM VENDRAL_MASTER ORDER BY MASTERBILLID"));
    data.openHeader();
    if (header.isEmpty())
        throw VendralError(QStringLiteral("the store has no bill"));
    // The header is left in edit state and is not posted here, so the values below stay in memory.
    header.edit();
    header[QStringLiteral("CUST_ID")].setValue(bill.customer);
    header[QStringLiteral("CUST_NAME")].setValue(bill.customerName);
    header[QStringLiteral("U_DIS")].setValue(bill.discount);
    header[QStringLiteral("PRICE_FLAG")].setValue(QStringLiteral("1"));
    header[QStringLiteral("BILL_DATE")].setValue(bill.billDate);
}

void LineEntry::newLine()
{
    m_data.CDS_SaleSub.append();
}

void LineEntry::enter(const ScanCode &code)
{
    // The lookup choice is global module state and has to be set before the code, since setting
    // the code is what starts the resolution.
    moduleState().PROD_CODE = code.prodCode;
    RecordSet &lines = m_data.CDS_SaleSub;
    lines[QStringLiteral("TEMPPRODID")].setValue(code.code);
    if (lines[QStringLiteral("PROD_ID")].isNull())
        throw VendralError(QStringLiteral("the code %1 did not become a line").arg(code.code));
}

void LineEntry::discard()
{
    // Cancelling the pending line lets each code start from the same set of lines.
    m_data.CDS_SaleSub.cancel();
}

} // namespace vb::bench
