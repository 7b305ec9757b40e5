/*
 * Starts an Xvfb process, connects to it over XCB and puts plain windows on it for tests that look
 * windows up by title or class. The constructor sets the display name as its last step, so a
 * missing Xvfb, a server that reports no number and a failed connection all leave isRunning()
 * false, and the window calls then do nothing. Both window calls end with a round trip to the
 * server, so other clients see their effect once they return. DisplayVariable points this process,
 * and the children it starts afterwards, at such a display.
 */
#include "support/VirtualDisplay.h"

#include <QStandardPaths>

#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

namespace vb::test {

VirtualDisplay::VirtualDisplay()
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty())
        return;
    // Xvfb picks a free display number and writes it to standard output.
    m_server.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                          QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                          QStringLiteral("1280x1024x24")});
    // The number may arrive in pieces, and only the newline shows it is whole: "9" could be the
    // start of "99\n". The loop also ends when 10 seconds pass without output or the server exits.
    QByteArray number;
    while (!number.contains('\n') && m_server.waitForReadyRead(10000))
        number += m_server.readAllStandardOutput();
    number = number.trimmed();
    if (number.isEmpty())
        return;
    const QString name = QStringLiteral(":") + QString::fromLatin1(number);
    // xcb_connect() gives an object even when it fails, and that one must be released too. The
    // destructor therefore tests m_connection and not isRunning().
    m_connection = xcb_connect(name.toLatin1().constData(), nullptr);
    if (xcb_connection_has_error(m_connection))
        return;
    m_name = name;
}

VirtualDisplay::~VirtualDisplay()
{
    if (m_connection)
        xcb_disconnect(m_connection);
    if (m_server.state() != QProcess::NotRunning) {
        m_server.terminate();
        if (!m_server.waitForFinished(5000)) {
            m_server.kill();
            m_server.waitForFinished();
        }
    }
}

namespace {
xcb_atom_t atom(xcb_connection_t *c, const char *name)
{
    // The 0 asks the server to create the atom if it has none of that name yet. The reply is
    // allocated with malloc and belongs to the caller; a failed request gives null, which becomes
    // XCB_ATOM_NONE.
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return result;
}
} // namespace

unsigned VirtualDisplay::createWindow(const QString &title, const QString &windowClass)
{
    if (!isRunning())
        return 0;
    xcb_connection_t *c = m_connection;
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t window = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 10, 10, 200, 100, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    const QByteArray name = title.toUtf8();
    // WM_CLASS is two strings, each closed by a null byte: for "TForm" that is "instance", 0,
    // "TForm", 0, so 15 bytes. The length must come from size(), as strlen() would stop after
    // "instance".
    const QByteArray wmClass = QByteArray("instance") + '\0' + windowClass.toLatin1() + '\0';
    // As Qt does: both names in UTF-8.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, atom(c, "UTF8_STRING"), 8,
                        uint32_t(name.size()), name.constData());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom(c, "_NET_WM_NAME"), atom(c, "UTF8_STRING"), 8,
                        uint32_t(name.size()), name.constData());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        uint32_t(wmClass.size()), wmClass.constData());
    xcb_map_window(c, window);
    // The request has reached the server once a reply to a later one comes back.
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    return window;
}

void VirtualDisplay::destroyWindow(unsigned window)
{
    if (!isRunning())
        return;
    xcb_destroy_window(m_connection, window);
    free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
}

// qgetenv() returns an empty array both for an unset and for an empty variable, so m_had keeps the
// two apart for the destructor.
DisplayVariable::DisplayVariable(const QString &value)
    : m_old(qgetenv("DISPLAY")), m_had(qEnvironmentVariableIsSet("DISPLAY"))
{
    if (value.isEmpty())
        qunsetenv("DISPLAY");
    else
        qputenv("DISPLAY", value.toLocal8Bit());
}

DisplayVariable::~DisplayVariable()
{
    if (m_had)
        qputenv("DISPLAY", m_old);
    else
        qunsetenv("DISPLAY");
}

} // namespace vb::test
