#pragma once

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <initializer_list>

namespace vb {

// The dialogs open in the middle of the desktop, not over their parent.
inline void centreOnScreen(QWidget *window)
{
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        window->move(screen->availableGeometry().center() - window->rect().center());
    }
}

// Tab moves through the widgets in the order given.
inline void setTabChain(std::initializer_list<QWidget *> widgets)
{
    QWidget *previous = nullptr;
    for (QWidget *w : widgets) {
        if (previous) {
            QWidget::setTabOrder(previous, w);
        }
        previous = w;
    }
}

} // namespace vb
