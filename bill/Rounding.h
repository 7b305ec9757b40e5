#pragma once

#include <QString>

namespace vb::bill {

// The one rounding of the system: to a whole number, halves to the even neighbour. Amounts are
// doubles, so a sum such as 921.4 + 800.8 + 135.3 is 1857.4999999999998; the value meant is
// 1857.5, so the value is first taken to a millionth (far below a cent) and that is rounded.
// Throws VendralError for a value that is not a finite number within 64 bits.
qint64 roundHalfEven(double value);
// Whether roundHalfEven takes the value: a finite number within 64 bits.
bool isRoundable(double value);

// U_PRICE as a whole percentage of SALE_PRICE followed by "%" ("38%"), or "100%" without a
// selling price. Empty when the percentage is too large to round or longer than `width`
// characters: no figure rather than a false one.
QString marginText(double unitPrice, double salePrice, int width);

// round(total) - round(discount) - round(received), in 64-bit integers: the amount still owed.
// Throws VendralError when the difference does not fit.
qint64 roundedOutstanding(double total, double discount, double received);

} // namespace vb::bill
