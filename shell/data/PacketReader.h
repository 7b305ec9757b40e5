#pragma once

#include "shell/data/RowSource.h"

#include <QString>
#include <QVariant>
#include <map>
#include <memory>

namespace vb {

namespace db { class Connection; }

// Reads a table's rows a packet at a time in the order of one unique key, so a set holds only the
// rows it was moved through: from either end, or next to a key already read.
class PacketReader
{
public:
    enum class From {
        First,       // ascending from the first key
        Last,        // descending from the last key
        After,       // ascending, keys above the given one
        Before,      // descending, keys below the given one
        AtOrAfter,   // ascending from the given key on
    };

    virtual ~PacketReader() = default;
    virtual QString keyField() const = 0;
    // Up to `count` rows from `from`, in that direction; `key` is ignored for First and Last.
    virtual std::unique_ptr<RowSource> read(From from, const QVariant &key, int count) = 0;
};

// The packets as statements on a connection, one text per start. Each binds the key as the
// parameter named after the key field and the packet's size as :PACKET_ROWS.
class QueryPacketReader : public PacketReader
{
public:
    QueryPacketReader(db::Connection &connection, const QString &keyField, std::map<From, QString> statements);

    QString keyField() const override { return m_keyField; }
    std::unique_ptr<RowSource> read(From from, const QVariant &key, int count) override;

private:
    db::Connection &m_connection;
    QString m_keyField;
    std::map<From, QString> m_statements;
};

} // namespace vb
