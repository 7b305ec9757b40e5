/*
 * Starts a program with an adjusted environment, waits for it and collects its exit state and
 * output, decoded from the local 8-bit encoding.
 */
#include "support/ProgramRun.h"

namespace vb::test {

ProgramRun runProgram(const QString &program, const QStringList &args, const QMap<QString, QString> &env,
                      int timeoutMs)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (auto it = env.cbegin(); it != env.cend(); ++it) {
        if (it.value().isEmpty())
            environment.remove(it.key());
        else
            environment.insert(it.key(), it.value());
    }
    process.setProcessEnvironment(environment);
    process.start(program, args);
    ProgramRun run;
    // Also false when the program could not be started. The early return keeps the defaults,
    // exitCode -1 and CrashExit, and drops any output. The second wait lets the killed process end
    // before QProcess is destroyed.
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        run.err = QStringLiteral("<did not end>");
        return run;
    }
    run.status = process.exitStatus();
    // The exit code means nothing after a crash, so -1 replaces it.
    run.exitCode = run.status == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

} // namespace vb::test
