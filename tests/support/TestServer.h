#pragma once

#include "shell/db/Connection.h"

#include <QString>

namespace vb::test {

// The private Firebird server that tests/server/fbserver started for the "server" tests.
// Its folder comes from VB_FBSERVER_DIR; its address and login from connection.ini there.
class TestServer
{
public:
    TestServer();

    // Empty when the server can be used; otherwise why not. The server tests fail on it
    // rather than skip, so that a run without the server cannot pass unnoticed.
    QString error() const { return m_error; }
    bool isAvailable() const { return m_error.isEmpty(); }

    QString host() const { return m_host; }
    int port() const { return m_port; }

    // The settings for a database file on the server ("127.0.0.1/PORT:/abs/path.fdb").
    vb::db::ConnectionSettings settingsFor(const QString &absolutePath) const;

    // Creates a new database (an older one of that name is replaced) in the server's folder,
    // runs the DDL script on it when one is given, and returns its settings.
    vb::db::ConnectionSettings createDatabase(const QString &name, const QString &ddl = {}) const;

private:
    QString m_folder;
    QString m_host;
    int m_port = 0;
    QString m_user;
    QString m_password;
    QString m_error;
};

} // namespace vb::test
