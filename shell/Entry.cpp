/*
 * Exports the bill window's entry point under an unmangled C name.
 */
#include "shell/VendralBill.h"

#include "screen/ShowForm.h"

extern "C" int32_t ShowForm(void)
{
    return vb::showBillForm();
}
