#pragma once

namespace vb::bill {

class BillData;

// "單據覆製": the current bill becomes a new, unnumbered one. The header's columns are assigned
// by their text in declaration order, so every column's rule runs as if typed (the date draws
// "WAIT" again, the customer brings its salesperson); then the lines are put back as they were.
// A rule that refuses a column ends the copy there: the new bill keeps what was assigned and the
// lines stay as loaded for it. The error of the refusing rule reaches the caller.
void copyCurrentBill(BillData &data);

} // namespace vb::bill
