#include "shell/data/DataPacket.h"
#include "support/TestFiles.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray Csv = "Form_name,S_INSERT\nFormVendralBill,1\n";

struct Run
{
    int exitCode = -1;
    QProcess::ExitStatus status = QProcess::CrashExit;
    QString out;
    QString err;
};

Run runTool(const QStringList &args, const std::function<void()> &inChild = {})
{
    QProcess tool;
    if (inChild)
        tool.setChildProcessModifier(inChild);
    tool.start(QStringLiteral(VB_VENDRAL_DAT), args);
    Run run;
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
    void exhaustedMemoryIsReported();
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
    QCOMPARE(::chown(QFile::encodeName(target).constData(), owner, group), 0);
    QCOMPARE(::chmod(QFile::encodeName(target).constData(), mode), 0);

    const Run run = runTool({QStringLiteral("from-csv"), csv, target});
    QCOMPARE(run.err, error);
    QCOMPARE(run.exitCode, error.isEmpty() ? 0 : 1);
    const struct stat after = statOf(target);
    QCOMPARE(uint(after.st_mode & 07777), mode);
    QCOMPARE(after.st_uid, owner);
    QCOMPARE(after.st_gid, group);
    ::chmod(QFile::encodeName(target).constData(), 0600);
    if (error.isEmpty())
        QCOMPARE(vb::readDataPacket(target).rows.size(), 1);
    else
        QCOMPARE(vb::test::readTestFile(target), QByteArray("old"));
}

void tst_VendralDat::exhaustedMemoryIsReported()
{
    // Within the size limit, yet each empty row of two hundred fields takes kilobytes once read.
    QByteArray packet = "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>";
    for (int i = 0; i < 200; ++i)
        packet += "<FIELD attrname=\"F" + QByteArray::number(i) + "\" fieldtype=\"i4\"/>";
    packet += "</FIELDS><PARAMS/></METADATA><ROWDATA>";
    packet += QByteArray("<ROW/>").repeated(1200000);
    packet += "</ROWDATA></DATAPACKET>";
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("temppdt.dat"));
    QVERIFY(vb::test::writeTestFile(path, packet));

    const Run run = runTool({QStringLiteral("show"), path}, [] {
        const rlimit memory{rlim_t(512) << 20, rlim_t(512) << 20};
        ::setrlimit(RLIMIT_AS, &memory);
    });
    QCOMPARE(run.status, QProcess::NormalExit);
    QCOMPARE(run.err, QStringLiteral("vendral-dat: 記憶體不足，工作沒有完成\n"));
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.out, QString());
}

QTEST_GUILESS_MAIN(tst_VendralDat)
#include "tst_vendraldat.moc"
