#include "bill/Rounding.h"

#include "shell/Errors.h"

#include <charconv>
#include <cmath>

namespace vb::bill {

namespace {

constexpr qint64 kScale = 1000000;   // millionths
// Beyond this a double has no millionths left, and its scaled value would overflow.
constexpr double kExactLimit = 9.0e12;
// The first double whose nearest whole number leaves 64 bits.
constexpr double kRoundLimit = 9.2e18;

[[noreturn]] void outOfRange(double value)
{
    throw VendralError(QStringLiteral("數值 %1 超出範圍..!").arg(value));
}

} // namespace

bool isRoundable(double value)
{
    return std::isfinite(value) && std::fabs(value) < kRoundLimit;
}

qint64 roundHalfEven(double value)
{
    if (!isRoundable(value))
        outOfRange(value);
    if (std::fabs(value) >= kExactLimit) {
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

QString marginText(double unitPrice, double salePrice, int width)
{
    if (salePrice == 0)
        return QStringLiteral("100%");
    const double percent = unitPrice * 100 / salePrice;
    if (!isRoundable(percent))
        return {};
    // Written out by hand: this runs several times for every line.
    char text[24];
    char *end = std::to_chars(text, text + sizeof text - 1, roundHalfEven(percent)).ptr;
    *end++ = '%';
    if (end - text > width)
        return {};
    return QString::fromLatin1(text, end - text);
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
