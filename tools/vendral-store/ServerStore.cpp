/*
 * Sets up a store on a Firebird server and writes the local folder whose Connections.ini lets the
 * module log in to it. The order is the main rule: both logins are tested before anything is made,
 * then come the database, the user and its rights, and the folder is written only after the
 * module's own login has read every table. An existing store database or user is kept, so a later
 * run with the same names grants the rights again and rewrites the folder. One table of rights
 * drives the grants, the reported table count and the final read check, so a table added there
 * reaches all three.
 */
#include "ServerStore.h"

#include "shell/Errors.h"
#include "shell/db/Connection.h"
#include "shell/db/Query.h"
#include "shell/db/ServerUsers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>

namespace vb::store {

namespace {

struct TableRights
{
    const char *table;
    // Placed as it stands between GRANT and ON, so an entry may limit a right to columns, as
    // PRODUCT does for UPDATE.
    const char *rights;
};

// Writes: the bills, the counter, the window catalogue and the product's prices (the price
// dialog). Everything else is read only.
const TableRights moduleRights[] = {
    {"VENDRAL_MASTER", "SELECT, INSERT, UPDATE, DELETE"},
    {"VENDRAL_SUB", "SELECT, INSERT, UPDATE, DELETE"},
    {"TEMP_VENDRALID", "SELECT, INSERT, UPDATE"},
    {"SYS_FORMDATA", "SELECT, INSERT"},
    {"PRODUCT", "SELECT, UPDATE (SALE_PRICE, PSALE_PRICE, VIP_PRICE, CHG_TIME)"},
    {"PROD_SALE", "SELECT"},
    {"STOCK_ITEM", "SELECT"},
    {"STORE_QTY", "SELECT"},
    {"EMPLOYEE", "SELECT"},
    {"CUSTOMER", "SELECT"},
    {"PROJ_ITEM", "SELECT"},
    {"STORY_SAL", "SELECT"},
    {"CUST_PDCLASS_DIS", "SELECT"},
    {"PSALE_SUB", "SELECT"},
    {"INPROMOTION_MASTER", "SELECT"},
    {"INPROMOTION_SUB", "SELECT"},
    {"ORDER_MASTER", "SELECT"},
    {"ORDER_SUB", "SELECT"},
    {"POSTOSALE", "SELECT"},
};

// A new user's password: letters and digits from the system's random source.
QString generatedPassword()
{
    // Leaves out I, O, l, 0 and 1, which are easily misread when copied by hand. With no quotes,
    // blanks or control characters, a generated password also meets the rules of checkPassword.
    static const char alphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
    QString password;
    // sizeof counts the terminating zero, so one is taken off: 57 characters give an index from 0
    // to 56.
    for (int i = 0; i < 24; ++i)
        password += QLatin1Char(alphabet[QRandomGenerator::system()->bounded(int(sizeof alphabet) - 1)]);
    return password;
}

// A password goes into DDL text (user statements take no parameters) and into an ini value.
void checkPassword(const QString &password, const char *variable)
{
    // Blanks and double quotes are refused only at the ends: a password like a b passes, while one
    // ending in a double quote does not. A line break inside would start a new line in the ini
    // file. An empty password passes, because it means that none was given, and single quotes pass
    // because sqlText doubles them.
    static const QRegularExpression unusable(QStringLiteral("[\\x00-\\x1f\\x7f]|^[\\s\"]|[\\s\"]$"));
    if (password.contains(unusable))
        throw VendralError(QStringLiteral("%1 holds a control character or begins or ends with a blank "
                                          "or a double quote, which Connections.ini cannot keep.")
                               .arg(QLatin1String(variable)));
}

// User names go unquoted into CREATE USER and GRANT, so this pattern is what keeps other SQL out
// of those statements. The upper-case form is returned because Firebird folds unquoted names that
// way: vendral becomes VENDRAL, while 9abc is refused. The error shows the name as it was typed.
QString checkedUserName(const QString &given)
{
    const QString user = given.toUpper();
    static const QRegularExpression name(QStringLiteral("^[A-Z][A-Z0-9_$]{0,30}$"));
    if (!name.match(user).hasMatch())
        throw VendralError(QStringLiteral("The user name '%1' is not a name of letters, digits, _ and $ beginning "
                                          "with a letter, at most 31 characters.").arg(given));
    return user;
}

// Doubling each single quote keeps it inside the literal: it's becomes 'it''s'.
QString sqlText(const QString &text) { return QStringLiteral("'%1'").arg(QString(text).replace(u'\'', QStringLiteral("''"))); }

// Returns the first column of the first row, or 0 when the query gives no row.
qint64 count(vb::db::Connection &connection, const QString &sql, const QVariantMap &params = {})
{
    vb::db::Query query(connection);
    query.setSql(sql);
    for (auto it = params.cbegin(); it != params.cend(); ++it)
        query.setParam(it.key(), it.value());
    query.open();
    return query.next() ? query.value(0).toLongLong() : 0;
}

void run(vb::db::Connection &connection, const QString &sql)
{
    vb::db::Query query(connection);
    query.setSql(sql);
    query.exec();
}

// What the administrator's login finds at the database's address.
enum class DatabaseState { Missing, Store };

// Logs in as the administrator: a refused login is named as that; a database that is there must
// hold a store. Throws VendralError (DbError for a server that cannot be reached).
DatabaseState checkAdministrator(const vb::db::ConnectionSettings &admin)
{
    try {
        vb::db::Connection existing(admin);
        existing.open();
        // The presence of VENDRAL_MASTER stands for the whole schema. The error thrown here is not
        // a DbError, so it passes the handler below and reaches the caller unchanged.
        if (count(existing, QStringLiteral("SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'VENDRAL_MASTER'")) == 0)
            throw VendralError(QStringLiteral("%1 exists but holds no store schema.").arg(admin.database));
        return DatabaseState::Store;
    } catch (const DbError &e) {
        if (vb::db::isLoginRefusal(e))
            throw VendralError(QStringLiteral("The server %1 refused the administrator's login: ISC_USER=%2 is not its "
                                              "user with the password in ISC_PASSWORD (the system's service keeps its "
                                              "SYSDBA password in /etc/firebird/3.0/SYSDBA.password).")
                                   .arg(admin.serverAddress().host + u'/' + admin.serverAddress().port, admin.user));
        // The server took the login and could not open the file: it is made below.
        if (vb::db::isDatabaseFileRefusal(e))
            return DatabaseState::Missing;
        // Any other failure, such as a server that cannot be reached, must not pass for a missing
        // database, or the caller would go on to create one.
        throw;
    }
}

// The module's login, before anything is made: true when the user exists (and then its password
// opened the server), false when it is to be made.
bool checkModuleUser(const vb::db::ConnectionSettings &admin, const ServerStoreOptions &server)
{
    if (!vb::db::serverHasUser(admin, server.user))
        return false;
    // An existing user's password is not replaced, since other store folders may be using it.
    if (server.password.isEmpty())
        throw VendralError(QStringLiteral("The user %1 exists on the server already: give its password in "
                                          "VENDRAL_PASSWORD (it is in the Connections.ini of a store folder "
                                          "that uses it), or another user name in VENDRAL_USER.").arg(server.user));
    try {
        vb::db::Connection asUser(vb::db::ConnectionSettings(server.database, server.user, server.password));
        asUser.open();
    } catch (const DbError &e) {
        if (vb::db::isLoginRefusal(e))
            throw VendralError(QStringLiteral("The server refused the login of the user %1: VENDRAL_PASSWORD is not its "
                                              "password (it is in the Connections.ini of a store folder that uses it).")
                                   .arg(server.user));
        // A refusal of the database file comes after the login was accepted, so it still proves
        // the password. This is the normal case when the user exists and the database does not.
        if (!vb::db::isDatabaseFileRefusal(e))
            throw;
        // Logged in; the database is made below.
    }
    return true;
}

// Creates the database with the schema and the demo data.
void createDatabase(const vb::db::ConnectionSettings &admin, const StoreOptions &options)
{
    // The schema is read before the database is created, so an unreadable file leaves nothing
    // behind on the server.
    const QString schema = [&] {
        QFile file(options.schemaFile.isEmpty() ? defaultSchemaFile() : options.schemaFile);
        if (!file.open(QIODevice::ReadOnly))
            throw VendralError(QStringLiteral("Cannot read %1: %2").arg(file.fileName(), file.errorString()));
        return QString::fromUtf8(file.readAll());
    }();
    vb::db::Connection::createDatabase(admin);
    // The demo data is committed in several transactions, so a failure cannot be rolled back as a
    // whole. The message asks for a drop because a half-filled database that already has
    // VENDRAL_MASTER would be kept as a finished store on the next run.
    try {
        vb::db::Connection connection(admin);
        connection.open();
        connection.executeScript(schema);
        fillDemoData(connection, options.demo);
    } catch (const VendralError &e) {
        throw VendralError(QStringLiteral("%1\n%2 was created but not completed; drop it (isql-fb: DROP DATABASE) "
                                          "before running again.").arg(e.text(), admin.database));
    }
}

void writeServerConnectionsIni(const QString &dir, const ServerStoreOptions &server)
{
    const QString path = QDir(dir).filePath(QStringLiteral("Connections.ini"));
    // QSaveFile writes to a temporary file and replaces the target on commit, so a failed write
    // leaves an earlier Connections.ini as it was.
    QSaveFile file(path);
    // Owner only before the password is written.
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFile::ReadOwner | QFile::WriteOwner)
        || file.write(QStringLiteral("[StoreDB]\nDatabase=%1\nUser_Name=%2\nPassword=%3\n")
                          .arg(server.database, server.user, server.password).toUtf8()) < 0
        || !file.commit())
        throw VendralError(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
}

} // namespace

// Checks the name itself, since it can be called without the environment options. For the user
// vendral, the PROD_SALE entry gives GRANT SELECT ON PROD_SALE TO USER VENDRAL.
QStringList grantStatements(const QString &userName)
{
    const QString user = checkedUserName(userName);
    QStringList statements;
    for (const TableRights &t : moduleRights)
        statements << QStringLiteral("GRANT %1 ON %2 TO USER %3").arg(QLatin1String(t.rights), QLatin1String(t.table), user);
    return statements;
}

ServerStoreOptions serverOptionsFromEnvironment(const QString &database)
{
    ServerStoreOptions server;
    server.database = database;
    server.adminUser = qEnvironmentVariable("ISC_USER");
    server.adminPassword = qEnvironmentVariable("ISC_PASSWORD");
    if (server.adminUser.isEmpty() || server.adminPassword.isEmpty())
        throw VendralError(QStringLiteral("--server needs the server administrator's login in the environment: "
                                          "ISC_USER and ISC_PASSWORD (for example SYSDBA and the password in "
                                          "/etc/firebird/3.0/SYSDBA.password)."));
    // The default applies only when the variable is unset; one that is set but empty is refused by
    // the name check.
    server.user = checkedUserName(qEnvironmentVariable("VENDRAL_USER", QStringLiteral("VENDRAL")));
    server.password = qEnvironmentVariable("VENDRAL_PASSWORD");
    checkPassword(server.password, "VENDRAL_PASSWORD");
    return server;
}

void createServerStore(const QString &dir, const ServerStoreOptions &given, const StoreOptions &options,
                       const std::function<void(const QString &)> &report)
{
    // A copy, because a generated password is stored in it and is needed again for the login check
    // and for Connections.ini.
    ServerStoreOptions server = given;
    const vb::db::ConnectionSettings admin(server.database, server.adminUser, server.adminPassword);

    // Every login first: a refusal leaves nothing made, neither on the server nor here.
    const DatabaseState database = checkAdministrator(admin);
    const bool userExists = checkModuleUser(admin, server);
    const QString folder = QDir(dir).absolutePath();
    // Checked this early so that a plain file in the folder's place stops the run before the
    // server is changed.
    if (QFileInfo(folder).exists() && !QFileInfo(folder).isDir())
        throw VendralError(QStringLiteral("%1 is there and is not a folder.").arg(folder));

    if (database == DatabaseState::Missing) {
        createDatabase(admin, options);
        report(QStringLiteral("Database created: %1 (the schema and the demo data)").arg(server.database));
    } else {
        report(QStringLiteral("Database kept: %1 (it holds a store already)").arg(server.database));
    }

    {
        vb::db::Connection connection(admin);
        connection.open();
        if (!userExists) {
            // Remembered before the password is filled in, since afterwards the report could no
            // longer tell where it came from.
            const bool generated = server.password.isEmpty();
            if (generated)
                server.password = generatedPassword();
            run(connection, QStringLiteral("CREATE USER %1 PASSWORD %2").arg(server.user, sqlText(server.password)));
            report(generated ? QStringLiteral("User created: %1, with a generated password").arg(server.user)
                             : QStringLiteral("User created: %1, with the password in VENDRAL_PASSWORD").arg(server.user));
        } else {
            report(QStringLiteral("User kept: %1 (its password opened the server)").arg(server.user));
        }
        // Runs for a kept user too, which gives it the rights on tables added to the list since it
        // was made. Nothing is revoked.
        for (const QString &grant : grantStatements(server.user))
            run(connection, grant);
        connection.close();
        report(QStringLiteral("Rights granted: %1 on the %2 tables the module uses")
                   .arg(server.user)
                   .arg(std::size(moduleRights)));
    }

    // The module's own login must work and reach every table it uses.
    vb::db::Connection asUser(vb::db::ConnectionSettings(server.database, server.user, server.password));
    try {
        asUser.open();
        // FIRST 1 limits the inner query to one row, so the check stays quick on large tables. The
        // count is ignored, as an empty table is fine; a missing table or SELECT right throws.
        for (const TableRights &t : moduleRights)
            count(asUser, QStringLiteral("SELECT COUNT(*) FROM (SELECT FIRST 1 1 AS X FROM %1)").arg(QLatin1String(t.table)));
    } catch (const VendralError &e) {
        throw VendralError(QStringLiteral("The user %1 cannot use the database: %2").arg(server.user, e.text()));
    }
    asUser.close();
    report(QStringLiteral("Login checked: %1 opens the database and reads every table it uses").arg(server.user));

    // mkpath also succeeds when the folder is already there.
    if (!QDir().mkpath(folder))
        throw VendralError(QStringLiteral("Cannot create the folder %1").arg(folder));
    writeServerConnectionsIni(folder, server);
    writeSettingsFiles(folder);
    report(QStringLiteral("Folder written: %1 (Connections.ini, mode 600, and the settings files)").arg(folder));
}

} // namespace vb::store
