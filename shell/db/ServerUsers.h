#pragma once

#include "shell/Errors.h"

#include <QString>

namespace vb::db {

struct ConnectionSettings;

// The server refused the login: no such user, or not that password.
bool isLoginRefusal(const DbError &error);
// The server took the login but could not open the database file (most often: it is not there).
bool isDatabaseFileRefusal(const DbError &error);

// Whether the server's security database holds the user, asked through the server's service
// manager with the administrator's login of admin (only the host and port of its database are
// used, so the database need not exist). Throws DbError: a refused login, an unreachable server.
bool serverHasUser(const ConnectionSettings &admin, const QString &user);

} // namespace vb::db
