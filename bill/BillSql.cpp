/*
 * Builds the SQL text for reading, saving and deleting bills, for the bill window's lookups and
 * for the per-date counters. Nothing here reaches a database: a caller such as HeaderRules hands
 * the text to a query and binds the :NAME parameters there. Table and column names cannot be
 * bound, so the names callers pass in go through one plain-name check before they are spliced in.
 * The functions keep no state between calls and can be called in any order.
 */
#include "bill/BillSql.h"

#include "shell/Errors.h"

#include <QRegularExpression>

namespace vb::bill::sql {

namespace {

const QString MasterTable = QStringLiteral("VENDRAL_MASTER");
const QString SubTable = QStringLiteral("VENDRAL_SUB");

const QRegularExpression &plainName()
{
    // Compiled on first use, then shared. STOCK_ID matches; an empty name, 1ST and A.QTY do not.
    static const QRegularExpression name(QStringLiteral("^[A-Za-z][A-Za-z0-9_]*$"));
    return name;
}

// Table names go into the text, so only plain names are taken.
const QString &checkedTable(const QString &table)
{
    if (!plainName().match(table).hasMatch())
        throw VendralError(QStringLiteral("資料表名稱「%1」不正確").arg(table));
    return table;
}

// Column names go into the text, so only plain names are taken.
QString insertInto(const QString &table, const QStringList &columns)
{
    // Without columns the text would end in "() VALUES (:)", which is not valid SQL.
    if (columns.isEmpty())
        throw VendralError(QStringLiteral("%1：沒有要寫入的欄位").arg(table));
    for (const QString &column : columns) {
        if (!plainName().match(column).hasMatch())
            throw VendralError(QStringLiteral("%1：欄位名稱「%2」不正確").arg(table, column));
    }
    // The colon before %3 serves the first name and the join supplies the others: FLAG and QTY
    // give (FLAG,QTY) VALUES (:FLAG,:QTY).
    return QStringLiteral("INSERT INTO %1 (%2) VALUES (:%3)")
        .arg(table, columns.join(u','), columns.join(QStringLiteral(",:")));
}

} // namespace

QString headerList()
{
    return QStringLiteral("SELECT * FROM VENDRAL_MASTER ORDER BY MASTERBILLID");
}

std::map<PacketReader::From, QString> headerPackets()
{
    using From = PacketReader::From;
    // ROWS cuts after sorting, so Last and Before must sort descending to get the nearest bills.
    // With bills 1 to 9 and packets of 3, Before 7 yields 6, 5, 4, in that order; ascending it
    // would yield 1, 2, 3.
    const auto packet = [](const char *where, const char *order) {
        return QStringLiteral("SELECT * FROM VENDRAL_MASTER%1 ORDER BY MASTERBILLID%2 ROWS :PACKET_ROWS")
            .arg(QLatin1String(where), QLatin1String(order));
    };
    return {
        {From::First, packet("", "")},
        {From::Last, packet("", " DESC")},
        {From::After, packet(" WHERE MASTERBILLID > :MASTERBILLID", "")},
        {From::Before, packet(" WHERE MASTERBILLID < :MASTERBILLID", " DESC")},
        {From::AtOrAfter, packet(" WHERE MASTERBILLID >= :MASTERBILLID", "")},
    };
}

QString linesOfBill()
{
    return QStringLiteral("SELECT * FROM VENDRAL_SUB WHERE MASTERBILLID = :MASTERBILLID ORDER BY KEYINTIME");
}

QString employees()
{
    return QStringLiteral("SELECT EMPLOYEE_ID, EMPLOYEE_NAME FROM EMPLOYEE ORDER BY EMPLOYEE_ID");
}

QString projects()
{
    return QStringLiteral("SELECT * FROM PROJ_ITEM");
}

QString customer()
{
    return QStringLiteral("SELECT * FROM CUSTOMER WHERE CUST_ID = :CUST_ID");
}

QString employeeName()
{
    return QStringLiteral("SELECT EMPLOYEE_NAME FROM EMPLOYEE WHERE EMPLOYEE_ID = :EMPLOYEE_ID");
}

QString projectName()
{
    return QStringLiteral("SELECT PROJ_NAME FROM PROJ_ITEM WHERE PROJ_ID = :PROJ_ID");
}

// The text names :CUST_ID only when ofCustomer is true. A line with QTY 10 is open at OUT_QTY 4
// and closed at 10; a null OUT_QTY also drops it, since the comparison is then not true.
QString openOrderLines(bool ofCustomer)
{
    // An order line without its order never qualifies: every condition but the last is on the order.
    return QStringLiteral("SELECT A.*, B.* FROM ORDER_SUB A LEFT OUTER JOIN ORDER_MASTER B "
                          "ON A.MASTERBILLID = B.MASTERBILLID "
                          "WHERE B.MASTERBILLID = :SOURCEID%1 AND B.DISABLE_FLAG = 'False' "
                          "AND A.OUT_QTY < A.QTY")
        .arg(ofCustomer ? QStringLiteral(" AND B.CUST_ID = :CUST_ID") : QString());
}

QString saleCodes()
{
    return QStringLiteral("SELECT * FROM PROD_SALE ORDER BY SAL_BARCODE");
}

QString insertHeader(const QStringList &columns)
{
    return insertInto(MasterTable, columns);
}

QString insertLine(const QStringList &columns)
{
    return insertInto(SubTable, columns);
}

QString deleteBill()
{
    return QStringLiteral("DELETE FROM VENDRAL_MASTER WHERE MASTERBILLID = :MASTERBILLID");
}

// A count of zero deleted rows means either carried on or not stored; HeaderRules tells them apart
// with carriedCount().
QString deleteBillUnlessCarried()
{
    return QStringLiteral("DELETE FROM VENDRAL_MASTER WHERE MASTERBILLID = :MASTERBILLID "
                          "AND NOT EXISTS (SELECT 1 FROM POSTOSALE P WHERE P.MASTERBILLID = :MASTERBILLID)");
}

QString headerVersion()
{
    return QStringLiteral("SELECT RDB$RECORD_VERSION FROM VENDRAL_MASTER WHERE MASTERBILLID = :MASTERBILLID");
}

// No row and a null SURPLUS differ for the edit check: the first keeps the window's value, the
// second counts as 0.
QString storedSurplus()
{
    return QStringLiteral("SELECT SURPLUS FROM VENDRAL_MASTER WHERE MASTERBILLID = :MASTERBILLID");
}

QString carriedCount()
{
    return QStringLiteral("SELECT COUNT(*) FROM POSTOSALE WHERE MASTERBILLID = :MASTERBILLID");
}

// The lock lasts until the transaction ends. If the bill is not stored, no row comes back and
// nothing is locked.
QString lockHeader()
{
    return QStringLiteral("SELECT * FROM VENDRAL_MASTER WHERE MASTERBILLID = :MASTERBILLID WITH LOCK");
}

QString deleteLinesOfBill()
{
    return QStringLiteral("DELETE FROM VENDRAL_SUB WHERE MASTERBILLID = :MASTERBILLID");
}

QString deleteHeader()
{
    return deleteBill();
}

QString counterCount(const QString &table)
{
    return QStringLiteral("SELECT COUNT(*) FROM %1 WHERE BILL_DATE = :BILL_DATE").arg(checkedTable(table));
}

QString insertCounter(const QString &table)
{
    return QStringLiteral("INSERT INTO %1(BILL_DATE,LAST_ID) values(:BILL_DATE,:LAST_ID)").arg(checkedTable(table));
}

// Raising and reading in one statement keeps two workstations from drawing the same value: 41
// becomes 42 and 42 is returned. The date's row must exist beforehand, or nothing is raised.
QString drawCounter(const QString &table)
{
    return QStringLiteral("UPDATE %1 SET LAST_ID = LAST_ID + 1 WHERE BILL_DATE = :BILL_DATE RETURNING LAST_ID")
        .arg(checkedTable(table));
}

QString setCounter(const QString &table)
{
    return QStringLiteral("UPDATE %1 SET LAST_ID = :LAST_ID WHERE BILL_DATE = :BILL_DATE").arg(checkedTable(table));
}

QString billStored()
{
    return QStringLiteral("SELECT 1 FROM VENDRAL_MASTER WHERE MASTERBILLID = :MASTERBILLID");
}

// The cast makes 10000 beat 9999, which would win as text. When no number matches, MAX still
// returns one row, holding null.
QString highestStoredCounter()
{
    // 12 digits at the most after the 8 of the date: the number holds 20 characters.
    return QStringLiteral("SELECT MAX(CAST(SUBSTRING(MASTERBILLID FROM 9) AS BIGINT)) FROM VENDRAL_MASTER "
                          "WHERE MASTERBILLID STARTING WITH :DATE_PART "
                          "AND SUBSTRING(MASTERBILLID FROM 9) SIMILAR TO '[0-9]{4,12}'");
}

} // namespace vb::bill::sql
