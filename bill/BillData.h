#pragma once

#include "shell/data/DataSource.h"
#include "shell/data/RecordSet.h"
#include "shell/db/Connection.h"

#include <QObject>
#include <memory>

namespace vb::bill {

class HeaderFieldRules;
class HeaderRules;
class OrderImport;

// Bills the header set reads at a time.
constexpr int kHeaderPacket = 100;

// The bill window's data: both connections, the header and line record sets, the lookups and the
// work sets. Owned by the window and living as long as it does.
class BillData : public QObject
{
    Q_OBJECT

public:
    explicit BillData(QObject *parent = nullptr);
    ~BillData() override;

    // Opens the main connection; the writing connection opens on first use.
    void openConnections(const db::ConnectionSettings &settings);
    db::Connection &writingConnection();
    // After a connection to the server was found lost, attaches both connections again (the
    // writing one if it was in use), so the next command runs on live ones; the record sets keep
    // their rows and the bill being entered. Throws as opening does while the server is away.
    void reconnectIfLost();

    // Opens the header set on the stored bills, ascending by number, reading its first packet; its
    // open events load the first bill's lines.
    void openHeader();
    // Reloads the lines of the current header; a database error is reported and leaves the
    // line set closed, or, when the first read fails, as it was (then false).
    bool loadLines();
    void openProjects();

    db::Connection SQLConnection1;
    db::Connection SQLConnection2;

    RecordSet CDS_SaleMaster{QStringLiteral("CDS_SaleMaster")};
    RecordSet CDS_SaleSub{QStringLiteral("CDS_SaleSub")};
    RecordSet CDS_Emp{QStringLiteral("CDS_Emp")};
    RecordSet CDS_PROJ{QStringLiteral("CDS_PROJ")};
    RecordSet CDS_ProdSale{QStringLiteral("CDS_ProdSale")};
    RecordSet CDS_Query1{QStringLiteral("CDS_Query1")};
    RecordSet CDS_Query2{QStringLiteral("CDS_Query2")};
    RecordSet CDS_Query3{QStringLiteral("CDS_Query3")};
    RecordSet ClientDataSet1{QStringLiteral("ClientDataSet1")};

    DataSource DataSource2{QStringLiteral("DataSource2")};
    DataSource DS_Search{QStringLiteral("DS_Search")};

    // Defaults, checks, numbering, saving and deleting of the header (wired to its events).
    HeaderRules &headerRules() { return *m_headerRules; }
    // The customer, employee and project codes' rules (wired to their fields).
    HeaderFieldRules &headerFieldRules() { return *m_headerFieldRules; }
    // The order number's rule, which imports the order's open lines.
    OrderImport &orderImport() { return *m_orderImport; }

private:
    QVariant headerVersion(const QVariant &number);
    void openLinesOfOneSave(const QVariant &number, QVariant before);
    void returnToShownBill();

    std::unique_ptr<HeaderRules> m_headerRules;
    std::unique_ptr<HeaderFieldRules> m_headerFieldRules;
    std::unique_ptr<OrderImport> m_orderImport;
    RecordSet::Bookmark m_shownBill = 0;   // the bill shown before a move
    bool m_returning = false;
};

} // namespace vb::bill
