#include "shell/MessagePort.h"

#include "shell/Errors.h"

namespace vb {

namespace {
MessagePort *g_port = nullptr;
MessagePort *g_default = nullptr;

void writeLine(std::FILE *stream, const char *kind, const QString &text)
{
    std::fprintf(stream, "%s: %s\n", kind, text.toLocal8Bit().constData());
    std::fflush(stream);
}
} // namespace

void ConsoleMessagePort::warn(const QString &text)
{
    writeLine(m_stream, "warning", text);
}

bool ConsoleMessagePort::ask(const QString &text)
{
    writeLine(m_stream, "question (answered no)", text);
    return false;
}

void ConsoleMessagePort::error(const QString &text)
{
    writeLine(m_stream, "error", text);
}

MessagePort &messages()
{
    static ConsoleMessagePort console;
    if (g_port) {
        return *g_port;
    }
    return g_default ? *g_default : console;
}

void setMessagePort(MessagePort *port)
{
    g_port = port;
}

void setDefaultMessagePort(MessagePort *port)
{
    g_default = port;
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
