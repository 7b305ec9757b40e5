#pragma once

#include "support/TestDatabase.h"

#include "shell/db/Connection.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <memory>

namespace vb::test {

// A host folder for one test case: Connections.ini naming a fresh copy of the store schema,
// Power.dat granting every right of the bill window, Orvane.ini and Orvane.dat with the demo
// settings, and the module pointed at the folder. Rows are added through its own connection, which is closed
// before the window opens the database (the embedded engine serves one process at a time, and
// this connection belongs to the same process, so it may also stay open).
class TestStore
{
public:
    explicit TestStore(const QString &name);
    ~TestStore();

    QString folder() const { return m_folder; }
    QString databasePath() const { return m_database; }
    vb::db::Connection &connection();
    // Frees the database for another process (the embedded engine serves one at a time).
    void closeConnection() { m_connection.reset(); }

    // Runs an INSERT/UPDATE with named parameters.
    void exec(const QString &sql, const QVariantMap &params = {});
    // A stored bill header with the given columns (MASTERBILLID required) and its lines.
    void addBill(const QVariantMap &header);
    void addLine(const QVariantMap &line);
    // A column of a stored bill's lines, in the order the window reads them back.
    QStringList storedLines(const QString &bill, const QString &column);
    void writeFile(const QString &fileName, const QByteArray &content);
    // A copy of a built program in the folder, under that name; its path, or empty on failure.
    QString placeProgram(const QString &file, const QString &name);
    void removeFile(const QString &fileName);
    // Power.dat with one row for the window: each right given as text ("" for an empty cell).
    void writeRights(const QString &formName, const QStringList &insertDeleteEditPostBrowsePrint);
    // Orvane.dat with one row of the given columns (text cells; a missing key leaves the column out).
    void writeParameters(const QVariantMap &columns);
    static QVariantMap defaultParameters();

private:
    QString m_folder;
    QString m_database;
    std::unique_ptr<vb::db::Connection> m_connection;
};

} // namespace vb::test
