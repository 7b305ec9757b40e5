#pragma once

#include <QApplication>
#include <QWidget>

namespace vb {

// Whether w (a control without a focus proxy) has the keyboard focus. QWidget::hasFocus() first
// walks up to the window for a graphics-view proxy, which these controls never have, and the grid
// asks with every key.
inline bool hasKeyFocus(const QWidget *w)
{
    return QApplication::focusWidget() == w;
}

} // namespace vb
