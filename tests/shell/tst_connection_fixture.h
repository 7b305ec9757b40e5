#pragma once

// Small pieces the connection layer's test programs share.

#include "shell/db/Connection.h"
#include "support/TestDatabase.h"

#include <QTest>

#include <memory>

namespace vb::test {

// The table most connection tests work on; each program adds what else it needs.
inline QString itemTable(const char *more = "")
{
    return QStringLiteral("CREATE TABLE ITEM (CODE VARCHAR(10) CHARACTER SET UTF8 NOT NULL PRIMARY KEY, "
                          "NAME VARCHAR(20) CHARACTER SET UTF8);\n")
           + QString::fromUtf8(more);
}

// The settings of a fresh copy of the database, named after the running test case.
inline vb::db::ConnectionSettings freshSettings(TestDatabase &database)
{
    QString name = QString::fromLatin1(QTest::currentTestFunction());
    if (QTest::currentDataTag())
        name += QLatin1Char('-') + QString::fromUtf8(QTest::currentDataTag());
    return TestDatabase::settingsFor(database.freshCopy(name));
}

// An open connection on a fresh copy of the database, for one test case.
struct FreshConnection
{
    vb::db::ConnectionSettings settings;
    std::unique_ptr<vb::db::Connection> connection;

    void open(TestDatabase &database)
    {
        settings = freshSettings(database);
        connection = std::make_unique<vb::db::Connection>(settings);
        connection->open();
    }
    void close() { connection.reset(); }
};

// Rows of the test schemas' ITEM table with that code.
inline qint64 countItems(vb::db::Connection &connection, const QString &code)
{
    return scalar(connection, QStringLiteral("SELECT COUNT(*) FROM ITEM WHERE CODE = :CODE"),
                  {{QStringLiteral("CODE"), code}});
}

} // namespace vb::test

// --- Real processes and sockets for the fault tests ---------------------------------------------

#include "shell/db/Query.h"

#include <QCoreApplication>
#include <QMap>
#include <QProcess>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

namespace vb::test {

// A child run of the test program opens one database and reads its name, so that the client
// library starts under the child's own environment (its locale, FIREBIRD). It opens the store
// folder VB_CHILD_STORE as the module does (Connections.ini there), or else VB_CHILD_DATABASE
// with VB_CHILD_USER and VB_CHILD_PASSWORD. It prints the name and, with VB_CHILD_HOLD set, keeps
// the connection until its standard input ends; on an error it prints the error's text and exits
// with 1.
inline int childOpen()
{
    try {
        const QString store = qEnvironmentVariable("VB_CHILD_STORE");
        const vb::db::ConnectionSettings settings =
            store.isEmpty() ? vb::db::ConnectionSettings(qEnvironmentVariable("VB_CHILD_DATABASE"),
                                                         qEnvironmentVariable("VB_CHILD_USER"),
                                                         qEnvironmentVariable("VB_CHILD_PASSWORD"))
                            : vb::db::ConnectionSettings::fromIniFile(store + QStringLiteral("/Connections.ini"), store);
        vb::db::Connection connection(settings);
        connection.open();
        vb::db::Query query(connection);
        query.setSql(QStringLiteral("SELECT MON$DATABASE_NAME FROM MON$DATABASE"));
        query.open();
        std::fputs(query.next() ? query.value(0).toString().toUtf8().constData() : "<no row>", stdout);
        std::fflush(stdout);
        query.close();
        if (qEnvironmentVariableIsSet("VB_CHILD_HOLD")) {
            while (std::fgetc(stdin) != EOF) {
            }
        }
        return 0;
    } catch (const vb::VendralError &e) {
        std::fputs(e.text().toUtf8().constData(), stdout);
        return 1;
    }
}

// The environment of a child run: the C locale unless utf8Locale, and the given variables.
inline QProcessEnvironment childEnvironment(const QMap<QString, QString> &variables, bool cLocale = true)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (cLocale) {
        for (const char *name : {"LANG", "LANGUAGE", "LC_CTYPE", "LC_MESSAGES"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    }
    for (auto it = variables.begin(); it != variables.end(); ++it)
        env.insert(it.key(), it.value());
    return env;
}

struct ChildResult
{
    int exitCode = -1;
    QString output;
};

// Runs childOpen() in a new process of this program and waits for its end.
inline ChildResult runChild(const QProcessEnvironment &env)
{
    QProcess child;
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {});
    ChildResult result;
    if (!child.waitForFinished(60000)) {
        child.kill();
        child.waitForFinished();
        result.output = QStringLiteral("the child did not finish");
        return result;
    }
    result.exitCode = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    result.output = QString::fromUtf8(child.readAllStandardOutput() + child.readAllStandardError());
    return result;
}

// Opens the database in a child under the C locale.
inline ChildResult openInCLocale(const vb::db::ConnectionSettings &settings)
{
    return runChild(childEnvironment({{QStringLiteral("VB_CHILD_DATABASE"), settings.database},
                                      {QStringLiteral("VB_CHILD_USER"), settings.user},
                                      {QStringLiteral("VB_CHILD_PASSWORD"), settings.password}}));
}

// Sets an embedded database read-only with the engine's own tool; empty, or why that failed.
inline QString makeReadOnly(const QString &path)
{
    QProcess gfix;
    gfix.start(QStringLiteral("gfix"), {QStringLiteral("-mode"), QStringLiteral("read_only"), QStringLiteral("-user"),
                                        QStringLiteral("SYSDBA"), path});
    if (!gfix.waitForFinished(60000) || gfix.exitStatus() != QProcess::NormalExit || gfix.exitCode() != 0)
        return QStringLiteral("gfix failed: ") + QString::fromUtf8(gfix.readAllStandardError()) + gfix.errorString();
    return {};
}

// A socket on 127.0.0.1 bound to a free port (or the given one); -1 when that fails.
inline int listenOnLoopback(int port = 0)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(quint16(port));
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

inline int portOf(int fd)
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    return ntohs(address.sin_port);
}

// A server that accepts connections and never says a word: the kernel completes the handshake
// for a listening socket that nobody reads.
class SilentServer
{
public:
    SilentServer() : m_fd(listenOnLoopback()) {}
    ~SilentServer()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    SilentServer(const SilentServer &) = delete;
    SilentServer &operator=(const SilentServer &) = delete;
    bool isListening() const { return m_fd >= 0; }
    int port() const { return portOf(m_fd); }

private:
    int m_fd;
};

// Forwards connections from a port on 127.0.0.1 to a server on 127.0.0.1, until cut() closes the
// port and every connection through it, as a network that breaks would; resume() listens again
// on the same port. stall() stops forwarding in both directions and accepting, keeping every
// socket open, as a server host that froze or a pulled cable does; goOn() forwards again.
// Connections are numbered from 0 in the order they came.
class TcpProxy
{
public:
    explicit TcpProxy(int targetPort) : m_targetPort(targetPort)
    {
        m_listener = listenOnLoopback();
        m_port = m_listener >= 0 ? portOf(m_listener) : 0;
        if (::pipe2(m_wake, O_CLOEXEC) != 0)
            m_wake[0] = m_wake[1] = -1;
        m_thread = std::thread([this] { run(); });
    }
    ~TcpProxy()
    {
        m_stop = true;
        wake();
        m_thread.join();
        closeAllLocked();
        dropHeld();
        for (int fd : m_wake) {
            if (fd >= 0)
                ::close(fd);
        }
    }
    TcpProxy(const TcpProxy &) = delete;
    TcpProxy &operator=(const TcpProxy &) = delete;

    bool isListening() const { return m_port > 0; }
    int port() const { return m_port; }

    void cut()
    {
        m_cut = true;
        wake();
        while (!m_idle)   // the thread has closed everything once it is idle
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    bool resume()
    {
        const std::lock_guard lock(m_mutex);
        m_listener = listenOnLoopback(m_port);
        m_cut = false;
        m_idle = false;
        wake();
        return m_listener >= 0;
    }

    void stall() { setStalled(true); }
    void goOn() { setStalled(false); }
    // Goes on with new connections only: the ones open now stay frozen, their sockets open, as a
    // server that has not yet noticed its clients are gone, until dropHeld() closes them.
    void goOnWithNewOnly()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_held.insert(m_held.end(), m_pairs.begin(), m_pairs.end());
            m_pairs.clear();
        }
        goOn();
    }
    void dropHeld()
    {
        const std::lock_guard lock(m_mutex);
        for (const Pair &pair : m_held) {
            ::close(pair.client);
            ::close(pair.server);
        }
        m_held.clear();
    }
    bool isStalled() const
    {
        const std::lock_guard lock(m_mutex);
        return m_stalled;
    }
    // How many times connection `index` sent something to the server.
    int clientSends(int index) const
    {
        const std::lock_guard lock(m_mutex);
        for (const Pair &pair : m_pairs) {
            if (pair.index == index)
                return pair.clientSends;
        }
        return -1;
    }
    // Stalls right after passing on the `sends`-th thing connection `index` sends from now on.
    void stallAfterSends(int index, int sends)
    {
        const std::lock_guard lock(m_mutex);
        for (Pair &pair : m_pairs) {
            if (pair.index == index)
                m_stallAt = {index, pair.clientSends + sends};
        }
    }

private:
    struct Pair
    {
        int client;
        int server;
        int index;
        int clientSends = 0;
    };

    void setStalled(bool stalled)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stalled = stalled;
        }
        wake();
    }

    void wake()
    {
        const char byte = 0;
        [[maybe_unused]] const ssize_t n = ::write(m_wake[1], &byte, 1);
    }

    void closeAllLocked()
    {
        for (const Pair &pair : m_pairs) {
            ::close(pair.client);
            ::close(pair.server);
        }
        m_pairs.clear();
        if (m_listener >= 0)
            ::close(m_listener);
        m_listener = -1;
    }

    int connectToTarget() const
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(quint16(m_targetPort));
        if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0)
            return fd;
        if (fd >= 0)
            ::close(fd);
        return -1;
    }

    // Copies what one side sent to the other; false when the side closed.
    static bool pass(int from, int to)
    {
        char buffer[65536];
        const ssize_t n = ::read(from, buffer, sizeof buffer);
        if (n <= 0)
            return false;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(to, buffer + done, size_t(n - done));
            if (w <= 0)
                return false;
            done += w;
        }
        return true;
    }

    void run()
    {
        while (!m_stop) {
            std::vector<pollfd> fds{{m_wake[0], POLLIN, 0}};
            {
                const std::lock_guard lock(m_mutex);
                if (m_cut && !m_idle) {
                    closeAllLocked();
                    m_idle = true;
                }
                if (!m_stalled) {
                    if (m_listener >= 0)
                        fds.push_back({m_listener, POLLIN, 0});
                    for (const Pair &pair : m_pairs) {
                        fds.push_back({pair.client, POLLIN, 0});
                        fds.push_back({pair.server, POLLIN, 0});
                    }
                }
            }
            if (::poll(fds.data(), nfds_t(fds.size()), 1000) <= 0)
                continue;
            if (fds[0].revents) {
                char drain[64];
                [[maybe_unused]] const ssize_t n = ::read(m_wake[0], drain, sizeof drain);
                continue;   // the sets may have changed
            }
            const std::lock_guard lock(m_mutex);
            if (m_stalled || fds.size() == 1)
                continue;
            size_t at = 1;
            if (m_listener >= 0) {
                if (fds[at].revents & POLLIN) {
                    const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
                    const int server = client >= 0 ? connectToTarget() : -1;
                    if (server >= 0)
                        m_pairs.push_back({client, server, m_accepted++});
                    else if (client >= 0)
                        ::close(client);
                }
                ++at;
            }
            std::vector<Pair> kept;
            for (Pair pair : m_pairs) {
                bool open = true;
                if (at < fds.size() && fds[at].revents && !m_stalled) {
                    open = pass(pair.client, pair.server);
                    if (open && ++pair.clientSends == m_stallAt.second && pair.index == m_stallAt.first)
                        m_stalled = true;
                }
                if (open && at + 1 < fds.size() && fds[at + 1].revents && !m_stalled)
                    open = pass(pair.server, pair.client);
                at += 2;
                if (open) {
                    kept.push_back(pair);
                } else {
                    ::close(pair.client);
                    ::close(pair.server);
                }
            }
            m_pairs = std::move(kept);
        }
    }

    int m_targetPort;
    int m_port = 0;
    int m_listener = -1;
    int m_wake[2] = {-1, -1};
    mutable std::mutex m_mutex;
    std::vector<Pair> m_pairs;
    std::vector<Pair> m_held;
    int m_accepted = 0;
    std::pair<int, int> m_stallAt{-1, -1};   // connection, count of sends
    bool m_stalled = false;                  // guarded by m_mutex
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_cut{false};
    std::atomic<bool> m_idle{false};
    std::thread m_thread;
};

} // namespace vb::test

// A test main whose program, started with VB_CHILD_DATABASE or VB_CHILD_STORE set, is the child of openInCLocale().
#define VB_TEST_MAIN_WITH_CHILD(TestObject)                                                        \
    int main(int argc, char *argv[])                                                               \
    {                                                                                              \
        QCoreApplication app(argc, argv);                                                          \
        if (qEnvironmentVariableIsSet("VB_CHILD_DATABASE") || qEnvironmentVariableIsSet("VB_CHILD_STORE")) \
            return vb::test::childOpen();                                                          \
        TestObject test;                                                                           \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&test, argc, argv);                                                    \
    }
