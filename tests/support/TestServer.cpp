/*
 * Locates the running private Firebird server and creates databases on it. The constructor checks
 * folder, connection file, process and login in that order and keeps the first obstacle in
 * m_error, which createDatabase() throws as a VendralError. settingsFor() makes no such check, so
 * ask isAvailable() before using its result.
 */
#include "support/TestServer.h"

#include "shell/IniFile.h"

#include <QDir>
#include <QFile>

#include <csignal>
#include <unistd.h>

namespace vb::test {

TestServer::TestServer()
{
    m_folder = qEnvironmentVariable("VB_FBSERVER_DIR");
    if (m_folder.isEmpty()) {
        m_error = QStringLiteral("VB_FBSERVER_DIR is not set: run the server tests through ctest, "
                                 "which starts the private server (tests/server/fbserver start DIR).");
        return;
    }
    const QString ini = m_folder + QStringLiteral("/connection.ini");
    if (!QFile::exists(ini)) {
        m_error = QStringLiteral("%1 is missing: the private Firebird server was not started "
                                 "(tests/server/fbserver start %2).").arg(ini, m_folder);
        return;
    }
    QFile pidFile(m_folder + QStringLiteral("/server.pid"));
    // Stays false when the file cannot be opened as well as when its content is not a number.
    bool pidOk = false;
    const long pid = pidFile.open(QIODevice::ReadOnly) ? pidFile.readAll().trimmed().toLong(&pidOk) : 0;
    // Signal 0 delivers nothing and only tests whether the process can be signalled. Zero and
    // negative ids are ruled out first because kill() would take them as process groups.
    if (!pidOk || pid <= 0 || ::kill(pid_t(pid), 0) != 0) {
        m_error = QStringLiteral("The private Firebird server of %1 is not running.").arg(m_folder);
        return;
    }
    const IniFile file = IniFile::load(ini);
    const QString section = QStringLiteral("Server");
    m_host = file.value(section, QStringLiteral("host"));
    // A missing or non-numeric port becomes 0, which the check below reports.
    m_port = file.value(section, QStringLiteral("port")).toInt();
    m_user = file.value(section, QStringLiteral("user"));
    m_password = file.value(section, QStringLiteral("password"));
    if (m_host.isEmpty() || m_port <= 0 || m_user.isEmpty() || m_password.isEmpty())
        m_error = QStringLiteral("%1 lacks host, port, user or password.").arg(ini);
}

vb::db::ConnectionSettings TestServer::settingsFor(const QString &absolutePath) const
{
    // Host "localhost", port 3051 and path "/srv/a.fdb" give "localhost/3051:/srv/a.fdb".
    return {QStringLiteral("%1/%2:%3").arg(m_host).arg(m_port).arg(absolutePath), m_user, m_password};
}

vb::db::ConnectionSettings TestServer::createDatabase(const QString &name, const QString &ddl) const
{
    if (!isAvailable())
        throw VendralError(m_error);
    const QString folder = m_folder + QStringLiteral("/db");
    QDir().mkpath(folder);
    // The server runs as the same user as the tests, so the file can be replaced from here.
    const QString path = QStringLiteral("%1/%2-%3.fdb").arg(folder, name).arg(getpid());
    // The process id in the name keeps test programs running side by side apart: "orders" in
    // process 4711 is "orders-4711.fdb".
    QFile::remove(path);
    const auto settings = settingsFor(path);
    vb::db::Connection::createDatabase(settings);
    // The connection lives only in this block, so it is gone before the caller opens one with the
    // returned settings.
    if (!ddl.isEmpty()) {
        vb::db::Connection connection(settings);
        connection.open();
        connection.executeScript(ddl);
    }
    return settings;
}

} // namespace vb::test
