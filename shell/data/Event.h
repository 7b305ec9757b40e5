#pragma once

#include <functional>
#include <vector>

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
        // A copy per call: a handler may add another one while it runs.
        for (size_t i = 0; i < m_handlers.size(); ++i) {
            const Handler handler = m_handlers[i];
            handler(args...);
        }
    }

private:
    std::vector<Handler> m_handlers;
};

} // namespace vb
