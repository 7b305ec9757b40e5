/*
 * Turns a double into display text by working on its decimal digits as strings. formatNumber has
 * parsePattern split the format into affixes and digit counts, takes the shortest fixed text of
 * the absolute value and lets roundDigits cut it to the allowed decimals. Zeros are then trimmed
 * or padded, thousands grouped, and the sign and affixes put around the digits. Without a usable
 * pattern the value goes to shortestForm instead.
 */
#include "shell/DisplayFormat.h"

#include <charconv>
#include <cmath>
#include <string>

namespace vb {

namespace {

// What a format asks for, with minDecimals never above maxDecimals. "#,#0.00" gives one integer
// digit at least, two decimals at least and at most, and grouping.
struct Pattern
{
    QString prefix;
    QString suffix;
    int minIntegerDigits = 0;
    int minDecimals = 0;
    int maxDecimals = 0;
    bool grouped = false;
};

bool isPlaceholder(QChar c)
{
    return c == u'#' || c == u'0' || c == u',' || c == u'.';
}

// False when the format holds no digit placeholder at all.
bool parsePattern(const QString &format, Pattern &pattern)
{
    qsizetype first = -1;
    qsizetype last = -1;
    for (qsizetype i = 0; i < format.size(); ++i) {
        if (isPlaceholder(format[i])) {
            if (first < 0)
                first = i;
            last = i;
        }
    }
    if (first < 0)
        return false;
    pattern.prefix = format.left(first);
    pattern.suffix = format.mid(last + 1);
    bool inDecimals = false;
    for (qsizetype i = first; i <= last; ++i) {
        const QChar c = format[i];
        if (c == u'.') {
            inDecimals = true;
        } else if (!inDecimals) {
            if (c == u'0')
                ++pattern.minIntegerDigits;
            else if (c == u',')
                pattern.grouped = true;
        } else if (c == u'0' || c == u'#') {
            ++pattern.maxDecimals;
            // A '0' makes the places before it required as well: ".#0" ends with both counts at 2.
            if (c == u'0')
                pattern.minDecimals = pattern.maxDecimals;
        }
    }
    return true;
}

// The shortest text that reads back as the same double: in fixed notation, or in whichever of
// fixed and exponent notation is shorter.
std::string shortestText(double value, bool fixed)
{
    // Room for the longest fixed text: 309 digits for the largest double, and fewer than 350
    // characters for the tiniest.
    char buffer[400];
    const auto result = fixed ? std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed)
                              : std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

QString specialValue(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
}

QString shortestForm(double value)
{
    if (!std::isfinite(value))
        return specialValue(value);
    if (value == 0)
        return QStringLiteral("0"); // also for -0
    return QString::fromStdString(shortestText(value, false));
}

// Rounds the decimal digits "integer.fraction" to `decimals` places, halves away from zero.
// Working on the shortest decimal text rounds the value as the operator reads it (1.005 -> 1.01),
// not its binary neighbour.
void roundDigits(std::string &integer, std::string &fraction, int decimals)
{
    if (fraction.size() <= size_t(decimals))
        return;
    // The first dropped digit alone decides. The caller passes digits without a sign, so rounding
    // up moves away from zero for negative values too.
    const bool up = fraction[size_t(decimals)] >= '5';
    fraction.resize(size_t(decimals));
    if (!up)
        return;
    // The carry runs left through the nines and on into the integer part: 9.995 at two places
    // turns "99" into "00", then "9" into "0", and the final insert makes it 10.00.
    for (size_t i = fraction.size(); i-- > 0;) {
        if (fraction[i] != '9') {
            ++fraction[i];
            return;
        }
        fraction[i] = '0';
    }
    for (size_t i = integer.size(); i-- > 0;) {
        if (integer[i] != '9') {
            ++integer[i];
            return;
        }
        integer[i] = '0';
    }
    integer.insert(integer.begin(), '1');
}

} // namespace

QString formatNumber(double value, const QString &format)
{
    Pattern pattern;
    if (format.isEmpty() || !parsePattern(format, pattern))
        return shortestForm(value);
    if (!std::isfinite(value))
        return specialValue(value);

    const std::string text = shortestText(std::fabs(value), true);
    const size_t point = text.find('.');
    std::string integer = text.substr(0, point);
    std::string fraction = point == std::string::npos ? std::string() : text.substr(point + 1);
    roundDigits(integer, fraction, pattern.maxDecimals);

    // Judged after rounding, so -0.004 at two decimals shows as 0.00 without a minus sign.
    const bool nonZero = integer.find_first_not_of('0') != std::string::npos
        || fraction.find_first_not_of('0') != std::string::npos;

    // Leading zeros all go and only the required ones come back, so 0.5 with "#.##" shows as ".5".
    // For an all-zero integer the search gives npos, which min turns into the full length.
    integer.erase(0, std::min(integer.find_first_not_of('0'), integer.size()));
    if (integer.size() < size_t(pattern.minIntegerDigits))
        integer.insert(0, size_t(pattern.minIntegerDigits) - integer.size(), '0');
    // Rounding can leave zeros in optional places: 1.9996 with "0.0##" becomes 2.000 and is
    // trimmed to 2.0.
    while (fraction.size() > size_t(pattern.minDecimals) && fraction.back() == '0')
        fraction.pop_back();
    if (fraction.size() < size_t(pattern.minDecimals))
        fraction.append(size_t(pattern.minDecimals) - fraction.size(), '0');

    QString digits;
    // A comma goes in where the digits still to come are a multiple of three, as in 1,234,567; i >
    // 0 keeps one from leading 123456.
    for (size_t i = 0; i < integer.size(); ++i) {
        if (pattern.grouped && i > 0 && (integer.size() - i) % 3 == 0)
            digits += u',';
        digits += QChar::fromLatin1(integer[i]);
    }
    if (!fraction.empty())
        digits += u'.' + QString::fromLatin1(fraction.data(), qsizetype(fraction.size()));

    // The sign stands before the prefix: -5 with "$0" gives "-$5".
    const QString sign = value < 0 && nonZero ? QStringLiteral("-") : QString();
    return sign + pattern.prefix + digits + pattern.suffix;
}

QString formatForDecimals(int decimals)
{
    switch (decimals) {
    case 0: return QStringLiteral("#,#0");
    case 1: return QStringLiteral("#,#0.0");
    case 2: return QStringLiteral("#,#0.00");
    case 3: return QStringLiteral("#,#0.000");
    default: return {};
    }
}

} // namespace vb
