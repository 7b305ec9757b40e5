/*
 * Supplies the bill and account dates where there is no window, parsed from the header's text.
 */
#include "bill/HeaderScreen.h"

#include "shell/data/RecordSet.h"

namespace vb::bill {

namespace {

QDate dateOf(const RecordSet &header, const char *field)
{
    if (!header.isActive())
        return {};
    // Text not in kDateFormat gives an invalid date, which the posting check refuses for
    // BILL_DATE.
    return QDate::fromString(header.fieldByName(QString::fromLatin1(field)).asString(),
                             QString::fromLatin1(kDateFormat));
}

} // namespace

QDate HeadlessScreen::shownBillDate() const
{
    return dateOf(m_header, "BILL_DATE");
}

QDate HeadlessScreen::shownAccountDate() const
{
    return dateOf(m_header, "ACC_DATE");
}

} // namespace vb::bill
