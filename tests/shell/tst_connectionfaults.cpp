// Faults a store meets when a connection opens or works: wrong places, a silent server, a locale
// without UTF-8, a read-only database, a second process on the embedded store.

#include "shell/db/Connection.h"
#include "shell/db/EmbeddedEngine.h"
#include "shell/db/Query.h"
#include "support/Checks.h"
#include "support/TestDatabase.h"
#include "tst_connection_fixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QtTest>

#include <memory>

using vb::DbError;
using vb::VendralError;
using vb::db::Connection;
using vb::db::ConnectionSettings;
using vb::db::Query;

namespace {

// Set during static initialisation, before main, so it is ready whenever database() first reads
// it.
const QString kSchema = vb::test::itemTable();

vb::test::TestDatabase &database()
{
    // Constructed at the first call and then shared by the test cases. Each takes its own
    // freshCopy(), so one case's changes to a file do not reach another. A child run returns from
    // main before any case starts and so never constructs it.
    static vb::test::TestDatabase db{kSchema};
    return db;
}

// A folder of this test program's work area, emptied first.
QString workFolder(const QString &name)
{
    const QString path = QStringLiteral(VB_TEST_WORK_DIR "/connectionfaults/") + name;
    // What an earlier run left must go, because QFile::copy() refuses to overwrite an existing
    // file and would fail on the second run.
    QDir(path).removeRecursively();
    QDir().mkpath(path);
    return path;
}

// Fills a folder as the store maker leaves it: Connections.ini naming store.fdb beside it, and
// the embedded engine's own folder.
void fillStore(const QString &folder)
{
    const QString db = folder + QStringLiteral("/store.fdb");
    // The source is a fresh copy and not yet a store. Copying it to store.fdb gives the file the
    // name that Connections.ini refers to.
    if (!QFile::copy(database().freshCopy(QStringLiteral("store")), db))
        throw VendralError(QStringLiteral("cannot copy the database to ") + db);
    QFile ini(folder + QStringLiteral("/Connections.ini"));
    // Database is a relative name, so the settings depend on the store folder that childOpen()
    // passes to fromIniFile() as its second argument.
    if (!ini.open(QIODevice::WriteOnly) || ini.write("[StoreDB]\nDatabase=store.fdb\nUser_Name=SYSDBA\n") <= 0)
        throw VendralError(QStringLiteral("cannot write ") + ini.fileName());
    // QFile buffers what it writes. Closing brings the text to disk before a child process reads
    // the file.
    ini.close();
    // Runs last but is part of the store: unusableFolder() mounts a disk on firebird/lock right
    // after fillStore(), and a mount needs that folder to exist.
    vb::db::writeEngineFolder(folder);
}

QString makeStore(const QString &name)
{
    const QString folder = workFolder(name);
    fillStore(folder);
    return folder;
}

// A small disk of its own at the path for one test case (a tmpfs; the tests run as root),
// unmounted after it.
class SmallDisk
{
public:
    // The folder must already exist as a mount point. A failed mount does not throw but is kept in
    // error(), so callers check that before they rely on the disk; otherwise fill() would write to
    // the disk underneath.
    SmallDisk(const QString &path, const QString &size) : m_path(path)
    {
        m_error = run({QStringLiteral("mount"), QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                       QStringLiteral("size=") + size, QStringLiteral("tmpfs"), path});
    }
    // The lazy unmount (-l) detaches the path at once even if something still holds a file there,
    // so the next data row can empty and reuse the folder.
    ~SmallDisk() { run({QStringLiteral("umount"), QStringLiteral("-l"), m_path}); }
    // A copy would unmount the same path a second time when it is destroyed.
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    QString error() const { return m_error; }
    // Takes what room is left.
    void fill() const
    {
        // Unbuffered, so that each write goes straight to the file system and a full disk shows in
        // its return value instead of staying hidden in QFile's buffer.
        QFile filler(m_path + QStringLiteral("/filler"));
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            return;
        const QByteArray block(65536, '\0');
        // Ends at the first write that stores nothing. On an empty disk of 1m that is after at
        // most 16 blocks of 64 KiB; on one of 16m after at most 256, less what the store already
        // takes.
        while (filler.write(block) > 0) {
        }
    }
    QString makeReadOnly() const
    {
        // A remount changes only the mode of the disk already mounted there, so its files stay.
        // Like run(), it returns an empty string on success.
        return run({QStringLiteral("mount"), QStringLiteral("-o"), QStringLiteral("remount,ro"), m_path});
    }

private:
    // Runs a command to its end and returns an empty string, or the command line and what it wrote
    // to standard error. A program that cannot be started counts as failed too, since
    // waitForFinished() is then false.
    static QString run(const QStringList &command)
    {
        QProcess process;
        process.start(command.first(), command.mid(1));
        if (!process.waitForFinished(30000) || process.exitCode() != 0)
            return command.join(u' ') + QStringLiteral(": ") + QString::fromLocal8Bit(process.readAllStandardError());
        return {};
    }

    QString m_path;
    QString m_error;
};

// Starts a child that opens the store and keeps it open; empty when it printed the database's name.
QString startHolder(QProcess &child, const QString &store)
{
    // VB_CHILD_STORE makes main call childOpen() instead of the tests, and VB_CHILD_HOLD makes
    // that keep its connection until its standard input ends.
    child.setProcessEnvironment(vb::test::childEnvironment(
        {{QStringLiteral("VB_CHILD_STORE"), store}, {QStringLiteral("VB_CHILD_HOLD"), QStringLiteral("1")}}));
    child.start(QCoreApplication::applicationFilePath(), {});
    QByteArray output;
    // The name may arrive in pieces and childOpen() ends it with no line break, so the suffix .fdb
    // marks it as complete. The bytes are gathered undecoded, as a piece may end inside a Chinese
    // character. A child that exits or stays silent for 60 seconds ends the loop as well.
    while (!output.endsWith(".fdb") && child.waitForReadyRead(60000))
        output += child.readAllStandardOutput();
    if (output.endsWith(".fdb"))
        return {};
    // Without the name the child has most likely failed. Waiting for its end lets the returned
    // text hold all it printed, on both channels.
    child.waitForFinished(10000);
    return QString::fromUtf8(output + child.readAllStandardOutput() + child.readAllStandardError());
}

} // namespace

// QtTest runs the private slots in the order declared and calls a test once for each row of the
// slot with the same name and _data. The cases share only database() and the work area, where each
// empties its own folder first.
class TestConnectionFaults : public QObject
{
    Q_OBJECT

private slots:
    void openFailureTexts_data();
    void openFailureTexts();
    void silentServerTimesOut();
    void defaultConnectTimeoutIsFiveSeconds();
    void timeoutSettings_data();
    void timeoutSettings();
    void chineseFolderUnderCLocale();
    void readOnlyDatabase();
    void sharedEmbeddedStore();
    void unusableFolder_data();
    void unusableFolder();
    void lockRefusalIsExplained();
};

void TestConnectionFaults::openFailureTexts_data()
{
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("prefix");
    const QString missing = QStringLiteral(VB_TEST_WORK_DIR "/no-such-folder/none.fdb");
    // The prefix ends with the line break after the store's own text; what follows it is the
    // reason given by the database client.
    QTest::newRow("missing file") << missing << QStringLiteral("無法開啟資料庫：%1\n").arg(missing);
    QTest::newRow("no server on the port")
        << QStringLiteral("127.0.0.1/1:/var/db/none.fdb")
        << QStringLiteral("無法連上資料庫伺服器：主機 127.0.0.1，埠 1，資料庫 /var/db/none.fdb\n"
                          "請確認伺服器已啟動、網路正常。\n");
}

// The password never alters a message (a short one would otherwise mark every letter it
// matches), and no message holds it.
void TestConnectionFaults::openFailureTexts()
{
    // This local variable hides the function database() for the rest of the test.
    QFETCH(QString, database);
    QFETCH(QString, prefix);
    const QString longPassword = QStringLiteral("Pw-7f3a9c-long-enough-to-be-noticed-1234567890");
    QStringList texts;
    // The run without a password gives the reference text at index 0, and the other two must equal
    // it exactly.
    for (const QString &password : {QString(), QStringLiteral("a"), longPassword}) {
        Connection connection(ConnectionSettings{database, QStringLiteral("CLERK"), password});
        QString text;
        VB_ERROR_TEXT(connection.open(), text);
        texts << text;
        // A failed open must not leave the connection marked as open.
        QVERIFY(!connection.isOpen());
    }
    QCOMPARE(texts.at(1), texts.at(0));
    QCOMPARE(texts.at(2), texts.at(0));
    QVERIFY2(texts.at(0).startsWith(prefix), qPrintable(texts.at(0)));
    // An equal prefix alone would also pass if the reason were lost, so more than 10 further
    // characters are required.
    QVERIFY2(texts.at(0).size() > prefix.size() + 10, "the server's own reason is missing");
    QVERIFY(!texts.at(2).contains(longPassword));
}

void TestConnectionFaults::silentServerTimesOut()
{
    // The kernel completes the TCP handshake, so the connection itself succeeds and the time is
    // spent waiting for the server's first answer.
    vb::test::SilentServer server;
    QVERIFY(server.isListening());
    ConnectionSettings settings(QStringLiteral("127.0.0.1/%1:/db/store.fdb").arg(server.port()),
                                QStringLiteral("CLERK"), QStringLiteral("secret"));
    settings.connectTimeout = 2;
    Connection connection(settings);
    QElapsedTimer waited;
    waited.start();
    QString text;
    VB_ERROR_TEXT(connection.open(), text);
    // A wide limit that only shows the wait ends. The configured 2 seconds are checked through the
    // message, and defaultConnectTimeoutIsFiveSeconds() measures the time closely.
    QVERIFY2(waited.elapsed() < 30000, qPrintable(QString::number(waited.elapsed())));
    QCOMPARE(text, QStringLiteral("資料庫伺服器沒有回應（等了 2 秒）：主機 127.0.0.1，埠 %1，資料庫 /db/store.fdb\n"
                                  "請確認伺服器已啟動，且 Connections.ini 的主機與埠正確。")
                       .arg(server.port()));
}

// Without ConnectTimeout a silent server is waited for 5 seconds.
void TestConnectionFaults::defaultConnectTimeoutIsFiveSeconds()
{
    vb::test::SilentServer server;
    QVERIFY(server.isListening());
    const QString folder = workFolder(QStringLiteral("default-timeout"));
    const QString ini = folder + QStringLiteral("/Connections.ini");
    QFile file(ini);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("[StoreDB]\nDatabase=127.0.0.1/%1:/db/store.fdb\nUser_Name=CLERK\nPassword=secret\n")
                   .arg(server.port())
                   .toUtf8());
    // Must come before fromIniFile(), which would otherwise find the text still in this object's
    // buffer and not in the file.
    file.close();
    ConnectionSettings settings;
    VB_CHECK(settings = ConnectionSettings::fromIniFile(ini, folder));
    Connection connection(settings);
    QElapsedTimer waited;
    waited.start();
    QString text;
    VB_ERROR_TEXT(connection.open(), text);
    const qint64 elapsed = waited.elapsed();
    // The lower bound shows that the client really waited and was not refused at once; the upper
    // one leaves 3 seconds beyond the 5 for a busy machine.
    QVERIFY2(elapsed >= 4500 && elapsed < 8000, qPrintable(QString::number(elapsed)));
    QVERIFY2(text.startsWith(QStringLiteral("資料庫伺服器沒有回應（等了 5 秒）：主機 127.0.0.1，埠 %1").arg(server.port())),
             qPrintable(text));
}

void TestConnectionFaults::timeoutSettings_data()
{
    // The column line goes into the file as it stands, and least is the smallest value allowed for
    // the key, which the refusal text names.
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("timeout");   // -1: refused
    QTest::addColumn<int>("least");
    const QString connect = QStringLiteral("ConnectTimeout");
    const QString read = QStringLiteral("ReadTimeout");
    QTest::newRow("connect not given") << connect << QString() << 5 << 1;
    QTest::newRow("connect seconds") << connect << QStringLiteral("ConnectTimeout = 12") << 12 << 1;
    QTest::newRow("connect any case") << connect << QStringLiteral("connecttimeout=3") << 3 << 1;
    QTest::newRow("connect empty") << connect << QStringLiteral("ConnectTimeout=") << 5 << 1;
    QTest::newRow("connect zero") << connect << QStringLiteral("ConnectTimeout=0") << -1 << 1;
    QTest::newRow("connect negative") << connect << QStringLiteral("ConnectTimeout=-5") << -1 << 1;
    QTest::newRow("connect a word") << connect << QStringLiteral("ConnectTimeout=soon") << -1 << 1;
    QTest::newRow("connect a fraction") << connect << QStringLiteral("ConnectTimeout=2.5") << -1 << 1;
    QTest::newRow("read not given") << read << QString() << 30 << 2;
    QTest::newRow("read seconds") << read << QStringLiteral("readtimeout = 10") << 10 << 2;
    QTest::newRow("read two") << read << QStringLiteral("ReadTimeout=2") << 2 << 2;
    // The same value 1 is allowed for ConnectTimeout, so this row shows that the two keys have
    // separate lower limits.
    QTest::newRow("read one") << read << QStringLiteral("ReadTimeout=1") << -1 << 2;
    // One above the common upper limit of 3600.
    QTest::newRow("read too long") << read << QStringLiteral("ReadTimeout=3601") << -1 << 2;
}

void TestConnectionFaults::timeoutSettings()
{
    QFETCH(QString, key);
    QFETCH(QString, line);
    QFETCH(int, timeout);
    QFETCH(int, least);
    const QString folder = workFolder(QStringLiteral("timeout"));
    const QString ini = folder + QStringLiteral("/Connections.ini");
    QFile file(ini);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(("[StoreDB]\nDatabase=dbhost/3051:/db/store.fdb\n" + line + "\n").toUtf8());
    file.close();
    if (timeout < 0) {
        QString text;
        VB_ERROR_TEXT(ConnectionSettings::fromIniFile(ini, folder), text);
        // Takes all after the first equals sign, as the message quotes the value as written:
        // "ConnectTimeout=2.5" gives "2.5".
        const QString value = line.section(u'=', 1).trimmed();
        // Each arg() fills the lowest markers left: file and key, then the limit, then the value.
        // For "ReadTimeout=1" the text names ReadTimeout, 2 to 3600, and 1.
        QCOMPARE(text, QStringLiteral("連線設定檔 %1 的 [StoreDB] %2 必須是 %3 到 3600 的整數（秒）：%4")
                           .arg(ini, key)
                           .arg(least)
                           .arg(value));
        return;
    }
    ConnectionSettings settings;
    VB_CHECK(settings = ConnectionSettings::fromIniFile(ini, folder));
    QCOMPARE(key == QLatin1String("ReadTimeout") ? settings.readTimeout : settings.connectTimeout, timeout);
    // The address dbhost/3051:/db/store.fdb is split into host, port and path. Nothing connects
    // here, so the host need not exist.
    QCOMPARE(settings.serverAddress().host, QStringLiteral("dbhost"));
    QCOMPARE(settings.serverAddress().port, QStringLiteral("3051"));
    QCOMPARE(settings.serverAddress().path, QStringLiteral("/db/store.fdb"));
}

// The client turns a UTF-8 file name into the locale's character set, which has no Chinese
// under the C locale.
void TestConnectionFaults::chineseFolderUnderCLocale()
{
    QString path;
    VB_CHECK({
        path = workFolder(QStringLiteral("門市資料")) + QStringLiteral("/生鮮.fdb");
        QVERIFY(QFile::copy(database().freshCopy(QStringLiteral("chinese")), path));
    });
    const vb::test::ChildResult child = vb::test::openInCLocale(vb::test::TestDatabase::settingsFor(path));
    // The output is compared whole and includes standard error, so a wrongly converted name and
    // any stray warning both fail the test.
    QCOMPARE(child.output, path);
    QCOMPARE(child.exitCode, 0);
}

void TestConnectionFaults::readOnlyDatabase()
{
    const QString path = database().freshCopy(QStringLiteral("readonly"));
    // The mode is changed before this process connects to the copy.
    const QString refused = vb::test::makeReadOnly(path);
    QVERIFY2(refused.isEmpty(), qPrintable(refused));

    Connection connection(vb::test::TestDatabase::settingsFor(path));
    VB_CHECK(connection.open());
    // The schema creates ITEM without rows, so 0 is the right count.
    QCOMPARE(vb::test::countItems(connection, QStringLiteral("A")), 0);   // reading still works
    Query insert(connection);
    insert.setSql(QStringLiteral("INSERT INTO ITEM (CODE) VALUES ('A')"));
    QString text;
    VB_ERROR_TEXT(insert.exec(), text);
    const QString ours = QStringLiteral("資料庫設為唯讀，不能寫入：%1\n請管理員把資料庫改為可寫入（gfix -mode read_write）。\n")
                             .arg(path);
    // The store's explanation must come first; the next check finds the engine's own words after
    // it.
    QVERIFY2(text.startsWith(ours), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("attempted update on read-only database")), qPrintable(text));
}

// Several processes of one workstation open the embedded store together: each sets up the shared
// mode from the store's engine folder at its first connection. The store's path holds Chinese and
// the children run under the C locale, so the lock folder's path has no UTF-8 locale either.
void TestConnectionFaults::sharedEmbeddedStore()
{
    QString store;
    VB_CHECK(store = makeStore(QStringLiteral("門市 共用")));
    QProcess first;
    QProcess second;
    QCOMPARE(startHolder(first, store), QString());
    // startHolder() returned for the first child only once it had the database open, and that
    // child still holds it, so the two connections truly overlap.
    QCOMPARE(startHolder(second, store), QString());
    for (QProcess *child : {&first, &second}) {
        // Ends the child's standard input, which is what its hold loop waits for. Without this it
        // would never close its connection and the wait below would run out.
        child->closeWriteChannel();
        QVERIFY(child->waitForFinished(30000));
        QCOMPARE(child->exitCode(), 0);
    }
}

void TestConnectionFaults::unusableFolder_data()
{
    QTest::addColumn<bool>("storeFolder");   // else the lock folder
    QTest::addColumn<bool>("readOnly");      // else full
    QTest::newRow("full lock folder") << false << false;
    QTest::newRow("full store folder") << true << false;
    QTest::newRow("read-only lock folder") << false << true;
}

// The engine maps its lock files into memory and dies on a full disk: the store says which
// folder it cannot use before the engine starts, and the program ends normally.
void TestConnectionFaults::unusableFolder()
{
    QFETCH(bool, storeFolder);
    QFETCH(bool, readOnly);
    const QString store = workFolder(QStringLiteral("small-disk"));
    const QString lock = store + QStringLiteral("/firebird/lock");
    // Declared outside the branches so that the disk stays mounted while the child runs, and is
    // unmounted on every return, also when a check fails early.
    std::unique_ptr<SmallDisk> disk;
    // The order differs by case. A disk for the store must be mounted before fillStore(), or it
    // would hide the files; one for the lock folder can come only after, as fillStore() creates
    // that folder.
    if (storeFolder) {
        disk = std::make_unique<SmallDisk>(store, QStringLiteral("16m"));
        QVERIFY2(disk->error().isEmpty(), qPrintable(disk->error()));
    }
    VB_CHECK(fillStore(store));
    if (!storeFolder) {
        disk = std::make_unique<SmallDisk>(lock, QStringLiteral("1m"));
        QVERIFY2(disk->error().isEmpty(), qPrintable(disk->error()));
    }
    if (readOnly)
        QCOMPARE(disk->makeReadOnly(), QString());
    else
        disk->fill();

    const vb::test::ChildResult child =
        vb::test::runChild(vb::test::childEnvironment({{QStringLiteral("VB_CHILD_STORE"), store}}));
    const QString folder = storeFolder ? store : lock;
    // The text for a full disk is cut off before the amount of room left, which varies.
    const QString expected =
        readOnly ? QStringLiteral("資料庫引擎無法寫入這個資料夾：%1\n請確認磁碟沒有設為唯讀，且這個帳號可以寫入。").arg(folder)
                 : QStringLiteral("磁碟空間不足，資料庫引擎無法在這個資料夾寫入：%1（剩 ").arg(folder);
    QVERIFY2(child.output.startsWith(expected), qPrintable(child.output));
    // childOpen() returns 1 after catching an error, while runChild() reports a crash as -1, so
    // this proves the normal end.
    QCOMPARE(child.exitCode, 1);
}

// A process that runs the engine in its exclusive mode (no engine folder of the store) holds the
// file: the shared one is refused and says why, with the engine's text after.
void TestConnectionFaults::lockRefusalIsExplained()
{
    QString store;
    VB_CHECK(store = makeStore(QStringLiteral("exclusive")));
    const QString db = store + QStringLiteral("/store.fdb");
    // Opens the file by its path, not through Connections.ini, and stays open to the end of the
    // test, so the child meets a database in use.
    Connection exclusive(vb::test::TestDatabase::settingsFor(db));
    VB_CHECK(exclusive.open());
    const vb::test::ChildResult child =
        vb::test::runChild(vb::test::childEnvironment({{QStringLiteral("VB_CHILD_STORE"), store}}));
    QCOMPARE(child.exitCode, 1);
    const QString ours = QStringLiteral("資料庫正被另一個程式以不相容的方式開啟，或無法使用它的鎖定資料夾：%1\n"
                                        "同一台工作站的程式以店家資料夾的共用模式設定一起開啟資料庫；"
                                        "多台工作站要共用一個資料庫，請透過資料庫伺服器。\n")
                             .arg(db);
    QVERIFY2(child.output.startsWith(ours), qPrintable(child.output));
    QVERIFY2(child.output.contains(QStringLiteral("Database already opened with engine instance")), qPrintable(child.output));
}

// Defines main. The children are this same program started again, and the moc output is included
// below because the Q_OBJECT class is defined in this source file, not in a header.
VB_TEST_MAIN_WITH_CHILD(TestConnectionFaults)
#include "tst_connectionfaults.moc"
