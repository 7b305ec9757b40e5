// From starting the host program on the large store to the bill window's first paint, beside a
// fresh process that attaches and fetches the same rows (every header and the first bill's lines)
// through Firebird's own interface. Both are timed from the start of the process to a marker file
// it writes when done, polled every millisecond; the two alternate for five rounds.
//
//   bench_open_window STORE_DIR SCHEMA_FILE WORK_DIR   prints the figure (STORE_DIR holds the host
//                                                      and the module, as scripts/bench makes it)
//   bench_open_window --raw DB MARKER                  (internal) the raw fetch, then the marker

#include "BenchSupport.h"

#include <QCoreApplication>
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

// Starts the program and waits for its marker: the seconds from the start, and what it wrote.
double timeToMarker(QProcess &process, const QString &program, const QStringList &arguments,
                    const QString &marker, QByteArray *written)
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
    QFile file(marker);
    if (file.open(QIODevice::ReadOnly)) {
        *written = file.readAll();
    }
    return seconds;
}

double openWindow(const Arguments &args, const QString &marker)
{
    QProcess host;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("VENDRAL_HOST_PAINTED_FILE"), marker);
    host.setProcessEnvironment(env);
    host.setWorkingDirectory(args.storeDir);
    QByteArray title;
    const double seconds = timeToMarker(host, args.storeDir + QStringLiteral("/vendral-host"), {}, marker, &title);
    // The host ends on SIGTERM as if the window were closed; the database is free again after.
    host.terminate();
    if (!host.waitForFinished(30000)) {
        host.kill();
        host.waitForFinished();
    }
    if (QString::fromUtf8(title) != WindowTitle) {
        throw vb::VendralError(QStringLiteral("the host painted \"%1\" instead of the bill window: %2")
                                   .arg(QString::fromUtf8(title), QString::fromLocal8Bit(host.readAllStandardError())));
    }
    return seconds;
}

double rawFetch(const QString &self, const Arguments &args, const QString &marker)
{
    QProcess raw;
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
        const RawOpen fetched = rawOpen(argv.value(2));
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
    openWindow(args, marker);
    rawFetch(argv.value(0), args, marker);

    std::vector<double> module;
    std::vector<double> raw;
    std::vector<double> ratios;
    for (int round = 0; round < 5; ++round) {
        module.push_back(openWindow(args, marker));
        raw.push_back(rawFetch(argv.value(0), args, marker));
        ratios.push_back(module.back() / raw.back());
    }
    std::printf("figure open_window module=%.4f raw=%.4f ratio=%.2f\n", median(module), median(raw), median(ratios));
    QStringList rounds;
    for (double r : ratios) {
        rounds << QString::number(r, 'f', 2);
    }
    std::printf("  (start of vendral-host to the window's first paint, offscreen, beside the raw fetch in a fresh "
                "process; median of 5 rounds, each round's ratio %s; target: ratio at most 1.30)\n",
                qPrintable(rounds.join(u' ')));
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    return reportErrors(run, app.arguments());
}
