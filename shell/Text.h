#pragma once

#include <QString>

namespace vb {

// Characters as a person counts them (and as a VARCHAR(n) column counts them): a surrogate pair
// is one character.
int characterCount(const QString &text);

} // namespace vb
