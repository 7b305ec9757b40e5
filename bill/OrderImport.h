#pragma once

namespace vb {
class Field;
}

namespace vb::bill {

class BillData;

// The order number's rule: assigning SOURCEID appends one line for each open line of that
// customer order, and gives a bill without a customer the order's customer first. A refusal on
// the way (the customer, a line's code, posting the line before, a line without a number) ends
// the import there and refuses the order number; the lines appended before it stay.
class OrderImport
{
public:
    explicit OrderImport(BillData &data);
    OrderImport(const OrderImport &) = delete;
    OrderImport &operator=(const OrderImport &) = delete;

    void CDS_SaleMasterSOURCEIDValidate(Field &field);

private:
    BillData &m_data;
};

} // namespace vb::bill
