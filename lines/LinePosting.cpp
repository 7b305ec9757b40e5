#include "lines/LinePosting.h"

#include "bill/BillData.h"
#include "bill/HeaderScreen.h"
#include "bill/Rounding.h"
#include "lines/BillTotals.h"
#include "lines/LineUnits.h"
#include "shell/MessagePort.h"
#include "shell/ModuleState.h"
#include "shell/db/Query.h"

#include <QDateTime>
#include <algorithm>

#include <utility>

namespace vb::lines {

namespace {

const QString kTaxKind = QStringLiteral("TAX_KIND");

const char *const kStockSql = "SELECT NOW_QTY FROM STORE_QTY WHERE PROD_ID = :PROD_ID AND STOCK_ID = :STOCK_ID";

double rounded(double value)
{
    return double(bill::roundHalfEven(value));
}

// The local clock. Local time costs a look at the time zone on every call; within one second the
// zone's offset cannot change, so it is looked at once a second.
class LocalClock
{
public:
    EntryTime operator()()
    {
        const qint64 ms = QDateTime::currentMSecsSinceEpoch();
        const qint64 second = ms / 1000;
        if (second != m_second) {
            m_second = second;
            const QDateTime local = QDateTime::fromMSecsSinceEpoch(second * 1000);
            m_start = {local.date(), local.time()};
        }
        return {m_start.date, m_start.time.addMSecs(int(ms - second * 1000))};
    }

private:
    qint64 m_second = -1;
    EntryTime m_start;
};

} // namespace

// The fields read and assigned for every line, found once.
struct LinePosting::Fields
{
    Fields(RecordSet &line, RecordSet &header)
        : number(line[QStringLiteral("MASTERBILLID")]), store(line[QStringLiteral("STORE_ID")]),
          changed(line[QStringLiteral("CHG_DATE")]), changedBy(line[QStringLiteral("CHG_USER")]),
          stock(line[QStringLiteral("STOCK_ID")]), keyInTime(line[QStringLiteral("KEYINTIME")]),
          source(line[QStringLiteral("SOURCEID")]), vQty(line[QStringLiteral("V_QTY")]),
          packQty(line[QStringLiteral("PACK_QTY")]), discount(line[QStringLiteral("U_DIS")]),
          vGiveQty(line[QStringLiteral("V_GIVE_QTY")]), giveQty(line[QStringLiteral("GIVE_QTY")]),
          vPrice(line[QStringLiteral("V_PRICE")]), amount(line[QStringLiteral("AMT")]),
          product(line[QStringLiteral("PROD_ID")]), qty(line[QStringLiteral("QTY")]),
          subTotal(line[QStringLiteral("SUB_TOTAL")]),
          billNumber(header[QStringLiteral("MASTERBILLID")]), billStore(header[QStringLiteral("STORE_ID")]),
          billStock(header[QStringLiteral("STOCK_ID")]), billSource(header[QStringLiteral("SOURCEID")]),
          billDiscount(header[QStringLiteral("U_DIS")]), taxKind(header[kTaxKind]),
          totalAmount(header[QStringLiteral("TOTAL_AMT")]), totalTax(header[QStringLiteral("TOTAL_TAX")]),
          totalMoney(header[QStringLiteral("TOTAL_MONEY")])
    {
    }

    Field &number, &store, &changed, &changedBy, &stock, &keyInTime, &source, &vQty, &packQty, &discount,
        &vGiveQty, &giveQty, &vPrice, &amount, &product, &qty, &subTotal;
    Field &billNumber, &billStore, &billStock, &billSource, &billDiscount, &taxKind, &totalAmount, &totalTax,
        &totalMoney;
};

LinePosting::LinePosting(bill::BillData &data, LineUnits &units)
    : m_data(data), m_units(units), m_clock(LocalClock()),
      m_f(std::make_unique<Fields>(data.CDS_SaleSub, data.CDS_SaleMaster))
{
    RecordSet &lines = m_data.CDS_SaleSub;
    lines.onNewRecord.add([this](RecordSet &) { CDS_SaleSubNewRecord(); });
    lines.beforePost.add([this](RecordSet &) { CDS_SaleSubBeforePost(); });
    lines.afterPost.add([this](RecordSet &) { CDS_SaleSubAfterPost(); });
    lines.afterDelete.add([this](RecordSet &) { CDS_SaleSubAfterDelete(); });
    lines.afterOpen.add([this](RecordSet &) { m_latestDay = {}; });   // another bill's lines
    lines.afterBatch.add([this](RecordSet &) {
        if (std::exchange(m_totalsDue, false))
            computeTotals();
    });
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
    // Written out by hand: a format, even printf's, is parsed anew on every call, once per line.
    char text[16];
    char *p = text;
    const auto twoDigits = [&p](int value) {
        *p++ = char('0' + value / 10);
        *p++ = char('0' + value % 10);
    };
    // From the milliseconds of the day: each of QTime's parts is a call of its own.
    const int ofDay = time.msecsSinceStartOfDay();
    const int seconds = ofDay / 1000;
    twoDigits(seconds / 3600);
    *p++ = ':';
    twoDigits(seconds / 60 % 60);
    *p++ = ':';
    twoDigits(seconds % 60);
    *p++ = ' ';
    // Three digits always: lines are read back in the text order of their times.
    const int ms = ofDay % 1000;
    *p++ = char('0' + ms / 100);
    twoDigits(ms % 100);
    return QString::fromLatin1(text, p - text);
}

QTime LinePosting::entryTime(const EntryTime &now)
{
    constexpr int kLastOfDay = 24 * 3600 * 1000 - 1;
    int ms = now.time.msecsSinceStartOfDay();
    // A line entered within the millisecond of the bill's latest line, or before it on the same
    // day (the clock set back), comes after it: lines keep the order they were entered in.
    if (now.date == m_latestDay && ms <= m_latestMs)
        ms = std::min(m_latestMs + 1, kLastOfDay);
    m_latestDay = now.date;
    m_latestMs = ms;
    return QTime::fromMSecsSinceStartOfDay(ms);
}

void LinePosting::CDS_SaleSubNewRecord()
{
    Fields &f = *m_f;
    const EntryTime now = m_clock();
    if (now.date != m_day) {
        m_day = now.date;
        m_dayText = m_day.toString(QString::fromLatin1(bill::kDateFormat));
    }
    // The header's codes are texts as the line's: copied as text, without a QVariant between.
    f.number.setAsString(f.billNumber.asString());
    f.store.setAsString(f.billStore.asString());
    f.changed.setAsString(m_dayText);
    f.changedBy.setAsString(moduleState().operatorCode);
    f.stock.setAsString(f.billStock.asString());
    f.keyInTime.setAsString(keyInTime(entryTime(now)));
    f.source.setAsString(f.billSource.asString());
    f.vQty.setAsFloat(1.0);
    f.packQty.setAsFloat(1.0);
    f.discount.setAsFloat(f.billDiscount.isNull() ? 100.0 : f.billDiscount.asFloat());
    f.vGiveQty.setAsFloat(0.0);
    f.giveQty.setAsFloat(0.0);
}

void LinePosting::CDS_SaleSubBeforePost()
{
    Fields &f = *m_f;
    const ModuleState &state = moduleState();
    if (state.TOTAL_KIND == 0 || state.TOTAL_KIND == 1) {
        const double amount = f.vQty.asFloat() * f.vPrice.asFloat();
        f.amount.setAsFloat(state.TOTAL_KIND == 0 ? amount : rounded(amount));
    }
    if (state.PROD_CODE == 0 && f.product.asString().isEmpty()) {
        // No product was resolved: the line is dropped without a word.
        m_data.CDS_SaleSub.cancel();
        return;
    }
    // In a batch the totals, and whether they can be rounded, are taken once at its end.
    if (!m_data.CDS_SaleSub.inBatch())
        checkTotalsInRange();
    m_units.deriveBaseUnits(state.PROD_CODE);
    if (state.LOWER_QTY == 2)
        checkStock();
}

void LinePosting::checkTotalsInRange()
{
    Fields &f = *m_f;
    const auto kind = taxKindOf(f.taxKind.asString());
    if (!kind)
        return;
    // The sum once this line is kept: an edited line's stored amount gives way to its new one.
    const RecordSet &lines = m_data.CDS_SaleSub;
    const double replaced = lines.state() == DataSetState::Edit ? lines.currentValue(f.amount.index()).toDouble() : 0.0;
    const double sum = f.subTotal.asFloat() - replaced + f.amount.asFloat();
    if (!billTotals(*kind, sum, moduleState().TAX_SAL))
        m_units.refuseEntered(QStringLiteral("金額合計"));
}

void LinePosting::checkStock()
{
    if (!m_stock) {
        m_stock = std::make_unique<db::Query>(m_data.SQLConnection1);
        m_stock->setSql(QString::fromLatin1(kStockSql));
        m_stockProduct = m_stock->paramIndex(QStringLiteral("PROD_ID"));
        m_stockWarehouse = m_stock->paramIndex(QStringLiteral("STOCK_ID"));
    }
    db::Query &stock = *m_stock;
    stock.setParam(m_stockProduct, m_f->product.value());
    stock.setParam(m_stockWarehouse, m_f->stock.value());
    stock.open();
    const bool known = stock.next() && !stock.isNull(0);
    const double onHand = known ? stock.number(0) : 0.0;
    stock.close();
    // Each line alone against what is stored, whatever the bill's other lines take.
    if (!known || m_f->qty.asFloat() > onHand)
        refuse(QStringLiteral("庫存量不足"));
}

void LinePosting::CDS_SaleSubAfterPost()
{
    totalsAfterChange();
}

void LinePosting::CDS_SaleSubAfterDelete()
{
    totalsAfterChange();
}

void LinePosting::totalsAfterChange()
{
    // A walk that posts every line takes the sum once, at its end: an edited line's post makes
    // the whole sum be taken again, so taking it after each post costs the square of the lines.
    if (m_data.CDS_SaleSub.inBatch())
        m_totalsDue = true;
    else
        computeTotals();
}

void LinePosting::computeTotals()
{
    Fields &f = *m_f;
    const auto kind = taxKindOf(f.taxKind.asString());
    if (!kind)
        return;   // no kind chosen
    if (!m_data.CDS_SaleMaster.isEditing())
        headerBeforeLineChange();
    // Without lines the sum is empty: the bill then totals 0.
    const double sum = f.subTotal.asFloat();
    // All three or none: a total that cannot be rounded leaves the bill's totals as they were.
    const auto totals = billTotals(*kind, sum, moduleState().TAX_SAL);
    if (!totals)
        refuse(QStringLiteral("金額合計 %1 超出範圍..!").arg(numberToText(sum)));
    f.totalAmount.setAsFloat(totals->amount);
    f.totalTax.setAsFloat(totals->tax);
    f.totalMoney.setAsFloat(totals->money);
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
    if (changed && changed != &m_f->taxKind)
        return;
    const QVariant value = header.isActive() && !header.isEmpty() ? m_f->taxKind.value() : QVariant();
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
