// The host program as a store folder runs it: the module loaded from the host's own folder, the
// bill window on the store's data, and an end on SIGTERM as if the window were closed. A module
// that cannot be loaded, or no display, is said plainly and ends the host with 1.

#include "support/Checks.h"
#include "support/ProgramRun.h"
#include "support/TestStore.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <dlfcn.h>

using vb::test::ProgramRun;
using vb::test::TestStore;

namespace {

// A shared library of the system that has nothing to do with the module: one from the folder
// that holds the C library.
QString unrelatedLibrary()
{
    // The address of printf lies in the C library, so dladdr names the file it was loaded from,
    // whatever folder the system keeps it in. A zero result or a null file name gives an empty
    // string, which callers take as nothing found.
    Dl_info info{};
    if (!::dladdr(reinterpret_cast<void *>(&std::printf), &info) || !info.dli_fname)
        return {};
    const QDir folder = QFileInfo(QFile::decodeName(info.dli_fname)).absoluteDir();
    // The first name present wins; libm.so.6 is the fallback where libz.so.1 is not in that
    // folder.
    for (const char *name : {"libz.so.1", "libm.so.6"}) {
        if (folder.exists(QLatin1String(name)))
            return folder.filePath(QLatin1String(name));
    }
    return {};
}

// Runs the copy of the host in folder.
ProgramRun runHostIn(const QString &folder, const QMap<QString, QString> &env)
{
    return vb::test::runProgram(folder + QStringLiteral("/vendral-host"), {}, env, 60000);
}

} // namespace

// Each test copies the host into a folder of its own, because the host looks for its module next
// to itself. What lies in that folder and in the environment then decides how the run ends.
class TestHost : public QObject
{
    Q_OBJECT

private slots:
    void startsTheBillWindowAndEndsOnSigterm()
    {
        VB_REQUIRE_SCHEMA();
        std::unique_ptr<TestStore> store;
        VB_CHECK({
            store = std::make_unique<TestStore>(QStringLiteral("host"));
            store->addBill({{"MASTERBILLID", "200508020001"}, {"BILL_DATE", "2005/08/02"}});
            store->closeConnection();
        });
        // QFile::copy never overwrites, so a file already there under the same name has to go
        // first.
        for (const QString &file : {QStringLiteral(VB_HOST_FILE), QStringLiteral(VB_MODULE_FILE)}) {
            const QString copy = store->folder() + QLatin1Char('/') + QFileInfo(file).fileName();
            QFile::remove(copy);
            QVERIFY2(QFile::copy(file, copy), qPrintable(copy));
        }
        const QString marker = store->folder() + QStringLiteral("/painted");
        // A QProcess of its own instead of runHostIn, since the test must act while the host is
        // still running.
        QProcess host;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("VENDRAL_HOST_PAINTED_FILE"), marker);
        host.setProcessEnvironment(env);
        host.start(store->folder() + QStringLiteral("/vendral-host"), {});
        // Waiting for either event lets a host that dies at startup fail at the open below, with
        // its error output, instead of using up the whole minute.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker) || host.state() == QProcess::NotRunning, 60000);
        QFile painted(marker);
        QVERIFY2(painted.open(QIODevice::ReadOnly), qPrintable(host.readAllStandardError()));
        QCOMPARE(QString::fromUtf8(painted.readAll()), QStringLiteral("生鮮領料單據維護"));

        // On Unix this sends SIGTERM. A process killed by the signal would be reported as
        // CrashExit, so NormalExit with code 0 shows that the host caught it and ended by itself.
        host.terminate();
        QVERIFY(host.waitForFinished(30000));
        QCOMPARE(host.exitStatus(), QProcess::NormalExit);
        QCOMPARE(host.exitCode(), 0);
        QCOMPARE(host.readAllStandardOutput(), QByteArray("ShowForm returned false\n"));
    }

    void refusesAModuleItCannotLoad_data()
    {
        QTest::addColumn<QByteArray>("module");   // the content of libVendralBill.so; "-" none
        QTest::addColumn<QString>("reason");

        // "-" leaves the file out, while the empty array of the next row creates a file of zero
        // bytes; the two have different reasons.
        QTest::newRow("missing") << QByteArray("-") << QStringLiteral("檔案不存在");
        QTest::newRow("empty") << QByteArray() << QStringLiteral("不是可載入的程式庫");
        QTest::newRow("not a library") << QByteArray("#!/bin/sh\necho hello\n") << QStringLiteral("不是可載入的程式庫");
        const QString unrelated = unrelatedLibrary();
        QFile library(unrelated);
        // Without a readable library these two rows are left out; the check at the start of the
        // test keeps a failed search from passing unnoticed.
        if (!unrelated.isEmpty() && library.open(QIODevice::ReadOnly)) {
            const QByteArray content = library.readAll();
            // This one is a valid library, so it gets past the loader and is refused for not being
            // the module.
            QTest::newRow("unrelated library") << content << QStringLiteral("不是 VendralBill 模組");
            // The first 4096 bytes keep the file header but lose the content it refers to, so
            // loading itself fails.
            QTest::newRow("truncated library") << content.left(4096) << QStringLiteral("不是可載入的程式庫");
        }
    }

    void refusesAModuleItCannotLoad()
    {
        QFETCH(QByteArray, module);
        QFETCH(QString, reason);
        QVERIFY2(!unrelatedLibrary().isEmpty(), "no system library found to stand for an unrelated one");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(QFile::copy(QStringLiteral(VB_HOST_FILE), dir.filePath(QStringLiteral("vendral-host"))));
        const QString path = dir.filePath(QStringLiteral("libVendralBill.so"));
        // The inner scope closes the file, and so flushes it, before the host starts.
        if (module != "-") {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(module), qint64(module.size()));
        }

        const ProgramRun run = runHostIn(dir.path(), {{QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen")}});
        QCOMPARE(run.status, QProcess::NormalExit);
        QCOMPARE(run.exitCode, 1);
        // The entry was never called, so nothing is said about what it returned.
        QCOMPARE(run.out, QString());
        QVERIFY2(!run.err.contains(QStringLiteral("ShowForm")), qPrintable(run.err));
        QVERIFY2(run.err.contains(QStringLiteral("無法載入模組 ") + path + QStringLiteral("：") + reason), qPrintable(run.err));
        // The path in the message already holds the file name once, so a second hit would mean the
        // loader's own text had been passed on.
        QCOMPARE(run.err.count(QStringLiteral("libVendralBill.so")), 1);
    }

    void withoutADisplaySaysSoAndEnds_data()
    {
        QTest::addColumn<QString>("display");
        QTest::addColumn<QString>("text");

        QTest::newRow("none") << QString() << QStringLiteral("沒有顯示器");
        // An X display whose socket does not exist.
        int number = 4711;
        // Counts up to the first number without a socket: if X4711 exists and X4712 does not, the
        // row uses ":4712", both as display and in the expected text.
        while (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)))
            ++number;
        QTest::newRow("unreachable") << QStringLiteral(":%1").arg(number) << QStringLiteral("無法開啟顯示器 :%1").arg(number);
    }

    void withoutADisplaySaysSoAndEnds()
    {
        QFETCH(QString, display);
        QFETCH(QString, text);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(QFile::copy(QStringLiteral(VB_HOST_FILE), dir.filePath(QStringLiteral("vendral-host"))));
        // The real module is in place, so the display is the only thing lacking.
        QVERIFY(QFile::copy(QStringLiteral(VB_MODULE_FILE), dir.filePath(QStringLiteral("libVendralBill.so"))));

        // The empty values keep the platform and Wayland settings of the session running the tests
        // from giving the host another way to a display.
        const ProgramRun run = runHostIn(dir.path(), {{QStringLiteral("QT_QPA_PLATFORM"), QString()},
                                                   {QStringLiteral("WAYLAND_DISPLAY"), QString()},
                                                   {QStringLiteral("DISPLAY"), display}});
        QCOMPARE(run.status, QProcess::NormalExit);
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.out, QString());
        QVERIFY2(run.err.contains(QStringLiteral("vendral-host: ") + text), qPrintable(run.err));
    }
};

QTEST_MAIN(TestHost)
#include "tst_host.moc"
