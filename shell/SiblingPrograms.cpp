/*
 * Builds the commands for programs in the host's folder and starts them detached. printBill() and
 * showSalesHistory() first look for the program's open window and start nothing if they find it.
 * Otherwise they hand a command to startProgram(), so true means only that a start was attempted.
 */
#include "shell/SiblingPrograms.h"

#include "shell/HostFolder.h"
#include "shell/TopWindows.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace vb {

namespace {
QString programPath(const QString &hostFolder, const QString &name)
{
    return QDir(hostFolder).absoluteFilePath(name);
}
} // namespace

ProgramCommand printCommand(const QString &hostFolder, const QString &formName, const QString &billId)
{
    return {programPath(hostFolder, QStringLiteral("Zentor")), {formName, billId}};
}

ProgramCommand salesHistoryCommand(const QString &hostFolder)
{
    return {programPath(hostFolder, QStringLiteral("Halvice")), {}};
}

void startProgram(const ProgramCommand &command)
{
    // The working folder is the program's own, so relative file names it uses resolve there, not
    // in the caller's folder.
    QProcess::startDetached(command.program, command.arguments, QFileInfo(command.program).absolutePath());
}

bool printBill(const QString &formName, const QString &billId)
{
    // Matched by title, while the viewer is matched by class. An open window blocks printing
    // whichever bill it was started for.
    if (topLevelWindowExists(WindowQuery::title(QStringLiteral("TFormZentor"))))
        return false;
    startProgram(printCommand(hostFolder(), formName, billId));
    return true;
}

bool salesHistoryViewerOpen()
{
    return topLevelWindowExists(WindowQuery::windowClass(QStringLiteral("TFormHalvice")));
}

bool showSalesHistory()
{
    if (salesHistoryViewerOpen())
        return false;
    startProgram(salesHistoryCommand(hostFolder()));
    return true;
}

} // namespace vb
