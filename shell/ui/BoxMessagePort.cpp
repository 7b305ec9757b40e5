/*
 * Shows warnings, questions and errors as modal boxes titled with the application's display name.
 */
#include "shell/ui/BoxMessagePort.h"

#include <QApplication>
#include <QMessageBox>

namespace vb::ui {

void BoxMessagePort::warn(const QString &text)
{
    QMessageBox::warning(m_parent, QApplication::applicationDisplayName(), text, QMessageBox::Ok);
}

bool BoxMessagePort::ask(const QString &text)
{
    // No is the default button, so pressing Enter at once declines.
    return QMessageBox::question(m_parent, QApplication::applicationDisplayName(), text,
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
           == QMessageBox::Yes;
}

void BoxMessagePort::error(const QString &text)
{
    QMessageBox::critical(m_parent, QApplication::applicationDisplayName(), text, QMessageBox::Ok);
}

void installMessageBoxes()
{
    // Static because the default port is registered by address and must outlive this call.
    static BoxMessagePort boxes;
    setDefaultMessagePort(&boxes);
}

} // namespace vb::ui
