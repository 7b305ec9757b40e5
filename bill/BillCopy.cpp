/*
 * Reads the header's texts and the lines before inserting the new header record, because
 * afterwards the current record is the new one.
 */
#include "bill/BillCopy.h"

#include "bill/BillData.h"

#include <QStringList>

namespace vb::bill {

void copyCurrentBill(BillData &data)
{
    RecordSet &header = data.CDS_SaleMaster;
    RecordSet &lines = data.CDS_SaleSub;

    QStringList texts;
    for (int i = 0; i < header.fieldCount(); ++i) {
        const Field &f = header.fieldAt(i);
        // Other fields get an empty placeholder, so position i in texts still matches field i
        // below.
        texts << (f.role() == FieldRole::Data ? f.asString() : QString());
    }
    RecordSet copiedLines;
    copiedLines.copyContentFrom(lines);

    header.insert();
    for (int i = 0; i < header.fieldCount(); ++i) {
        Field &f = header.fieldAt(i);
        if (f.role() == FieldRole::Data)
            f.setValue(texts.at(i));
    }
    lines.copyContentFrom(copiedLines);
}

} // namespace vb::bill
