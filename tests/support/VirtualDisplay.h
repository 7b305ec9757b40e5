#pragma once

#include <QProcess>
#include <QString>
#include <memory>

struct xcb_connection_t;

namespace vb::test {

// A private X11 display for one test: Xvfb on a display number of its own choosing, reachable
// only through its local socket. isRunning() is false when Xvfb is not installed.
class VirtualDisplay
{
public:
    VirtualDisplay();
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay &) = delete;
    VirtualDisplay &operator=(const VirtualDisplay &) = delete;

    bool isRunning() const { return !m_name.isEmpty(); }
    QString name() const { return m_name; }   // ":N"

    // Shows a top-level window with that title (WM_NAME and _NET_WM_NAME) and WM_CLASS
    // ("instance", windowClass), as a toolkit's program would. Returns its id; 0 on failure.
    unsigned createWindow(const QString &title, const QString &windowClass);
    void destroyWindow(unsigned window);

private:
    QProcess m_server;
    QString m_name;
    xcb_connection_t *m_connection = nullptr;
};

// Starts a private display named `name`, or skips the test without Xvfb.
#define VB_REQUIRE_VIRTUAL_DISPLAY(name)                                                          \
    vb::test::VirtualDisplay name;                                                               \
    if (!name.isRunning())                                                                       \
        QSKIP("Xvfb is not installed; scripts/install-deps tests installs it")

// Sets DISPLAY for the lifetime of the object, and puts back the old value.
class DisplayVariable
{
public:
    explicit DisplayVariable(const QString &value);
    ~DisplayVariable();

private:
    QByteArray m_old;
    bool m_had;
};

} // namespace vb::test
