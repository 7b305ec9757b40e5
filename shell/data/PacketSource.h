#pragma once

#include "shell/data/DataPacket.h"
#include "shell/data/RowSource.h"

#include <QByteArray>
#include <vector>

namespace vb {

// The rows of a data packet served as a record source. Integers and booleans (1/0) are integer
// columns, r8 and fixed number columns (fixed with its DECIMALS as scale), strings text columns
// with their WIDTH; dates read as "yyyy/MM/dd" and date-times as "yyyy/MM/dd hh:mm:ss[.zzz]", the
// system's own text forms, which the packet writer reads back.
class PacketSource : public RowSource
{
public:
    explicit PacketSource(const DataPacket &packet) : m_packet(packet) {}

    const PacketField &packetField(int index) const { return m_packet.fields[index]; }

    int columnCount() const override { return int(m_packet.fields.size()); }
    ColumnInfo column(int index) const override;
    bool next() override;
    bool isNull(int index) const override;
    double number(int index) const override;
    qint64 integer(int index) const override;
    std::string_view text(int index) const override;

private:
    const QVariant &cell(int index) const;

    const DataPacket &m_packet;
    qsizetype m_row = -1;
    mutable std::vector<QByteArray> m_text;
};

} // namespace vb
