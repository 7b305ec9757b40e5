#include "shell/ui/FocusReturn.h"

#include <QApplication>

namespace vb::ui {

FocusReturn::FocusReturn() : m_window(QApplication::activeWindow()), m_focus(QApplication::focusWidget()) {}

FocusReturn::~FocusReturn()
{
    const QWidget *modal = QApplication::activeModalWidget();
    if (!m_window || !m_window->isVisible() || (modal && modal != m_window->window())) {
        return;   // gone, or another box is still up over it
    }
    if (QApplication::activeWindow() != m_window) {
        m_window->activateWindow();
    }
    // The window's own focus control is what it gets back on activation; it still names the one
    // from before the box unless something moved the focus in the window meanwhile.
    if (m_focus && m_window->focusWidget() == m_focus && QApplication::focusWidget() != m_focus && m_focus->isVisible()
        && m_focus->isEnabled()) {
        m_focus->setFocus(Qt::ActiveWindowFocusReason);
    }
}

} // namespace vb::ui
