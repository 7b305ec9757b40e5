#pragma once

#include <QString>

namespace vb {

// Delphi-style numeric display formats such as "#,#0.00", "#,0.00", "#0.00", "#,#0".
// '#' optional digit, '0' digit always shown, ',' anywhere in the integer part groups by thousands,
// '.' the decimal point. The shown value is rounded to the format's decimals (half away from zero,
// as the display does); the stored value is never changed. An empty format shows the value in its
// shortest form ("12.5", "3").
QString formatNumber(double value, const QString &format);

// The format a decimals setting selects: 0 "#,#0", 1 "#,#0.0", 2 "#,#0.00", 3 "#,#0.000";
// any other value gives an empty string (keep the field's own format).
QString formatForDecimals(int decimals);

} // namespace vb
