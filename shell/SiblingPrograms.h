#pragma once

#include <QString>
#include <QStringList>

namespace vb {

// A program of the host's folder and its arguments, each passed as it stands (no shell).
struct ProgramCommand
{
    QString program;
    QStringList arguments;
};

// The report program for one bill: <host folder>/Zentor FORM BILL.
ProgramCommand printCommand(const QString &hostFolder, const QString &formName, const QString &billId);
// The sales-history viewer: <host folder>/Halvice, no arguments.
ProgramCommand salesHistoryCommand(const QString &hostFolder);

// Starts the program on its own in the host's folder; the caller neither waits nor learns
// whether it could start.
void startProgram(const ProgramCommand &command);

// Starts the report program for the bill unless a window titled "TFormZentor" is open.
// Returns whether it was started.
bool printBill(const QString &formName, const QString &billId);
// Starts the viewer unless a window of class "TFormHalvice" is open. Returns whether it was started.
bool showSalesHistory();
// Whether the sales-history viewer's window is open.
bool salesHistoryViewerOpen();

} // namespace vb
