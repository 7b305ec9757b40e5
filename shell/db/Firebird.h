#pragma once

// Internals of the connection layer shared by Connection.cpp and Query.cpp.

#include "shell/data/RowSource.h"
#include "shell/db/Connection.h"
#include "shell/db/Watchdog.h"

#include <firebird/Interface.h>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>
#include <unordered_map>
#include <vector>

namespace vb::db {

// The client library, started by the first call in the process.
Firebird::IMaster *fbMaster();
bool clientStarted();

// While it lives, the calling thread converts text as UTF-8: the client turns a UTF-8 file name
// into the locale's character set before it opens the file, which fails for Chinese under the C
// locale. Only this thread's locale changes, and only when it is not UTF-8 already.
class Utf8FileNames
{
public:
    Utf8FileNames();
    ~Utf8FileNames();
    Utf8FileNames(const Utf8FileNames &) = delete;
    Utf8FileNames &operator=(const Utf8FileNames &) = delete;

private:
    void *m_utf8 = nullptr;       // locale_t
    void *m_previous = nullptr;
};

// The server's own text, SQLCODE and gds code of a failed call.
DbError toDbError(const Firebird::IStatus *status, const QString &prefix = {});

// One status object per thread: a failure throws at once, so calls never need two at a time,
// and the fetch loop allocates nothing per row.
Firebird::IStatus *threadStatus();

// Runs fn with a throwing status wrapper and turns a Firebird failure into DbError.
// The prefix, when given, comes before the server's text (for example the database name).
template <typename Fn>
auto fbCall(Fn &&fn, const QString &prefix = {})
{
    Firebird::IStatus *st = threadStatus();
    st->init();
    Firebird::ThrowStatusWrapper status(st);
    try {
        return fn(&status);
    } catch (const Firebird::FbException &e) {
        throw toDbError(e.getStatus(), prefix);
    }
}

// Rolls back and forgets a transaction on a path that already reports another failure.
void rollbackQuietly(Firebird::ITransaction *transaction);

// A DPB with the login and the client character set; the caller adds what it needs.
Firebird::IXpbBuilder *newLoginDpb(Firebird::ThrowStatusWrapper *status, const ConnectionSettings &settings);

// Where the text marks its parameters: every ":NAME" outside literals, quoted names and comments,
// outside the body of EXECUTE BLOCK and outside definitions (whose ":NAME" are PSQL variables).
struct ParsedSql
{
    QByteArray text;                  // UTF-8, each ":NAME" replaced by "?" (a search pattern's widened)
    std::vector<QString> positions;   // upper-case name of each "?" in order
    QStringList names;                // distinct names in order of first appearance
    bool execute = false;             // EXECUTE PROCEDURE or EXECUTE BLOCK: it may write
    bool locksRows = false;           // SELECT ... WITH LOCK
};
ParsedSql parseParameters(const QString &sql);

// If a string literal, a quoted identifier or a comment starts at i, returns the index after it;
// otherwise returns i. An unterminated one runs to the end of the text.
qsizetype skipQuotedOrComment(const QString &text, qsizetype i);

// The statements of a script: ';' separated, SET TERM understood, SET TERM lines themselves dropped.
struct ScriptStatement
{
    QString text;
    int line = 0;   // 1-based line where the statement starts
};
std::vector<ScriptStatement> splitScript(const QString &script);

// How a result column is read from the output message.
struct OutColumn
{
    ColumnInfo info;
    unsigned sqlType = 0;
    unsigned offset = 0;
    unsigned nullOffset = 0;
    unsigned byteLength = 0;
    unsigned bytesPerChar = 1;
    double divisor = 1;   // 10^scale of an exact numeric
};

// The type a parameter is sent as, chosen from its value and its declared type.
struct BindSlot
{
    unsigned type = 0;
    unsigned length = 0;
    int scale = 0;
    unsigned charSet = 0;
    int subType = 0;   // of a blob
    bool operator==(const BindSlot &) const = default;
};

// One prepared statement owned by the connection's cache. Only one query uses it at a time,
// so the message buffers live here and are reused from one execution to the next.
struct PreparedStatement
{
    Firebird::IStatement *statement = nullptr;
    Firebird::IMessageMetadata *input = nullptr;    // as the server declares it
    Firebird::IMessageMetadata *output = nullptr;
    bool hasCursor = false;
    bool busy = false;

    std::vector<OutColumn> columns;
    std::vector<int> blobColumns;
    std::vector<unsigned char> outBuffer;
    bool outputReady = false;

    std::vector<BindSlot> declaredSlots;                 // input as the server declares it
    bool declaredReady = false;
    Firebird::IMessageMetadata *bindInput = nullptr;     // input as the values are sent
    std::vector<BindSlot> bindSlots;
    std::vector<unsigned> inOffsets;
    std::vector<unsigned> inNullOffsets;
    std::vector<unsigned char> inBuffer;

    ~PreparedStatement();
};

// A query that holds Firebird objects of a connection; they die with the connection or,
// for cursors, with the transaction they run in.
class QueryLink
{
public:
    // Closes the cursor (any, or only one on the explicit transaction) and gives back the
    // prepared statement.
    virtual void reset(bool onlyExplicitTransaction) = 0;
    // The connection is being destroyed.
    virtual void detach() = 0;

protected:
    ~QueryLink() = default;
};

} // namespace vb::db

// Defined here so that Query.cpp can reach the attachment, the transaction and the cache.
struct vb::db::Connection::Impl
{
    ConnectionSettings settings;
    Firebird::IAttachment *attachment = nullptr;
    Firebird::ITransaction *transaction = nullptr;   // the explicit one, if any
    quint64 transactionSerial = 0;                   // counts explicit transactions started
    // Read-only read committed: every cursor outside an explicit transaction reads in it, from its
    // first use until the connection closes. It sees every commit and holds nothing back.
    Firebird::ITransaction *readTransaction = nullptr;
    std::unordered_map<QString, std::vector<std::unique_ptr<PreparedStatement>>> cache;
    // Counts the times the cache was emptied: a query that keeps its statement between runs
    // may use it again only while this has not moved.
    quint64 cacheGeneration = 0;
    int prepareCount = 0;   // how many texts were prepared: lets tests see the cache at work

    std::vector<QueryLink *> queries;
    // The way to the server broke; everything on the attachment is dead until reconnect().
    bool lost = false;
    std::function<void()> lostHandler;
    // On a server: ends a call that waits longer than the read timeout.
    std::unique_ptr<Watchdog> watchdog;
    int calls = 0;                // calls under way, nested ones included
    std::int64_t callStart = 0;   // when the outermost began (Watchdog::now())

    bool isLost() const { return lost || (watchdog && watchdog->fired()); }
    void markLost();
    // Throws stillLost() while the connection is lost.
    Firebird::IAttachment *requireAttachment() const;
    // The error to throw for a failure of work on the connection: a broken connection marks it
    // lost, a call the watchdog ended says how long the server was silent, an update conflict that
    // waited the whole lock timeout becomes a lock timeout; the operator's text is put in front
    // (once).
    DbError failed(const DbError &error);
    // The write transactions' parameters with the lock timeout.
    std::vector<unsigned char> writeTpb(Concurrency concurrency) const;
    // Forgets the attachment and everything on it; what the server, which may be gone, answers
    // to the goodbyes is ignored.
    void drop() noexcept;
    // A new read-committed transaction: the explicit one's parameters, for statements that
    // commit on their own.
    Firebird::ITransaction *startOwnTransaction(Concurrency concurrency = Concurrency::RecordVersion);
    // The long-lived read transaction, started on first use.
    Firebird::ITransaction *reader();
    // A free prepared statement for the text, preparing it when none is free.
    PreparedStatement *acquire(const QString &sql, const QByteArray &parsedText,
                               Firebird::ITransaction *transaction);
    void resetQueries(bool onlyExplicitTransaction);
    // Frees every prepared statement; queries that kept one prepare anew.
    void clearCache();
};

namespace vb::db {

// Around every call that may wait for the server; nested ones count once. Arms the watchdog and
// notes when the call began.
class WatchedCall
{
public:
    explicit WatchedCall(Connection::Impl &connection) noexcept : m_connection(connection)
    {
        if (m_connection.calls++ > 0)
            return;
        m_connection.callStart = Watchdog::now();
        if (m_connection.watchdog)
            m_connection.watchdog->arm();
    }
    ~WatchedCall()
    {
        if (--m_connection.calls == 0 && m_connection.watchdog)
            m_connection.watchdog->disarm();
    }
    WatchedCall(const WatchedCall &) = delete;
    WatchedCall &operator=(const WatchedCall &) = delete;

private:
    Connection::Impl &m_connection;
};

} // namespace vb::db
