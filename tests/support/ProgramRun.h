#pragma once

#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace vb::test {

// What a program run as its own process left behind.
struct ProgramRun
{
    int exitCode = -1;   // -1 also when it crashed or did not end
    QProcess::ExitStatus status = QProcess::CrashExit;
    QString out;
    QString err;
};

// Runs program with args in the system environment changed by env (an empty value unsets the
// variable) and waits for its end; one that does not end within the timeout is killed.
ProgramRun runProgram(const QString &program, const QStringList &args, const QMap<QString, QString> &env,
                      int timeoutMs = 300000);

} // namespace vb::test
