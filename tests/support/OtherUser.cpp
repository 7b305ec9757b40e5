/*
 * Makes a system account named after the process id, runs callables in forked children that have
 * taken on its ids, and deletes the account at the end. A non-empty m_name means there may be an
 * account to delete. run() is start() plus the wait; whoever calls start() directly has to reap
 * the child.
 */
#include "support/OtherUser.h"

#include "support/ProgramRun.h"

#include <QCoreApplication>

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vb::test {

OtherUser::OtherUser()
    : m_name(QStringLiteral("vbtest%1").arg(QCoreApplication::applicationPid()))
{
    const ProgramRun made = runProgram(QStringLiteral("useradd"),
                                       {QStringLiteral("--system"), QStringLiteral("--no-create-home"),
                                        QStringLiteral("--user-group"), QStringLiteral("--shell"),
                                        QStringLiteral("/usr/sbin/nologin"), m_name},
                                       {}, 60000);
    if (made.exitCode != 0) {
        m_problem = made.err.isEmpty() ? QStringLiteral("useradd did not run") : made.err.trimmed();
        // The empty name keeps the destructor from calling userdel. When only the lookup below
        // fails, the name stays, so the account is still removed.
        m_name.clear();
        return;
    }
    const passwd *entry = ::getpwnam(m_name.toLocal8Bit().constData());
    if (!entry) {
        m_problem = QStringLiteral("useradd made no entry for ") + m_name;
        return;
    }
    m_uid = entry->pw_uid;
    m_gid = entry->pw_gid;
}

OtherUser::~OtherUser()
{
    if (!m_name.isEmpty())
        runProgram(QStringLiteral("userdel"), {m_name}, {}, 60000);
}

pid_t OtherUser::start(const std::function<int()> &work) const
{
    const pid_t child = ::fork();
    if (child == 0) {
        // Groups and gid change before setuid, which gives up the root rights they need. If a step
        // fails the child ends with 125 and work never runs.
        if (::setgroups(0, nullptr) != 0 || ::setgid(m_gid) != 0 || ::setuid(m_uid) != 0)
            ::_exit(125);
        ::_exit(work());
    }
    return child;
}

int OtherUser::run(const std::function<int()> &work) const
{
    const pid_t child = start(work);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

} // namespace vb::test
