/*
 * Builds a store folder in a fixed order: the database first, then the settings files, and last
 * the embedded engine's folder. The schema text is read into memory and run as a script on a fresh
 * database, which is then filled with demo data. Until that is done, a failure deletes the new
 * database file; the steps after it leave the database in place. Failures surface as exceptions,
 * so a normal return means that each step succeeded. Files are written first and get their fixed
 * mode afterwards.
 */
#include "StoreFolder.h"

#include "shell/IniFile.h"
#include "shell/data/CsvPacket.h"
#include "shell/data/DataPacket.h"

#include "shell/Errors.h"
#include "shell/db/Connection.h"
#include "shell/db/EmbeddedEngine.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace vb::store {

namespace {

// QSaveFile collects the text in a temporary file and puts it under the real name only on commit,
// so a failed write leaves an earlier file at that path as it was. The conditions stop at the
// first failing step, and errorString then describes that step.
void writeTextFile(const QString &path, const QString &text)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit())
        throw VendralError(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
}

QString readTextFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw VendralError(QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
    return QString::fromUtf8(file.readAll());
}

// Settings files are the installer's to change: readable by all, writable by their owner only,
// whatever the umask of the one who made the store.
void setSettingsMode(const QString &path)
{
    // The mode is replaced as a whole, giving 0644. The call also fails for a missing file, so the
    // file must be written before.
    if (!QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther))
        throw VendralError(QStringLiteral("Cannot set the mode of %1").arg(path));
}

} // namespace

QString defaultSchemaFile()
{
    const QString relative = QStringLiteral("db/schema.sql");
    if (QCoreApplication::instance()) {
        // Looks for db/schema.sql beside the program and then in each parent folder, so the
        // nearest match wins. A program in /src/build/bin tries /src/build/bin, /src/build, /src
        // and finally /, where cdUp fails and ends the loop.
        for (QDir dir(QCoreApplication::applicationDirPath());; ) {
            if (QFileInfo::exists(dir.filePath(relative)))
                return dir.filePath(relative);
            if (!dir.cdUp())
                break;
        }
    }
    // This file lives in tools/vendral-store/ of the source tree.
    return QFileInfo(QStringLiteral(__FILE__)).dir().absoluteFilePath(QStringLiteral("../../") + relative);
}

void writeConnectionsIni(const QString &dir)
{
    writeTextFile(QDir(dir).filePath(QStringLiteral("Connections.ini")),
                  QStringLiteral("[StoreDB]\nDatabase=%1\nUser_Name=SYSDBA\n").arg(databaseFileName()));
    setSettingsMode(QDir(dir).filePath(QStringLiteral("Connections.ini")));
}

void writeSettingsFiles(const QString &dir)
{
    // Written with the module's own readers' counterparts: the ini file and the CSV conversion
    // that the installer uses with vendral-dat from-csv.
    const QDir folder(dir);
    IniFile ini;
    ini.setValue(QStringLiteral("privite"), QStringLiteral("userid"), DemoContext::operatorId());
    ini.setValue(QStringLiteral("privite"), QStringLiteral("storeid"), DemoContext::storeId());
    ini.setValue(QStringLiteral("privite"), QStringLiteral("stockid"), DemoContext::stockId());
    if (!ini.save(folder.filePath(QStringLiteral("Orvane.ini"))))
        throw VendralError(QStringLiteral("Cannot write %1").arg(folder.filePath(QStringLiteral("Orvane.ini"))));
    writeDataPacket(folder.filePath(QStringLiteral("Orvane.dat")),
                    packetFromCsv(DemoContext::systemParametersCsv(), QStringLiteral("Orvane.dat")));
    // The first CSV line declares the field names and types, the second is the single record: the
    // window's name followed by a 1 for each of the six rights. A new column needs a change in
    // both lines.
    writeDataPacket(folder.filePath(QStringLiteral("Power.dat")),
                    packetFromCsv(QStringLiteral("Form_name:string(50),S_INSERT:i4,S_DELETE:i4,S_EDIT:i4,"
                                                 "S_POST:i4,S_BROWSE:i4,S_PRINT:i4\n"
                                                 "FormVendralBill,1,1,1,1,1,1\n"),
                                  QStringLiteral("Power.dat")));
    for (const char *file : {"Orvane.ini", "Orvane.dat", "Power.dat"})
        setSettingsMode(folder.filePath(QLatin1String(file)));
}

void createStore(const QString &dir, const StoreOptions &options)
{
    // mkpath also succeeds when the folder is already there, so an existing folder can be used.
    if (!QDir().mkpath(dir))
        throw VendralError(QStringLiteral("Cannot create the folder %1").arg(dir));
    const QString path = QDir(dir).absoluteFilePath(databaseFileName());
    if (QFileInfo::exists(path)) {
        if (!options.force)
            throw VendralError(QStringLiteral("%1 already exists; --force replaces it").arg(path));
        if (!QFile::remove(path))
            throw VendralError(QStringLiteral("Cannot remove the old database %1").arg(path));
    }
    // Read before createDatabase, so an unreadable schema file throws while there is no new
    // database to clean up.
    const QString schema = readTextFile(options.schemaFile.isEmpty() ? defaultSchemaFile() : options.schemaFile);

    vb::db::ConnectionSettings settings;
    settings.database = path;
    settings.user = QStringLiteral("SYSDBA");
    vb::db::Connection::createDatabase(settings);
    try {
        // Declared inside the try block so that unwinding destroys the connection before the
        // handler deletes the file it had open.
        vb::db::Connection connection(settings);
        connection.open();
        connection.executeScript(schema);
        fillDemoData(connection, options.demo);
        connection.close();
    } catch (...) {
        // The connection is gone by now; a half-filled store would only block the next attempt.
        QFile::remove(path);
        // Rethrows the original exception with its own type, so a DbError still reaches the caller
        // as one.
        throw;
    }
    writeConnectionsIni(dir);
    writeSettingsFiles(dir);
    // Several programs of the workstation open the store together.
    vb::db::writeEngineFolder(dir);
    // The engine's settings are the store's too: nobody else's to change or replace.
    const QString engine = QDir(dir).filePath(vb::db::engineFolderName());
    setSettingsMode(QDir(engine).filePath(QStringLiteral("firebird.conf")));
    // The folder gets 0755 instead of the files' 0644, because without the execute bits other
    // users could not reach the files inside.
    if (!QFile::setPermissions(engine, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                           | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther))
        throw VendralError(QStringLiteral("Cannot set the mode of %1").arg(engine));
}

} // namespace vb::store
