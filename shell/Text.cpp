/*
 * Writes UTF-8, counts characters and parses numbers in three independent helpers that keep no
 * state between calls.
 */
#include "shell/Text.h"

#include <QStringEncoder>

#include <cmath>

namespace vb {

char *writeUtf8(char *out, QStringView text)
{
    // Plain ASCII, the usual case for codes and dates, is copied without the encoder.
    const char16_t *units = text.utf16();
    for (qsizetype i = 0; i < text.size(); ++i) {
        // The encoder takes over from the first non-ASCII unit to the end: for "aé" the "a" is
        // copied and the encoder adds two bytes.
        if (units[i] >= 0x80) {
            QStringEncoder utf8(QStringEncoder::Utf8, QStringConverter::Flag::Stateless);
            return utf8.appendToBuffer(out, text.sliced(i));
        }
        *out++ = char(units[i]);
    }
    return out;
}

int characterCount(const QString &text)
{
    int count = 0;
    for (const QChar c : text) {
        // A pair counts once, through its high half.
        if (!c.isLowSurrogate())
            ++count;
    }
    return count;
}

std::optional<double> numberFromText(const QString &text)
{
    bool ok = false;
    const double number = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(number))
        return std::nullopt;
    return number;
}

} // namespace vb
