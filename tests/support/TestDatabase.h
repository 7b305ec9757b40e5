#pragma once

#include "shell/db/Connection.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <memory>

namespace vb::test {

// The integer in the first column of the statement's first row (a COUNT(*), a counter);
// -1 when there is no row.
qint64 scalar(vb::db::Connection &connection, const QString &sql, const QVariantMap &params = {});
// Each row of the statement as its columns' display texts, joined by spaces.
QStringList rowTexts(vb::db::Connection &connection, const QString &sql, const QVariantMap &params = {});
// Runs one statement with named parameters.
void exec(vb::db::Connection &connection, const QString &sql, const QVariantMap &params = {});

// Embedded Firebird databases for tests: one template per schema and test process, built from
// a DDL script, and a fresh copy of it for each test case.
class TestDatabase
{
public:
    // The store schema from db/schema.sql.
    TestDatabase();
    // A template from the given DDL script (for tests with a small schema of their own).
    explicit TestDatabase(const QString &ddl);

    // Why the store schema cannot be used, or empty when it can.
    static QString missingSchema();

    // A new copy of the template under the test work folder; an older copy of that name is
    // replaced. Throws VendralError or DbError when the template cannot be built.
    QString freshCopy(const QString &name);
    // A fresh copy, with an open connection to it.
    std::unique_ptr<vb::db::Connection> openFreshCopy(const QString &name);

    static vb::db::ConnectionSettings settingsFor(const QString &path);

private:
    QString templatePath();

    QString m_ddl;
    QString m_templatePath;
};

} // namespace vb::test

// Skips a test that needs the store schema while db/schema.sql does not exist.
#define VB_REQUIRE_SCHEMA()                                                                    \
    do {                                                                                       \
        const QString vbMissing = vb::test::TestDatabase::missingSchema();                    \
        if (!vbMissing.isEmpty())                                                              \
            QSKIP(qPrintable(vbMissing));                                                      \
    } while (false)
