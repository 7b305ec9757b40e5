/*
 * Finds a per-user runtime directory and, when the environment names none, publishes it in
 * XDG_RUNTIME_DIR. A fallback under the temporary folder is created if needed and accepted only
 * after its type, owner and permissions are checked; otherwise the result carries a problem text.
 */
#include "shell/RuntimeFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace vb {

namespace {

QString checked(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat info{};
    // lstat looks at the name itself; stat would follow a link and the link test below could never
    // match.
    if (::lstat(name.constData(), &info) != 0) {
        // Only a missing path is created. EEXIST is accepted because another process may have made
        // it since the lstat, and the second lstat then examines what is there.
        if (errno != ENOENT || (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST))
            return QStringLiteral("無法建立資料夾 %1 (%2)").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        // Whoever made it, it is looked at as it is now.
        if (::lstat(name.constData(), &info) != 0)
            return QStringLiteral("無法讀取資料夾 %1 (%2)").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    }
    if (S_ISLNK(info.st_mode))
        return QStringLiteral("資料夾 %1 是一個連結, 不是本使用者自己的資料夾").arg(path);
    if (!S_ISDIR(info.st_mode))
        return QStringLiteral("%1 不是資料夾").arg(path);
    if (info.st_uid != ::getuid())
        return QStringLiteral("資料夾 %1 屬於另一個使用者 (uid %2)").arg(path).arg(info.st_uid);
    // Any group or other permission bit refuses the folder: 0755 leaves 055 under the mask, 0700
    // leaves 0.
    if ((info.st_mode & 077) != 0)
        return QStringLiteral("資料夾 %1 其他人也能使用 (權限 %2, 應為 700)")
            .arg(path, QString::number(info.st_mode & 07777, 8));
    return {};
}

} // namespace

RuntimeFolder RuntimeFolder::forThisUser()
{
    const QString session = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // An existing session directory is taken as it is; the checks apply to the fallback alone.
    if (!session.isEmpty() && QFileInfo(session).isDir())
        return {session, {}};
    RuntimeFolder folder;
    folder.path = QDir(QDir::tempPath()).filePath(QStringLiteral("vendral-runtime-%1").arg(::getuid()));
    folder.problem = checked(folder.path);
    return folder;
}

void provideRuntimeFolder()
{
    // A variable that is already set stays, even when it names no directory.
    if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        return;
    const RuntimeFolder folder = RuntimeFolder::forThisUser();
    if (folder.problem.isEmpty())
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder.path));
}

} // namespace vb
