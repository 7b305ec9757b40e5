/*
 * Turns a request for a packet of rows into one opened query, choosing the SQL text by where the
 * packet starts.
 */
#include "shell/data/PacketReader.h"

#include "shell/db/Query.h"

namespace vb {

QueryPacketReader::QueryPacketReader(db::Connection &connection, const QString &keyField,
                                     std::map<From, QString> statements)
    : m_connection(connection), m_keyField(keyField), m_statements(std::move(statements))
{
}

std::unique_ptr<RowSource> QueryPacketReader::read(From from, const QVariant &key, int count)
{
    const auto statement = m_statements.find(from);
    if (statement == m_statements.end()) {
        throw VendralError(QStringLiteral("%1：沒有分批讀取的查詢..!").arg(m_keyField));
    }
    auto query = std::make_unique<db::Query>(m_connection);
    query->setSql(statement->second);
    // First and Last start at an end of the table, so no key is bound for them.
    if (from != From::First && from != From::Last) {
        query->setParam(m_keyField, key);
    }
    query->setParam(QStringLiteral("PACKET_ROWS"), count);
    query->open();
    // The caller owns the query, already open, and reads it as a RowSource.
    return query;
}

} // namespace vb
