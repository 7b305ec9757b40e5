#pragma once

#include <QString>
#include <QStringList>

// The statements about bills and the bill window's lookups, by name: the data module, the tests,
// the demo generator and the benchmarks all send these texts, so a column renamed in the schema
// is renamed here once. Parameters are ":NAME"; values are always bound, never spliced in.
namespace vb::bill::sql {

// Every stored bill, ascending by number (the header set).
QString headerList();
// The lines of the bill :MASTERBILLID in the order they were entered.
QString linesOfBill();
// Employees by code, for the employee lookup.
QString employees();
// The project list.
QString projects();
// Sale codes by barcode.
QString saleCodes();

// One header or line row with the given columns, each bound from the parameter of its own name.
// Throws VendralError for a name that is not a plain column name.
QString insertHeader(const QStringList &columns);
QString insertLine(const QStringList &columns);
// Removes the bill :MASTERBILLID; its lines go with it.
QString deleteBill();

} // namespace vb::bill::sql
