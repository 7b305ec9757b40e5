#pragma once

#include "shell/Errors.h"

#include <QString>
#include <memory>

namespace vb::db {

// Where a store's database lies and who logs in. Read from an entry of Connections.ini.
struct ConnectionSettings
{
    QString database;   // a file path opens the embedded engine; "host:path" or "host/port:path" a server
    QString user;
    QString password;   // never printed or logged

    // Reads [entry] Database, User_Name, Password from the ini file. A relative file path is taken
    // from baseFolder. Missing User_Name/Password fall back to ISC_USER/ISC_PASSWORD.
    // Throws VendralError when the file or the entry or its Database key is missing.
    static ConnectionSettings fromIniFile(const QString &iniPath, const QString &baseFolder,
                                          const QString &entry = QStringLiteral("StoreDB"));
    bool isServer() const;
    // The database as the operator should see it in messages: no password, ever.
    QString displayName() const { return database; }
};

class Statement;

// One attachment to a Firebird database, dialect 3, client character set UTF8.
// Without an explicit transaction every cursor (SELECT) reads in one read-only read-committed
// transaction of the connection, started at first use and ended by close(): a read is one round
// trip, it sees every commit, and a cursor kept open holds no write transaction. Statements that
// may write (exec, ... RETURNING, EXECUTE PROCEDURE or BLOCK, SELECT ... WITH LOCK) run in a
// read-write read-committed transaction of their own, committed as soon as they have run, or
// rolled back when they fail. Monitoring tables (MON$) read outside an explicit transaction keep
// the snapshot of their first read until the connection closes.
// startTransaction() begins an explicit transaction (read committed, record version, wait) that
// every statement then uses until commit() or rollback(); Transaction does this with a scope.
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

    // Throws DbError whose text names the database and carries the server's reason.
    void open();
    void close();
    bool isOpen() const;

    void startTransaction();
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
