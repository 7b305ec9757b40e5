#pragma once

#include <deque>
#include <functional>

namespace vb {

// The handlers of one event, run in the order they were added. A handler can be added but never
// replaced: a second rule on the same event runs beside the first instead of silently dropping it.
template <typename... Args>
class Event
{
public:
    using Handler = std::function<void(Args...)>;

    Event() = default;
    Event(const Event &) = delete;
    Event &operator=(const Event &) = delete;

    void add(Handler handler)
    {
        if (handler) {
            m_handlers.push_back(std::move(handler));
        }
    }
    bool isEmpty() const { return m_handlers.empty(); }

    void operator()(Args... args) const
    {
        // By index: a handler may add another one while it runs, and adding to a deque keeps the
        // running one where it is.
        for (size_t i = 0; i < m_handlers.size(); ++i) {
            m_handlers[i](args...);
        }
    }

private:
    std::deque<Handler> m_handlers;
};

} // namespace vb
