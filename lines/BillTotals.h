#pragma once

#include <QString>
#include <optional>

namespace vb::lines {

// The header's tax kind, as TAX_KIND holds it: "0" tax added on top, "1" tax included, "2" exempt.
enum class TaxKind { Added, Included, Exempt };

// None for any other text: no kind is chosen.
std::optional<TaxKind> taxKindOf(const QString &text);

// TOTAL_AMT, TOTAL_TAX and TOTAL_MONEY of a bill.
struct BillTotals
{
    double amount = 0;
    double tax = 0;
    double money = 0;
};

// The totals of lines summing to `sum` at the tax rate `rate` (0.05 for five per cent), all of
// them computed before any is taken; none when one of them is too large to round.
std::optional<BillTotals> billTotals(TaxKind kind, double sum, double rate);

} // namespace vb::lines
