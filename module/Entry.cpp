/*
 * Exports ShowForm with C linkage and passes its result through.
 */
#include "module/VendralBill.h"

#include "module/ShowForm.h"

extern "C" int32_t ShowForm(void)
{
    return vb::showBillForm();
}
