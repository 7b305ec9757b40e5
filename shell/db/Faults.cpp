/*
 * Sorts database errors by the codes they carry and puts an operator's text in front of them.
 * openFailure() and workFailure() first return an error that is already explained, then test the
 * codes from the most specific case to the general one. silentServer(), lockTimedOut() and
 * stillLost() word a condition that the caller has already established. The texts for a lost
 * connection also get a key per database.
 */
#include "shell/db/Faults.h"

#include "shell/db/Connection.h"

#include <ibase.h>
#include <iberror.h>

namespace vb::db {

namespace {

bool hasAny(const DbError &error, std::initializer_list<long> codes)
{
    for (long code : codes) {
        if (error.hasGdsCode(code))
            return true;
    }
    return false;
}

// For a server, "db1:/data/shop.fdb" gives host db1, port 3050 and the path. All three go in with
// one arg() call, so a "%1" inside a path is not taken for a placeholder.
QString where(const ConnectionSettings &settings)
{
    if (!settings.isServer())
        return QStringLiteral("資料庫：%1").arg(settings.displayName());
    const ServerAddress server = settings.serverAddress();
    return QStringLiteral("主機 %1，埠 %2，資料庫 %3").arg(server.host, server.port, server.path);
}

// Without withServerText the engine's wording is dropped, for cases where it would mislead the
// operator.
DbError worded(const DbError &error, const QString &text, bool withServerText = true)
{
    return error.explained(withServerText ? text + QLatin1Char('\n') + error.text() : text);
}

// Every connection to one database says its loss once in an operator's action.
DbError toldOncePerAction(DbError error, const ConnectionSettings &settings)
{
    // The key depends on the database and not on the wording, so the texts of workFailure(),
    // silentServer() and stillLost() count as one and the same loss.
    error.setOnceKey(QStringLiteral("lost ") + settings.database);
    return error;
}

} // namespace

bool isNetworkFailure(const DbError &error)
{
    return hasAny(error, {isc_network_error, isc_net_read_err, isc_net_write_err, isc_net_connect_err,
                          isc_conn_lost, isc_lost_db_connection, isc_att_shutdown, isc_net_server_shutdown});
}

bool isLockRefusal(const DbError &error)
{
    return hasAny(error, {isc_already_opened, isc_lock_dir_access});
}

bool isReadOnlyDatabase(const DbError &error)
{
    return error.hasGdsCode(isc_read_only_database);
}

bool isLockTimeout(const DbError &error)
{
    return error.hasGdsCode(isc_lock_timeout);
}

// The order of the tests decides the text when an error carries several codes. Whatever matches no
// case gets `what`, the database and the server's text.
DbError openFailure(const DbError &error, const ConnectionSettings &settings, bool timedOut, const QString &what)
{
    // Keeps a second explanation from being stacked on the first.
    if (error.isExplained())
        return error;
    // All three conditions are needed: a rejection that arrives before the timeout is a real
    // answer and keeps the server's text through the last return.
    if (settings.isServer() && timedOut && error.hasGdsCode(isc_connect_reject)) {
        // The engine words this as a rejection; the server in fact never answered.
        return worded(error,
                      QStringLiteral("資料庫伺服器沒有回應（等了 %1 秒）：%2\n"
                                     "請確認伺服器已啟動，且 Connections.ini 的主機與埠正確。")
                          .arg(settings.connectTimeout)
                          .arg(where(settings)),
                      false);
    }
    // Limited to servers, since the advice about the network would make no sense for a local file.
    if (settings.isServer() && isNetworkFailure(error)) {
        return worded(error, QStringLiteral("無法連上資料庫伺服器：%1\n請確認伺服器已啟動、網路正常。")
                                 .arg(where(settings)));
    }
    if (isLockRefusal(error)) {
        return worded(error,
                      QStringLiteral("資料庫正被另一個程式以不相容的方式開啟，或無法使用它的鎖定資料夾：%1\n"
                                     "同一台工作站的程式以店家資料夾的共用模式設定一起開啟資料庫；"
                                     "多台工作站要共用一個資料庫，請透過資料庫伺服器。")
                          .arg(settings.displayName()));
    }
    return worded(error, QStringLiteral("%1：%2").arg(what, settings.displayName()));
}

// Only a broken connection and a read-only database are reworded here. The broken connection is
// tested first and alone gets the once-key, so each refused write on a read-only database is
// reported in full.
DbError workFailure(const DbError &error, const ConnectionSettings &settings)
{
    if (error.isExplained())
        return error;
    if (isNetworkFailure(error)) {
        return toldOncePerAction(worded(error, QStringLiteral("與資料庫的連線中斷了：%1\n"
                                                              "伺服器恢復後，下一個指令會重新連線；輸入中的單據仍在畫面上，可以再儲存。")
                                                   .arg(where(settings))),
                                 settings);
    }
    if (isReadOnlyDatabase(error)) {
        return worded(error, QStringLiteral("資料庫設為唯讀，不能寫入：%1\n"
                                            "請管理員把資料庫改為可寫入（gfix -mode read_write）。")
                                 .arg(settings.displayName()));
    }
    return error;
}

// Does not look at the codes of the error: the caller knows that the watchdog ended the call, and
// passes the seconds to be shown.
DbError silentServer(const DbError &error, const ConnectionSettings &settings, int seconds)
{
    return toldOncePerAction(worded(error, QStringLiteral("資料庫伺服器 %1 秒沒有回應，連線已中斷：%2\n"
                                                          "伺服器恢復後，下一個指令會重新連線；輸入中的單據仍在畫面上，可以再儲存。")
                                               .arg(seconds)
                                               .arg(where(settings))),
                             settings);
}

// Rebuilds the error with isc_lock_timeout added to its list of codes, which makes isLockTimeout()
// true of it. The text, SQLCODE and leading gds code stay those of the original, so an update
// conflict can still be recognised as one.
DbError lockTimedOut(const DbError &error, const ConnectionSettings &settings, int seconds)
{
    std::vector<long> codes = error.gdsCodes();
    codes.push_back(isc_lock_timeout);
    const DbError timedOut(error.text(), error.sqlCode(), error.gdsCode(), std::move(codes));
    return worded(timedOut, QStringLiteral("資料正被另一台工作站使用中，等了 %1 秒仍未放開：%2\n請稍後再試一次。")
                                .arg(seconds)
                                .arg(where(settings)));
}

// No call reached the server, so there is no error to wrap: one is made up with empty text,
// SQLCODE 0 and isc_network_error. It calls explained() directly because worded() would append a
// line break and nothing after it.
DbError stillLost(const ConnectionSettings &settings)
{
    return toldOncePerAction(
        DbError(QString(), 0, isc_network_error)
            .explained(QStringLiteral("與資料庫的連線已中斷，尚未重新連線：%1\n請再執行一次指令，重新連線。")
                           .arg(where(settings))),
        settings);
}

} // namespace vb::db
