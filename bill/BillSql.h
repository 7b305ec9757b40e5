#pragma once

#include "shell/data/PacketReader.h"

#include <QString>
#include <QStringList>
#include <map>

// The statements about bills and the bill window's lookups, by name: the data module, the tests,
// the demo generator and the benchmarks all send these texts, so a column renamed in the schema
// is renamed here once. Parameters are ":NAME"; values are always bound, never spliced in.
namespace vb::bill::sql {

// Every stored bill, ascending by number.
QString headerList();
// The header set's packets of :PACKET_ROWS bills, by number from either end or from :MASTERBILLID.
std::map<PacketReader::From, QString> headerPackets();
// The lines of the bill :MASTERBILLID in the order they were entered.
QString linesOfBill();
// Employees by code, for the employee lookup.
QString employees();
// The project list.
QString projects();
// Sale codes by barcode.
QString saleCodes();

// The header's lookups by code: the CUSTOMER row :CUST_ID, EMPLOYEE_NAME of :EMPLOYEE_ID,
// PROJ_NAME of :PROJ_ID.
QString customer();
QString employeeName();
QString projectName();
// The open lines of the usable order :SOURCEID, each line's columns followed by its order's,
// in the database's order; with `ofCustomer`, only an order of the customer :CUST_ID.
QString openOrderLines(bool ofCustomer);

// One header or line row with the given columns, each bound from the parameter of its own name.
// Throws VendralError for a name that is not a plain column name.
QString insertHeader(const QStringList &columns);
QString insertLine(const QStringList &columns);
// Removes the bill :MASTERBILLID; its lines go with it.
QString deleteBill();
// Removes the bill :MASTERBILLID unless a row of POSTOSALE names it, in one statement, so a bill
// carried on by another workstation meanwhile is kept.
QString deleteBillUnlessCarried();
// The version of the stored header :MASTERBILLID: it changes with every save of the bill.
QString headerVersion();
// SURPLUS of the stored bill :MASTERBILLID.
QString storedSurplus();
// Rows of POSTOSALE naming :MASTERBILLID.
QString carriedCount();

// Saving a bill: the stored header, locked for the save's transaction, and its lines.
QString lockHeader();
QString deleteLinesOfBill();
QString deleteHeader();

// The per-date counter `table` (always TEMP_VENDRALID here; only a plain name is taken).
// Rows for :BILL_DATE.
QString counterCount(const QString &table);
// A new counter row (:BILL_DATE, :LAST_ID).
QString insertCounter(const QString &table);
// Raises LAST_ID of :BILL_DATE by one and returns the raised value, as one step.
QString drawCounter(const QString &table);
// Sets LAST_ID of :BILL_DATE to :LAST_ID.
QString setCounter(const QString &table);
// A row when a bill numbered :MASTERBILLID is stored.
QString billStored();
// The highest counter among the stored numbers of a date: those that are :DATE_PART (the date
// without its separators) followed by four or more digits, compared as numbers. One range of
// the number's index.
QString highestStoredCounter();

} // namespace vb::bill::sql
