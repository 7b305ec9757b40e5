#pragma once

#include "lines/LinePosting.h"
#include "lines/LineScreen.h"
#include "lines/LineUnits.h"
#include "lines/ProductResolution.h"
#include "lines/UnitMenu.h"

#include <QString>
#include <vector>

namespace vb::bill {
class BillData;
}
namespace vb::db {
class Connection;
}

// A scanned code becoming a complete, priced line, as the bill window does it without widgets.
// Shared by the benchmarks that scan codes.
namespace vb::bench {

// A code as scanned, and the lookup (PROD_CODE) it resolves in: sale codes in the sale-code
// lookup, every other kind in the pack-unit lookup.
struct ScanCode
{
    QString code;
    int prodCode = 0;
};

// The bill the codes are entered into: a customer with price history and class discounts, on
// the first day of a running promotion, pricing from the history (PRICE_FLAG "1").
struct ScanBill
{
    QString customer;
    QString customerName;
    double discount = 100;
    QString billDate;
};
// Found in the store; throws when it holds no such customer or promotion.
ScanBill findScanBill(db::Connection &connection);

// `count` codes at random, a fixed sequence for a seed: product codes, second codes, barcodes,
// inner and outer pack barcodes and sale codes in equal shares, with a few of the bill's
// customer's history codes and of the promoted products among them.
std::vector<ScanCode> randomScanCodes(db::Connection &connection, const ScanBill &bill, int count, unsigned seed);

// The window's line rules on a data module whose connection is open. Opens one stored bill for
// editing with the scan bill's customer, date and price source; nothing is written.
class LineEntry
{
public:
    LineEntry(bill::BillData &data, const ScanBill &bill);
    LineEntry(const LineEntry &) = delete;
    LineEntry &operator=(const LineEntry &) = delete;

    // A new line with the window's defaults, for the next code.
    void newLine();
    // The module's work for one code: the code typed into the new line. Throws when it did not
    // become a line with a product.
    void enter(const ScanCode &code);
    // Drops the line (not part of the work).
    void discard();

private:
    bill::BillData &m_data;
    lines::LineUnits m_units;
    lines::UnitMenu m_menu;
    lines::LinePosting m_posting;
    lines::HeadlessLineScreen m_screen;
    lines::ProductResolution m_resolution;
};

} // namespace vb::bench
