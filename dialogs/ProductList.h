#pragma once

#include <QString>
#include <QStringList>

namespace vb {

class RecordSet;

// The product list of the multi-pick dialog: its columns, the query that fills it and the
// code a pick returns. No widgets.
namespace productlist {

// Rows fetched at once, and again each time the grid scrolls to the end of what it has.
constexpr int kPacketRecords = 500;

// The grid's columns in order: field names, titles and widths in characters.
QStringList fieldNames();
QStringList titles();
int displayWidth(int column);

// Declares the grid's fields on a closed set, typed and titled, so that whatever the query
// brings besides stays out of the set.
void defineFields(RecordSet &set);

// The list shown when the dialog opens: the products whose stock is not deducted, in code order
// (the primary key walks them without sorting, so the first packet comes as fast on any size).
QString openingSql();

// Which code a pick returns: 0 PROD_ID, 1 PROD_ID2, 2 PROD_BARCODE, 3 PROD_ID; any other PROD_ID.
QString codeField(int prodCodeKind);

// Moves the set to its first row whose field begins with the text, ignoring letter case; further
// packets are fetched only while none of the rows fetched so far matches. Returns false (and
// stays) when no row matches.
bool locatePrefix(RecordSet &set, const QString &fieldName, const QString &text);

} // namespace productlist
} // namespace vb
