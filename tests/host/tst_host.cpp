// The host program as a store folder runs it: the module loaded from the host's own folder, the
// bill window on the store's data, and an end on SIGTERM as if the window were closed. A module
// that cannot be loaded, or no display, is said plainly and ends the host with 1.

#include "support/Checks.h"
#include "support/ProgramRun.h"
#include "support/TestStore.h"
#include "support/VirtualDisplay.h"

#include "shell/TopWindows.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <dlfcn.h>
#include <sys/stat.h>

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

    // The programs of a store folder start without a word from the toolkit about the runtime
    // folder, in a session without XDG_RUNTIME_DIR: they make the user's own (mode 700) and use
    // it. On a display as an operator's session has it (no platform named) nothing at all is said.
    void startsWithoutToolkitWarnings_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("platform");   // empty: a desktop session's display
        QTest::addColumn<QString>("title");      // of the window that shows it is up
        QTest::addColumn<QString>("windowClass");
        QTest::newRow("host") << "vendral-host" << QStringList() << "" << "生鮮領料單據維護" << "";
        QTest::newRow("host offscreen") << "vendral-host" << QStringList() << "offscreen" << "" << "";
        QTest::newRow("viewer") << "Halvice" << QStringList() << "" << "" << "TFormHalvice";
        QTest::newRow("report") << "Zentor" << QStringList{"FormVendralBill", "200508020001"} << "" << "TFormZentor" << "";
    }

    void startsWithoutToolkitWarnings()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(QString, platform);
        QFETCH(QString, title);
        QFETCH(QString, windowClass);
        VB_REQUIRE_SCHEMA();
        VB_REQUIRE_VIRTUAL_DISPLAY(display);
        const vb::test::DisplayVariable variable(display.name());
        std::unique_ptr<TestStore> store;
        VB_CHECK({
            store = std::make_unique<TestStore>(QStringLiteral("host-quiet"));
            store->addBill({{"MASTERBILLID", "200508020001"}, {"BILL_DATE", "2005/08/02"}});
            store->closeConnection();
        });
        for (const QString &file : {QStringLiteral(VB_HOST_FILE), QStringLiteral(VB_MODULE_FILE),
                                    QStringLiteral(VB_HALVICE_FILE), QStringLiteral(VB_ZENTOR_FILE)})
            QVERIFY(!store->placeProgram(file, QFileInfo(file).fileName()).isEmpty());
        QTemporaryDir temp;
        QVERIFY(temp.isValid());
        const QString marker = store->folder() + QStringLiteral("/painted");

        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        // A platform named and no display: the toolkit looks for a Wayland display in the
        // runtime folder.
        if (!platform.isEmpty()) {
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
            env.remove(QStringLiteral("DISPLAY"));
        }
        env.insert(QStringLiteral("TMPDIR"), temp.path());
        env.insert(QStringLiteral("VENDRAL_HOST_PAINTED_FILE"), marker);
        env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        // What a terminal would show: without one the toolkit sends its warnings to the system log.
        env.insert(QStringLiteral("QT_FORCE_STDERR_LOGGING"), QStringLiteral("1"));
        process.setProcessEnvironment(env);
        process.start(store->folder() + QLatin1Char('/') + program, arguments);
        if (platform.isEmpty()) {
            const vb::WindowQuery up = title.isEmpty() ? vb::WindowQuery::windowClass(windowClass)
                                                       : vb::WindowQuery::title(title);
            QTRY_VERIFY_WITH_TIMEOUT(vb::topLevelWindowExists(up) || process.state() == QProcess::NotRunning, 60000);
            QVERIFY(vb::topLevelWindowExists(up));
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker) || process.state() == QProcess::NotRunning, 60000);
            QVERIFY(QFile::exists(marker));
        }
        QTest::qWait(500);
        process.terminate();
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.exitCode(), 0);
        const QString said = QString::fromLocal8Bit(process.readAllStandardError());
        if (platform.isEmpty())
            QCOMPARE(said, QString());
        else
            QVERIFY2(!said.contains(QStringLiteral("QStandardPaths")), qPrintable(said));

        struct stat info{};
        QCOMPARE(::lstat(QFile::encodeName(temp.filePath(QStringLiteral("vendral-runtime-%1").arg(::getuid()))).constData(), &info), 0);
        QCOMPARE(info.st_mode & 07777, mode_t(0700));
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
