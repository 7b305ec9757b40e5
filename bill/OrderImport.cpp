#include "bill/OrderImport.h"

#include "bill/BillData.h"
#include "bill/BillSql.h"
#include "bill/HeaderFieldRules.h"
#include "shell/ModuleState.h"
#include "shell/data/RecordSet.h"

#include <vector>

namespace vb::bill {

namespace {

const QString kCustomer = QStringLiteral("CUST_ID");

// One open order line, as the bill line takes it.
struct OrderLine
{
    QVariant code;
    QVariant unit;
    QVariant quantity;
    QVariant price;
    QVariant discount;
};

// The order line's numbers, which the line takes only with the code and sale-code lookups.
struct OrderNumber
{
    QVariant OrderLine::*value;
    const char *name;
};
const OrderNumber kNumbers[] = {
    {&OrderLine::quantity, "數量"},
    {&OrderLine::price, "單價"},
    {&OrderLine::discount, "折扣"},
};

bool isNull(const QVariant &value)
{
    return !value.isValid() || value.isNull();
}

// An empty number would stop the copy halfway with a bare conversion error, the line half
// built; this names the order line and nothing of it is appended.
void requireNumbers(const OrderLine &line, const QString &order, int position)
{
    for (const OrderNumber &number : kNumbers) {
        if (!isNull(line.*number.value))
            continue;
        const QString code = line.code.toString();
        const QString which = code.isEmpty()
            ? QStringLiteral("訂單 %1 的第 %2 筆明細").arg(order).arg(position)
            : QStringLiteral("訂單 %1 的第 %2 筆明細（商品 %3）").arg(order).arg(position).arg(code);
        throw VendralError(QStringLiteral("%1沒有%2，無法轉入..!").arg(which, QString::fromUtf8(number.name)));
    }
}

} // namespace

OrderImport::OrderImport(BillData &data) : m_data(data)
{
    m_data.CDS_SaleMaster[QStringLiteral("SOURCEID")].setRule([this](Field &f) { CDS_SaleMasterSOURCEIDValidate(f); });
}

void OrderImport::CDS_SaleMasterSOURCEIDValidate(Field &field)
{
    RecordSet &header = field.recordSet();
    const QString order = codeOf(field);
    const QString customer = header[kCustomer].asString();

    RecordSet &query = m_data.CDS_Query3;
    query.close();
    query.clearParams();
    query.setCommandText(sql::openOrderLines(!customer.isEmpty()));
    query.setParam(QStringLiteral("SOURCEID"), order);
    if (!customer.isEmpty())
        query.setParam(kCustomer, customer);
    query.open();
    // The rows are taken out first: the line rules run between them and may read on their own.
    std::vector<OrderLine> rows;
    QVariant orderCustomer = QString::fromLatin1("");
    for (query.first(); !query.eof(); query.next()) {
        if (rows.empty())
            orderCustomer = query[kCustomer].value();
        rows.push_back({query[QStringLiteral("TEMPPRODID")].value(), query[QStringLiteral("V_UNIT")].value(),
                        query[QStringLiteral("V_QTY")].value(), query[QStringLiteral("B_PRICE")].value(),
                        query[QStringLiteral("U_DIS")].value()});
    }
    query.close();

    // The customer rule may refuse (no such customer, also for an order that was not found, or
    // a stopped one): its message is the only one and the order number is refused with it.
    if (customer.isEmpty())
        header[kCustomer].setValue(isNull(orderCustomer) ? QVariant(QString::fromLatin1("")) : orderCustomer);

    const int prodCode = moduleState().PROD_CODE;
    const bool withNumbers = prodCode == 0 || prodCode == 1;
    RecordSet &lines = m_data.CDS_SaleSub;
    int position = 0;
    for (const OrderLine &row : rows) {
        ++position;
        if (withNumbers)
            requireNumbers(row, order, position);
        lines.append();
        lines[QStringLiteral("TEMPPRODID")].setValue(row.code);
        if (!withNumbers)
            continue;
        lines[QStringLiteral("V_UNIT")].setValue(row.unit.toString());
        lines[QStringLiteral("V_QTY")].setValue(row.quantity.toDouble());
        lines[QStringLiteral("V_PRICE")].setValue(row.price.toDouble());
        lines[QStringLiteral("U_DIS")].setValue(row.discount.toDouble());
    }
}

} // namespace vb::bill
