#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace Firebird {
class IAttachment;
}

namespace vb::db {

// Ends a call to a server that stopped answering. Firebird 3 has no statement timeout, and a
// cancel sent over a silent connection never arrives, so a thread of its own aborts the
// attachment's connection on the client's side once a call has waited the limit: the call then
// returns at once with a network error. The only work off the user-interface thread; it touches
// nothing but the attachment, which it keeps a reference to.
class Watchdog
{
public:
    Watchdog(Firebird::IAttachment *attachment, int limitSeconds);
    ~Watchdog();
    Watchdog(const Watchdog &) = delete;
    Watchdog &operator=(const Watchdog &) = delete;

    // Around a call that may wait for the server; cheap enough for every fetch.
    void arm() noexcept;
    void disarm() noexcept;
    // The connection was aborted: every call on it fails from now on.
    bool fired() const noexcept { return m_fired.load(std::memory_order_acquire); }
    int limitSeconds() const { return m_limitSeconds; }

    // Milliseconds of a steady clock that is cheap to read.
    static std::int64_t now() noexcept;

private:
    void run();

    Firebird::IAttachment *m_attachment;
    const int m_limitSeconds;
    std::atomic<std::int64_t> m_armedAt{0};   // 0 while no call waits
    std::atomic<bool> m_fired{false};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::thread m_thread;
};

} // namespace vb::db
