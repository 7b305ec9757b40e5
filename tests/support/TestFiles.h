/*
 * Writes and reads whole test files, and runs a read in a forked child under a memory and a time
 * limit. The child sends its outcome as text through a pipe; the parent collects it until end of
 * file or timeout and then reaps the child. Texts in angle brackets are outcomes made up here, as
 * opposed to the text of a VendralError.
 */
#pragma once

#include "support/Checks.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QTest>

#include <csignal>
#include <exception>
#include <functional>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vb::test {

// Opening with WriteOnly empties an existing file. A short write counts as failure.
inline bool writeTestFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

inline QByteArray readTestFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Runs a read in a child process and returns the text of the VendralError it threw (or what else
// happened), so that a read that blocks or never ends fails the test after a few seconds instead
// of hanging it or filling the memory.
inline QString errorOfBoundedRead(const std::function<void()> &read, int timeoutMs = 10000)
{
    int channel[2];
    if (::pipe(channel) != 0)
        return QStringLiteral("<no pipe>");
    const pid_t child = ::fork();
    if (child < 0)
        return QStringLiteral("<no fork>");
    // The child leaves through _exit(), so the destructors and exit handlers inherited from the
    // test program do not run a second time.
    if (child == 0) {
        ::close(channel[0]);
        // 1 << 30 bytes is 1 GiB of address space, set in the child only. An allocation beyond it
        // can surface as std::bad_alloc, which the std::exception handler reports.
        const rlimit memory{rlim_t(1) << 30, rlim_t(1) << 30};
        ::setrlimit(RLIMIT_AS, &memory);
        QByteArray outcome;
        try {
            read();
            outcome = "<no error>";
        } catch (const VendralError &e) {
            outcome = e.text().toUtf8();
        } catch (const std::exception &e) {
            outcome = QByteArray("<std::exception: ") + e.what() + '>';
        }
        const char *data = outcome.constData();
        qsizetype left = outcome.size();
        // write() may take only part of the data, so the loop sends the rest.
        while (left > 0) {
            const ssize_t written = ::write(channel[1], data, size_t(left));
            if (written <= 0)
                break;
            data += written;
            left -= written;
        }
        ::_exit(0);
    }
    ::close(channel[1]);
    QByteArray outcome;
    QElapsedTimer clock;
    clock.start();
    bool finished = false;
    while (clock.elapsed() < timeoutMs) {
        // Waits in slices of 100 ms, so the time limit is checked even while the child sends
        // nothing.
        pollfd ready{channel[0], POLLIN, 0};
        if (::poll(&ready, 1, 100) <= 0)
            continue;
        char chunk[4096];
        const ssize_t got = ::read(channel[0], chunk, sizeof chunk);
        // End of file comes once no write end is open, which is why the parent closed its own
        // before the loop.
        if (got <= 0) {
            finished = true;
            break;
        }
        outcome.append(chunk, qsizetype(got));
    }
    ::close(channel[0]);
    // The kill must come before waitpid(), which would otherwise wait for a child that may never
    // end.
    if (!finished)
        ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!finished)
        return QStringLiteral("<still reading after %1 ms>").arg(timeoutMs);
    if (WIFSIGNALED(status))
        return QStringLiteral("<killed by signal %1>").arg(WTERMSIG(status));
    return QString::fromUtf8(outcome);
}

} // namespace vb::test
