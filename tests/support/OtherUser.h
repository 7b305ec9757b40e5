#pragma once

#include <QString>

#include <functional>
#include <sys/types.h>

namespace vb::test {

// A second local user made for one test and removed after it (useradd/userdel), for what another
// user of the machine may do to this one's files and sockets. Only root can make one.
class OtherUser
{
public:
    OtherUser();
    ~OtherUser();
    OtherUser(const OtherUser &) = delete;
    OtherUser &operator=(const OtherUser &) = delete;

    // Empty when the user exists; else why not.
    QString problem() const { return m_problem; }
    uid_t uid() const { return m_uid; }
    gid_t gid() const { return m_gid; }

    // Runs work in a child process as this user and returns the child's id; the child ends with
    // work's result. Only system calls belong in work: the child is a copy of a threaded program.
    pid_t start(const std::function<int()> &work) const;
    // Runs work as this user and waits for its end: its result, or -1 when it did not end normally.
    int run(const std::function<int()> &work) const;

private:
    QString m_name;
    QString m_problem;
    uid_t m_uid = 0;
    gid_t m_gid = 0;
};

// Makes `name` a second user, or skips the test when this is not root or useradd is missing.
#define VB_REQUIRE_OTHER_USER(name)                                                                \
    if (::geteuid() != 0)                                                                          \
        QSKIP("needs root to make a second local user (useradd) for the test");                    \
    vb::test::OtherUser name;                                                                      \
    if (!name.problem().isEmpty())                                                                 \
        QSKIP(qPrintable(QStringLiteral("no second local user: ") + name.problem()))

} // namespace vb::test
