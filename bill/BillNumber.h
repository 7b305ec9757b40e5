#pragma once

#include <QString>
#include <QtGlobal>

namespace vb::db {
class Connection;
}

namespace vb::bill {

// The counter table of this module's bills.
inline const QString kCounterTable = QStringLiteral("TEMP_VENDRALID");
// MASTERBILLID of a new bill not yet numbered.
inline const QString kUnnumbered = QStringLiteral("WAIT");

// The bill number of a date "YYYY/MM/DD" and a counter value: the date without its separators,
// then the counter with at least four digits. Throws VendralError for a date of another form.
QString formatBillNumber(const QString &billDate, qint64 counter);

// Whether the text is a real calendar date "YYYY/MM/DD", the only dates bills are numbered by.
bool isBillDate(const QString &text);

// Creates the counter row of the date with LAST_ID 1 unless it exists, committed at once; any
// text but a real date creates nothing. Another workstation creating it at the same moment is no
// error.
void ensureCounterRow(db::Connection &writing, const QString &table, const QString &billDate);

// Draws the next number of the date: reads LAST_ID and stores LAST_ID + 1 as one atomic step in
// one transaction of the writing connection, retried on an update conflict and rolled back on any
// other error. A missing counter row is created in the same transaction. A number that a stored
// bill has already is never returned: the counter then moves past the date's highest stored
// number, in the same transaction.
QString GetNewBillID(db::Connection &writing, const QString &table, const QString &billDate);

} // namespace vb::bill
