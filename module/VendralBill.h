#pragma once

// The module's one entry, for the host program.
//
//   int32_t ShowForm(void);
//
// Opens the modal bill window "生鮮領料單據維護" on the calling (GUI) thread and returns when it
// has closed: -1 (all bits set) for true, 0 for false. The window never closes with OK, so a
// normal call returns 0.
//
// No exception leaves the call. An error that would have left it (the database cannot be reached,
// the window cannot be built) makes ShowForm return 0 and leaves the error's text in the dynamic
// property "VendralBill.error" of the QCoreApplication instance (a QString); a call without such
// an error sets that property to an empty string. When ShowForm had to create the application
// object itself (a host that has none), the text is also written to standard error.

#include <stdint.h>

#define VENDRALBILL_ERROR_PROPERTY "VendralBill.error"

#ifdef __cplusplus
extern "C" {
#endif

__attribute__((visibility("default"))) int32_t ShowForm(void);

#ifdef __cplusplus
}
#endif
