/*
 * Carries operator messages to the current port and turns exceptions from an operator's action
 * into such messages. messages() chooses the port at each call, so a newly set one takes effect at
 * once. refuse warns and throws Abort, which guarded swallows because the text was already shown.
 * The port pointers are not owned: a port has to stay alive while it is set.
 */
#include "shell/MessagePort.h"

#include "shell/Errors.h"

#include <new>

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

void refuse(const QString &text)
{
    messages().warn(text);
    throw Abort();
}

bool guarded(const std::function<void()> &action)
{
    try {
        // Abort derives from std::exception, so its handler has to stay first or a refusal would
        // be reported a second time.
        action();
        return true;
    } catch (const Abort &) {
    } catch (const VendralError &e) {
        messages().error(e.text());
    } catch (const std::exception &e) {
        messages().error(unexpectedErrorText(&e));
    } catch (...) {
        messages().error(unexpectedErrorText(nullptr));
    }
    return false;
}

QString unexpectedErrorText(const std::exception *error)
{
    // A null pointer passes through the cast as null and is caught by the next test.
    if (dynamic_cast<const std::bad_alloc *>(error))
        return QStringLiteral("記憶體不足，工作沒有完成。");
    if (!error)
        return QStringLiteral("發生不明的程式錯誤，工作沒有完成。");
    return QStringLiteral("發生程式錯誤，工作沒有完成：%1").arg(QString::fromLocal8Bit(error->what()));
}

} // namespace vb
