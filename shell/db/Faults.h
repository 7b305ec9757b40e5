#pragma once

#include "shell/Errors.h"

namespace vb::db {

struct ConnectionSettings;

// Read from the whole status vector.
// The way to the server broke: a network error, a connection lost or shut down.
bool isNetworkFailure(const DbError &error);
// The embedded engine refused the file for a lock: another process holds it in an incompatible
// mode, or the lock folder cannot be used.
bool isLockRefusal(const DbError &error);
// A write on a database set read-only.
bool isReadOnlyDatabase(const DbError &error);
// A wait for a row that another transaction holds ran out (lockTimedOut()).
bool isLockTimeout(const DbError &error);

// The operator's texts: what happened, where and what to do, then the server's own text.
// A connection that could not be opened; timedOut when a server took the whole connect timeout.
// `what` opens the text of any other failure ("無法開啟資料庫").
DbError openFailure(const DbError &error, const ConnectionSettings &settings, bool timedOut, const QString &what);
// A statement, commit or rollback that failed; other errors come back as they are.
DbError workFailure(const DbError &error, const ConnectionSettings &settings);
// A call that the watchdog ended after the server had not answered for `seconds`.
DbError silentServer(const DbError &error, const ConnectionSettings &settings, int seconds);
// A write that waited `seconds` for a row another transaction holds; isLockTimeout() is true of it.
DbError lockTimedOut(const DbError &error, const ConnectionSettings &settings, int seconds);
// A connection found lost earlier and used again before it was reconnected.
DbError stillLost(const ConnectionSettings &settings);

} // namespace vb::db
