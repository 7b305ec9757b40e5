/*
 * Answers with the override folder while one is set, otherwise with the running executable's own
 * directory.
 */
#include "shell/HostFolder.h"

#include <QCoreApplication>

namespace vb {

namespace {
QString g_override;
}

QString hostFolder()
{
    if (!g_override.isEmpty()) {
        return g_override;
    }
    return QCoreApplication::applicationDirPath();
}

void setHostFolderOverride(const QString &folder)
{
    g_override = folder;
}

} // namespace vb
