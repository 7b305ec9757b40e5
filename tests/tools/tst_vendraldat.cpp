/*
 * Runs the packet tool as a child process and checks its exit code, its exact messages and the
 * files it leaves. Converting from CSV must replace the target yet keep its mode, owner and group,
 * or refuse a read-only target and leave it as it was. Showing a packet must end with a message,
 * not a crash, when memory runs out or the packet has a DOCTYPE. Both tests start the tool through
 * runTool(), whose result counts as a failure until the tool has finished.
 */
#include "shell/data/DataPacket.h"
#include "support/TestFiles.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A heading and one row, which is why the finished packet must have exactly one row.
const QByteArray Csv = "Form_name,S_INSERT\nFormVendralBill,1\n";

struct Run
{
    int exitCode = -1;
    QProcess::ExitStatus status = QProcess::CrashExit;
    QString out;
    QString err;
};

// `inChild` runs in the child just before the tool is loaded, so a limit set there binds the tool
// and not the test.
Run runTool(const QStringList &args, const std::function<void()> &inChild = {})
{
    QProcess tool;
    if (inChild)
        tool.setChildProcessModifier(inChild);
    tool.start(QStringLiteral(VB_VENDRAL_DAT), args);
    Run run;
    // Also false when the tool could not be started. The result then keeps exit code -1 and
    // CrashExit, which no test accepts.
    if (!tool.waitForFinished(60000)) {
        tool.kill();
        tool.waitForFinished();
        run.err = QStringLiteral("<did not finish>");
        return run;
    }
    run.exitCode = tool.exitCode();
    run.status = tool.exitStatus();
    run.out = QString::fromUtf8(tool.readAllStandardOutput());
    run.err = QString::fromUtf8(tool.readAllStandardError());
    return run;
}

struct stat statOf(const QString &path)
{
    // Zeroed first, so a missing file gives mode 0, which matches none of the expected modes.
    struct stat status {};
    ::stat(QFile::encodeName(path).constData(), &status);
    return status;
}

} // namespace

class tst_VendralDat : public QObject
{
    Q_OBJECT

private slots:
    void replacingATarget_data();
    void replacingATarget();
    void showReportsWhatStopsIt_data();
    void showReportsWhatStopsIt();
};

void tst_VendralDat::replacingATarget_data()
{
    QTest::addColumn<uint>("mode");
    QTest::addColumn<bool>("otherOwner");
    QTest::addColumn<QString>("error");   // empty: replaced
    QTest::newRow("640") << 0640u << false << QString();
    QTest::newRow("755") << 0755u << false << QString();
    // Root may read it anyway; the new file must not become readable for that.
    QTest::newRow("write-only for its owner") << 0200u << false << QString();
    QTest::newRow("another user's file") << 0664u << true << QString();
    // Root passes every permission check, so the tool must look at the mode itself.
    const QString readOnly = QStringLiteral("vendral-dat: Power.dat: 無法寫入 (檔案是唯讀的)\n");
    QTest::newRow("read-only") << 0444u << false << readOnly;
    // For the owner only the owner's bits count: 0466 gives it 4, read only, although group and
    // others may write.
    QTest::newRow("read-only for its owner, writable for others") << 0466u << false << readOnly;
}

void tst_VendralDat::replacingATarget()
{
    QFETCH(uint, mode);
    QFETCH(bool, otherOwner);
    QFETCH(QString, error);
    if (otherOwner && ::geteuid() != 0)
        QSKIP("only root can give a file to another user");

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString csv = dir.filePath(QStringLiteral("power.csv"));
    const QString target = dir.filePath(QStringLiteral("Power.dat"));
    QVERIFY(vb::test::writeTestFile(csv, Csv));
    QVERIFY(vb::test::writeTestFile(target, "old"));
    const uid_t owner = otherOwner ? 65534 : ::geteuid();
    const gid_t group = otherOwner ? 65534 : ::getegid();
    // The content is written before this, as a user other than root could not write to the file
    // once it is 0444.
    QCOMPARE(::chown(QFile::encodeName(target).constData(), owner, group), 0);
    QCOMPARE(::chmod(QFile::encodeName(target).constData(), mode), 0);

    const Run run = runTool({QStringLiteral("from-csv"), csv, target});
    // The whole error output is compared. The message names the file without its folder, so the
    // temporary path does not matter.
    QCOMPARE(run.err, error);
    QCOMPARE(run.exitCode, error.isEmpty() ? 0 : 1);
    const struct stat after = statOf(target);
    // st_mode also holds the file type; 07777 leaves the permission, set-id and sticky bits.
    QCOMPARE(uint(after.st_mode & 07777), mode);
    QCOMPARE(after.st_uid, owner);
    QCOMPARE(after.st_gid, group);
    ::chmod(QFile::encodeName(target).constData(), 0600);
    // The chmod just above lets the test read the file: one left at 0200 could not be read back by
    // an ordinary owner. It has to follow the comparison of the modes.
    if (error.isEmpty())
        QCOMPARE(vb::readDataPacket(target).rows.size(), 1);
    else
        QCOMPARE(vb::test::readTestFile(target), QByteArray("old"));
}

void tst_VendralDat::showReportsWhatStopsIt_data()
{
    QTest::addColumn<QByteArray>("packet");
    QTest::addColumn<QString>("error");

    const QByteArray fields = "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>";
    // Within the size limit, yet each empty row of two hundred fields takes kilobytes once read.
    QByteArray wide = fields;
    // The 1.2 million rows are only 6 bytes each, about 7 MB of file. At a kilobyte or more per
    // row in memory they need over a gigabyte, far beyond the 512 MB the tool gets.
    for (int i = 0; i < 200; ++i)
        wide += "<FIELD attrname=\"F" + QByteArray::number(i) + "\" fieldtype=\"i4\"/>";
    wide += "</FIELDS><PARAMS/></METADATA><ROWDATA>" + QByteArray("<ROW/>").repeated(1200000) + "</ROWDATA></DATAPACKET>";
    QTest::newRow("memory runs out") << wide << "vendral-dat: 記憶體不足，工作沒有完成\n";
    // Each reference stays below the reader's own expansion limit; together they are gigabytes.
    QByteArray entities = "<!DOCTYPE DATAPACKET [<!ENTITY a \"" + QByteArray(4000, 'a') + "\">]>\n" + fields
                          + "<FIELD attrname=\"N\" fieldtype=\"string\"/></FIELDS></METADATA><ROWDATA>"
                          + QByteArray("<ROW N=\"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"/>").repeated(150000)
                          + "</ROWDATA></DATAPACKET>";
    // Written out, the references would give 10 x 4000 characters in each of 150000 rows, 6 GB.
    // The tool must stop before that, at the declaration: 34 characters up to the opening quote,
    // 4000 letters and the 4 characters that close it make 4038, all on the first line.
    QTest::newRow("DOCTYPE") << entities << "vendral-dat: temppdt.dat: 第 1 行第 4038 個字元: 資料封包不可含 DOCTYPE 宣告\n";
}

void tst_VendralDat::showReportsWhatStopsIt()
{
    QFETCH(QByteArray, packet);
    QFETCH(QString, error);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("temppdt.dat"));
    QVERIFY(vb::test::writeTestFile(path, packet));

    const Run run = runTool({QStringLiteral("show"), path}, [] {
        // 512 shifted by 20 bits is 512 MB, set as both the soft and the hard limit of the address
        // space.
        const rlimit memory{rlim_t(512) << 20, rlim_t(512) << 20};
        ::setrlimit(RLIMIT_AS, &memory);
    });
    // An exception for lack of memory that nobody catches would abort the tool, and that counts as
    // CrashExit.
    QCOMPARE(run.status, QProcess::NormalExit);
    QCOMPARE(run.err, error);
    QCOMPARE(run.exitCode, 1);
    // Nothing of the packet may have been printed before the error.
    QCOMPARE(run.out, QString());
}

QTEST_GUILESS_MAIN(tst_VendralDat)
#include "tst_vendraldat.moc"
