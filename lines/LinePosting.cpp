#include "lines/LinePosting.h"

#include "bill/BillData.h"
#include "bill/HeaderScreen.h"
#include "bill/Rounding.h"
#include "lines/LineUnits.h"
#include "shell/MessagePort.h"
#include "shell/ModuleState.h"
#include "shell/db/Query.h"

#include <QDate>

namespace vb::lines {

namespace {

const QString kTaxKind = QStringLiteral("TAX_KIND");

const char *const kStockSql = "SELECT NOW_QTY FROM STORE_QTY WHERE PROD_ID = :PROD_ID AND STOCK_ID = :STOCK_ID";

[[noreturn]] void refuse(const QString &text)
{
    messages().warn(text);
    throw Abort();
}

double rounded(double value)
{
    return double(bill::roundHalfEven(value));
}

} // namespace

LinePosting::LinePosting(bill::BillData &data, LineUnits &units)
    : m_data(data), m_units(units), m_clock([] { return QTime::currentTime(); })
{
    RecordSet &lines = m_data.CDS_SaleSub;
    lines.onNewRecord.add([this](RecordSet &) { CDS_SaleSubNewRecord(); });
    lines.beforePost.add([this](RecordSet &) { CDS_SaleSubBeforePost(); });
    lines.afterPost.add([this](RecordSet &) { CDS_SaleSubAfterPost(); });
    lines.afterDelete.add([this](RecordSet &) { CDS_SaleSubAfterDelete(); });
    lines.beforeInsert.add([this](RecordSet &) { headerBeforeLineChange(); });
    lines.beforeEdit.add([this](RecordSet &) { headerBeforeLineChange(); });
    lines.beforeDelete.add([this](RecordSet &) { headerBeforeLineChange(); });

    // The selector follows the header's TAX_KIND as a bound control does: it hears of every
    // change of the current record, and its choice changes only when the value does.
    m_taxKindLink.setDataSet(&m_data.CDS_SaleMaster);
    QObject::connect(&m_taxKindLink, &DataSource::dataChange, &m_taxKindLink,
                     [this](const Field *changed) { followTaxKind(changed); });
    followTaxKind(nullptr);
}

LinePosting::~LinePosting() = default;

QString LinePosting::keyInTime(const QTime &time)
{
    return time.toString(QStringLiteral("hh:mm:ss ")) + QStringLiteral("%1").arg(time.msec(), 2, 10, QLatin1Char('0'));
}

void LinePosting::CDS_SaleSubNewRecord()
{
    RecordSet &line = m_data.CDS_SaleSub;
    const RecordSet &header = m_data.CDS_SaleMaster;
    const ModuleState &state = moduleState();
    line[QStringLiteral("MASTERBILLID")].setValue(header[QStringLiteral("MASTERBILLID")].value());
    line[QStringLiteral("STORE_ID")].setValue(header[QStringLiteral("STORE_ID")].value());
    line[QStringLiteral("CHG_DATE")].setValue(QDate::currentDate().toString(QString::fromLatin1(bill::kDateFormat)));
    line[QStringLiteral("CHG_USER")].setValue(state.operatorCode);
    line[QStringLiteral("STOCK_ID")].setValue(header[QStringLiteral("STOCK_ID")].value());
    line[QStringLiteral("KEYINTIME")].setValue(keyInTime(m_clock()));
    line[QStringLiteral("SOURCEID")].setValue(header[QStringLiteral("SOURCEID")].value());
    line[QStringLiteral("V_QTY")].setValue(1.0);
    line[QStringLiteral("PACK_QTY")].setValue(1.0);
    const Field &discount = header[QStringLiteral("U_DIS")];
    line[QStringLiteral("U_DIS")].setValue(discount.isNull() ? 100.0 : discount.asFloat());
    line[QStringLiteral("V_GIVE_QTY")].setValue(0.0);
    line[QStringLiteral("GIVE_QTY")].setValue(0.0);
}

void LinePosting::CDS_SaleSubBeforePost()
{
    RecordSet &line = m_data.CDS_SaleSub;
    const ModuleState &state = moduleState();
    if (state.TOTAL_KIND == 0 || state.TOTAL_KIND == 1) {
        const double amount = line[QStringLiteral("V_QTY")].asFloat() * line[QStringLiteral("V_PRICE")].asFloat();
        line[QStringLiteral("AMT")].setValue(state.TOTAL_KIND == 0 ? amount : rounded(amount));
    }
    if (state.PROD_CODE == 0 && line[QStringLiteral("PROD_ID")].asString().isEmpty()) {
        // No product was resolved: the line is dropped without a word.
        line.cancel();
        return;
    }
    m_units.deriveBaseUnits(state.PROD_CODE);
    if (state.LOWER_QTY == 2)
        checkStock();
}

void LinePosting::checkStock()
{
    RecordSet &line = m_data.CDS_SaleSub;
    if (!m_stock) {
        m_stock = std::make_unique<db::Query>(m_data.SQLConnection1);
        m_stock->setSql(QString::fromLatin1(kStockSql));
    }
    db::Query &stock = *m_stock;
    stock.setParam(QStringLiteral("PROD_ID"), line[QStringLiteral("PROD_ID")].value());
    stock.setParam(QStringLiteral("STOCK_ID"), line[QStringLiteral("STOCK_ID")].value());
    stock.open();
    const bool known = stock.next() && !stock.isNull(0);
    const double onHand = known ? stock.number(0) : 0.0;
    stock.close();
    // Each line alone against what is stored, whatever the bill's other lines take.
    if (!known || line[QStringLiteral("QTY")].asFloat() > onHand)
        refuse(QStringLiteral("庫存量不足"));
}

void LinePosting::CDS_SaleSubAfterPost()
{
    computeTotals();
}

void LinePosting::CDS_SaleSubAfterDelete()
{
    computeTotals();
}

void LinePosting::computeTotals()
{
    RecordSet &header = m_data.CDS_SaleMaster;
    const QString kind = header[kTaxKind].asString();
    if (kind != QLatin1String("0") && kind != QLatin1String("1") && kind != QLatin1String("2"))
        return;   // no kind chosen
    if (!header.isEditing())
        headerBeforeLineChange();
    // Without lines the sum is empty: the bill then totals 0.
    const double sum = m_data.CDS_SaleSub[QStringLiteral("SUB_TOTAL")].asFloat();
    const double rate = moduleState().TAX_SAL;
    Field &amount = header[QStringLiteral("TOTAL_AMT")];
    Field &tax = header[QStringLiteral("TOTAL_TAX")];
    Field &money = header[QStringLiteral("TOTAL_MONEY")];
    if (kind == QLatin1String("0")) {
        amount.setValue(sum);
        tax.setValue(rounded(amount.asFloat() * rate));
        // From the amount, not as amount plus the rounded tax.
        money.setValue(rounded(amount.asFloat() * (1 + rate)));
    } else if (kind == QLatin1String("1")) {
        money.setValue(sum);
        amount.setValue(rounded(money.asFloat() / (1 + rate)));
        tax.setValue(rounded(amount.asFloat() * rate));
    } else {
        amount.setValue(sum);
        tax.setValue(0.0);
        money.setValue(rounded(amount.asFloat()));
    }
}

void LinePosting::bsSkinDBRadioGroup2Change()
{
    const RecordSet &lines = m_data.CDS_SaleSub;
    if (moduleState().headerOpened && m_data.CDS_SaleMaster.isEditing() && lines.isActive() && lines.recordCount() > 0)
        computeTotals();
}

void LinePosting::followTaxKind(const Field *changed)
{
    const RecordSet &header = m_data.CDS_SaleMaster;
    if (changed && changed->name() != kTaxKind)
        return;
    const QVariant value = header.isActive() && !header.isEmpty() ? header[kTaxKind].value() : QVariant();
    if (value == m_shownTaxKind)
        return;
    m_shownTaxKind = value;
    // A bound control's notification: nothing may escape into whoever changed the value.
    guarded([this] { bsSkinDBRadioGroup2Change(); });
}

void LinePosting::headerBeforeLineChange()
{
    RecordSet &header = m_data.CDS_SaleMaster;
    if (header.isEditing())
        return;
    // Editing an empty header set would start a new bill, which reloads the lines under the edit.
    if (!header.isActive() || header.isEmpty())
        refuse(QStringLiteral("請先新增單據..!"));
    // The header's own edit: the window's rights and the settled-bill check decide, and refuse
    // the line edit with it.
    header.edit();
}

} // namespace vb::lines
