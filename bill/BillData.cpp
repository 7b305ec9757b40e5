#include "bill/BillData.h"

#include "bill/BillLayout.h"
#include "bill/BillSql.h"
#include "bill/HeaderFieldRules.h"
#include "bill/HeaderRules.h"
#include "bill/OrderImport.h"
#include "shell/MessagePort.h"
#include "shell/ModuleState.h"
#include "shell/db/Query.h"
#include "shell/db/Transaction.h"

namespace vb::bill {

BillData::BillData(QObject *parent) : QObject(parent)
{
    declareMasterFields(CDS_SaleMaster);
    declareSubFields(CDS_SaleSub);
    declareEmployeeFields(CDS_Emp);
    declareProjectFields(CDS_PROJ);
    declareProdSaleFields(CDS_ProdSale);

    for (RecordSet *set : {&CDS_SaleMaster, &CDS_SaleSub, &CDS_Emp, &CDS_PROJ, &CDS_ProdSale, &CDS_Query1,
                           &CDS_Query2, &CDS_Query3}) {
        set->setConnection(&SQLConnection1);
    }
    // The header set reads the bills as the window moves through them: opening reads one packet
    // whatever the store's history.
    CDS_SaleMaster.setPacketReader(
        std::make_unique<QueryPacketReader>(SQLConnection1, QStringLiteral("MASTERBILLID"), sql::headerPackets()));
    CDS_SaleMaster.setPacketRecords(kHeaderPacket);
    CDS_SaleSub.setCommandText(sql::linesOfBill());
    CDS_Emp.setCommandText(sql::employees());
    CDS_PROJ.setCommandText(sql::projects());
    CDS_ProdSale.setCommandText(sql::saleCodes());

    CDS_SaleSub.onCalcFields.add([](RecordSet &lines) {
        lines[QStringLiteral("RECID")].setValue(lines.recNo());
    });
    CDS_SaleMaster.setKeyFields({QStringLiteral("MASTERBILLID")});
    CDS_SaleMaster.beforeOpen.add([](RecordSet &) { moduleState().headerOpened = false; });
    // Opening ends with after open and then after scroll; the scroll handler loads the current
    // bill's lines, so the open handler need not read them a second time.
    CDS_SaleMaster.afterOpen.add([](RecordSet &) { moduleState().headerOpened = true; });
    // A move whose bill cannot be read goes back to the bill shown, whose lines stay.
    CDS_SaleMaster.beforeScroll.add([this](RecordSet &header) {
        if (!m_returning)
            m_shownBill = header.isEmpty() ? 0 : header.bookmark();
    });
    CDS_SaleMaster.afterScroll.add([this](RecordSet &) {
        if (!m_returning && !loadLines())
            returnToShownBill();
    });

    DataSource2.setDataSet(&CDS_SaleSub);
    m_headerRules = std::make_unique<HeaderRules>(*this);
    m_headerFieldRules = std::make_unique<HeaderFieldRules>(*this);
    m_orderImport = std::make_unique<OrderImport>(*this);
}

BillData::~BillData() = default;

void BillData::openConnections(const db::ConnectionSettings &settings)
{
    SQLConnection1.setSettings(settings);
    SQLConnection2.setSettings(settings);
    // Both reach the same server: when one is found gone, the other is given up at once rather
    // than waited on again within the same command.
    SQLConnection1.setLostHandler([this] { SQLConnection2.abandon(); });
    SQLConnection2.setLostHandler([this] { SQLConnection1.abandon(); });
    SQLConnection1.open();
}

void BillData::reconnectIfLost()
{
    if (!SQLConnection1.isLost() && !SQLConnection2.isLost()) {
        return;
    }
    // Both reach the same server: when one broke, so did the other.
    SQLConnection1.reconnect();
    if (SQLConnection2.isOpen() || SQLConnection2.isLost()) {
        SQLConnection2.reconnect();
    }
}

db::Connection &BillData::writingConnection()
{
    if (!SQLConnection2.isOpen()) {
        SQLConnection2.open();
    }
    return SQLConnection2;
}

void BillData::openHeader()
{
    CDS_SaleMaster.open();
}

bool BillData::loadLines()
{
    const QVariant number = CDS_SaleMaster.isActive() ? CDS_SaleMaster[QStringLiteral("MASTERBILLID")].value() : QVariant();
    // The first read tells whether the server answers before the lines shown are closed: a
    // server that is gone leaves them as they are.
    QVariant version;
    if (!guarded([&] { version = headerVersion(number); }))
        return false;
    // The grid takes the new lines once, not once for the close and again for the open.
    CDS_SaleSub.disableControls();
    CDS_SaleSub.close();
    CDS_SaleSub.setParam(QStringLiteral("MASTERBILLID"), number.isValid() ? number : QVariant(QString()));
    guarded([&] { openLinesOfOneSave(number, version); });
    CDS_SaleSub.enableControls();
    return true;
}

QVariant BillData::headerVersion(const QVariant &number)
{
    db::Query version(SQLConnection1);
    version.setSql(sql::headerVersion());
    version.setParam(QStringLiteral("MASTERBILLID"), number);
    version.open();
    return version.next() ? version.value(0) : QVariant();
}

void BillData::openLinesOfOneSave(const QVariant &number, QVariant before)
{
    // Under read committed, a save committed by another workstation while the lines are read
    // would show part of its old and part of its new lines. Every save writes the header anew,
    // so a header version unchanged around the read proves the lines came from one save.
    for (int attempt = 1;; ++attempt) {
        CDS_SaleSub.open();
        const QVariant after = headerVersion(number);
        if (after == before || attempt >= db::kRetryAttempts)
            return;
        CDS_SaleSub.close();
        before = after;
    }
}

void BillData::returnToShownBill()
{
    if (m_shownBill == 0 || CDS_SaleMaster.bookmark() == m_shownBill)
        return;
    m_returning = true;
    struct Done { bool &flag; ~Done() { flag = false; } } done{m_returning};
    guarded([this] { CDS_SaleMaster.gotoBookmark(m_shownBill); });
}

void BillData::openProjects()
{
    CDS_PROJ.open();
}

} // namespace vb::bill
