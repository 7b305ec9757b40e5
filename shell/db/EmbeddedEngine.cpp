/*
 * Prepares a store's folder and this process's environment for the embedded engine, and checks the
 * folders before a database is opened. writeEngineFolder() builds the folder on disk,
 * prepareEmbeddedEngine() points FIREBIRD and FIREBIRD_LOCK at it, and checkEmbeddedFolders()
 * reads FIREBIRD_LOCK back. The two steps share only the environment, so the check covers the
 * store's lock folder only after the preparation has run.
 */
#include "shell/db/EmbeddedEngine.h"

#include "shell/db/Firebird.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <sys/statvfs.h>
#include <unistd.h>

namespace vb::db {

namespace {
// Room the engine needs at least for its lock files and the first pages it writes.
constexpr quint64 kLeastFreeBytes = 4 * 1024 * 1024;
}

void checkEmbeddedFolders(const ConnectionSettings &settings)
{
    if (settings.isServer())
        return;
    QStringList folders{QFileInfo(settings.database).absolutePath()};
    const QString lock = qEnvironmentVariable("FIREBIRD_LOCK");
    if (!lock.isEmpty())
        folders << QDir::cleanPath(lock);
    for (const QString &folder : folders) {
        const QByteArray path = QFile::encodeName(folder);
        if (!QFileInfo(folder).isDir())
            continue;   // the engine's own message says what is missing
        // access() also fails on a read-only file system, whatever the folder's permission bits
        // say.
        if (::access(path.constData(), W_OK) != 0) {
            throw VendralError(QStringLiteral("資料庫引擎無法寫入這個資料夾：%1\n"
                                              "請確認磁碟沒有設為唯讀，且這個帳號可以寫入。")
                                   .arg(folder));
        }
        struct statvfs room{};
        // Widened before multiplying so that large disks cannot overflow. 1000 free blocks of 4096
        // bytes are 4096000, below the 4194304 required, and are reported as 4000 KB; 1024 blocks
        // just pass. If statvfs() fails, the folder is let through.
        if (::statvfs(path.constData(), &room) == 0 && quint64(room.f_bavail) * room.f_frsize < kLeastFreeBytes) {
            throw VendralError(QStringLiteral("磁碟空間不足，資料庫引擎無法在這個資料夾寫入：%1（剩 %2 KB）\n"
                                              "請先清出磁碟空間，再開啟視窗。")
                                   .arg(folder)
                                   .arg(quint64(room.f_bavail) * room.f_frsize / 1024));
        }
    }
}

QString lockFolderOf(const QString &engineFolder)
{
    return QDir(engineFolder).filePath(QStringLiteral("lock"));
}

void prepareEmbeddedEngine(const ConnectionSettings &settings)
{
    // The first successful pass sets FIREBIRD itself, so a later call for another store stops here
    // too.
    if (clientStarted() || settings.isServer() || settings.engineFolder.isEmpty() ||
        qEnvironmentVariableIsSet("FIREBIRD")) {
        return;
    }
    const QString lock = lockFolderOf(settings.engineFolder);
    QDir().mkpath(lock);   // the engine says so itself when it still cannot use it
    qputenv("FIREBIRD", QFile::encodeName(settings.engineFolder));
    // A lock folder chosen by the host stays in force even though FIREBIRD now names the store's
    // folder.
    if (!qEnvironmentVariableIsSet("FIREBIRD_LOCK"))
        qputenv("FIREBIRD_LOCK", QFile::encodeName(lock));
}

QString engineRootFolder()
{
    return QFile::decodeName(fbMaster()->getConfigManager()->getRootDirectory());
}

// Asking for the root starts the client, so prepareEmbeddedEngine() has no effect afterwards in
// the same process.
void writeEngineFolder(const QString &storeFolder)
{
    const QString folder = QDir(storeFolder).absoluteFilePath(engineFolderName());
    if (!QDir().mkpath(lockFolderOf(folder)))
        throw VendralError(QStringLiteral("無法建立資料庫引擎的資料夾：%1").arg(lockFolderOf(folder)));
    const QString root = QFileInfo(engineRootFolder()).canonicalFilePath();
    // When the engine already runs from this folder, a plain file in it would be removed and then
    // linked to itself.
    if (!root.isEmpty() && root != QFileInfo(folder).canonicalFilePath()) {
        const QDir installation(root);
        const QList<std::pair<QString, QString>> parts = {
            {QStringLiteral("plugins"), QStringLiteral("plugins")},
            {QStringLiteral("intl"), QStringLiteral("intl")},
            {QStringLiteral("UDF"), QStringLiteral("UDF")},
            {QStringLiteral("lib"), QStringLiteral("lib")},
            {QStringLiteral("firebird.msg"), QStringLiteral("firebird.msg")},
            {QStringLiteral("plugins.conf"), QStringLiteral("plugins.conf")},
            {QStringLiteral("intl/fbintl.conf"), QStringLiteral("fbintl.conf")},
        };
        for (const auto &[part, name] : parts) {
            // Resolves links to the real file; empty when this installation lacks the part, which
            // is then skipped.
            const QString target = QFileInfo(installation.filePath(part)).canonicalFilePath();
            if (target.isEmpty())
                continue;
            const QString link = QDir(folder).filePath(name);
            // Removes an earlier link, not its target, because QFile::link() does not replace an
            // existing name.
            QFile::remove(link);
            if (!QFile::link(target, link))
                throw VendralError(QStringLiteral("無法在 %1 建立連結：%2").arg(folder, name));
        }
    }
    // The text replaces an existing firebird.conf only at commit(), so a failed write leaves the
    // old one whole.
    QSaveFile conf(QDir(folder).filePath(QStringLiteral("firebird.conf")));
    const QByteArray text = "# The store's own embedded engine: several programs of this workstation open the\n"
                            "# database together, sharing the lock folder beside this file.\n"
                            "ServerMode = SuperClassic\n";
    if (!conf.open(QIODevice::WriteOnly) || conf.write(text) != text.size() || !conf.commit())
        throw VendralError(QStringLiteral("無法寫入 %1：%2").arg(conf.fileName(), conf.errorString()));
}

} // namespace vb::db
