// From starting the host program to the bill window's first paint, which shows the first bill's
// number and lines (the window is built with them before it is shown):
// - open_window: on the large store, beside a fresh process that runs the statements the window
//   runs before that paint through Firebird's own interface;
// - open_window_scaling and open_window_memory: the time and the resident memory at that paint
//   on stores of 10,000 and 300,000 bills, whose ratio says what a store's history costs;
// - beside them, a bare dialog of the same toolkit (vb-bare-window): the start no window avoids.
// Each is timed from the start of the process to a marker file it writes when done, polled every
// millisecond; the sides take turns going first for five rounds.
//
//   bench_open_window STORE_DIR SCHEMA_FILE WORK_DIR   prints the figures (STORE_DIR holds the
//                                                      host and the module, as scripts/bench makes it)
//   bench_open_window --raw DB MARKER                  (internal) the raw statements, then the marker

#include "BenchSupport.h"

#include "shell/db/Connection.h"
#include "shell/db/EmbeddedEngine.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>

using namespace vb::bench;

namespace {

const QString WindowTitle = QStringLiteral("生鮮領料單據維護");

// The resident memory of a running process in bytes, 0 when unknown.
double residentOf(qint64 pid)
{
    QFile statm(QStringLiteral("/proc/%1/statm").arg(pid));
    if (!statm.open(QIODevice::ReadOnly)) {
        return 0;
    }
    return statm.readAll().split(' ').value(1).toDouble() * 4096;
}

// Starts the program and waits for its marker: the seconds from the start, and what it wrote;
// `resident`, when given, gets the process's resident memory as the marker came.
double timeToMarker(QProcess &process, const QString &program, const QStringList &arguments,
                    const QString &marker, QByteArray *written, double *resident = nullptr)
{
    QFile::remove(marker);
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    if (!process.waitForStarted()) {
        throw vb::VendralError(QStringLiteral("cannot start %1: %2").arg(program, process.errorString()));
    }
    while (!QFileInfo::exists(marker)) {
        if (process.state() == QProcess::NotRunning || timer.elapsed() > 120000) {
            throw vb::VendralError(QStringLiteral("%1 ended or hung without its marker: %2")
                                       .arg(program, QString::fromLocal8Bit(process.readAllStandardError())));
        }
        QThread::usleep(1000);
    }
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    if (resident) {
        *resident = residentOf(process.processId());
    }
    QFile file(marker);
    if (file.open(QIODevice::ReadOnly)) {
        *written = file.readAll();
    }
    return seconds;
}

// Ends a window's process as closing it would, or kills it when it does not end.
void end(QProcess &process)
{
    process.terminate();
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
    }
}

double openWindow(const QString &storeDir, const QString &marker, double *resident = nullptr)
{
    QProcess host;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("VENDRAL_HOST_PAINTED_FILE"), marker);
    host.setProcessEnvironment(env);
    host.setWorkingDirectory(storeDir);
    QByteArray title;
    const double seconds = timeToMarker(host, storeDir + QStringLiteral("/vendral-host"), {}, marker, &title, resident);
    // The host ends on SIGTERM as if the window were closed; the database is free again after.
    end(host);
    if (QString::fromUtf8(title) != WindowTitle) {
        throw vb::VendralError(QStringLiteral("the host painted \"%1\" instead of the bill window: %2")
                                   .arg(QString::fromUtf8(title), QString::fromLocal8Bit(host.readAllStandardError())));
    }
    return seconds;
}

// The bare dialog of vb-bare-window, beside this program, on the same platform.
double bareWindow(const QString &self, const QString &marker)
{
    QProcess bare;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    bare.setProcessEnvironment(env);
    QByteArray title;
    const double seconds = timeToMarker(bare, QFileInfo(self).absolutePath() + QStringLiteral("/vb-bare-window"),
                                        {marker}, marker, &title);
    end(bare);
    if (QString::fromUtf8(title) != WindowTitle) {
        throw vb::VendralError(QStringLiteral("the bare dialog painted \"%1\"").arg(QString::fromUtf8(title)));
    }
    return seconds;
}

double rawFetch(const QString &self, const Arguments &args, const QString &marker)
{
    QProcess raw;
    // The engine of the store folder, with its settings and lock folder, as the window opens it.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString engine = QDir(args.storeDir).filePath(vb::db::engineFolderName());
    env.insert(QStringLiteral("FIREBIRD"), engine);
    env.insert(QStringLiteral("FIREBIRD_LOCK"), vb::db::lockFolderOf(engine));
    raw.setProcessEnvironment(env);
    QByteArray written;
    const double seconds = timeToMarker(raw, self, {QStringLiteral("--raw"), args.database(), marker}, marker, &written);
    raw.waitForFinished(-1);
    if (raw.exitCode() != 0 || written.toInt() <= 0) {
        throw vb::VendralError(QStringLiteral("the raw fetch failed: %1").arg(QString::fromLocal8Bit(raw.readAllStandardError())));
    }
    return seconds;
}

int run(const QStringList &argv)
{
    if (argv.value(1) == QLatin1String("--raw")) {
        const RawOpen fetched = rawWindowOpen(argv.value(2));
        QSaveFile marker(argv.value(3));
        if (!marker.open(QIODevice::WriteOnly)) {
            return 1;
        }
        marker.write(QByteArray::number(fetched.bills));
        return marker.commit() ? 0 : 1;
    }
    Arguments args;
    if (!parseArguments(argv, &args)) {
        return 2;
    }
    QTemporaryDir dir;
    const QString marker = dir.filePath(QStringLiteral("painted"));
    // A first round of each, not counted, brings the files into the cache.
    openWindow(args.storeDir, marker);
    rawFetch(argv.value(0), args, marker);

    std::vector<double> module;
    std::vector<double> raw;
    std::vector<double> ratios;
    for (int round = 0; round < 5; ++round) {
        if (round % 2) {
            raw.push_back(rawFetch(argv.value(0), args, marker));
            module.push_back(openWindow(args.storeDir, marker));
        } else {
            module.push_back(openWindow(args.storeDir, marker));
            raw.push_back(rawFetch(argv.value(0), args, marker));
        }
        ratios.push_back(module.back() / raw.back());
    }
    std::printf("figure open_window module=%.4f raw=%.4f ratio=%.2f\n", median(module), median(raw), median(ratios));
    QStringList rounds;
    for (double r : ratios) {
        rounds << QString::number(r, 'f', 2);
    }
    std::printf("  (start of vendral-host to the window's first paint, offscreen, beside the window's statements "
                "before that paint in a fresh process; median of 5 rounds, each round's ratio %s; target: ratio "
                "at most 1.30)\n",
                qPrintable(rounds.join(u' ')));

    // What no window on this toolkit avoids: its own start and first paint.
    bareWindow(argv.value(0), marker);
    std::vector<double> bare;
    std::vector<double> bareRaw;
    for (int round = 0; round < 5; ++round) {
        if (round % 2) {
            bareRaw.push_back(rawFetch(argv.value(0), args, marker));
            bare.push_back(bareWindow(argv.value(0), marker));
        } else {
            bare.push_back(bareWindow(argv.value(0), marker));
            bareRaw.push_back(rawFetch(argv.value(0), args, marker));
        }
    }
    std::printf("  (a bare dialog with one label, started and painted the same way: %.4f s, %.2f of the raw side's "
                "%.4f s; the window's statements come on top of that start)\n",
                median(bare), median(bare) / median(bareRaw), median(bareRaw));

    // What a store's history costs the opening: the same window on a young and an old store.
    const int smallBills = 10000;
    const int largeBills = 300000;
    const QString small = storeFolderWithBills(args, smallBills);
    const QString large = storeFolderWithBills(args, largeBills);
    openWindow(small, marker);
    openWindow(large, marker);
    std::vector<double> smallTimes, largeTimes, smallMemory, largeMemory;
    for (int round = 0; round < 5; ++round) {
        double smallResident = 0;
        double largeResident = 0;
        if (round % 2) {
            largeTimes.push_back(openWindow(large, marker, &largeResident));
            smallTimes.push_back(openWindow(small, marker, &smallResident));
        } else {
            smallTimes.push_back(openWindow(small, marker, &smallResident));
            largeTimes.push_back(openWindow(large, marker, &largeResident));
        }
        smallMemory.push_back(smallResident / 1e6);
        largeMemory.push_back(largeResident / 1e6);
    }
    std::printf("figure open_window_scaling small=%.4f large=%.4f ratio=%.2f\n", median(smallTimes), median(largeTimes),
                median(largeTimes) / median(smallTimes));
    std::printf("  (start of vendral-host to the first paint with %d and with %d stored bills; median of 5 rounds; "
                "target: ratio at most 1.20)\n",
                smallBills, largeBills);
    std::printf("figure open_window_memory small=%.1f large=%.1f ratio=%.2f\n", median(smallMemory),
                median(largeMemory), median(largeMemory) / median(smallMemory));
    std::printf("  (resident MB of vendral-host at that first paint, the same rounds; target: ratio at most 1.20)\n");
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    return reportErrors(run, app.arguments());
}
