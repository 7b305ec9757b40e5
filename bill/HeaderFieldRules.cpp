/*
 * Looks up the header's customer, employee and project codes as they are assigned. The constructor
 * hooks one rule to each field; a rule runs its query and passes the result to the header or the
 * screen. The customer rule also assigns the employee code, which sets off the employee rule in
 * turn. A refused customer raises Abort before any other header field is touched.
 */
#include "bill/HeaderFieldRules.h"

#include "bill/BillData.h"
#include "bill/BillSql.h"
#include "bill/HeaderRules.h"
#include "shell/MessagePort.h"
#include "shell/data/RecordSet.h"
#include "shell/db/Query.h"

namespace vb::bill {

namespace {

const QString kCustomer = QStringLiteral("CUST_ID");
const QString kEmployee = QStringLiteral("SALES_ID");
const QString kProject = QStringLiteral("PROJ_ID");

// Never returns, so code after a failed check can rely on the check having passed.
[[noreturn]] void refuse(const QString &text)
{
    messages().warn(text);
    throw Abort();
}

// A customer's discount: 100 (nothing off) unless the stored value is a number.
double discountOf(const QVariant &stored)
{
    if (!stored.isValid() || stored.isNull())
        return 100;
    // Text goes through textToNumber, and text it cannot read counts as 100. A numeric 0 is a
    // number and stays 0.
    if (stored.typeId() == QMetaType::QString) {
        double value = 0;
        return textToNumber(stored.toString(), &value) ? value : 100;
    }
    bool ok = false;
    const double value = stored.toDouble(&ok);
    return ok ? value : 100;
}

} // namespace

QString codeOf(const Field &field)
{
    const QString code = field.asString();
    return code.isNull() ? QString::fromLatin1("") : code;
}

HeaderFieldRules::HeaderFieldRules(BillData &data) : m_data(data)
{
    // The rules capture this object, so it has to live for as long as these fields can still be
    // assigned.
    RecordSet &header = m_data.CDS_SaleMaster;
    header[kCustomer].setRule([this](Field &f) { CDS_SaleMasterCUST_IDValidate(f); });
    header[kEmployee].setRule([this](Field &f) { CDS_SaleMasterSALES_IDValidate(f); });
    header[kProject].setRule([this](Field &f) { CDS_SaleMasterPROJ_IDValidate(f); });
}

void HeaderFieldRules::CDS_SaleMasterCUST_IDValidate(Field &field)
{
    HeaderScreen &screen = m_data.headerRules().screen();
    db::Query customer(m_data.SQLConnection1);
    customer.setSql(sql::customer());
    customer.setParam(kCustomer, codeOf(field));
    customer.open();
    if (!customer.next()) {
        // Only an unknown code switches the import off; the refusal of a stopped customer below
        // leaves the button as it was.
        screen.setImportEnabled(false);
        refuse(QStringLiteral("客戶代號輸入錯誤..!"));
    }
    if (customer.value(QStringLiteral("STATE")).toString() == QLatin1String("True"))
        refuse(QStringLiteral("客戶已列入停止往來..!"));

    // All values are read and the query is closed before the first assignment, because the
    // assignments run other rules, and the employee rule opens a query on the same connection.
    const QVariant name = customer.value(QStringLiteral("CUST_NAME"));
    const QVariant taxKind = customer.value(QStringLiteral("TAX_KIND"));
    const QVariant priceFlag = customer.value(QStringLiteral("PRICE_FLAG"));
    const QVariant salesId = customer.value(QStringLiteral("SALES_ID"));
    const QVariant address = customer.value(QStringLiteral("FREI_ADD"));
    const QVariant phone = customer.value(QStringLiteral("TEL_1"));
    const double discount = discountOf(customer.value(QStringLiteral("U_DIS")));
    customer.close();

    // In this order: a changed tax kind sums the bill again before the price source changes,
    // and the employee code runs its own rule.
    RecordSet &header = field.recordSet();
    header[QStringLiteral("U_DIS")].setValue(discount);
    header[QStringLiteral("CUST_NAME")].setValue(name);
    header[QStringLiteral("TAX_KIND")].setValue(taxKind);
    header[QStringLiteral("PRICE_FLAG")].setValue(priceFlag);
    header[kEmployee].setValue(salesId);
    header[QStringLiteral("REC_MEM")].setValue(name);
    header[QStringLiteral("REC_ADD")].setValue(address);
    header[QStringLiteral("REC_PHONE")].setValue(phone);
    // Reached only when every assignment above went through without an exception.
    screen.setImportEnabled(true);
}

void HeaderFieldRules::CDS_SaleMasterSALES_IDValidate(Field &field)
{
    db::Query employee(m_data.SQLConnection1);
    employee.setSql(sql::employeeName());
    employee.setParam(QStringLiteral("EMPLOYEE_ID"), codeOf(field));
    employee.open();
    // An unknown code is taken as it is; the posting check refuses a bill without a name.
    if (!employee.next())
        return;
    const QVariant name = employee.value(0);
    employee.close();
    field.recordSet()[QStringLiteral("SALES_NAME")].setValue(name);
}

void HeaderFieldRules::CDS_SaleMasterPROJ_IDValidate(Field &field)
{
    if (field.recordSet().state() == DataSetState::Browse)
        return;
    db::Query project(m_data.SQLConnection1);
    project.setSql(sql::projectName());
    project.setParam(kProject, codeOf(field));
    project.open();
    // An unknown project is not refused: it gives an empty name, which replaces the name of the
    // former project on the screen.
    const QString name = project.next() ? project.value(0).toString() : QString();
    project.close();
    m_data.headerRules().screen().showProjectName(name);
}

void HeaderFieldRules::takePickedProject(RecordSet &picked)
{
    try {
        // The value comes from the picked row, so the list can be closed only after this
        // assignment, on the failing path as well as the good one.
        m_data.CDS_SaleMaster[kProject].setValue(picked[kProject].value());
    } catch (...) {
        picked.close();
        throw;
    }
    picked.close();
}

} // namespace vb::bill
