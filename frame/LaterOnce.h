#pragma once

#include <QObject>
#include <functional>

namespace vb {

// An action run once the event loop comes round, however often it was asked for meanwhile: what
// a burst of keys changes many times is shown or told once. A member of the object it works on
// (the context): the queued call goes with that object.
class LaterOnce
{
public:
    LaterOnce(QObject *context, std::function<void()> action) : m_context(context), m_action(std::move(action)) {}
    LaterOnce(const LaterOnce &) = delete;
    LaterOnce &operator=(const LaterOnce &) = delete;

    void ask()
    {
        if (m_asked) {
            return;
        }
        m_asked = true;
        QMetaObject::invokeMethod(m_context, [this] {
            m_asked = false;
            m_action();
        }, Qt::QueuedConnection);
    }

private:
    QObject *m_context;
    std::function<void()> m_action;
    bool m_asked = false;
};

} // namespace vb
