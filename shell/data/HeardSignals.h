#pragma once

#include <QMetaMethod>
#include <cstdint>

namespace vb {

// Which signals of an object anything was ever connected to, noted from connectNotify(), so that
// a signal nobody can hear is not emitted: an emit costs more than most of the record changes that
// cause it. A signal once heard stays heard, as disconnections are not counted off.
class HeardSignals
{
public:
    void connected(const QMetaMethod &signal)
    {
        const int index = signal.methodIndex();
        m_bits |= index >= 0 && index < 64 ? std::uint64_t(1) << index : ~std::uint64_t(0);
    }
    // Signal is the signal's member function, e.g. &RecordSet::recordChanged; its index is found
    // once.
    template <auto Signal>
    bool heard() const
    {
        static const int index = QMetaMethod::fromSignal(Signal).methodIndex();
        return index >= 0 && index < 64 ? (m_bits >> index) & 1u : m_bits != 0;
    }

private:
    std::uint64_t m_bits = 0;
};

} // namespace vb
