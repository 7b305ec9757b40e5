#pragma once

#include <QString>

namespace vb {

// Values that live at module level: one copy per loaded module, not per window. They start
// empty and keep their last values from one window to the next within the process.
struct ModuleState
{
    // Who works where, read again at every window creation.
    QString operatorCode;
    QString storeCode;
    QString warehouseCode;
    // The stock-taking terminal's library, as an absolute path (relative: from the host folder).
    QString terminalLibrary;

    // System parameters, read again at every window creation.
    int PROD_CODE = 0;
    int TOTAL_KIND = 0;
    double TAX_SAL = 0;
    int LOWER_QTY = 0;
    int QTY_DOT = 0;
    int PRICE_DOT = 0;
    int TOTAL_DOT = 0;
    int TAX_DOT = 0;

    // Set by the header record set's open events.
    bool headerOpened = false;

    // Kept by line entry from one event to the next.
    QString entryUnit;
    QString memberDiscountFlag;
    QString secondDiscountFlag;
};

ModuleState &moduleState();

} // namespace vb
