#pragma once

#include "shell/Errors.h"
#include "shell/db/Connection.h"

#include <QtGlobal>
#include <type_traits>

namespace vb::db {

// An explicit transaction on a connection (read committed, record version unless asked
// otherwise, wait, read-write) for as long as the object lives: every statement of the connection
// runs in it. commit() keeps the work; leaving the scope without it rolls the work back.
class Transaction
{
public:
    // Throws VendralError when the connection is not open or already has a transaction.
    explicit Transaction(Connection &connection, Concurrency concurrency = Concurrency::RecordVersion);
    // Rolls back unless committed; never throws.
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    // A failed commit leaves the transaction active, so the destructor still rolls it back.
    void commit();
    bool isActive() const;
    Connection &connection() const { return m_connection; }

private:
    Connection &m_connection;
    quint64 m_serial;
    bool m_committed = false;
};

// Read from the whole status vector, not only its first code.
// Update conflict or deadlock: SQLCODE -913, or isc_deadlock / isc_update_conflict anywhere; not
// a lock wait that ran out (isLockTimeout()).
bool isUpdateConflict(const DbError &error);
// Unique or primary key violation: SQLCODE -803, isc_unique_key_violation or isc_no_dup.
bool isUniqueViolation(const DbError &error);

constexpr int kRetryAttempts = 50;

namespace detail {
// A short pause that grows with the attempt, so that racing writers fall out of step.
void pauseBeforeRetry(int attempt);
}

// Runs work (which opens its own Transaction) and, while it fails with an update conflict, runs
// it again, up to `attempts` times in all; the last conflict and any other error propagate.
template <typename Work>
std::invoke_result_t<Work &> retryOnUpdateConflict(Work &&work, int attempts = kRetryAttempts)
{
    for (int attempt = 1;; ++attempt) {
        try {
            return work();
        } catch (const DbError &error) {
            if (!isUpdateConflict(error) || attempt >= attempts)
                throw;
        }
        detail::pauseBeforeRetry(attempt);
    }
}

} // namespace vb::db
