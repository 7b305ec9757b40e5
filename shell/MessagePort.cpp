/*
 * Routes the operator's texts to the current message port and turns exceptions from an action into
 * such texts. guarded runs the action and catches what it throws; its VendralErrors pass through
 * showError, which uses the action depth and the set of once-keys to drop repeats.
 */
#include "shell/MessagePort.h"

#include "shell/Errors.h"

#include <QSet>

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
    // Built on the first call and kept for the process, so there is a port even before one is
    // installed.
    static ConsoleMessagePort console;
    if (g_port) {
        return *g_port;
    }
    return g_default ? *g_default : console;
}

// Only the pointer is kept: the port must outlive its use or be reset with null first.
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

namespace {
int g_actionDepth = 0;
QSet<QString> g_toldInAction;   // once-keys of the errors shown in the current action
}

void showError(const VendralError &error)
{
    const QString key = error.onceKey();
    // Outside guarded the depth is 0 and nothing is remembered, so the error is shown each time,
    // as is one without a key.
    if (!key.isEmpty() && g_actionDepth > 0) {
        if (g_toldInAction.contains(key))
            return;
        g_toldInAction.insert(key);
    }
    messages().error(error.text());
}

bool guarded(const std::function<void()> &action)
{
    // The destructor lowers the depth however guarded is left. Only the outermost call clears the
    // keys, so nested calls share one memory.
    struct Depth
    {
        Depth()
        {
            if (g_actionDepth++ == 0)
                g_toldInAction.clear();
        }
        ~Depth() { --g_actionDepth; }
    } depth;
    // Abort and VendralError both derive from std::exception, so their handlers must stand before
    // the general one. The depth still counts while they run, which showError relies on.
    try {
        action();
        return true;
    } catch (const Abort &) {
    } catch (const VendralError &e) {
        showError(e);
    } catch (const std::exception &e) {
        messages().error(unexpectedErrorText(&e));
    } catch (...) {
        messages().error(unexpectedErrorText(nullptr));
    }
    return false;
}

QString unexpectedErrorText(const std::exception *error)
{
    // A null pointer passes through the cast as null and reaches the next test.
    if (dynamic_cast<const std::bad_alloc *>(error))
        return QStringLiteral("記憶體不足，工作沒有完成。");
    if (!error)
        return QStringLiteral("發生不明的程式錯誤，工作沒有完成。");
    return QStringLiteral("發生程式錯誤，工作沒有完成：%1").arg(QString::fromLocal8Bit(error->what()));
}

} // namespace vb
