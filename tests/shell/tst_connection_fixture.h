#pragma once

// Small pieces the connection layer's test programs share.

#include "shell/db/Connection.h"
#include "support/TestDatabase.h"

#include <QTest>

namespace vb::test {

// The settings of a fresh copy of the database, named after the running test case.
inline vb::db::ConnectionSettings freshSettings(TestDatabase &database)
{
    QString name = QString::fromLatin1(QTest::currentTestFunction());
    if (QTest::currentDataTag())
        name += QLatin1Char('-') + QString::fromUtf8(QTest::currentDataTag());
    return TestDatabase::settingsFor(database.freshCopy(name));
}

// Rows of the test schemas' ITEM table with that code.
inline qint64 countItems(vb::db::Connection &connection, const QString &code)
{
    return scalar(connection, QStringLiteral("SELECT COUNT(*) FROM ITEM WHERE CODE = :CODE"),
                  {{QStringLiteral("CODE"), code}});
}

} // namespace vb::test
