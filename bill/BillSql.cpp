#include "bill/BillSql.h"

#include "shell/Errors.h"

#include <QRegularExpression>

namespace vb::bill::sql {

namespace {

const QString MasterTable = QStringLiteral("VENDRAL_MASTER");
const QString SubTable = QStringLiteral("VENDRAL_SUB");

// Column names go into the text, so only plain names are taken.
QString insertInto(const QString &table, const QStringList &columns)
{
    static const QRegularExpression plainName(QStringLiteral("^[A-Za-z][A-Za-z0-9_]*$"));
    if (columns.isEmpty())
        throw VendralError(QStringLiteral("%1：沒有要寫入的欄位").arg(table));
    for (const QString &column : columns) {
        if (!plainName.match(column).hasMatch())
            throw VendralError(QStringLiteral("%1：欄位名稱「%2」不正確").arg(table, column));
    }
    return QStringLiteral("INSERT INTO %1 (%2) VALUES (:%3)")
        .arg(table, columns.join(u','), columns.join(QStringLiteral(",:")));
}

} // namespace

QString headerList()
{
    return QStringLiteral("SELECT * FROM VENDRAL_MASTER ORDER BY MASTERBILLID");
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

} // namespace vb::bill::sql
