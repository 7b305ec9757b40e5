#include "shell/MessagePort.h"

#include "shell/Errors.h"

#include <QApplication>
#include <QMessageBox>

namespace vb {

namespace {
MessagePort *g_port = nullptr;
}

void BoxMessagePort::warn(const QString &text)
{
    QMessageBox::warning(m_parent, QApplication::applicationDisplayName(), text, QMessageBox::Ok);
}

bool BoxMessagePort::ask(const QString &text)
{
    return QMessageBox::question(m_parent, QApplication::applicationDisplayName(), text,
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
           == QMessageBox::Yes;
}

void BoxMessagePort::error(const QString &text)
{
    QMessageBox::critical(m_parent, QApplication::applicationDisplayName(), text, QMessageBox::Ok);
}

MessagePort &messages()
{
    static BoxMessagePort boxes;
    return g_port ? *g_port : boxes;
}

void setMessagePort(MessagePort *port)
{
    g_port = port;
}

bool guarded(const std::function<void()> &action)
{
    try {
        action();
        return true;
    } catch (const Abort &) {
    } catch (const VendralError &e) {
        messages().error(e.text());
    } catch (const std::exception &e) {
        messages().error(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        messages().error(QStringLiteral("Unknown error"));
    }
    return false;
}

} // namespace vb
