#pragma once

#include <QStringList>

namespace vb {
class RecordSet;
}

namespace vb::bill {

// The columns of the bill header, in declaration order (also the order of the header insert).
const QStringList &masterColumns();
// The columns of the line insert, in its order.
const QStringList &lineInsertColumns();

void declareMasterFields(RecordSet &set);     // CDS_SaleMaster
void declareSubFields(RecordSet &set);        // CDS_SaleSub, with RECID and SUB_TOTAL
void declareEmployeeFields(RecordSet &set);   // CDS_Emp
void declareProjectFields(RecordSet &set);    // CDS_PROJ
void declareProdSaleFields(RecordSet &set);   // CDS_ProdSale

} // namespace vb::bill
