#pragma once

#include <cstdint>

namespace vb {

// What the exported ShowForm does: create the bill window, run it modally, destroy it.
// Returns -1 for a window closed with OK, else 0. Never throws: an error that would leave the
// call is left in the application's "VendralBill.error" property.
int32_t showBillForm();

} // namespace vb
