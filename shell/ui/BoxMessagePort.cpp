/*
 * Shows warnings, questions and errors as modal Qt boxes, each titled with the application's
 * display name.
 */
#include "shell/ui/BoxMessagePort.h"

#include "shell/ui/FocusReturn.h"

#include <QApplication>
#include <QMessageBox>

namespace vb::ui {

void BoxMessagePort::warn(const QString &text)
{
    const FocusReturn back;
    QMessageBox::warning(m_parent, QApplication::applicationDisplayName(), text, QMessageBox::Ok);
}

bool BoxMessagePort::ask(const QString &text)
{
    // Declared before the box opens, so it records the focus beforehand and restores it after the
    // answer.
    const FocusReturn back;
    return QMessageBox::question(m_parent, QApplication::applicationDisplayName(), text,
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
           == QMessageBox::Yes;
}

void BoxMessagePort::error(const QString &text)
{
    const FocusReturn back;
    QMessageBox::critical(m_parent, QApplication::applicationDisplayName(), text, QMessageBox::Ok);
}

void installMessageBoxes()
{
    // Static, because the registered pointer must outlive this call.
    static BoxMessagePort boxes;
    setDefaultMessagePort(&boxes);
}

} // namespace vb::ui
