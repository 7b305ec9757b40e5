#include "shell/TopWindows.h"

#include <QByteArray>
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

QByteArray property(xcb_connection_t *c, xcb_window_t window, xcb_atom_t name, xcb_atom_t type)
{
    if (name == XCB_ATOM_NONE)
        return {};
    // Titles and classes are short; 64 KiB is far more than any of them.
    const auto cookie = xcb_get_property(c, 0, window, name, type, 0, 16384);
    std::unique_ptr<xcb_get_property_reply_t, decltype(&free)> reply(xcb_get_property_reply(c, cookie, nullptr), &free);
    if (!reply || reply->format != 8)
        return {};
    return QByteArray(static_cast<const char *>(xcb_get_property_value(reply.get())),
                      xcb_get_property_value_length(reply.get()));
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

bool topLevelWindowExists(const WindowQuery &query)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") || query.text.isEmpty())
        return false;
    XConnection connection(xcb_connect(nullptr, nullptr));
    xcb_connection_t *c = connection.get();
    if (xcb_connection_has_error(c))
        return false;

    const xcb_atom_t clientList = internAtom(c, "_NET_CLIENT_LIST");
    const xcb_atom_t netWmName = internAtom(c, "_NET_WM_NAME");
    const xcb_atom_t utf8String = internAtom(c, "UTF8_STRING");
    const QByteArray wanted = query.text.toUtf8();
    // Latin-1 forms of the text only where it has one; '?' stand-ins would match other names.
    const QByteArray wantedLatin1 =
        QString::fromLatin1(query.text.toLatin1()) == query.text ? query.text.toLatin1() : QByteArray();

    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(c)); it.rem; xcb_screen_next(&it)) {
        for (const xcb_window_t window : windowList(c, it.data->root, clientList)) {
            if (query.by == WindowQuery::By::Class) {
                if (!wantedLatin1.isEmpty() && classPart(property(c, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING)) == wantedLatin1)
                    return true;
                continue;
            }
            if (property(c, window, netWmName, utf8String) == wanted)
                return true;
            // WM_NAME is Latin-1 (STRING) or compound text; compare it as the bytes a program
            // sets for a plain title.
            const QByteArray name = property(c, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY);
            if (!name.isEmpty() && ((!wantedLatin1.isEmpty() && name == wantedLatin1) || name == wanted))
                return true;
        }
    }
    return false;
}

} // namespace vb
