#include "shell/db/Transaction.h"

#include "shell/db/Faults.h"
#include "shell/db/Firebird.h"

#include <QRandomGenerator>
#include <QThread>

namespace vb::db {

Transaction::Transaction(Connection &connection, Concurrency concurrency) : m_connection(connection)
{
    m_connection.startTransaction(concurrency);
    m_serial = m_connection.impl()->transactionSerial;
}

Transaction::~Transaction()
{
    if (!isActive())
        return;
    try {
        m_connection.rollback();
    } catch (...) {
        // Going away: the server drops the transaction with the attachment at the latest.
    }
}

bool Transaction::isActive() const
{
    // Not when committed, nor when the connection closed or another transaction took its place.
    const Connection::Impl *d = m_connection.impl();
    return !m_committed && d->transaction && d->transactionSerial == m_serial;
}

void Transaction::commit()
{
    if (!isActive())
        throw VendralError(QStringLiteral("交易已結束，無法確認：%1").arg(m_connection.settings().displayName()));
    m_connection.commit();
    m_committed = true;
}

bool isUpdateConflict(const DbError &error)
{
    // A lock wait that ran out is reported as a conflict too; trying again would wait again.
    if (isLockTimeout(error))
        return false;
    return error.sqlCode() == -913 || error.hasGdsCode(isc_deadlock) || error.hasGdsCode(isc_update_conflict);
}

bool isUniqueViolation(const DbError &error)
{
    return error.sqlCode() == -803 || error.hasGdsCode(isc_unique_key_violation) || error.hasGdsCode(isc_no_dup);
}

namespace detail {

void pauseBeforeRetry(int attempt)
{
    const int base = std::min(attempt, 20);
    QThread::msleep(unsigned(base + QRandomGenerator::global()->bounded(base + 1)));
}

} // namespace detail

} // namespace vb::db
