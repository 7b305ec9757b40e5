#pragma once

#include "shell/Errors.h"

#include <QString>
#include <QStringList>
#include <QQueue>
#include <cstdio>
#include <exception>
#include <functional>

namespace vb {

// Every text the module shows the operator goes through one port, so tests can read them.
// The port knows no widgets: the message boxes are a port of the widget layer (shell/ui).
class MessagePort
{
public:
    virtual ~MessagePort() = default;
    virtual void warn(const QString &text) = 0;     // warning, OK button
    virtual bool ask(const QString &text) = 0;      // confirmation, Yes/No; true for Yes
    virtual void error(const QString &text) = 0;    // an error with its own text
};

// For programs without a screen (tools, benchmarks): texts go to a stream, questions are
// answered No, the answer that changes nothing.
class ConsoleMessagePort : public MessagePort
{
public:
    explicit ConsoleMessagePort(std::FILE *stream = stderr) : m_stream(stream) {}
    void warn(const QString &text) override;
    bool ask(const QString &text) override;
    void error(const QString &text) override;

private:
    std::FILE *m_stream;
};

// Keeps every text shown and answers questions from a queue (No when the queue is empty).
class RecordingMessagePort : public MessagePort
{
public:
    struct Message { enum Kind { Warning, Question, Error } kind; QString text; };

    void warn(const QString &text) override { m_messages.push_back({Message::Warning, text}); }
    bool ask(const QString &text) override
    {
        m_messages.push_back({Message::Question, text});
        return m_answers.isEmpty() ? false : m_answers.dequeue();
    }
    void error(const QString &text) override { m_messages.push_back({Message::Error, text}); }

    void answer(bool yes) { m_answers.enqueue(yes); }
    const QList<Message> &messages() const { return m_messages; }
    QStringList texts() const
    {
        QStringList out;
        for (const auto &m : m_messages) {
            out << m.text;
        }
        return out;
    }
    void clear() { m_messages.clear(); m_answers.clear(); }

private:
    QList<Message> m_messages;
    QQueue<bool> m_answers;
};

// The module's current port: the one set by setMessagePort (tests), else the default port.
MessagePort &messages();
void setMessagePort(MessagePort *port);          // null restores the default port
// The port used when none is set: the console until the widget layer installs its boxes.
void setDefaultMessagePort(MessagePort *port);   // null restores the console

// Runs an operator's action: a silent abort is swallowed, any other error is shown with its own
// text. Every slot and handler entry that runs logic goes through here, so no exception crosses
// the event loop. Returns false when the action did not complete.
bool guarded(const std::function<void()> &action);

// Shows the error with its own text, unless an error of the same once-key was shown earlier in
// the same operator's action (the outermost guarded() call).
void showError(const VendralError &error);

// A rule's refusal: the warning, then a silent abort of the operator's action.
[[noreturn]] void refuse(const QString &text);

// The operator's text for an error that is not one of ours (out of memory, a library's own
// exception): said in Traditional Chinese, with the library's own words after it.
QString unexpectedErrorText(const std::exception *error);

} // namespace vb
