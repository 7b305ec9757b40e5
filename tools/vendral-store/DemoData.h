#pragma once

#include <QDate>
#include <QString>

namespace vb::db {
class Connection;
}

namespace vb::store {

// How much demo data to generate. The defaults give a store a person can try the window in;
// large() gives the volumes the benchmarks run against. The same options always give the
// same rows for the same day.
struct DemoOptions
{
    int products = 2000;
    int saleCodePercent = 10;       // products that also get a sale code in PROD_SALE
    int employees = 30;
    int customers = 200;
    int projects = 20;
    int openOrders = 20;
    int bills = 300;
    int minLines = 1;
    int maxLines = 15;
    int billDays = 120;             // stored bills are spread over this many days before today
    int historyPerCustomer = 10;    // STORY_SAL rows per customer
    QDate today = QDate::currentDate();
    unsigned seed = 20050802;
    int commitEvery = 20000;        // rows per transaction

    static DemoOptions large();
};

// The operator, store and warehouse the demo data is made for; the settings files name them.
struct DemoContext
{
    static QString operatorId() { return QStringLiteral("E001"); }
    static QString storeId() { return QStringLiteral("S01"); }
    static QString stockId() { return QStringLiteral("A02"); }
    // Orvane.dat as CSV (vendral-dat from-csv form): the system parameters the demo data is made
    // for, with decimals that show every stored value as it is.
    static QString systemParametersCsv();
};

// Fills an open connection that holds the empty schema. Runs in its own transactions;
// throws DbError when the database refuses a row.
void fillDemoData(vb::db::Connection &connection, const DemoOptions &options);

} // namespace vb::store
