/*
 * Gives the amount fields of header and lines a display format derived from the decimals in the
 * module state, then refreshes both sets.
 */
#include "bill/DisplayFormats.h"

#include "bill/BillData.h"
#include "shell/DisplayFormat.h"

namespace vb::bill {

namespace {
void setFormat(RecordSet &set, const char *field, int decimals)
{
    const QString format = formatForDecimals(decimals);
    if (!format.isEmpty()) {
        set.fieldByName(QString::fromLatin1(field)).setDisplayFormat(format);
    }
}
} // namespace

void applyDisplayFormats(BillData &data, const ModuleState &state)
{
    setFormat(data.CDS_SaleSub, "V_QTY", state.QTY_DOT);
    setFormat(data.CDS_SaleSub, "V_PRICE", state.PRICE_DOT);
    // Line amounts follow the price decimals, not those of the totals.
    setFormat(data.CDS_SaleSub, "AMT", state.PRICE_DOT);
    setFormat(data.CDS_SaleMaster, "TOTAL_AMT", state.TOTAL_DOT);
    setFormat(data.CDS_SaleMaster, "TOTAL_MONEY", state.TOTAL_DOT);
    setFormat(data.CDS_SaleMaster, "TOTAL_TAX", state.TAX_DOT);
    // Refreshing comes last, so the controls are told once per set, with every format in place.
    data.CDS_SaleSub.refreshControls();
    data.CDS_SaleMaster.refreshControls();
}

} // namespace vb::bill
