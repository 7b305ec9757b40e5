#pragma once

#include "shell/data/DataPacket.h"

#include <QString>
#include <QStringList>
#include <QVector>

namespace vb {

// One record of a CSV text and the line it starts on (1-based), for messages.
struct CsvRecord
{
    int line = 0;
    QStringList cells;
};

// RFC 4180 records: quoted cells with doubled quotes, commas and line breaks inside quotes,
// CRLF or LF line ends, a leading BOM. Empty lines are skipped; a line break inside quotes
// is kept as LF. Throws VendralError naming the text and the line (an unclosed quote,
// text after a closing quote).
QVector<CsvRecord> parseCsv(const QString &csvText, const QString &nameForMessages);

// A packet from CSV text whose first record names the fields:
//   NAME               type inferred from the column's values
//   NAME:TYPE          string, string.uni, i1, i2, i4, i8, r8, fixed, boolean, date, dateTime
//   NAME:TYPE(N)       (or NAME:TYPE:N) the WIDTH of a string type or the DECIMALS of fixed;
//                      a string type without N is as wide as its longest value
// Inference: whole numbers -> i4 (i8 when a value needs it), other numbers -> r8, anything else
// (also a number written with leading zeros such as a code "00123") -> string.uni with WIDTH the
// longest value in characters; a column without values -> string.uni WIDTH 1.
// An empty CSV cell is an empty cell. Throws VendralError with line and column on bad input.
DataPacket packetFromCsv(const QString &csvText, const QString &nameForMessages);

// Reads a UTF-8 CSV file and writes its packet to datPath. datPath is written only when the whole
// input converted, and then replaced at once; otherwise it is left as it was. Returns the packet.
DataPacket convertCsvFile(const QString &csvPath, const QString &datPath);

// The packet as a text table: field names, field types (in the NAME:TYPE(N) notation above), then
// the rows, columns aligned by display width; cells in the file's text form, line breaks as \n.
QString packetToTable(const DataPacket &packet);

// Terminal columns the text takes: East Asian wide characters count 2, combining marks 0.
int displayWidth(const QString &text);

} // namespace vb
