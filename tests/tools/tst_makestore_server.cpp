// The store maker with --server on the private test server: the demo database put on the
// server once, the module's user made with its rights, and two store folders whose
// Connections.ini open the same database, each seeing what the other wrote. A refused login
// makes nothing, neither on the server nor the folder.

#include "shell/IniFile.h"
#include "shell/db/Connection.h"
#include "shell/db/Query.h"
#include "support/Checks.h"
#include "support/ProgramRun.h"
#include "support/TestDatabase.h"
#include "support/TestServer.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

using vb::db::Connection;
using vb::db::ConnectionSettings;
using vb::IniFile;
using vb::test::ProgramRun;
using vb::test::scalar;

namespace {

// The store tool with the given environment changes; no login of the test's own environment.
ProgramRun runStoreTool(const QStringList &args, const QMap<QString, QString> &env)
{
    QMap<QString, QString> changes = env;
    // Each of the four names gets an entry, even one the caller left out: env.value() then gives
    // an empty string. So a test that passes only ISC_USER still hands runProgram an entry for
    // ISC_PASSWORD, and a login set in the developer's shell cannot stand in for the missing one.
    for (const char *name : {"ISC_USER", "ISC_PASSWORD", "VENDRAL_USER", "VENDRAL_PASSWORD"})
        changes.insert(QLatin1String(name), env.value(QLatin1String(name)));
    return vb::test::runProgram(QStringLiteral(VB_VENDRAL_STORE), args, changes);
}

// Runs one statement and leaves any result unread. No transaction is opened or committed here, yet
// twoFoldersShareOneServerDatabase reads through one connection what exec has just written through
// the other, so it relies on a statement being visible elsewhere as soon as exec returns.
void exec(Connection &connection, const QString &sql, const QVariantMap &params = {})
{
    vb::db::Query query(connection);
    query.setSql(sql);
    for (auto it = params.cbegin(); it != params.cend(); ++it)
        query.setParam(it.key(), it.value());
    query.exec();
}

// What each line of the tool's report says it did ("Database created", "User kept", ...).
QStringList actions(const QString &out)
{
    QStringList done;
    // The part before the first colon is kept, so a line "User kept: X" gives "User kept"; a line
    // without a colon is kept whole. The order of the lines stays, so comparing the list also
    // checks the order of the tool's steps.
    for (const QString &line : out.split(u'\n', Qt::SkipEmptyParts))
        done << line.section(u':', 0, 0);
    return done;
}

} // namespace

// The tests share one set of names and logins, filled by initTestCase. Qt Test runs the slots in
// the order they are declared, and that order counts:
// needsTheAdministratorsLoginFromTheEnvironment expects no file at m_path, while
// twoFoldersShareOneServerDatabase has the tool create it there. A new test that creates m_path
// belongs after the former.
class TestMakeStoreServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        vb::test::TestServer server;
        // A failure in initTestCase keeps the tests from running, but cleanupTestCase is still
        // called, with the members as far as they were filled.
        QVERIFY2(server.isAvailable(), qPrintable(server.error()));
        const IniFile ini = IniFile::load(qEnvironmentVariable("VB_FBSERVER_DIR") + QStringLiteral("/connection.ini"));
        m_adminUser = ini.value(QStringLiteral("Server"), QStringLiteral("admin_user"));
        m_adminPassword = ini.value(QStringLiteral("Server"), QStringLiteral("admin_password"));
        QVERIFY2(!m_adminPassword.isEmpty(), "connection.ini of the test server has no admin_password");
        const QString folder = qEnvironmentVariable("VB_FBSERVER_DIR") + QStringLiteral("/db");
        QDir().mkpath(folder);
        // The process id keeps runs that share the server apart: process 4321 gets
        // makestore-4321.fdb. The server opens this path, and the test checks and removes the same
        // path with QFile, so both must see the same file system.
        m_path = QStringLiteral("%1/makestore-%2.fdb").arg(folder).arg(getpid());
        // A file left by an earlier process with the same id would make the tool report "Database
        // kept" where the first run must report "Database created".
        QFile::remove(m_path);
        // The form is host/port:path, so host h, port 3050 and path /d/x.fdb give
        // "h/3050:/d/x.fdb". The tool gets this text as its argument, and it must come back
        // unchanged as Database in Connections.ini.
        m_database = QStringLiteral("%1/%2:%3").arg(server.host()).arg(server.port()).arg(m_path);
        // Users belong to the server and not to one database, so their names need the process id
        // as much as the files do. Capital letters and digits let the name stand unquoted in SQL
        // and compare equal to what the tool writes.
        m_user = QStringLiteral("VBSTORE%1").arg(getpid());

        // A user the server has before any store database is there, and an address where none is.
        m_unmade = QStringLiteral("%1/unmade-%2.fdb").arg(folder).arg(getpid());
        m_scratch = QStringLiteral("%1/scratch-%2.fdb").arg(folder).arg(getpid());
        m_existingUser = QStringLiteral("VBKEPT%1").arg(getpid());
        m_existingPassword = QStringLiteral("kept%1pass").arg(getpid());
        // CREATE USER is an SQL statement and needs a database to be connected to. The scratch
        // database serves for that, so that neither m_path nor m_unmade has to exist before the
        // tool runs.
        VB_CHECK({
            const ConnectionSettings scratch(QStringLiteral("%1/%2:%3").arg(server.host()).arg(server.port()).arg(m_scratch),
                                             m_adminUser, m_adminPassword);
            QFile::remove(m_scratch);
            Connection::createDatabase(scratch);
            Connection admin(scratch);
            admin.open();
            exec(admin, QStringLiteral("CREATE USER %1 PASSWORD '%2'").arg(m_existingUser, m_existingPassword));
        });
    }

    void cleanupTestCase()
    {
        // Empty means that initTestCase stopped before it had the administrator's login, hence
        // before it made a user or a file.
        if (m_adminPassword.isEmpty())
            return;
        vb::test::TestServer server;
        const ConnectionSettings scratch(QStringLiteral("%1/%2:%3").arg(server.host()).arg(server.port()).arg(m_scratch),
                                         m_adminUser, m_adminPassword);
        // The try block is inside the loop, so a user that cannot be dropped, such as m_user when
        // its test failed early, does not keep the other from being dropped.
        for (const QString &user : {m_user, m_existingUser}) {
            try {
                Connection admin(scratch);
                admin.open();
                exec(admin, QStringLiteral("DROP USER %1").arg(user));
            } catch (const vb::VendralError &) {
                // Never made: nothing to remove.
            }
        }
        // The files go last: dropping the users needs the scratch database, and both connections
        // to it have ended with their try blocks. A file that was never made only makes remove()
        // return false.
        QFile::remove(m_path);
        QFile::remove(m_scratch);
        QFile::remove(m_unmade);
    }

    void refusedLoginMakesNothing_data()
    {
        QTest::addColumn<QString>("adminPassword");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("message");
        // The user and its password are right in this row, so the administrator's password alone
        // can be the reason for the refusal.
        QTest::newRow("wrong administrator's password")
            << QStringLiteral("not") + m_adminPassword << m_existingUser << m_existingPassword
            << QStringLiteral("refused the administrator's login: ISC_USER=%1").arg(m_adminUser);
        QTest::newRow("existing user, no password")
            << m_adminPassword << m_existingUser << QString() << QStringLiteral("exists on the server already");
        QTest::newRow("existing user, another password")
            << m_adminPassword << m_existingUser << QStringLiteral("not") + m_existingPassword
            << QStringLiteral("VENDRAL_PASSWORD is not its password");
    }

    void refusedLoginMakesNothing()
    {
        QFETCH(QString, adminPassword);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, message);
        // Only the parent is made here. The "store" folder below it does not exist yet, so its
        // absence after the run shows that the tool did not even create the folder.
        QTemporaryDir parent;
        const QString dir = parent.filePath(QStringLiteral("store"));
        vb::test::TestServer server;
        const QString database = QStringLiteral("%1/%2:%3").arg(server.host()).arg(server.port()).arg(m_unmade);
        const ProgramRun run = runStoreTool({QStringLiteral("create"), dir, QStringLiteral("--server"), database},
                                            {{QStringLiteral("ISC_USER"), m_adminUser},
                                             {QStringLiteral("ISC_PASSWORD"), adminPassword},
                                             {QStringLiteral("VENDRAL_USER"), user},
                                             {QStringLiteral("VENDRAL_PASSWORD"), password}});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(message), qPrintable(run.err));
        // The refusal must be told by its own reason and not as a failure to create the database,
        // which is what this text says.
        QVERIFY2(!run.err.contains(QStringLiteral("無法建立資料庫")), qPrintable(run.err));
        // Standard output carries the report of the steps done, the one actions() reads, so it
        // must be empty when nothing was made.
        QVERIFY2(run.out.isEmpty(), qPrintable(run.out));
        QVERIFY(!QFileInfo::exists(dir));
        QVERIFY(!QFileInfo::exists(m_unmade));
    }

    void needsTheAdministratorsLoginFromTheEnvironment()
    {
        QTemporaryDir dir;
        const ProgramRun run = runStoreTool({QStringLiteral("create"), dir.path(), QStringLiteral("--server"), m_database},
                                     {{QStringLiteral("ISC_USER"), m_adminUser}});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(QStringLiteral("ISC_USER and ISC_PASSWORD")), qPrintable(run.err));
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("Connections.ini"))));
        // Holds only as long as no earlier test has had the tool create m_path.
        QVERIFY(!QFile::exists(m_path));
    }

    void twoFoldersShareOneServerDatabase()
    {
        QTemporaryDir a, b;
        const QStringList argsA = {QStringLiteral("create"), a.path(), QStringLiteral("--server"), m_database};
        const QStringList argsB = {QStringLiteral("create"), b.path(), QStringLiteral("--server"), m_database};
        // VENDRAL_PASSWORD is left out on purpose: for a new user the tool then has to choose a
        // password, and for an existing one it has to refuse.
        const QMap<QString, QString> admin = {{QStringLiteral("ISC_USER"), m_adminUser},
                                              {QStringLiteral("ISC_PASSWORD"), m_adminPassword},
                                              {QStringLiteral("VENDRAL_USER"), m_user}};

        // The first folder makes the database and the user, with a password of its own.
        const ProgramRun first = runStoreTool(argsA, admin);
        QVERIFY2(first.exitCode == 0, qPrintable(first.err));
        QCOMPARE(actions(first.out), QStringList({QStringLiteral("Database created"), QStringLiteral("User created"),
                                                  QStringLiteral("Rights granted"), QStringLiteral("Login checked"),
                                                  QStringLiteral("Folder written")}));
        const QString iniA = a.filePath(QStringLiteral("Connections.ini"));
        // Qt reports the rights of the current user as separate ReadUser and WriteUser flags
        // beside those of the owner. They are masked out, and what remains must be exactly owner
        // read and write, mode 0600, because the file holds the password.
        QCOMPARE(QFile::permissions(iniA) & ~(QFile::ReadUser | QFile::WriteUser),
                 QFile::Permissions(QFile::ReadOwner | QFile::WriteOwner));
        const IniFile written = IniFile::load(iniA);
        QCOMPARE(written.value(QStringLiteral("StoreDB"), QStringLiteral("Database")), m_database);
        QCOMPARE(written.value(QStringLiteral("StoreDB"), QStringLiteral("User_Name")), m_user);
        const QString password = written.value(QStringLiteral("StoreDB"), QStringLiteral("Password"));
        QVERIFY(password.size() >= 20);
        QVERIFY(password != m_adminPassword);
        // The chosen password may be found in Connections.ini alone, not in what the tool prints.
        QVERIFY(!first.out.contains(password) && !first.err.contains(password));
        for (const char *file : {"Orvane.ini", "Orvane.dat", "Power.dat"})
            QVERIFY2(QFile::exists(a.filePath(QLatin1String(file))), file);

        // The second folder must name the existing user's password; a wrong one is refused and
        // the user's password stays.
        ProgramRun second = runStoreTool(argsB, admin);
        QCOMPARE(second.exitCode, 1);
        QVERIFY2(second.err.contains(QStringLiteral("exists on the server already")), qPrintable(second.err));
        QMap<QString, QString> withPassword = admin;
        withPassword.insert(QStringLiteral("VENDRAL_PASSWORD"), QStringLiteral("not") + password);
        second = runStoreTool(argsB, withPassword);
        QCOMPARE(second.exitCode, 1);
        QVERIFY(!QFile::exists(b.filePath(QStringLiteral("Connections.ini"))));
        // The password from the first folder still works after the attempt with a wrong one, which
        // shows that the refused run did not change it.
        withPassword.insert(QStringLiteral("VENDRAL_PASSWORD"), password);
        second = runStoreTool(argsB, withPassword);
        QVERIFY2(second.exitCode == 0, qPrintable(second.err));
        QCOMPARE(actions(second.out), QStringList({QStringLiteral("Database kept"), QStringLiteral("User kept"),
                                                   QStringLiteral("Rights granted"), QStringLiteral("Login checked"),
                                                   QStringLiteral("Folder written")}));

        // Declared outside VB_CHECK because the refused statements at the end need the first
        // connection again.
        std::unique_ptr<Connection> one, two;
        VB_CHECK({
            one = std::make_unique<Connection>(ConnectionSettings::fromIniFile(iniA, a.path()));
            two = std::make_unique<Connection>(
                ConnectionSettings::fromIniFile(b.filePath(QStringLiteral("Connections.ini")), b.path()));
            one->open();
            two->open();
        });
        // Each value is written through one connection and read through the other: LAST_ID goes in
        // as 2, is raised by the second and read as 3 by the first. The loop over the tables tests
        // the right to read, not the contents; the inner FIRST 1 lets an empty table pass and
        // keeps the count short.
        VB_CHECK({
            // The demo data was put there once: the second run kept it.
            QCOMPARE(scalar(*two, QStringLiteral("SELECT COUNT(*) FROM VENDRAL_MASTER")), 300);
            exec(*one, QStringLiteral("INSERT INTO VENDRAL_MASTER (MASTERBILLID, BILL_DATE) VALUES ('209901010001', '2099/01/01')"));
            exec(*one, QStringLiteral("INSERT INTO TEMP_VENDRALID (BILL_DATE, LAST_ID) VALUES ('2099/01/01', 2)"));
            QCOMPARE(scalar(*two, QStringLiteral("SELECT COUNT(*) FROM VENDRAL_MASTER WHERE MASTERBILLID = '209901010001'")), 1);
            exec(*two, QStringLiteral("UPDATE TEMP_VENDRALID SET LAST_ID = LAST_ID + 1 WHERE BILL_DATE = '2099/01/01'"));
            exec(*two, QStringLiteral("UPDATE PRODUCT SET SALE_PRICE = 4711, CHG_TIME = '12:00:00' WHERE PROD_ID = "
                                      "(SELECT MIN(PROD_ID) FROM PRODUCT)"));
            QCOMPARE(scalar(*one, QStringLiteral("SELECT LAST_ID FROM TEMP_VENDRALID WHERE BILL_DATE = '2099/01/01'")), 3);
            QCOMPARE(scalar(*one, QStringLiteral("SELECT SALE_PRICE FROM PRODUCT WHERE PROD_ID = (SELECT MIN(PROD_ID) FROM PRODUCT)")), 4711);
            exec(*two, QStringLiteral("DELETE FROM VENDRAL_MASTER WHERE MASTERBILLID = '209901010001'"));
            QCOMPARE(scalar(*one, QStringLiteral("SELECT COUNT(*) FROM VENDRAL_MASTER WHERE MASTERBILLID = '209901010001'")), 0);

            // Every table of the store can be read by the module's user.
            vb::db::Query tables(*one);
            tables.setSql(QStringLiteral("SELECT TRIM(RDB$RELATION_NAME) FROM RDB$RELATIONS WHERE RDB$SYSTEM_FLAG = 0"));
            tables.open();
            QStringList names;
            while (tables.next())
                names << tables.value(0).toString();
            QCOMPARE(names.size(), 19);
            for (const QString &table : names)
                scalar(*two, QStringLiteral("SELECT COUNT(*) FROM (SELECT FIRST 1 1 AS X FROM %1)").arg(table));
        });
        // Nothing beyond what the module does: other modules' data stays theirs.
        QString refused;
        VB_ERROR_TEXT(exec(*one, QStringLiteral("DELETE FROM CUSTOMER")), refused);
        QVERIFY2(refused.contains(QStringLiteral("no permission")), qPrintable(refused));
        // The same table took a new SALE_PRICE and CHG_TIME from this user above, so the right to
        // update PRODUCT is given by column and must not cover PROD_NAME.
        VB_ERROR_TEXT(exec(*one, QStringLiteral("UPDATE PRODUCT SET PROD_NAME = 'x'")), refused);
        QVERIFY2(refused.contains(QStringLiteral("no permission")), qPrintable(refused));
    }

private:
    QString m_adminUser;
    // Also tells cleanupTestCase whether there is anything to undo.
    QString m_adminPassword;
    QString m_path;
    // m_path with the server's host and port in front.
    QString m_database;
    QString m_user;
    // Stays without a database: the refused runs are pointed here, and the file must not appear.
    QString m_unmade;
    QString m_scratch;
    // Made by initTestCase, unlike m_user, which the tool itself has to create.
    QString m_existingUser;
    QString m_existingPassword;
};

QTEST_MAIN(TestMakeStoreServer)
#include "tst_makestore_server.moc"
