#pragma once

#include "shell/Errors.h"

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
    int width = 0;      // WIDTH of string fields
    int decimals = 0;   // DECIMALS of fixed fields
};

// The saved record-set file of the store system (Power.dat, Orvane.dat, temppdt.dat):
// <DATAPACKET Version="2.0"><METADATA><FIELDS>..</FIELDS><PARAMS/></METADATA><ROWDATA><ROW ../></ROWDATA>
// A cell is an invalid QVariant when empty (attribute missing); otherwise QString for strings,
// qlonglong for i1..i8, double for r8 and fixed, bool for boolean, QDate for date, QDateTime for dateTime.
struct DataPacket
{
    QVector<PacketField> fields;
    QVector<QVector<QVariant>> rows;

    int fieldIndex(const QString &name) const;   // case-insensitive; -1 when absent
};

// Reads a packet file. A file with a change log (ROW elements with RowState) is read as its current
// content. Throws VendralError naming the file and what is wrong (missing, not XML, no METADATA,
// unknown field type, a value that does not convert...).
DataPacket readDataPacket(const QString &path);
DataPacket parseDataPacket(const QByteArray &xml, const QString &nameForMessages);

// Writes UTF-8 XML without a change log; the file is replaced only when the write succeeded.
void writeDataPacket(const QString &path, const DataPacket &packet);
QByteArray serializeDataPacket(const DataPacket &packet);

} // namespace vb
