// 16 processes drawing 500 bill numbers each on a private Firebird server started for the run,
// beside 16 processes running the draw's own statements (the increment, then the look for a
// stored bill with the number drawn) through Firebird's interface alone, in
// transactions of the same settings as the module's draw (read committed, no record version,
// wait) and retried on update conflicts in the same way, the same number of times; each side
// runs three rounds, taking turns going first.

#include "BenchSupport.h"
#include "RawWriter.h"

#include "bill/BillNumber.h"
#include "bill/BillSql.h"
#include "shell/Errors.h"
#include "shell/IniFile.h"
#include "shell/db/Connection.h"
#include "shell/db/Transaction.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QThread>
#include <cstdio>
#include <memory>

namespace {

using namespace vb;
constexpr int kProcesses = 16;
constexpr int kDraws = 500;
// One side draws 16 x 500 = 8000 numbers a round and 24000 in all, the count that run checks at
// the end.
constexpr int kRounds = 3;

// drawTogether passes these in the environment, which keeps the password out of the workers'
// command lines.
db::ConnectionSettings workerSettings()
{
    return {qEnvironmentVariable("VB_WORKER_DATABASE"), qEnvironmentVariable("ISC_USER"),
            qEnvironmentVariable("ISC_PASSWORD")};
}

void waitFor(const QString &goFile)
{
    while (!QFile::exists(goFile))
        QThread::usleep(200);
}

// --worker module|raw DATE GOFILE: draws kDraws numbers and prints them, one a line.
int worker(const QStringList &args)
{
    const QString date = args.value(1);
    const db::ConnectionSettings settings = workerSettings();
    QByteArray out;
    if (args.value(0) == QLatin1String("module")) {
        db::Connection writing(settings);
        // Opened before the wait, so attaching stays out of the measured time; the raw side
        // attaches and prepares before its own wait to the same effect.
        writing.open();
        waitFor(args.value(2));
        for (int i = 0; i < kDraws; ++i)
            out += bill::GetNewBillID(writing, bill::kCounterTable, date).toLatin1() + '\n';
    } else {
        bench::RawWriter raw(settings.database, settings.user, settings.password);
        const int draw = raw.prepare(bill::sql::drawCounter(bill::kCounterTable));
        const int stored = raw.prepare(bill::sql::billStored());
        waitFor(args.value(2));
        for (int i = 0; i < kDraws; ++i) {
            // Ends by the break after a commit, or by an exception when attempt number
            // kRetryAttempts conflicts too: with a limit of 3, two conflicts are retried and the
            // third throws.
            for (int attempt = 1;; ++attempt) {
                try {
                    raw.start(db::Concurrency::WaitForCommit);
                    // The number drawn is one less than the value returned: 8 stands for number 7,
                    // both in the look and in the output.
                    const qint64 value = raw.execute(draw, {date});
                    // The draw's look for a stored bill that has the number already.
                    raw.rows(stored, {bill::formatBillNumber(date, value - 1)});
                    raw.commit();
                    // Added only after the commit, so an attempt that is rolled back leaves no
                    // number behind.
                    out += QByteArray::number(value - 1) + '\n';
                    break;
                } catch (const bench::RawConflict &) {
                    // start overwrites the transaction pointer, so the failed transaction has to
                    // be ended first.
                    raw.rollback();
                    if (attempt >= db::kRetryAttempts)
                        throw VendralError(QStringLiteral("raw draw: too many update conflicts"));
                    db::detail::pauseBeforeRetry(attempt);
                }
            }
        }
    }
    std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    return 0;
}

// Runs kProcesses workers of one kind at the same moment; the wall time from the start signal
// to the last one's end, and every number they drew.
double drawTogether(const QString &kind, const QString &date, const db::ConnectionSettings &settings,
                    const QString &workDir, QStringList *numbers)
{
    const QString go = QDir(workDir).filePath(QStringLiteral("draw-go"));
    // A file left behind by an interrupted run would let the workers go at once.
    QFile::remove(go);
    std::vector<std::unique_ptr<QProcess>> workers;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VB_WORKER_DATABASE"), settings.database);
    env.insert(QStringLiteral("ISC_USER"), settings.user);
    env.insert(QStringLiteral("ISC_PASSWORD"), settings.password);
    for (int i = 0; i < kProcesses; ++i) {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(env);
        p->start(QCoreApplication::applicationFilePath(), {QStringLiteral("--worker"), kind, date, go});
        workers.push_back(std::move(p));
    }
    for (auto &w : workers)
        w->waitForStarted();
    QThread::msleep(1000);   // every worker attached and waiting
    QElapsedTimer timer;
    timer.start();
    // Creating the file is the start signal; the timer already runs, so no draw falls outside the
    // time.
    QFile(go).open(QIODevice::WriteOnly);
    // Waiting in order still ends with the slowest worker, whichever it is. The time includes the
    // workers' exit and the reading of their output.
    for (auto &w : workers) {
        w->waitForFinished(600000);
        if (w->exitCode() != 0)
            throw VendralError(QStringLiteral("a %1 worker failed: %2").arg(kind, QString::fromLocal8Bit(w->readAllStandardError())));
        *numbers += QString::fromLatin1(w->readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    }
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    QFile::remove(go);
    return seconds;
}

int run(const QStringList &args)
{
    bench::Arguments a;
    if (!bench::parseArguments(args, &a))
        return 2;
    // A schema file /src/db/schema.sql leads to /src/db/.., so it has to lie in a folder directly
    // below the repository's root for the script to be found.
    const QString repo = QFileInfo(a.schemaFile).absoluteDir().filePath(QStringLiteral(".."));
    const QString script = QDir(repo).filePath(QStringLiteral("tests/server/fbserver"));
    const QString serverDir = QDir(a.workDir).filePath(QStringLiteral("fbserver"));
    if (QProcess::execute(script, {QStringLiteral("start"), serverDir}) != 0)
        throw VendralError(QStringLiteral("the private server did not start"));
    // Stops the server when run is left by return or exception. admin is declared later and so is
    // destroyed earlier, while the server still runs.
    struct Stop
    {
        QString script, dir;
        ~Stop() { QProcess::execute(script, {QStringLiteral("stop"), dir}); }
    } stop{script, serverDir};

    const IniFile ini = IniFile::load(QDir(serverDir).filePath(QStringLiteral("connection.ini")));
    const QString section = QStringLiteral("Server");
    const QString path = QDir(serverDir).filePath(QStringLiteral("draw_numbers.fdb"));
    // A new database keeps the counters of an earlier run out of this one.
    QFile::remove(path);
    const db::ConnectionSettings settings{QStringLiteral("%1/%2:%3").arg(ini.value(section, QStringLiteral("host")),
                                                                        ini.value(section, QStringLiteral("port")), path),
                                          ini.value(section, QStringLiteral("user")),
                                          ini.value(section, QStringLiteral("password"))};
    db::Connection::createDatabase(settings);
    db::Connection admin(settings);
    admin.open();
    QFile schema(a.schemaFile);
    schema.open(QIODevice::ReadOnly);
    admin.executeScript(QString::fromUtf8(schema.readAll()));
    // Each side has a date and so a counter row of its own; the 16 workers of a side all compete
    // for that one row.
    const QString moduleDate = QStringLiteral("2005/08/02");
    const QString rawDate = QStringLiteral("2005/08/03");
    bill::ensureCounterRow(admin, bill::kCounterTable, moduleDate);
    bill::ensureCounterRow(admin, bill::kCounterTable, rawDate);

    // The lists grow over the rounds, so a number drawn again in a later round counts as a
    // duplicate too.
    QStringList moduleNumbers, rawNumbers;
    std::vector<double> moduleTimes, rawTimes;
    bench::runInTurns(
        kRounds,
        [&] { moduleTimes.push_back(drawTogether(QStringLiteral("module"), moduleDate, settings, a.workDir, &moduleNumbers)); },
        [&] { rawTimes.push_back(drawTogether(QStringLiteral("raw"), rawDate, settings, a.workDir, &rawNumbers)); });
    const double module = bench::median(moduleTimes);
    const double raw = bench::median(rawTimes);

    // 24000 numbers with 23998 distinct ones give 2 duplicates. They are printed as a figure and
    // do not fail the run, while a wrong count below does.
    const QSet<QString> distinct(moduleNumbers.begin(), moduleNumbers.end());
    const int duplicates = int(moduleNumbers.size() - distinct.size());
    if (moduleNumbers.size() != kRounds * kProcesses * kDraws)
        throw VendralError(QStringLiteral("the module drew %1 numbers, not %2").arg(moduleNumbers.size()).arg(kRounds * kProcesses * kDraws));
    if (rawNumbers.size() != moduleNumbers.size())
        throw VendralError(QStringLiteral("the raw side drew %1 numbers, not %2").arg(rawNumbers.size()).arg(moduleNumbers.size()));
    // The ratio is above 1 when the module is slower: 1.5 s against 1.2 s prints 1.25.
    std::printf("figure draw_numbers module=%.3f raw=%.3f ratio=%.2f\n", module, raw, module / raw);
    std::printf("figure draw_numbers_duplicates %d numbers\n", duplicates);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The same program is driver and worker. mid(2) drops its name and the flag, leaving the kind,
    // the date and the go file.
    if (argc > 1 && qstrcmp(argv[1], "--worker") == 0) {
        try {
            return worker(app.arguments().mid(2));
        } catch (const VendralError &e) {
            std::fprintf(stderr, "%s\n", qPrintable(e.text()));
            // drawTogether sees this exit code and puts the text from stderr into its own error.
            return 1;
        }
    }
    return vb::bench::reportErrors(run, app.arguments());
}
