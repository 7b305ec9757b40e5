#pragma once

#include "shell/Errors.h"

#include <QPair>
#include <QString>
#include <QVariant>
#include <QVector>

namespace vb {

// One FIELD of a data packet's METADATA.
struct PacketField
{
    QString name;
    // "string", "string.uni", "i1", "i2", "i4", "i8", "r8", "fixed", "boolean", "date", "dateTime"
    QString type;
    int width = 0;      // WIDTH: characters of string fields (0: no limit); also kept for fixed
    int decimals = 0;   // DECIMALS of fixed fields
    // The FIELD's other attributes (required, SUBTYPE...), in their order, so that a packet read
    // and written back keeps them.
    QVector<QPair<QString, QString>> attributes{};
};

// The saved record-set file of the store system (Power.dat, Orvane.dat, temppdt.dat):
// <DATAPACKET Version="2.0"><METADATA><FIELDS>..</FIELDS><PARAMS/></METADATA><ROWDATA><ROW ../></ROWDATA>
// A cell is an invalid QVariant when empty (attribute missing); otherwise QString for strings,
// qlonglong for i1..i8, double for r8 and fixed, bool for boolean, QDate for date, QDateTime for dateTime.
struct DataPacket
{
    QVector<PacketField> fields;
    QVector<QVector<QVariant>> rows;
    // The attributes of PARAMS (LCID...), but for the change log's CHANGE_LOG.
    QVector<QPair<QString, QString>> params{};

    int fieldIndex(const QString &name) const;   // case-insensitive; -1 when absent
};

// True for the field types listed in PacketField::type.
bool isPacketFieldType(const QString &type);
// A name that can stand as a ROW attribute (an XML name, not the change log's RowState).
bool isPacketFieldName(const QString &name);

// The cell a ROW attribute text gives for the field. An empty (or blank) text is an empty cell for
// every type but the strings, where it is an empty text, and a string may not have more characters
// than a WIDTH above 0. Numbers, booleans, dates and date-times accept surrounding blanks; nan and
// the infinities are not numbers; dates also as yyyy-mm-dd or yyyy/mm/dd, date-times also in ISO
// form or as "yyyy/mm/dd hh:nn:ss[.zzz]". Throws VendralError saying what is wrong with the value.
QVariant packetCellFromText(const PacketField &field, const QString &text);
// The ROW attribute text of a non-empty cell: C-locale numbers in their shortest round-trip form
// (fixed without an exponent), TRUE/FALSE, yyyymmdd, and date-times as yyyymmddThh:nn:sszzz
// (milliseconds without separator).
// Throws VendralError when the value does not convert to the field's type.
QString packetCellToText(const PacketField &field, const QVariant &value);

// Reads a packet file (through readInputFile: a regular file within the input limit). A file with
// a change log (ROW elements with RowState) is read as its current content. Throws VendralError
// naming the file and what is wrong (missing, not XML, a DOCTYPE, no METADATA, unknown field type,
// a value that does not convert, a text longer than its WIDTH...), with the line and character of
// broken XML and the row and the field of a bad cell.
DataPacket readDataPacket(const QString &path);
DataPacket parseDataPacket(const QByteArray &xml, const QString &nameForMessages);

// Writes UTF-8 XML without a change log; the file is replaced only when the write succeeded, and
// then keeps its mode (and, written by root, its owner). A file without write permission for its
// owner is refused, also for root.
void writeDataPacket(const QString &path, const DataPacket &packet);
QByteArray serializeDataPacket(const DataPacket &packet);

} // namespace vb
