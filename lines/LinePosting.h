#pragma once

#include "shell/data/DataSource.h"

#include <QString>
#include <QDate>
#include <QTime>
#include <QVariant>
#include <functional>
#include <memory>

namespace vb {
class Field;
class RecordSet;
namespace db { class Query; }
namespace bill { class BillData; }
} // namespace vb

namespace vb::lines {

class LineUnits;

// When a line was entered: the local date and time of day, to the millisecond.
struct EntryTime
{
    QDate date;
    QTime time;
};

// What posting does to a line outside its field rules: a new line's defaults, the checks and the
// base-unit derivation before it is kept, and the header's totals and tax after every posted or
// deleted line and whenever the header's tax kind changes. Lines are edited only as part of an
// edited bill: a line edit while the header browses first starts the header's own edit, so its
// rights and the settled-bill check decide, and the totals always have a header to go to.
// Installs its handlers on the data module's sets; both it and the unit rules must outlive it.
class LinePosting
{
public:
    LinePosting(bill::BillData &data, LineUnits &units);
    ~LinePosting();
    LinePosting(const LinePosting &) = delete;
    LinePosting &operator=(const LinePosting &) = delete;

    void CDS_SaleSubNewRecord();
    void CDS_SaleSubBeforePost();
    void CDS_SaleSubAfterPost();
    void CDS_SaleSubAfterDelete();
    // The tax kind shown changed: the totals again, while an opened header is edited and has lines.
    void bsSkinDBRadioGroup2Change();

    // TOTAL_AMT, TOTAL_TAX and TOTAL_MONEY of the edited header from the lines' sum, by its tax kind.
    void computeTotals();

    // The line entry time "hh:nn:ss zzz": milliseconds with three digits.
    static QString keyInTime(const QTime &time);
    // Where new lines take their date and entry time from (the local clock unless a test says
    // otherwise).
    void setClock(std::function<EntryTime()> clock) { m_clock = std::move(clock); }

private:
    void headerBeforeLineChange();
    void totalsAfterChange();
    void followTaxKind(const Field *changed);
    void checkStock();
    // The bill's totals must round with this line's amount in them.
    void checkTotalsInRange();
    // The entry time of a new line: the clock's, or the millisecond after the bill's latest line.
    QTime entryTime(const EntryTime &now);

    struct Fields;

    bill::BillData &m_data;
    LineUnits &m_units;
    std::function<EntryTime()> m_clock;
    std::unique_ptr<Fields> m_f;
    QDate m_day;                          // the day of the last new line, and its text
    QString m_dayText;
    QDate m_latestDay;                    // the entry time of the bill's latest new line
    int m_latestMs = 0;
    std::unique_ptr<db::Query> m_stock;   // prepared once, bound for every line
    int m_stockProduct = 0;               // its parameters
    int m_stockWarehouse = 0;
    DataSource m_taxKindLink;             // what the tax-kind selector is bound to
    QVariant m_shownTaxKind;
    bool m_totalsDue = false;             // lines changed in the batch running
};

} // namespace vb::lines
