#pragma once

#include "StoreFolder.h"

#include <QString>
#include <QStringList>
#include <functional>

namespace vb::store {

// A store folder whose database lies on a Firebird server that several workstations share.
struct ServerStoreOptions
{
    QString database;        // "host/port:path" or "host:path" on the server
    QString adminUser;       // a login that may create databases and users (SYSDBA)
    QString adminPassword;
    QString user;            // the module's login; made when the server does not have it
    QString password;        // its password; empty: a new user gets a generated one
};

// The login and the module's user from the environment: ISC_USER and ISC_PASSWORD for the
// administrator, VENDRAL_USER (default VENDRAL) and VENDRAL_PASSWORD for the module's user.
// Throws VendralError when the administrator's login is missing or a name or password is unusable.
ServerStoreOptions serverOptionsFromEnvironment(const QString &database);

// First logs in as the administrator and as the module's user (when it exists: with its given
// password), so that a refused login makes nothing. Then makes the database on the server with
// the schema and the demo data unless it is there (an existing database is kept as it is),
// creates the module's user unless it exists (an existing user's password is never changed),
// grants it the rights the module needs, checks them by logging in as that user, and last makes
// the folder with its Connections.ini (mode 600, it holds the password) and settings files.
// Each action is told to report in one line. Throws VendralError (DbError for the server's
// refusals).
void createServerStore(const QString &dir, const ServerStoreOptions &server, const StoreOptions &options,
                       const std::function<void(const QString &)> &report);

// The GRANT statements that give user the rights on every table the module reads or writes.
QStringList grantStatements(const QString &user);

} // namespace vb::store
