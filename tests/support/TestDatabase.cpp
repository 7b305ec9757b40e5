/*
 * Builds a Firebird database from a DDL script and gives each test case a file copy of it, so that
 * the script need not run again for each case. A request for a copy goes through templatePath(),
 * which builds the template on first use and later finds it in a table shared by the whole
 * process. Constructing a TestDatabase does no database work, so a missing schema first shows as
 * an exception when a copy is asked for. The free functions at the end each run one statement on
 * the caller's connection.
 */
#include "support/TestDatabase.h"

#include "shell/db/Query.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QRegularExpression>

#include <cstdio>
#include <unistd.h>

namespace vb::test {

namespace {

QString workFolder(const QString &sub)
{
    const QString path = QStringLiteral(VB_TEST_WORK_DIR "/") + sub;
    if (!QDir().mkpath(path))
        throw VendralError(QStringLiteral("Cannot create the test folder %1.").arg(path));
    return path;
}

// An unreadable file gives an empty text, not an error; templatePath() throws on it later.
QString readSchemaFile()
{
    QFile file(QStringLiteral(VB_SCHEMA_FILE));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// Builds the template under a name of this process and renames it into place, so that test
// programs running side by side never see a half-built file.
QString buildTemplate(const QString &ddl)
{
    // The name comes from the schema text, cut to 16 hex digits, so a changed schema gets a file
    // of its own instead of reusing the old one.
    const QByteArray hash = QCryptographicHash::hash(ddl.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
    const QString folder = workFolder(QStringLiteral("templates"));
    const QString target = QStringLiteral("%1/%2.fdb").arg(folder, QString::fromLatin1(hash));
    const QString building = QStringLiteral("%1/%2.%3.building").arg(folder, QString::fromLatin1(hash)).arg(getpid());
    // A process with the same id may have left this file behind when it was killed.
    QFile::remove(building);
    const auto settings = TestDatabase::settingsFor(building);
    try {
        vb::db::Connection::createDatabase(settings);
        vb::db::Connection connection(settings);
        connection.open();
        connection.executeScript(ddl);
        connection.close();
    } catch (...) {
        QFile::remove(building);
        throw;
    }
    // std::rename replaces an existing target in one step on POSIX, where QFile::rename would
    // refuse. Programs that race here built from the same text, so it does not matter whose file
    // stays.
    if (std::rename(QFile::encodeName(building).constData(), QFile::encodeName(target).constData()) != 0) {
        QFile::remove(building);
        throw VendralError(QStringLiteral("Cannot move the template database to %1.").arg(target));
    }
    return target;
}

} // namespace

TestDatabase::TestDatabase() : m_ddl(readSchemaFile()) {}

TestDatabase::TestDatabase(const QString &ddl) : m_ddl(ddl) {}

QString TestDatabase::missingSchema()
{
    if (QFile::exists(QStringLiteral(VB_SCHEMA_FILE)))
        return {};
    return QStringLiteral("The store schema " VB_SCHEMA_FILE " does not exist yet.");
}

QString TestDatabase::templatePath()
{
    if (!m_templatePath.isEmpty())
        return m_templatePath;
    if (m_ddl.trimmed().isEmpty())
        throw VendralError(QStringLiteral("No schema for the test database: ") + missingSchema());
    // One template per schema text and process, shared by every TestDatabase of the process.
    static QHash<QString, QString> built;
    // The key is the whole DDL text. The table starts empty in each process, so a template file
    // left by an earlier run is built anew and replaced.
    auto it = built.find(m_ddl);
    if (it == built.end())
        it = built.insert(m_ddl, buildTemplate(m_ddl));
    m_templatePath = it.value();
    return m_templatePath;
}

QString TestDatabase::freshCopy(const QString &name)
{
    const QString source = templatePath();
    // Each test program copies into a folder of its own, emptied when it first copies.
    QString program = QCoreApplication::applicationName();
    if (program.isEmpty())
        program = QStringLiteral("process-%1").arg(getpid());
    // Emptied once per process: files of an earlier run go, while copies made by earlier cases of
    // this run stay, even when another TestDatabase object asks.
    static bool emptied = false;
    if (!emptied) {
        QDir(QStringLiteral(VB_TEST_WORK_DIR "/") + program).removeRecursively();
        emptied = true;
    }
    const QString folder = workFolder(program);
    QString fileName = name;
    // Characters unfit for a file name become underscores: "a b/c" gives a_b_c.fdb. Names that
    // differ only in such characters therefore share one file. The suffix is added regardless, so
    // "x.fdb" gives x.fdb.fdb.
    fileName.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_.-]")), QStringLiteral("_"));
    const QString target = QStringLiteral("%1/%2.fdb").arg(folder, fileName);
    // QFile::copy does not overwrite, so the older copy has to go first.
    QFile::remove(target);
    if (!QFile::copy(source, target))
        throw VendralError(QStringLiteral("Cannot copy the template database to %1.").arg(target));
    // QFile::copy carries over the template's permissions; the copy must be writable whatever
    // those are.
    QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return target;
}

std::unique_ptr<vb::db::Connection> TestDatabase::openFreshCopy(const QString &name)
{
    auto connection = std::make_unique<vb::db::Connection>(settingsFor(freshCopy(name)));
    connection->open();
    return connection;
}

vb::db::ConnectionSettings TestDatabase::settingsFor(const QString &path)
{
    // The embedded engine checks no password; SYSDBA owns everything.
    return {path, QStringLiteral("SYSDBA"), QString()};
}

namespace {

void prepareWith(vb::db::Query &query, const QString &sql, const QVariantMap &params)
{
    query.setSql(sql);
    // The keys are the parameter names without the colon: "C" fills :C.
    for (auto it = params.begin(); it != params.end(); ++it)
        query.setParam(it.key(), it.value());
}

void openWith(vb::db::Query &query, const QString &sql, const QVariantMap &params)
{
    prepareWith(query, sql, params);
    query.open();
}

} // namespace

qint64 scalar(vb::db::Connection &connection, const QString &sql, const QVariantMap &params)
{
    vb::db::Query query(connection);
    openWith(query, sql, params);
    return query.next() ? query.integer(0) : -1;
}

QStringList rowTexts(vb::db::Connection &connection, const QString &sql, const QVariantMap &params)
{
    vb::db::Query query(connection);
    openWith(query, sql, params);
    QStringList rows;
    while (query.next()) {
        QStringList row;
        for (int i = 0; i < query.columnCount(); ++i)
            row << query.displayText(i);
        rows << row.join(u' ');
    }
    return rows;
}

void exec(vb::db::Connection &connection, const QString &sql, const QVariantMap &params)
{
    vb::db::Query query(connection);
    prepareWith(query, sql, params);
    query.exec();
}

} // namespace vb::test
