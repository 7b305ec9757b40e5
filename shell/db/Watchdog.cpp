#include "shell/db/Watchdog.h"

#include "shell/db/Firebird.h"

#include <time.h>

namespace vb::db {

namespace {
// How often an idle watchdog looks whether a call began; a call it finds armed is ended at its
// own start plus the limit, so this bounds nothing but the watchdog's wake-ups.
constexpr std::int64_t kIdlePollMs = 200;
}

std::int64_t Watchdog::now() noexcept
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
    return std::int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000 + 1;   // never 0
}

Watchdog::Watchdog(Firebird::IAttachment *attachment, int limitSeconds)
    : m_attachment(attachment), m_limitSeconds(limitSeconds)
{
    m_attachment->addRef();
    m_thread = std::thread([this] { run(); });
}

Watchdog::~Watchdog()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_one();
    m_thread.join();
    m_attachment->release();
}

void Watchdog::arm() noexcept
{
    m_armedAt.store(now(), std::memory_order_release);
}

void Watchdog::disarm() noexcept
{
    m_armedAt.store(0, std::memory_order_release);
}

void Watchdog::run()
{
    const std::int64_t limit = std::int64_t(m_limitSeconds) * 1000;
    std::unique_lock lock(m_mutex);
    while (!m_stop && !m_fired.load(std::memory_order_relaxed)) {
        const std::int64_t armedAt = m_armedAt.load(std::memory_order_acquire);
        const std::int64_t left = armedAt == 0 ? kIdlePollMs : armedAt + limit - now();
        if (left > 0) {
            m_wake.wait_for(lock, std::chrono::milliseconds(left));
            continue;
        }
        if (m_armedAt.load(std::memory_order_acquire) != armedAt)
            continue;   // that call ended meanwhile
        // Safe from another thread while a call blocks: it only shuts the client's socket.
        Firebird::CheckStatusWrapper status(fbMaster()->getStatus());
        m_attachment->cancelOperation(&status, fb_cancel_abort);
        status.dispose();
        m_fired.store(true, std::memory_order_release);
    }
}

} // namespace vb::db
