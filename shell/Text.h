#pragma once

#include <QString>

#include <optional>

namespace vb {

// Characters as a person counts them (and as a VARCHAR(n) column counts them): a surrogate pair
// is one character.
int characterCount(const QString &text);

// Writes the UTF-8 of the text at out, which must have room for three bytes per UTF-16 unit, and
// returns the end: no QByteArray made on the way.
char *writeUtf8(char *out, QStringView text);

// A number in the C locale ("12.5", "-1e-3"), blanks around it allowed. nan and the infinities,
// in any spelling, and values beyond the range of a double are not numbers: none of them can be
// stored, summed or shown.
std::optional<double> numberFromText(const QString &text);

} // namespace vb
