#pragma once

#include <QString>

namespace vb {
class Field;
class RecordSet;
} // namespace vb

namespace vb::bill {

class BillData;

// The rules of the header's customer, employee and project codes: each looks the code up as it
// was assigned and copies what it finds into the header. A refused code keeps the former value;
// whatever assigned it stops there. Talks to the screen through the header rules' HeaderScreen.
class HeaderFieldRules
{
public:
    explicit HeaderFieldRules(BillData &data);
    HeaderFieldRules(const HeaderFieldRules &) = delete;
    HeaderFieldRules &operator=(const HeaderFieldRules &) = delete;

    void CDS_SaleMasterCUST_IDValidate(Field &field);
    void CDS_SaleMasterSALES_IDValidate(Field &field);
    void CDS_SaleMasterPROJ_IDValidate(Field &field);

    // The end of the project pick: PROJ_ID of the picked row into the header (the project rule
    // runs, also for the project already there). The pick's list is closed whatever happens.
    void takePickedProject(RecordSet &picked);

private:
    BillData &m_data;
};

// A code as the lookups bind it: an empty code is looked up as empty text, not as NULL.
QString codeOf(const Field &field);

} // namespace vb::bill
