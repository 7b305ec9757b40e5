/*
 * Gives a bill test a complete data module with no window. Starting a fixture fills the shared
 * module state, directs messages to its recording port, builds the data module, attaches the fake
 * screen to the header rules and only then opens the connections and the header. Tests drive the
 * header and line record sets directly, then read results through queries on the module's own
 * connection, messages from the port and screen effects from the fake's counters.
 */
#pragma once

#include "support/Checks.h"
#include "support/TestDatabase.h"

#include "bill/BillData.h"
#include "bill/HeaderRules.h"
#include "bill/HeaderScreen.h"
#include "shell/MessagePort.h"
#include "shell/ModuleState.h"
#include "shell/db/Connection.h"
#include "shell/db/Query.h"

#include <QDate>
#include <memory>
#include <optional>

namespace vb::test {

// A screen without widgets: the date boxes follow the header unless a test puts another date in
// them; it counts what the rules did to the screen.
class FakeHeaderScreen : public vb::bill::HeaderScreen
{
public:
    explicit FakeHeaderScreen(const vb::RecordSet &header) : m_fields(header) {}
    // A date set by a test wins over the header's, like a date in the box that the header does not
    // hold.
    QDate shownBillDate() const override { return billDate ? *billDate : m_fields.shownBillDate(); }
    QDate shownAccountDate() const override { return accountDate ? *accountDate : m_fields.shownAccountDate(); }
    void setImportEnabled(bool enabled) override { importEnabled = enabled; }
    void clearProjectName() override { ++projectCleared; projectName.clear(); }
    void showProjectName(const QString &name) override { projectName = name; ++projectShown; }
    // busyDepth is back at 0 once the calls are paired; busyShown stays true after the first busy
    // call, so a test can still see it afterwards.
    void setBusy(bool busy) override { busyDepth += busy ? 1 : -1; busyShown |= busy; }

    std::optional<QDate> billDate;
    std::optional<QDate> accountDate;
    bool importEnabled = true;
    int projectCleared = 0;
    QString projectName;
    int projectShown = 0;
    int busyDepth = 0;
    bool busyShown = false;

private:
    vb::bill::HeadlessScreen m_fields;
};

// A bill window's data module on its own copy of the store schema, with the rules talking to a
// fake screen and the messages recorded.
struct BillFixture
{
    explicit BillFixture(TestDatabase &db, const QString &name) : path(db.freshCopy(name)) { start(); }
    // Another window on the same database.
    BillFixture(const BillFixture &other, int) : path(other.path) { start(); }
    ~BillFixture()
    {
        // Members are destroyed in reverse order, the screen before the data module, so the rules
        // must let go of the screen here. The port is a member as well and must not stay
        // registered.
        data->headerRules().setScreen(nullptr);
        vb::setMessagePort(nullptr);
    }

    void start()
    {
        vb::ModuleState &state = vb::moduleState();
        state.operatorCode = QStringLiteral("E001");
        state.storeCode = QStringLiteral("S01");
        state.warehouseCode = QStringLiteral("W01");
        vb::setMessagePort(&port);
        data = std::make_unique<vb::bill::BillData>();
        screen = std::make_unique<FakeHeaderScreen>(data->CDS_SaleMaster);
        data->headerRules().setScreen(screen.get());
        data->openConnections(TestDatabase::settingsFor(path));
        data->openHeader();
    }

    vb::RecordSet &header() { return data->CDS_SaleMaster; }
    vb::RecordSet &lines() { return data->CDS_SaleSub; }
    vb::db::Connection &db() { return data->SQLConnection1; }

    // A new bill with an employee, ready to take lines.
    void newBill()
    {
        header().insert();
        header()[QStringLiteral("SALES_ID")].setValue(QStringLiteral("E002"));
        header()[QStringLiteral("SALES_NAME")].setValue(QStringLiteral("王小明"));
    }
    void addLine(const QString &product, double amount = 10)
    {
        lines().append();
        // The record count becomes the seconds, padded to two digits: a count of 3 gives "10:00:03
        // 00".
        lines()[QStringLiteral("KEYINTIME")].setValue(QStringLiteral("10:00:%1 00").arg(lines().recordCount(), 2, 10, QLatin1Char('0')));
        lines()[QStringLiteral("PROD_ID")].setValue(product);
        lines()[QStringLiteral("AMT")].setValue(amount);
        lines().post();
    }
    QVariant stored(const QString &sql, const QVariantMap &params = {})
    {
        vb::db::Query q(db());
        q.setSql(sql);
        for (auto it = params.begin(); it != params.end(); ++it)
            q.setParam(it.key(), it.value());
        q.open();
        // A NULL column reads as an invalid QVariant, so this text tells a missing row from a
        // NULL. count() turns both into 0.
        return q.next() ? q.value(0) : QVariant(QStringLiteral("<no row>"));
    }
    qint64 count(const QString &sql, const QVariantMap &params = {}) { return stored(sql, params).toLongLong(); }

    QString path;
    vb::RecordingMessagePort port;
    std::unique_ptr<vb::bill::BillData> data;
    std::unique_ptr<FakeHeaderScreen> screen;
};

} // namespace vb::test
