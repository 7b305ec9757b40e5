#include "shell/VendralBill.h"

extern "C" int32_t ShowForm(void)
{
    return 0;
}
