/*
 * Serves a data packet's rows one at a time as typed columns. next() steps to a row and empties
 * the text buffers; the getters then read that row's cells, so they need a next() that returned
 * true. The source keeps only a reference to the packet, which must outlive it.
 */
#include "shell/data/PacketSource.h"

#include <QDate>
#include <QDateTime>

namespace vb {

namespace {
// Milliseconds are written only when they are not zero: 08:30:00.000 gives "08:30:00",
// 08:30:00.250 gives "08:30:00.250".
QString dateTimeText(const QDateTime &value)
{
    const QTime t = value.time();
    return value.toString(t.msec() ? QStringLiteral("yyyy/MM/dd hh:mm:ss.zzz") : QStringLiteral("yyyy/MM/dd hh:mm:ss"));
}
} // namespace

ColumnInfo PacketSource::column(int index) const
{
    const PacketField &f = m_packet.fields[index];
    ColumnInfo info;
    info.name = f.name;
    if (f.type.startsWith(QLatin1Char('i')) || f.type == QLatin1String("boolean")) {
        info.type = ColumnType::Integer;
    } else if (f.type == QLatin1String("r8") || f.type == QLatin1String("fixed")) {
        info.type = ColumnType::Number;
        info.scale = f.decimals;
    } else {
        info.type = ColumnType::Text;
        info.length = f.width;
    }
    return info;
}

bool PacketSource::next()
{
    // Past the end the row stays parked at rows.size(), so further calls keep returning false.
    if (m_row + 1 >= m_packet.rows.size()) {
        m_row = m_packet.rows.size();
        return false;
    }
    ++m_row;
    m_text.assign(m_packet.fields.size(), QByteArray());
    return true;
}

const QVariant &PacketSource::cell(int index) const
{
    // A row may hold fewer cells than there are fields; the missing ones read as null.
    static const QVariant empty;
    const auto &row = m_packet.rows[m_row];
    return index < row.size() ? row[index] : empty;
}

bool PacketSource::isNull(int index) const
{
    const QVariant &v = cell(index);
    return !v.isValid() || v.isNull();
}

double PacketSource::number(int index) const
{
    return cell(index).toDouble();
}

qint64 PacketSource::integer(int index) const
{
    const QVariant &v = cell(index);
    return v.typeId() == QMetaType::Bool ? (v.toBool() ? 1 : 0) : v.toLongLong();
}

// The view points into this column's buffer and holds until the column is read again or next() is
// called.
std::string_view PacketSource::text(int index) const
{
    const QVariant &v = cell(index);
    QByteArray &bytes = m_text[size_t(index)];
    switch (v.typeId()) {
    case QMetaType::QDate: bytes = v.toDate().toString(QStringLiteral("yyyy/MM/dd")).toUtf8(); break;
    case QMetaType::QDateTime: bytes = dateTimeText(v.toDateTime()).toUtf8(); break;
    default: bytes = v.toString().toUtf8(); break;
    }
    return std::string_view(bytes.constData(), size_t(bytes.size()));
}

} // namespace vb
