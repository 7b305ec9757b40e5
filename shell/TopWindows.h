#pragma once

#include <QString>

namespace vb {

// Which top-level window to look for: by its title (WM_NAME or _NET_WM_NAME) or by the class part
// of its WM_CLASS. Exact, case-sensitive matches.
struct WindowQuery
{
    enum class By { Title, Class };
    By by = By::Title;
    QString text;

    static WindowQuery title(const QString &text) { return {By::Title, text}; }
    static WindowQuery windowClass(const QString &text) { return {By::Class, text}; }
};

// Whether a top-level window matching the query exists on the X11 display named by DISPLAY:
// the window manager's client list, or without a window manager the mapped children of each
// screen's root. No display (or one that cannot be reached) has no windows.
bool topLevelWindowExists(const WindowQuery &query);

} // namespace vb
