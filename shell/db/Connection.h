#pragma once

#include "shell/Errors.h"

#include <QString>
#include <functional>
#include <memory>

namespace vb::db {

// Seconds a server may take to answer while a connection opens, unless Connections.ini says.
constexpr int kDefaultConnectTimeout = 5;
// Seconds any later call may wait for a server that stopped answering, unless Connections.ini says.
constexpr int kDefaultReadTimeout = 30;

// Seconds a write waits for a row that another transaction holds: below the read timeout, so a
// lock wait ends with the server's own answer before the connection is given up.
constexpr int lockTimeoutFor(int readTimeout) { return readTimeout * 2 / 3 > 1 ? readTimeout * 2 / 3 : 1; }

// The parts of a server database's address: "host:path" or "host/port:path".
struct ServerAddress
{
    QString host;
    QString port;   // 3050 when the address names none
    QString path;
};

// Where a store's database lies and who logs in. Read from an entry of Connections.ini.
struct ConnectionSettings
{
    ConnectionSettings() = default;
    ConnectionSettings(QString database, QString user, QString password)
        : database(std::move(database)), user(std::move(user)), password(std::move(password))
    {
    }

    QString database;   // a file path opens the embedded engine; "host:path" or "host/port:path" a server
    QString user;
    QString password;   // never printed or logged
    int connectTimeout = kDefaultConnectTimeout;   // seconds; bounds the wait for a silent server
    int readTimeout = kDefaultReadTimeout;         // seconds; bounds every call after the opening
    // The store's own configuration of the embedded engine (shared mode, its own lock folder),
    // or empty for the system's. Used only if the process has not started the client yet.
    QString engineFolder;

    // Reads [entry] Database, User_Name, Password, ConnectTimeout and ReadTimeout (seconds) from
    // the ini file.
    // A relative file path is taken from baseFolder. Missing User_Name/Password fall back to
    // ISC_USER/ISC_PASSWORD. An embedded database takes baseFolder's engine folder when the store
    // has one (see engineFolderName()).
    // Throws VendralError when the file or the entry or its Database key is missing, or when
    // ConnectTimeout is not a whole number of seconds from 1 to 3600 or ReadTimeout from 2 to 3600.
    static ConnectionSettings fromIniFile(const QString &iniPath, const QString &baseFolder,
                                          const QString &entry = QStringLiteral("StoreDB"));
    bool isServer() const;
    ServerAddress serverAddress() const;   // empty parts for an embedded database
    // The database as the operator should see it in messages: no password, ever.
    QString displayName() const { return database; }
};

// The folder of a store that holds its embedded engine's configuration and lock files.
inline QString engineFolderName() { return QStringLiteral("firebird"); }

class Statement;

// One attachment to a Firebird database, dialect 3, client character set UTF8.
// Without an explicit transaction every cursor (SELECT) reads in one read-only read-committed
// transaction of the connection, started at first use and ended by close(): a read is one round
// trip, it sees every commit, and a cursor kept open holds no write transaction. Statements that
// may write (exec, ... RETURNING, EXECUTE PROCEDURE or BLOCK, SELECT ... WITH LOCK) run in a
// read-write read-committed transaction of their own, committed as soon as they have run, or
// rolled back when they fail. Monitoring tables (MON$) read outside an explicit transaction keep
// the snapshot of their first read until the connection closes.
// On a server no call waits longer than the read timeout: a watchdog then ends the connection
// on this side and the call fails as on a lost connection. Writes wait for a row that another
// transaction holds for the lock timeout at most (lockTimeoutFor()).
// startTransaction() begins an explicit transaction (read committed, wait, record version unless
// asked otherwise) that
// every statement then uses until commit() or rollback(); Transaction does this with a scope.
// How an explicit transaction meets a row that another transaction has changed and not yet
// committed. Both are read committed, read-write and wait.
enum class Concurrency {
    // Record version: an update of such a row fails with an update conflict once the other commits.
    RecordVersion,
    // No record version: an update of such a row waits for the other to end and then works on
    // its committed value; for counters that many writers increment at once.
    WaitForCommit,
};

class Connection
{
public:
    Connection();
    explicit Connection(ConnectionSettings settings);
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    void setSettings(ConnectionSettings settings);
    const ConnectionSettings &settings() const;

    // Throws DbError whose text says what went wrong and where (a server's host and port), then
    // the server's reason.
    void open();
    // A lost connection closes without an error.
    void close();
    bool isOpen() const;
    // The way to the server broke during work (a network error, the connection lost or shut
    // down): every statement is refused until reconnect(). The error that found it tells the
    // operator so.
    bool isLost() const;
    // Called once each time the connection is found lost (another connection to the same server
    // is then lost too, as a rule).
    void setLostHandler(std::function<void()> handler);
    // Ends the way to the server on this side at once, without waiting for it, and counts the
    // connection as lost: for a connection to a server that another connection found gone.
    void abandon();
    // Drops the attachment and whatever ran on it (uncommitted work is gone with it, as on the
    // server), then attaches again; throws as open() does and stays lost then.
    void reconnect();

    void startTransaction(Concurrency concurrency = Concurrency::RecordVersion);
    void commit();
    void rollback();
    bool inTransaction() const;

    // Runs a script of statements separated by ';' (quotes and comments respected), each committed.
    // For building databases from db/*.sql; SET TERM is understood for procedure bodies.
    void executeScript(const QString &script);

    // Creates an empty database file (dialect 3, default character set UTF8) and leaves it closed.
    static void createDatabase(const ConnectionSettings &settings, int pageSize = 8192);

    struct Impl;
    Impl *impl() const { return d.get(); }

private:
    std::unique_ptr<Impl> d;
};

} // namespace vb::db
