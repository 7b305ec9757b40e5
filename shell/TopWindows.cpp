#include "shell/TopWindows.h"

#include <QByteArray>
#include <array>
#include <memory>
#include <vector>

#include <xcb/xcb.h>

namespace vb {

namespace {

struct ConnectionCloser
{
    void operator()(xcb_connection_t *c) const { xcb_disconnect(c); }
};
using XConnection = std::unique_ptr<xcb_connection_t, ConnectionCloser>;

xcb_atom_t internAtom(xcb_connection_t *c, const char *name)
{
    const auto cookie = xcb_intern_atom(c, 1, uint16_t(qstrlen(name)), name);
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&free)> reply(xcb_intern_atom_reply(c, cookie, nullptr), &free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The connection to the display named by DISPLAY, kept for the thread: connecting costs a
// handshake with the server (tens of milliseconds on a busy one), and a window is looked for at
// every change of a bill's header. Made anew when DISPLAY names another display or the
// connection broke.
class Display
{
public:
    xcb_connection_t *get()
    {
        const QByteArray name = qgetenv("DISPLAY");
        if (m_connection && (name != m_name || xcb_connection_has_error(m_connection.get()))) {
            m_connection.reset();
        }
        if (!m_connection && !name.isEmpty()) {
            m_name = name;
            m_connection.reset(xcb_connect(name.constData(), nullptr));
            if (xcb_connection_has_error(m_connection.get())) {
                m_connection.reset();
                return nullptr;
            }
            m_atoms.fill(XCB_ATOM_NONE);
        }
        return m_connection.get();
    }

    enum Atom { ClientList, NetWmName, Utf8String };

    // An atom nobody has made yet names no property; it is asked again until somebody has.
    xcb_atom_t atom(Atom which)
    {
        static constexpr const char *kNames[] = {"_NET_CLIENT_LIST", "_NET_WM_NAME", "UTF8_STRING"};
        xcb_atom_t &slot = m_atoms[which];
        if (slot == XCB_ATOM_NONE)
            slot = internAtom(m_connection.get(), kNames[which]);
        return slot;
    }

    // A server gone since the last question (a display started anew under the same name) shows
    // only once the connection is used.
    bool broke() const { return m_connection && xcb_connection_has_error(m_connection.get()); }

    // Nothing is selected on this connection; whatever the server sends unasked (an error for a
    // window that went away meanwhile) is dropped, so it never piles up.
    void drain()
    {
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection.get())) {
            free(event);
        }
    }

private:
    XConnection m_connection;
    QByteArray m_name;
    std::array<xcb_atom_t, 3> m_atoms{};
};

// Properties of many windows asked at once and read back in order: one wait for the server
// instead of one for each window.
std::vector<QByteArray> properties(xcb_connection_t *c, const std::vector<xcb_window_t> &windows, xcb_atom_t name,
                                   xcb_atom_t type)
{
    std::vector<QByteArray> values(windows.size());
    if (name == XCB_ATOM_NONE)
        return values;
    std::vector<xcb_get_property_cookie_t> cookies;
    cookies.reserve(windows.size());
    // Titles and classes are short; 64 KiB is far more than any of them.
    for (const xcb_window_t window : windows)
        cookies.push_back(xcb_get_property(c, 0, window, name, type, 0, 16384));
    for (size_t i = 0; i < cookies.size(); ++i) {
        xcb_generic_error_t *error = nullptr;
        std::unique_ptr<xcb_get_property_reply_t, decltype(&free)> reply(xcb_get_property_reply(c, cookies[i], &error), &free);
        free(error);
        if (reply && reply->format == 8)
            values[i] = QByteArray(static_cast<const char *>(xcb_get_property_value(reply.get())),
                                   xcb_get_property_value_length(reply.get()));
    }
    return values;
}

std::vector<xcb_window_t> windowList(xcb_connection_t *c, xcb_window_t root, xcb_atom_t clientList)
{
    std::vector<xcb_window_t> windows;
    if (clientList != XCB_ATOM_NONE) {
        const auto cookie = xcb_get_property(c, 0, root, clientList, XCB_ATOM_WINDOW, 0, 1 << 20);
        std::unique_ptr<xcb_get_property_reply_t, decltype(&free)> reply(xcb_get_property_reply(c, cookie, nullptr), &free);
        if (reply && reply->type == XCB_ATOM_WINDOW && reply->format == 32) {
            const auto *ids = static_cast<const xcb_window_t *>(xcb_get_property_value(reply.get()));
            windows.assign(ids, ids + xcb_get_property_value_length(reply.get()) / 4);
            return windows;
        }
    }
    // No window manager: the programs' own windows are the root's children, shown ones only
    // (toolkits keep hidden helper windows there).
    std::unique_ptr<xcb_query_tree_reply_t, decltype(&free)> tree(
        xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr), &free);
    if (!tree)
        return windows;
    const xcb_window_t *children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    std::vector<xcb_get_window_attributes_cookie_t> cookies;
    cookies.reserve(count);
    for (int i = 0; i < count; ++i)
        cookies.push_back(xcb_get_window_attributes(c, children[i]));
    for (int i = 0; i < count; ++i) {
        std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&free)> attributes(
            xcb_get_window_attributes_reply(c, cookies[i], nullptr), &free);
        if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE)
            windows.push_back(children[i]);
    }
    return windows;
}

// The class part of WM_CLASS: the second of its two NUL-terminated strings.
QByteArray classPart(const QByteArray &wmClass)
{
    const int end = wmClass.indexOf('\0');
    if (end < 0)
        return {};
    QByteArray rest = wmClass.mid(end + 1);
    const int classEnd = rest.indexOf('\0');
    return classEnd < 0 ? rest : rest.left(classEnd);
}

} // namespace

namespace {

bool askDisplay(Display &display, const WindowQuery &query)
{
    xcb_connection_t *c = display.get();
    if (!c)
        return false;

    const QByteArray wanted = query.text.toUtf8();
    // Latin-1 forms of the text only where it has one; '?' stand-ins would match other names.
    const QByteArray wantedLatin1 =
        QString::fromLatin1(query.text.toLatin1()) == query.text ? query.text.toLatin1() : QByteArray();

    bool found = false;
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(c)); it.rem && !found; xcb_screen_next(&it)) {
        const std::vector<xcb_window_t> windows = windowList(c, it.data->root, display.atom(Display::ClientList));
        if (query.by == WindowQuery::By::Class) {
            if (wantedLatin1.isEmpty())
                continue;
            for (const QByteArray &wmClass : properties(c, windows, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING))
                found = found || classPart(wmClass) == wantedLatin1;
            continue;
        }
        const std::vector<QByteArray> netNames = properties(c, windows, display.atom(Display::NetWmName), display.atom(Display::Utf8String));
        // WM_NAME is Latin-1 (STRING) or compound text; compare it as the bytes a program sets
        // for a plain title.
        const std::vector<QByteArray> names = properties(c, windows, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY);
        for (size_t i = 0; i < windows.size(); ++i) {
            found = found || netNames[i] == wanted
                || (!names[i].isEmpty() && ((!wantedLatin1.isEmpty() && names[i] == wantedLatin1) || names[i] == wanted));
        }
    }
    display.drain();
    return found;
}

} // namespace

bool topLevelWindowExists(const WindowQuery &query)
{
    if (query.text.isEmpty())
        return false;
    thread_local Display display;
    const bool found = askDisplay(display, query);
    return found || !display.broke() ? found : askDisplay(display, query);   // once more on a new connection
}

} // namespace vb
