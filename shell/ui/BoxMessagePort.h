#pragma once

#include "shell/MessagePort.h"

class QWidget;

namespace vb::ui {

// Message boxes on the screen.
class BoxMessagePort : public MessagePort
{
public:
    explicit BoxMessagePort(QWidget *parent = nullptr) : m_parent(parent) {}
    void setParent(QWidget *parent) { m_parent = parent; }
    void warn(const QString &text) override;
    bool ask(const QString &text) override;
    void error(const QString &text) override;

private:
    QWidget *m_parent;
};

// Makes message boxes the default port of the process (a port set for a test still wins).
void installMessageBoxes();

} // namespace vb::ui
