#pragma once

#include "shell/ModuleState.h"

namespace vb::bill {

class BillData;

// Shows quantities, prices, totals and tax with the decimals of the system parameters; a value
// outside 0 to 3 keeps the field's own format. Stored values are not touched.
void applyDisplayFormats(BillData &data, const ModuleState &state);

} // namespace vb::bill
