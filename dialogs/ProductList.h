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

// The statement that finds the value of field in the first row of the list listSql reads (its
// own condition, parameters and order) whose field begins with the parameter QUICK_TEXT, ignoring
// letter case: through the index on the upper-cased value, whatever the list's length.
QString firstMatchSql(const QString &listSql, const QString &fieldName, int fieldSize);

// Moves the set to its first row whose field begins with the text, ignoring letter case. The rows
// fetched so far are looked at first; beyond them one query on the set's own statement finds the
// row, and packets are fetched only up to it. Returns false (and stays, having fetched nothing
// more) when no row matches.
bool locatePrefix(RecordSet &set, const QString &fieldName, const QString &text);

} // namespace productlist
} // namespace vb
