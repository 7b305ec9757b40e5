#include "lines/BillTotals.h"

#include "bill/Rounding.h"

#include <initializer_list>

namespace vb::lines {

namespace {

bool allRoundable(std::initializer_list<double> values)
{
    for (double value : values) {
        if (!bill::isRoundable(value))
            return false;
    }
    return true;
}

double rounded(double value)
{
    return double(bill::roundHalfEven(value));
}

} // namespace

std::optional<TaxKind> taxKindOf(const QString &text)
{
    if (text.size() != 1)
        return std::nullopt;
    switch (text.front().unicode()) {
    case u'0': return TaxKind::Added;
    case u'1': return TaxKind::Included;
    case u'2': return TaxKind::Exempt;
    default: return std::nullopt;
    }
}

std::optional<BillTotals> billTotals(TaxKind kind, double sum, double rate)
{
    BillTotals t;
    switch (kind) {
    case TaxKind::Added:
        if (!allRoundable({sum, sum * rate, sum * (1 + rate)}))
            return std::nullopt;
        t.amount = sum;
        t.tax = rounded(sum * rate);
        // From the amount, not as amount plus the rounded tax.
        t.money = rounded(sum * (1 + rate));
        break;
    case TaxKind::Included:
        if (!allRoundable({sum, sum / (1 + rate)}))
            return std::nullopt;
        t.money = sum;
        t.amount = rounded(sum / (1 + rate));
        // What is left of the price once the amount is taken: the parts add up to a whole price.
        t.tax = rounded(sum - t.amount);
        break;
    case TaxKind::Exempt:
        if (!allRoundable({sum}))
            return std::nullopt;
        t.amount = sum;
        t.tax = 0;
        t.money = rounded(sum);
        break;
    }
    return t;
}

} // namespace vb::lines
