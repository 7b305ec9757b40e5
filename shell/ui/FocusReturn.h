#pragma once

#include <QPointer>
#include <QWidget>

namespace vb::ui {

// Around a modal box or dialog: once it is gone, the window it came over is active again and the
// keyboard is back on the control that had it, so function keys and typing go on at once. A
// window system need not do this (offscreen and some window managers leave no window active). A
// control that got the focus while the box was up (a rule sending it on) keeps it.
class FocusReturn
{
public:
    FocusReturn();
    ~FocusReturn();
    FocusReturn(const FocusReturn &) = delete;
    FocusReturn &operator=(const FocusReturn &) = delete;

private:
    QPointer<QWidget> m_window;
    QPointer<QWidget> m_focus;
};

} // namespace vb::ui
