#include "shell/db/Firebird.h"

#include "shell/IniFile.h"
#include "shell/MessagePort.h"
#include "shell/SettingsFile.h"
#include "shell/db/EmbeddedEngine.h"
#include "shell/db/Faults.h"
#include "shell/db/Transaction.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>

namespace vb::db {

namespace {

// Read committed, wait, read-write: for explicit transactions and for the transaction each
// statement gets of its own; record version, or none for a writer that waits for a concurrent
// writer of its row to end. The lock timeout follows (writeTpb()).
const unsigned char kTpb[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed,
                              isc_tpb_rec_version, isc_tpb_wait};
// The same with no record version: an update waits for a concurrent writer of its row to end.
const unsigned char kWaitForCommitTpb[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed,
                                           isc_tpb_no_rec_version, isc_tpb_wait};
// Read-only read committed, record version: the connection's reads. Firebird 3 starts such a
// transaction as already committed, so keeping it open holds back no garbage collection.
const unsigned char kReadTpb[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed,
                                  isc_tpb_rec_version, isc_tpb_wait};

// Opens a DPB-configured attachment or creates the database. The error says what went wrong for
// the operator, with the server's own text after it; the engine never puts the password there.
template <typename Fn>
Firebird::IAttachment *attachWith(const ConnectionSettings &settings, const QString &what, Fn &&call)
{
    prepareEmbeddedEngine(settings);
    checkEmbeddedFolders(settings);
    const Utf8FileNames utf8;
    QElapsedTimer waited;
    waited.start();
    try {
        return fbCall([&](Firebird::ThrowStatusWrapper *status) {
            Firebird::IXpbBuilder *dpb = newLoginDpb(status, settings);
            struct Dispose { Firebird::IXpbBuilder *b; ~Dispose() { b->dispose(); } } guard{dpb};
            Firebird::IProvider *provider = fbMaster()->getDispatcher();
            struct Release { Firebird::IProvider *p; ~Release() { p->release(); } } release{provider};
            return call(status, provider, dpb, settings.database.toUtf8());
        });
    } catch (const DbError &e) {
        // The client ends a silent server's wait at the timeout; allow for its own rounding.
        const bool timedOut = waited.elapsed() >= qint64(settings.connectTimeout) * 1000 - 500;
        throw openFailure(e, settings, timedOut, what);
    }
}

// A whole number of seconds from [entry] key, or the default when the key is missing or empty.
int secondsSetting(const IniFile &ini, const QString &iniPath, const QString &entry, const QString &key,
                   int defaultSeconds, int least)
{
    const QString text = ini.value(entry, key).trimmed();
    if (text.isEmpty())
        return defaultSeconds;
    bool ok = false;
    const int seconds = text.toInt(&ok);
    if (!ok || seconds < least || seconds > 3600)
        throw VendralError(QStringLiteral("連線設定檔 %1 的 [%2] %3 必須是 %4 到 3600 的整數（秒）：%5")
                               .arg(iniPath, entry, key)
                               .arg(least)
                               .arg(text));
    return seconds;
}

bool isScriptCommit(const QString &statement)
{
    // Anchored at both ends, so COMMIT and COMMIT WORK match while COMMIT RETAIN goes to the
    // server like any other statement.
    static const QRegularExpression commit(QStringLiteral("^COMMIT(\\s+WORK)?$"),
                                           QRegularExpression::CaseInsensitiveOption);
    return commit.match(statement).hasMatch();
}

// Commands of the isql tool that scripts carry but the server does not know.
bool isToolCommand(const QString &statement)
{
    // Only the start is anchored, so arguments may follow, as in SET NAMES UTF8. SET STATISTICS
    // INDEX does not match STATS and still reaches the server.
    static const QRegularExpression tool(
        QStringLiteral("^SET\\s+(AUTODDL|NAMES|SQL\\s+DIALECT|ECHO|BAIL|LIST|WARNINGS|HEADING|COUNT|STATS)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    return tool.match(statement).hasMatch();
}

} // namespace

// --- ConnectionSettings -------------------------------------------------------------------

ConnectionSettings ConnectionSettings::fromIniFile(const QString &iniPath, const QString &baseFolder,
                                                   const QString &entry)
{
    // Only a missing file is "not found"; anything else that is there goes to the settings reader,
    // which refuses what is no regular file without blocking on it.
    if (!QFileInfo::exists(iniPath))
        throw VendralError(QStringLiteral("找不到連線設定檔：%1").arg(iniPath));
    const IniFile ini = IniFile::load(iniPath);
    if (!ini.contains(entry, QStringLiteral("Database")))
        throw VendralError(QStringLiteral("連線設定檔 %1 沒有 [%2] 的 Database 設定").arg(iniPath, entry));
    ConnectionSettings settings;
    settings.database = ini.value(entry, QStringLiteral("Database"));
    if (settings.database.isEmpty())
        throw VendralError(QStringLiteral("連線設定檔 %1 的 [%2] 未指定 Database").arg(iniPath, entry));
    if (!settings.isServer() && QFileInfo(settings.database).isRelative())
        settings.database = QDir::cleanPath(QDir(baseFolder).absoluteFilePath(settings.database));
    settings.user = ini.contains(entry, QStringLiteral("User_Name"))
                        ? ini.value(entry, QStringLiteral("User_Name"))
                        : qEnvironmentVariable("ISC_USER");
    settings.password = ini.contains(entry, QStringLiteral("Password"))
                            ? ini.value(entry, QStringLiteral("Password"))
                            : qEnvironmentVariable("ISC_PASSWORD");
    // A password is for this user's eyes; the connection still goes ahead, as it did yesterday.
    if (ini.contains(entry, QStringLiteral("Password")) && !settings.password.isEmpty() && readableByOthers(iniPath))
        messages().warn(QStringLiteral("連線設定檔 %1 的 [%2] Password 其他使用者也能讀取, 請以 chmod 600 %1 只讓本使用者讀取...!")
                            .arg(iniPath, entry));
    settings.connectTimeout =
        secondsSetting(ini, iniPath, entry, QStringLiteral("ConnectTimeout"), kDefaultConnectTimeout, 1);
    // At least 2: the lock timeout, in whole seconds, must fit below it.
    settings.readTimeout = secondsSetting(ini, iniPath, entry, QStringLiteral("ReadTimeout"), kDefaultReadTimeout, 2);
    const QString engine = QDir(baseFolder).absoluteFilePath(engineFolderName());
    if (!settings.isServer() && QFileInfo(QDir(engine).filePath(QStringLiteral("firebird.conf"))).isFile())
        settings.engineFolder = QDir::cleanPath(engine);
    return settings;
}

bool ConnectionSettings::isServer() const
{
    // "host:path", "host/port:path" or a "inet://" style address; a drive letter or a local
    // path holding a colon further on is a file.
    static const QRegularExpression server(QStringLiteral("^([A-Za-z0-9_.\\-]{2,}|\\[[0-9A-Fa-f:.]+\\])(/[A-Za-z0-9_\\-]+)?:"));
    // The host part needs at least two characters, so C:\data\shop.fdb is a file, while
    // db1/3051:/srv/shop.fdb is a server.
    return server.match(database).hasMatch();
}

ServerAddress ConnectionSettings::serverAddress() const
{
    if (!isServer())
        return {};
    // A bracketed IPv6 host holds colons itself, so the search starts at its closing bracket.
    // "[::1]/3051:/srv/a.fdb" gives host "[::1]" with its brackets, port "3051" and path
    // "/srv/a.fdb".
    const qsizetype colon = database.indexOf(u':', database.startsWith(u'[') ? database.indexOf(u']') : 0);
    const QString host = database.left(colon);
    const qsizetype slash = host.indexOf(u'/');
    ServerAddress address;
    address.host = slash < 0 ? host : host.left(slash);
    address.port = slash < 0 ? QStringLiteral("3050") : host.mid(slash + 1);
    address.path = database.mid(colon + 1);
    return address;
}

// --- Connection::Impl ---------------------------------------------------------------------

Firebird::IAttachment *Connection::Impl::requireAttachment() const
{
    if (isLost())
        throw stillLost(settings);
    if (!attachment)
        throw VendralError(QStringLiteral("資料庫連線尚未開啟：%1").arg(settings.displayName()));
    return attachment;
}

void Connection::Impl::markLost()
{
    if (lost)
        return;
    lost = true;
    if (lostHandler)
        lostHandler();
}

DbError Connection::Impl::failed(const DbError &error)
{
    const bool silent = watchdog && watchdog->fired();
    if (attachment && (silent || isNetworkFailure(error)))
        markLost();
    if (error.isExplained())
        return error;
    if (silent)
        return silentServer(error, settings, watchdog->limitSeconds());
    // Firebird reports a lock wait that ran out as an update conflict; only the time tells them
    // apart (the engine ends a wait on a whole second, so up to one early).
    const int lockTimeout = lockTimeoutFor(settings.readTimeout);
    if (isUpdateConflict(error) && Watchdog::now() - callStart >= std::max(300, (lockTimeout - 1) * 1000))
        return lockTimedOut(error, settings, lockTimeout);
    return workFailure(error, settings);
}

std::vector<unsigned char> Connection::Impl::writeTpb(Concurrency concurrency) const
{
    const unsigned seconds = unsigned(lockTimeoutFor(settings.readTimeout));
    const unsigned char lockTimeout[] = {isc_tpb_lock_timeout, 4, static_cast<unsigned char>(seconds & 0xff),
                                         static_cast<unsigned char>((seconds >> 8) & 0xff), 0, 0};
    const bool waits = concurrency == Concurrency::WaitForCommit;
    std::vector<unsigned char> tpb(waits ? std::begin(kWaitForCommitTpb) : std::begin(kTpb),
                                   waits ? std::end(kWaitForCommitTpb) : std::end(kTpb));
    for (unsigned char byte : lockTimeout)
        tpb.push_back(byte);
    return tpb;
}

void Connection::Impl::drop() noexcept
{
    {
        const WatchedCall call(*this);
        resetQueries(false);
        clearCache();
        if (transaction) {
            rollbackQuietly(transaction);
            transaction = nullptr;
        }
        rollbackQuietly(readTransaction);
        readTransaction = nullptr;
        if (attachment) {
            Firebird::CheckStatusWrapper status(fbMaster()->getStatus());
            attachment->detach(&status);
            if (status.getState() & Firebird::IStatus::STATE_ERRORS)
                attachment->release();
            status.dispose();
            attachment = nullptr;
        }
    }
    watchdog.reset();
}

Firebird::ITransaction *Connection::Impl::startOwnTransaction(Concurrency concurrency)
{
    Firebird::IAttachment *att = requireAttachment();
    const std::vector<unsigned char> tpb = writeTpb(concurrency);
    const WatchedCall call(*this);
    return fbCall([&](Firebird::ThrowStatusWrapper *status) {
        return att->startTransaction(status, unsigned(tpb.size()), tpb.data());
    });
}

Firebird::ITransaction *Connection::Impl::reader()
{
    if (!readTransaction) {
        Firebird::IAttachment *att = requireAttachment();
        const WatchedCall call(*this);
        readTransaction = fbCall([&](Firebird::ThrowStatusWrapper *status) {
            return att->startTransaction(status, sizeof kReadTpb, kReadTpb);
        });
    }
    return readTransaction;
}

PreparedStatement *Connection::Impl::acquire(const QString &sql, const QByteArray &parsedText,
                                             Firebird::ITransaction *tra)
{
    auto &entries = cache[sql];
    for (auto &entry : entries) {
        if (!entry->busy) {
            entry->busy = true;
            return entry.get();
        }
    }
    Firebird::IAttachment *att = requireAttachment();
    auto prepared = std::make_unique<PreparedStatement>();
    const WatchedCall call(*this);
    fbCall([&](Firebird::ThrowStatusWrapper *status) {
        prepared->statement = att->prepare(status, tra, unsigned(parsedText.size()), parsedText.constData(), 3,
                                           Firebird::IStatement::PREPARE_PREFETCH_METADATA);
        prepared->input = prepared->statement->getInputMetadata(status);
        prepared->output = prepared->statement->getOutputMetadata(status);
        prepared->hasCursor = prepared->statement->getFlags(status) & Firebird::IStatement::FLAG_HAS_CURSOR;
    });
    ++prepareCount;
    prepared->busy = true;
    entries.push_back(std::move(prepared));
    return entries.back().get();
}

void Connection::Impl::clearCache()
{
    // Destroys busy statements too, so pointers from acquire() are invalid from here on; the
    // raised generation number marks the change. Queries are therefore reset before this is
    // called.
    cache.clear();
    ++cacheGeneration;
}

// commit() and rollback() pass true, to leave alone the queries that do not run in the explicit
// transaction; close() and drop() pass false, because the whole attachment goes away.
void Connection::Impl::resetQueries(bool onlyExplicitTransaction)
{
    const auto current = queries;   // a reset query may unregister itself
    for (QueryLink *query : current)
        query->reset(onlyExplicitTransaction);
}

// --- Connection ---------------------------------------------------------------------------

Connection::Connection() : d(std::make_unique<Impl>()) {}

Connection::Connection(ConnectionSettings settings) : Connection()
{
    d->settings = std::move(settings);
}

Connection::~Connection()
{
    try {
        close();
    } catch (...) {
        // Nothing to tell anyone while going away; the server drops what was left.
    }
    // Queries can outlive the connection, so each is told to let go while Impl still exists. The
    // loop runs over a copy, in case detaching changes the list.
    const auto current = d->queries;
    for (QueryLink *query : current)
        query->detach();
}

void Connection::setSettings(ConnectionSettings settings)
{
    // Closed first, so an attachment never runs under settings it was not opened with. If closing
    // throws, the old settings stay.
    close();
    d->settings = std::move(settings);
}

const ConnectionSettings &Connection::settings() const { return d->settings; }

void Connection::open()
{
    if (d->attachment)
        return;
    d->attachment = attachWith(d->settings, QStringLiteral("無法開啟資料庫"),
        [](Firebird::ThrowStatusWrapper *status, Firebird::IProvider *provider, Firebird::IXpbBuilder *dpb,
           const QByteArray &path) {
            return provider->attachDatabase(status, path.constData(), dpb->getBufferLength(status),
                                            dpb->getBuffer(status));
        });
    if (d->settings.isServer())
        d->watchdog = std::make_unique<Watchdog>(d->attachment, d->settings.readTimeout);
    d->lost = false;
}

void Connection::close()
{
    if (d->isLost()) {
        // Nothing to say goodbye to; what was not committed is gone with the connection.
        d->drop();
        d->lost = false;
        return;
    }
    if (!d->attachment)
        return;
    Firebird::IAttachment *att = d->attachment;
    Firebird::CheckStatusWrapper status(fbMaster()->getStatus());
    {
        const WatchedCall call(*d);
        d->resetQueries(false);
        d->clearCache();
        if (d->transaction) {
            // Closing drops what was not committed, as the server would on a lost connection.
            rollbackQuietly(d->transaction);
            d->transaction = nullptr;
        }
        rollbackQuietly(d->readTransaction);   // it only read
        d->readTransaction = nullptr;
        att->detach(&status);
    }
    d->attachment = nullptr;
    d->watchdog.reset();
    const bool failed = status.getState() & Firebird::IStatus::STATE_ERRORS;
    if (failed) {
        att->release();
        const DbError error = toDbError(&status);
        status.dispose();
        throw error;
    }
    status.dispose();
}

// Stays true for a lost connection until its attachment is dropped; isLost() tells the two apart.
bool Connection::isOpen() const { return d->attachment != nullptr; }

bool Connection::isLost() const { return d->isLost(); }

void Connection::setLostHandler(std::function<void()> handler) { d->lostHandler = std::move(handler); }

void Connection::abandon()
{
    if (!d->attachment || d->isLost())
        return;
    if (d->settings.isServer()) {
        // Only the client's side of the socket is shut: nothing waits for the server.
        Firebird::CheckStatusWrapper status(fbMaster()->getStatus());
        d->attachment->cancelOperation(&status, fb_cancel_abort);
        status.dispose();
    }
    d->markLost();
}

void Connection::reconnect()
{
    d->drop();
    // If open() throws, the flag remains and statements are refused as lost rather than as never
    // opened.
    d->lost = true;   // until the new attachment stands
    open();
}

void Connection::startTransaction(Concurrency concurrency)
{
    if (d->transaction)
        throw VendralError(QStringLiteral("資料庫已有進行中的交易：%1").arg(d->settings.displayName()));
    const WatchedCall call(*d);
    try {
        d->transaction = d->startOwnTransaction(concurrency);
    } catch (const DbError &e) {
        throw d->failed(e);
    }
    ++d->transactionSerial;
}

void Connection::commit()
{
    if (!d->transaction)
        throw VendralError(QStringLiteral("資料庫沒有進行中的交易：%1").arg(d->settings.displayName()));
    d->resetQueries(true);
    const WatchedCall call(*d);
    // A failed commit leaves the transaction active, so the caller can still roll it back.
    try {
        fbCall([&](Firebird::ThrowStatusWrapper *status) { d->transaction->commit(status); });
    } catch (const DbError &e) {
        throw d->failed(e);
    }
    d->transaction = nullptr;
}

void Connection::rollback()
{
    if (!d->transaction)
        throw VendralError(QStringLiteral("資料庫沒有進行中的交易：%1").arg(d->settings.displayName()));
    d->resetQueries(true);
    Firebird::ITransaction *tra = d->transaction;
    d->transaction = nullptr;
    const WatchedCall call(*d);
    try {
        fbCall([&](Firebird::ThrowStatusWrapper *status) { tra->rollback(status); });
    } catch (const DbError &e) {
        tra->release();
        throw d->failed(e);
    }
}

bool Connection::inTransaction() const { return d->transaction != nullptr; }

void Connection::executeScript(const QString &script)
{
    Firebird::IAttachment *att = d->requireAttachment();
    for (const ScriptStatement &statement : splitScript(script)) {
        if (isScriptCommit(statement.text)) {
            if (d->transaction)
                commit();
            continue;
        }
        if (isToolCommand(statement.text))
            continue;
        const QByteArray text = statement.text.toUtf8();
        const WatchedCall call(*d);
        Firebird::ITransaction *own = d->transaction ? nullptr : d->startOwnTransaction();
        try {
            fbCall([&](Firebird::ThrowStatusWrapper *status) {
                att->execute(status, own ? own : d->transaction, unsigned(text.size()), text.constData(), 3,
                             nullptr, nullptr, nullptr, nullptr);
                if (own)
                    own->commit(status);
            });
        } catch (const DbError &failure) {
            rollbackQuietly(own);
            const DbError e = d->failed(failure);
            throw e.withText(QStringLiteral("%1\n第 %2 行的敘述：%3")
                                 .arg(e.text())
                                 .arg(statement.line)
                                 .arg(statement.text.left(200)));
        }
    }
}

void Connection::createDatabase(const ConnectionSettings &settings, int pageSize)
{
    Firebird::IAttachment *att = attachWith(settings, QStringLiteral("無法建立資料庫"),
        [pageSize](Firebird::ThrowStatusWrapper *status, Firebird::IProvider *provider, Firebird::IXpbBuilder *dpb,
                   const QByteArray &path) {
            // These entries must be added before the buffer and its length are read below.
            dpb->insertString(status, isc_dpb_set_db_charset, "UTF8");
            dpb->insertInt(status, isc_dpb_page_size, pageSize);
            return provider->createDatabase(status, path.constData(), dpb->getBufferLength(status),
                                            dpb->getBuffer(status));
        });
    // Creating a database leaves it attached, so it is detached here; a failure to do so is thrown
    // to the caller.
    fbCall([&](Firebird::ThrowStatusWrapper *status) { att->detach(status); });
}

} // namespace vb::db
