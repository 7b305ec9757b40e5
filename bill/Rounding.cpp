#include "bill/Rounding.h"

#include "shell/Errors.h"

#include <cmath>

namespace vb::bill {

namespace {

constexpr qint64 kScale = 1000000;   // millionths
// Beyond this a double has no millionths left, and its scaled value would overflow.
constexpr double kExactLimit = 9.0e12;

[[noreturn]] void outOfRange(double value)
{
    throw VendralError(QStringLiteral("數值 %1 超出範圍..!").arg(value));
}

} // namespace

qint64 roundHalfEven(double value)
{
    if (!std::isfinite(value))
        outOfRange(value);
    if (std::fabs(value) >= kExactLimit) {
        if (std::fabs(value) >= 9.2e18)
            outOfRange(value);
        return qint64(std::nearbyint(value));   // already whole at this size
    }
    const qint64 scaled = std::llround(value * double(kScale));
    qint64 whole = scaled / kScale;
    qint64 rest = scaled % kScale;
    if (rest < 0) {   // floor division, so that rest is in [0, kScale)
        rest += kScale;
        --whole;
    }
    if (rest > kScale / 2 || (rest == kScale / 2 && (whole & 1) != 0))
        ++whole;
    return whole;
}

qint64 roundedOutstanding(double total, double discount, double received)
{
    qint64 result = 0;
    if (__builtin_sub_overflow(roundHalfEven(total), roundHalfEven(discount), &result)
        || __builtin_sub_overflow(result, roundHalfEven(received), &result)) {
        throw VendralError(QStringLiteral("未收金額超出範圍..!"));
    }
    return result;
}

} // namespace vb::bill
