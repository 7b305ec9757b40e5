/*
 * Lays out a complete host folder for one test case: a database copy, the settings files that name
 * it, and the rights and parameter packets. The constructor does all of this and then points the
 * module at the folder; the destructor takes that override back but leaves the files on disk. Rows
 * are added through a connection that opens on first use and opens again if it is needed after
 * closeConnection().
 */
#include "support/TestStore.h"

#include "bill/BillSql.h"
#include "shell/HostFolder.h"
#include "shell/data/DataPacket.h"
#include "shell/db/Query.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

namespace vb::test {

namespace {
// One template source for all stores of the process, made at the first call, so the schema file is
// not read before a test needs it.
TestDatabase &storeTemplate()
{
    static TestDatabase db;
    return db;
}
} // namespace

TestStore::TestStore(const QString &name)
{
    m_database = storeTemplate().freshCopy(name + QStringLiteral(".fdb"));
    // Beside the database copy, in the test program's own folder.
    m_folder = QFileInfo(m_database).absolutePath() + QStringLiteral("/store-") + name;
    // A store of the same name made earlier in this run may have left files here, which this case
    // must not see.
    QDir(m_folder).removeRecursively();
    QDir().mkpath(m_folder);
    writeFile(QStringLiteral("Connections.ini"),
              QStringLiteral("[StoreDB]\nDatabase=%1\nUser_Name=SYSDBA\n").arg(m_database).toUtf8());
    writeFile(QStringLiteral("Orvane.ini"), "[privite]\nuserid=E001\nstoreid=S01\nstockid=A02\n");
    writeRights(QStringLiteral("FormVendralBill"), {"1", "1", "1", "1", "1", "1"});
    writeParameters(defaultParameters());
    // Set last, when the files the module reads from the folder are in place.
    setHostFolderOverride(m_folder);
}

void TestStore::removeFile(const QString &fileName)
{
    QFile::remove(m_folder + QLatin1Char('/') + fileName);
}

void TestStore::writeRights(const QString &formName, const QStringList &rights)
{
    DataPacket p;
    p.fields.push_back({QStringLiteral("Form_name"), QStringLiteral("string"), 50, 0});
    QVector<QVariant> row{formName};
    // The order must match the list the callers pass, since rights are paired with columns by
    // position. {"1", ""} sets S_INSERT to 1 and leaves S_DELETE null, as well as the four columns
    // the list does not reach.
    const QStringList keys{"S_INSERT", "S_DELETE", "S_EDIT", "S_POST", "S_BROWSE", "S_PRINT"};
    for (int i = 0; i < keys.size(); ++i) {
        p.fields.push_back({keys[i], QStringLiteral("i4"), 0, 0});
        row.push_back(rights.value(i).isEmpty() ? QVariant() : QVariant(rights.value(i).toLongLong()));
    }
    p.rows.push_back(row);
    writeDataPacket(m_folder + QStringLiteral("/Power.dat"), p);
}

QVariantMap TestStore::defaultParameters()
{
    return {{"LOWER_QTY", "0"}, {"PROD_CODE", "0"}, {"TOTAL_KIND", "0"}, {"TAX_SAL", "0.05"},
            {"QTY_DOT", "0"}, {"PRICE_DOT", "2"}, {"TOTAL_DOT", "0"}, {"TAX_DOT", "0"}};
}

void TestStore::writeParameters(const QVariantMap &columns)
{
    DataPacket p;
    QVector<QVariant> row;
    // The map is sorted by key, so the columns are written in alphabetical order, not in the order
    // the caller listed them. An empty text becomes a null cell, while a missing key leaves no
    // column at all.
    for (auto it = columns.begin(); it != columns.end(); ++it) {
        p.fields.push_back({it.key(), QStringLiteral("string"), 20, 0});
        row.push_back(it.value().toString().isEmpty() ? QVariant() : it.value());
    }
    p.rows.push_back(row);
    writeDataPacket(m_folder + QStringLiteral("/Orvane.dat"), p);
}

TestStore::~TestStore()
{
    // The connection closes while the override still stands; only then does the module lose this
    // folder.
    m_connection.reset();
    setHostFolderOverride(QString());
}

vb::db::Connection &TestStore::connection()
{
    if (!m_connection) {
        m_connection = std::make_unique<vb::db::Connection>(TestDatabase::settingsFor(m_database));
        m_connection->open();
    }
    return *m_connection;
}

void TestStore::exec(const QString &sql, const QVariantMap &params)
{
    vb::db::Query q(connection());
    q.setSql(sql);
    for (auto it = params.begin(); it != params.end(); ++it) {
        q.setParam(it.key(), it.value());
    }
    q.exec();
}

void TestStore::addBill(const QVariantMap &header)
{
    // The map's keys give the columns of the statement and also name its parameters, so the two
    // cannot drift apart.
    exec(vb::bill::sql::insertHeader(header.keys()), header);
}

void TestStore::addLine(const QVariantMap &line)
{
    exec(vb::bill::sql::insertLine(line.keys()), line);
}

QStringList TestStore::storedLines(const QString &bill, const QString &column)
{
    vb::db::Query q(connection());
    q.setSql(vb::bill::sql::linesOfBill());
    q.setParam(QStringLiteral("MASTERBILLID"), bill);
    q.open();
    const int at = q.columnIndex(column);
    QStringList out;
    while (q.next()) {
        out << q.value(at).toString();
    }
    return out;
}

void TestStore::writeFile(const QString &fileName, const QByteArray &content)
{
    QFile f(m_folder + QLatin1Char('/') + fileName);
    // A short write counts as a failure too. qFatal ends the whole test program, as a case with
    // half its settings would give misleading results.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(content) != content.size()) {
        qFatal("cannot write %s", qPrintable(f.fileName()));
    }
    // As an installer leaves a connection file that may hold a password: the user's alone.
    if (fileName.compare(QLatin1String("Connections.ini"), Qt::CaseInsensitive) == 0)
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
}

QString TestStore::placeProgram(const QString &file, const QString &name)
{
    const QString copy = m_folder + QLatin1Char('/') + name;
    // QFile::copy does not overwrite, so an older copy has to go first. It does keep the
    // permissions, so the placed program stays executable.
    QFile::remove(copy);
    return QFile::copy(file, copy) ? copy : QString();
}

} // namespace vb::test
