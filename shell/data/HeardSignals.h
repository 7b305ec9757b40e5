#pragma once

#include <QMetaMethod>
#include <array>
#include <cstdint>

namespace vb {

// Which signals of an object anything is connected to, noted from connectNotify() (and, where the
// object tells them, from disconnectNotify()), so that a signal nobody can hear is not emitted: an
// emit costs more than most of the record changes that cause it. A signal stays heard until the
// object says its last connection went.
class HeardSignals
{
public:
    void connected(const QMetaMethod &signal)
    {
        const int index = signal.methodIndex();
        if (index >= 0 && index < kTracked) {
            ++m_connections[std::size_t(index)];
            m_bits |= std::uint64_t(1) << index;
        } else {
            m_bits = ~std::uint64_t(0);   // beyond what is counted: everything is heard for good
        }
    }
    // From disconnectNotify(), which cannot ask the object (Qt holds its lock then). A disconnection
    // of all signals at once names none and counts nothing off, so a signal may stay heard
    // longer than needed, never shorter.
    void disconnected(const QMetaMethod &signal)
    {
        const int index = signal.methodIndex();
        if (index >= 0 && index < kTracked && m_connections[std::size_t(index)] > 0
            && --m_connections[std::size_t(index)] == 0 && m_bits != ~std::uint64_t(0)) {
            m_bits &= ~(std::uint64_t(1) << index);
        }
    }
    // Signal is the signal's member function, e.g. &RecordSet::recordChanged; its index is found
    // once.
    template <auto Signal>
    bool heard() const
    {
        static const int index = QMetaMethod::fromSignal(Signal).methodIndex();
        return index >= 0 && index < kTracked ? (m_bits >> index) & 1u : m_bits != 0;
    }

private:
    static constexpr int kTracked = 64;
    std::uint64_t m_bits = 0;
    std::array<std::uint32_t, kTracked> m_connections{};
};

} // namespace vb
