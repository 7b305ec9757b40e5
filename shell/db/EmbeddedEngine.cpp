/*
 * Lets a store run the embedded Firebird engine with its own configuration and lock folder.
 * writeEngineFolder() builds that folder, with links to the installed engine's parts, and
 * prepareEmbeddedEngine() points the client to it through environment variables. The second works
 * only before the client has started in this process.
 */
#include "shell/db/EmbeddedEngine.h"

#include "shell/db/Firebird.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace vb::db {

QString lockFolderOf(const QString &engineFolder)
{
    return QDir(engineFolder).filePath(QStringLiteral("lock"));
}

void prepareEmbeddedEngine(const ConnectionSettings &settings)
{
    // A FIREBIRD variable that is already set wins over the store's folder, and server databases
    // need no local engine.
    if (clientStarted() || settings.isServer() || settings.engineFolder.isEmpty() ||
        qEnvironmentVariableIsSet("FIREBIRD")) {
        return;
    }
    const QString lock = lockFolderOf(settings.engineFolder);
    QDir().mkpath(lock);   // the engine says so itself when it still cannot use it
    qputenv("FIREBIRD", QFile::encodeName(settings.engineFolder));
    // Set separately, so a lock folder chosen from outside is kept.
    if (!qEnvironmentVariableIsSet("FIREBIRD_LOCK"))
        qputenv("FIREBIRD_LOCK", QFile::encodeName(lock));
}

QString engineRootFolder()
{
    return QFile::decodeName(fbMaster()->getConfigManager()->getRootDirectory());
}

void writeEngineFolder(const QString &storeFolder)
{
    const QString folder = QDir(storeFolder).absoluteFilePath(engineFolderName());
    if (!QDir().mkpath(lockFolderOf(folder)))
        throw VendralError(QStringLiteral("無法建立資料庫引擎的資料夾：%1").arg(lockFolderOf(folder)));
    const QString root = QFileInfo(engineRootFolder()).canonicalFilePath();
    // If the engine already runs from this folder, the loop below would remove its parts and link
    // them to themselves, so it is skipped.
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
            // Empty when the installation lacks the part, which is then left out. Otherwise links
            // are resolved, so the new link names the real file or folder.
            const QString target = QFileInfo(installation.filePath(part)).canonicalFilePath();
            if (target.isEmpty())
                continue;
            const QString link = QDir(folder).filePath(name);
            // QFile::link() does not replace an existing name, so a link from an earlier run has
            // to go first.
            QFile::remove(link);
            if (!QFile::link(target, link))
                throw VendralError(QStringLiteral("無法在 %1 建立連結：%2").arg(folder, name));
        }
    }
    // QSaveFile replaces the old file only on commit(), so a failed write leaves the previous
    // configuration in place.
    QSaveFile conf(QDir(folder).filePath(QStringLiteral("firebird.conf")));
    const QByteArray text = "# The store's own embedded engine: several programs of this workstation open the\n"
                            "# database together, sharing the lock folder beside this file.\n"
                            "ServerMode = SuperClassic\n";
    if (!conf.open(QIODevice::WriteOnly) || conf.write(text) != text.size() || !conf.commit())
        throw VendralError(QStringLiteral("無法寫入 %1：%2").arg(conf.fileName(), conf.errorString()));
}

} // namespace vb::db
