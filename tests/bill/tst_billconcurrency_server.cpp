#include "support/Checks.h"
#include "support/TestDatabase.h"
#include "support/TestServer.h"

#include "bill/BillData.h"
#include "bill/BillNumber.h"
#include "bill/BillSave.h"
#include "bill/HeaderRules.h"
#include "shell/MessagePort.h"
#include "shell/ModuleState.h"
#include "shell/db/Connection.h"
#include "shell/db/Query.h"
#include "shell/db/Transaction.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTest>
#include <QThread>

#include <memory>

// Several workstations on the private server, each a process of this program started with
// "--worker": drawing numbers, creating a date's counter, saving a bill while others read or
// while it is killed.

using vb::RecordSet;
using vb::db::Connection;
using vb::db::ConnectionSettings;
using vb::db::Query;
namespace bill = vb::bill;

namespace {

// Bill numbers drawn for this date begin with its eight digits, 20050802.
const QString kDate = QStringLiteral("2005/08/02");
// Lines in the big bill. With so many, a save lasts long enough for a kill or a read to fall
// inside it. storeBigBill writes this count, and the checks expect exactly this count back.
constexpr int kBigBill = 2000;

QString schema()
{
    QFile file(QStringLiteral(VB_SCHEMA_FILE));
    file.open(QIODevice::ReadOnly);
    return QString::fromUtf8(file.readAll());
}

// Rebuilds the parent's settings from the three variables startWorker sets. The braces fill the
// members by position (database, user, password), so the order matters. An unset variable gives an
// empty string.
ConnectionSettings workerSettings()
{
    return {qEnvironmentVariable("VB_WORKER_DATABASE"), qEnvironmentVariable("ISC_USER"),
            qEnvironmentVariable("ISC_PASSWORD")};
}

// The start line for the workers. The short sleep lets them notice the file at nearly the same
// moment. It returns only once the file exists, so whoever starts a waiting worker must create it.
void waitFor(const QString &goFile)
{
    while (!QFile::exists(goFile))
        QThread::usleep(200);
}

void out(const QByteArray &line)
{
    // Standard output to a pipe is buffered in blocks. Without the flush, the parent would see the
    // lines long after the moment they report.
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Every record of the lines set, as the field's text.
QStringList lineTexts(RecordSet &lines, const QString &field)
{
    QStringList texts;
    const int index = lines.fieldByName(field).index();
    for (int row = 0; row < lines.recordCount(); ++row)
        texts << lines.viewValue(row, index).toString();
    return texts;
}

// Saves the bill again and again, each time with every line and the note carrying the round.
int saveForever(const QString &number)
{
    // The bill must already be stored; an unknown number ends the worker with exit code 2. The
    // loop has no way out of its own: it runs until a save throws, which worker turns into exit
    // code 1, or until the parent kills the process.
    bill::BillData data;
    data.openConnections(workerSettings());
    data.openHeader();
    RecordSet &h = data.CDS_SaleMaster;
    RecordSet &l = data.CDS_SaleSub;
    if (!h.locate(QStringLiteral("MASTERBILLID"), number))
        return 2;
    for (int round = 1;; ++round) {
        // Rounds count from R1, while storeBigBill writes R0, so the mark tells which save a
        // stored row came from.
        const QString mark = QStringLiteral("R%1").arg(round);
        h.edit();
        h[QStringLiteral("NOTE")].setValue(mark);
        for (l.first(); !l.eof(); l.next()) {
            l.edit();
            l[QStringLiteral("REMARK")].setValue(mark);
            l.post();
        }
        // Announced before the post, so the parent can time a kill from here. Two rounds read
        // "saving", "saved 412", "saving", each on its own line, where 412 would be the
        // milliseconds the first save took.
        out("saving");
        QElapsedTimer timer;
        timer.start();
        h.post();
        out("saved " + QByteArray::number(timer.elapsed()));
    }
}

// Runs one command and returns the process's exit code: 0 for a finished draw, 1 for a module
// error whose text goes to standard error, 2 for a bill not found by "save", 3 for an unknown
// command. args starts at the command itself; value() gives an empty string for an argument left
// out.
int worker(const QStringList &args)
{
    vb::ConsoleMessagePort console;
    vb::setMessagePort(&console);
    try {
        if (args.value(0) == QLatin1String("draw")) {
            // draw DATE COUNT GOFILE [create]
            Connection writing(workerSettings());
            // Attached before waiting, so that the time a connection takes does not spread out the
            // start of the draws.
            writing.open();
            waitFor(args.value(3));
            if (args.value(4) == QLatin1String("create"))
                bill::ensureCounterRow(writing, bill::kCounterTable, args.value(1));
            // Numbers are gathered in memory and written after the last draw, so writing to the
            // pipe does not slow the race. A draw that throws leaves the output empty.
            QByteArray numbers;
            for (int i = 0, n = args.value(2).toInt(); i < n; ++i)
                numbers += bill::GetNewBillID(writing, bill::kCounterTable, args.value(1)).toLatin1() + '\n';
            std::fwrite(numbers.constData(), 1, size_t(numbers.size()), stdout);
            return 0;
        }
        if (args.value(0) == QLatin1String("save"))
            return saveForever(args.value(1));
    } catch (const vb::VendralError &error) {
        std::fprintf(stderr, "%s\n", qPrintable(error.text()));
        return 1;
    }
    return 3;
}

} // namespace

class TestBillConcurrency : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void sixteenWorkstationsDrawDistinctNumbers_data();
    void sixteenWorkstationsDrawDistinctNumbers();
    void eightWorkstationsCreateOneCounterRow();
    void killedSaveLeavesOneWholeBill();
    void readsDuringSavesSeeWholeBills();
    void secondWindowsSaveIsRefused();
    void laterPacketsShowTheOtherWorkstationsSaves();

private:
    // Returns without waiting for the process to start. The caller owns it, and destroying a
    // QProcess kills what still runs, so a check that fails and returns early leaves no saver
    // behind.
    std::unique_ptr<QProcess> startWorker(const QStringList &args);
    QStringList drawInProcesses(int processes, int each, const QString &date, bool create);
    // A stored bill of many lines, saved by the module.
    QString storeBigBill();
    // Why the stored bill is not one whole version, or empty.
    QString brokenBill(const QString &number);
    // Waits until the server holds no attachment of the test's user but this one.
    bool otherAttachmentsGone();

    vb::test::TestServer m_server;
    ConnectionSettings m_settings;
    std::unique_ptr<Connection> m_db;
    int m_cases = 0;
};

void TestBillConcurrency::init()
{
    QVERIFY2(m_server.isAvailable(), qPrintable(m_server.error()));
    m_db.reset();
    VB_CHECK({
        // A database of its own for each case, a data row's too.
        m_settings = m_server.createDatabase(
            QStringLiteral("%1-%2").arg(QString::fromLatin1(QTest::currentTestFunction())).arg(++m_cases), schema());
        m_db = std::make_unique<Connection>(m_settings);
        m_db->open();
    });
    vb::moduleState().warehouseCode = QStringLiteral("W01");
}

std::unique_ptr<QProcess> TestBillConcurrency::startWorker(const QStringList &args)
{
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VB_WORKER_DATABASE"), m_settings.database);
    env.insert(QStringLiteral("ISC_USER"), m_settings.user);
    env.insert(QStringLiteral("ISC_PASSWORD"), m_settings.password);   // not on the command line
    process->setProcessEnvironment(env);
    // Kept apart so that an error text cannot get in among the numbers or the "saved" lines the
    // parent parses.
    process->setProcessChannelMode(QProcess::SeparateChannels);
    process->start(QCoreApplication::applicationFilePath(), QStringList{QStringLiteral("--worker")} + args);
    return process;
}

// Starts the workers, lets them go together and returns the numbers from all of them, grouped by
// worker and not sorted. With create, each worker also tries to make the date's counter row after
// the release, so that step is raced too.
QStringList TestBillConcurrency::drawInProcesses(int processes, int each, const QString &date, bool create)
{
    // The process id keeps two runs on one machine from releasing each other's workers.
    const QString go = QStringLiteral("%1/go-%2").arg(QDir::tempPath()).arg(QCoreApplication::applicationPid());
    // A file left from an earlier run would let the workers go before the others are ready.
    QFile::remove(go);
    std::vector<std::unique_ptr<QProcess>> workers;
    QStringList args{QStringLiteral("draw"), date, QString::number(each), go};
    if (create)
        args << QStringLiteral("create");
    // All are started before any is waited for, so they come up side by side.
    for (int i = 0; i < processes; ++i)
        workers.push_back(startWorker(args));
    for (auto &w : workers)
        w->waitForStarted();
    QThread::msleep(300);   // every worker attached and waiting
    // The file stays empty; its existence is the signal.
    QFile(go).open(QIODevice::WriteOnly);
    QStringList numbers;
    for (auto &w : workers) {
        w->waitForFinished(300000);
        // A failed worker is only reported here. Its numbers are then missing from the list, and
        // the caller's count check fails.
        const QByteArray err = w->readAllStandardError();
        if (w->exitCode() != 0 || !err.isEmpty())
            qWarning("worker: exit %d, %s", w->exitCode(), err.constData());
        // The last line also ends in a newline, which would otherwise add an empty entry.
        numbers += QString::fromLatin1(w->readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    }
    QFile::remove(go);
    return numbers;
}

void TestBillConcurrency::sixteenWorkstationsDrawDistinctNumbers_data()
{
    QTest::addColumn<QList<int>>("stored");   // counters of the date's stored bills
    QTest::addColumn<int>("each");            // numbers each workstation draws
    QTest::addColumn<int>("first");           // the lowest number drawn
    QTest::newRow("counter in step") << QList<int>() << 500 << 1;
    // The counter row reset while bills 1 to 100 and 300 are stored: every workstation goes on
    // past the highest, and no number is taken from a stored bill.
    QList<int> behind;
    for (int i = 1; i <= 100; ++i)
        behind << i;
    QTest::newRow("counter behind the stored bills") << (behind << 300) << 50 << 301;
}

void TestBillConcurrency::sixteenWorkstationsDrawDistinctNumbers()
{
    QFETCH(QList<int>, stored);
    QFETCH(int, each);
    QFETCH(int, first);
    VB_CHECK({
        for (int counter : stored)
            vb::test::exec(*m_db, QStringLiteral("INSERT INTO VENDRAL_MASTER (MASTERBILLID, BILL_DATE) VALUES (:N, :D)"),
                           {{"N", bill::formatBillNumber(kDate, counter)}, {"D", kDate}});
        bill::ensureCounterRow(*m_db, bill::kCounterTable, kDate);
        const QStringList numbers = drawInProcesses(16, each, kDate, false);
        const int drawn = 16 * each;
        QCOMPARE(numbers.size(), drawn);
        const QSet<QString> distinct(numbers.begin(), numbers.end());
        QCOMPARE(distinct.size(), drawn);
        for (int i = first; i < first + drawn; ++i)
            QVERIFY2(distinct.contains(bill::formatBillNumber(kDate, i)), qPrintable(QString::number(i)));
        QCOMPARE(vb::test::scalar(*m_db, QStringLiteral("SELECT LAST_ID FROM TEMP_VENDRALID WHERE BILL_DATE = :D"), {{"D", kDate}}),
                 first + drawn);
    });
}

// No counter row exists at the start, and each worker tries to create it. Two rows, or one set
// back to 1 by a late worker, would break the counts: 8 times 50 draws must give 400 distinct
// numbers, one row and a next number of 401.
void TestBillConcurrency::eightWorkstationsCreateOneCounterRow()
{
    VB_CHECK({
        const QStringList numbers = drawInProcesses(8, 50, kDate, true);
        QCOMPARE(numbers.size(), 400);
        const QSet<QString> distinct(numbers.begin(), numbers.end());
        QCOMPARE(distinct.size(), 400);
        QVERIFY(distinct.contains(bill::formatBillNumber(kDate, 1)) && distinct.contains(bill::formatBillNumber(kDate, 400)));
        QCOMPARE(vb::test::scalar(*m_db, QStringLiteral("SELECT COUNT(*) FROM TEMP_VENDRALID")), 1);
        QCOMPARE(vb::test::scalar(*m_db, QStringLiteral("SELECT LAST_ID FROM TEMP_VENDRALID")), 401);
    });
}

QString TestBillConcurrency::storeBigBill()
{
    vb::RecordingMessagePort port;
    vb::setMessagePort(&port);
    bill::BillData data;
    data.openConnections(m_settings);
    data.openHeader();
    RecordSet &h = data.CDS_SaleMaster;
    RecordSet &l = data.CDS_SaleSub;
    h.insert();
    h[QStringLiteral("BILL_DATE")].setValue(kDate);
    h[QStringLiteral("SALES_NAME")].setValue(QStringLiteral("王小明"));
    // The starting mark. The note and the lines must agree on it, or brokenBill would call even
    // the untouched bill broken.
    h[QStringLiteral("NOTE")].setValue(QStringLiteral("R0"));
    l.disableControls();
    for (int i = 0; i < kBigBill; ++i) {
        l.append();
        // Padded to eight digits, as in 00000042, so that the order as text is the order of entry
        // and no two lines share a time.
        l[QStringLiteral("KEYINTIME")].setValue(QStringLiteral("%1").arg(i, 8, 10, QLatin1Char('0')));
        l[QStringLiteral("PROD_ID")].setValue(QStringLiteral("P%1").arg(i));
        l[QStringLiteral("REMARK")].setValue(QStringLiteral("R0"));
        l[QStringLiteral("AMT")].setValue(1.5);
        l.post();
    }
    l.enableControls();
    h.post();
    vb::setMessagePort(nullptr);
    // A message from the module while saving becomes an exception, so no test goes on with a bill
    // that was not stored.
    if (!port.texts().isEmpty())
        throw vb::VendralError(port.texts().join(u' '));
    return h[QStringLiteral("MASTERBILLID")].asString();
}

// Groups the lines by mark and compares with the one group a whole bill has. With note R1 that is
// "R1×2000"; "R0×1200 R1×800" or "R1×1999" is reported. Header and lines are read by separate
// queries, so call it only while no save is under way.
QString TestBillConcurrency::brokenBill(const QString &number)
{
    Query header(*m_db);
    header.setSql(QStringLiteral("SELECT NOTE FROM VENDRAL_MASTER WHERE MASTERBILLID = :N"));
    header.setParam(QStringLiteral("N"), number);
    header.open();
    if (!header.next())
        return QStringLiteral("no header");
    const QString note = header.value(0).toString();
    header.close();
    Query lines(*m_db);
    lines.setSql(QStringLiteral("SELECT REMARK, COUNT(*) FROM VENDRAL_SUB WHERE MASTERBILLID = :N GROUP BY REMARK"));
    lines.setParam(QStringLiteral("N"), number);
    lines.open();
    QStringList versions;
    while (lines.next())
        versions << QStringLiteral("%1×%2").arg(lines.value(0).toString()).arg(lines.integer(1));
    const QString whole = QStringLiteral("%1×%2").arg(note).arg(kBigBill);
    return versions == QStringList{whole} ? QString() : QStringLiteral("header %1, lines %2").arg(note, versions.join(u' '));
}

bool TestBillConcurrency::otherAttachmentsGone()
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 30000) {
        // The monitoring tables show the state as of the transaction's start: a new one each time.
        vb::db::Transaction look(*m_db);
        // CURRENT_CONNECTION leaves out m_db, and the system flag leaves out the engine's own
        // attachments, which would keep the count above zero. Other connections this process has
        // open on the database count as well, so they must be closed before the call.
        if (vb::test::scalar(*m_db, QStringLiteral("SELECT COUNT(*) FROM MON$ATTACHMENTS "
                                                   "WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION "
                                                   "AND MON$SYSTEM_FLAG = 0")) == 0)
            return true;
        QThread::msleep(20);
    }
    return false;
}

void TestBillConcurrency::killedSaveLeavesOneWholeBill()
{
    VB_CHECK({
        const QString number = storeBigBill();
        QCOMPARE(brokenBill(number), QString());
        QSet<QString> seen;
        // Moments spread over one save of the bill, as long as the worker's first save took.
        for (double moment : {0.0, 0.1, 0.3, 0.5, 0.7, 0.85, 0.95, 1.05}) {
            // A new worker counts from R1 again, whatever mark the previous turn left stored.
            auto saver = startWorker({QStringLiteral("save"), number});
            // Past the first save, so the kill finds the second one under way.
            QByteArray said;
            // The leading newline matters: the first "saving" has no line before it, so only the
            // second one matches. The loop also ends if the worker stops by itself, and the state
            // check below then fails with its error text.
            while (!said.contains("\nsaving\n") && saver->state() != QProcess::NotRunning) {
                saver->waitForReadyRead(100);
                said += saver->readAllStandardOutput();
            }
            // Takes the number after the first "saved ". With "saved 412" and a moment of 0.3 the
            // kill comes 123 ms into the second save.
            const qint64 saveMs = said.mid(said.indexOf("saved ") + 6).split('\n').value(0).toLongLong();
            const int delay = int(moment * double(saveMs));
            QVERIFY2(saver->state() == QProcess::Running, saver->readAllStandardError().constData());
            QThread::msleep(ulong(delay));
            saver->kill();   // SIGKILL: no cleanup of any kind
            saver->waitForFinished();
            // A commit sent just before the kill may still be under way on the server; a read in
            // the meantime would see part of the old and part of the new bill, which says nothing
            // about what is stored.
            QVERIFY2(otherAttachmentsGone(), "the killed saver's attachment stayed on the server");
            // Either version may be stored, the old or the new, as long as header and lines agree
            // on it.
            const QString broken = brokenBill(number);
            QVERIFY2(broken.isEmpty(), qPrintable(QStringLiteral("after %1 ms: %2").arg(delay).arg(broken)));
            Query note(*m_db);
            // Needs no condition, as storeBigBill put the only bill into this database.
            note.setSql(QStringLiteral("SELECT NOTE FROM VENDRAL_MASTER"));
            note.open();
            note.next();
            seen << note.value(0).toString();   // R1: the old bill kept; R2: the new one whole
        }
        qInfo("bills found after the kills: %s", qPrintable(QStringList(seen.begin(), seen.end()).join(u' ')));
    });
}

// The saver's first output shows that it has the bill and is about to save, so the reads overlap
// with saves. The reader loads its header once and then only the lines, so the lines are compared
// with one another and not with the note. More than one mark over all the reads proves that saves
// were committed between them.
void TestBillConcurrency::readsDuringSavesSeeWholeBills()
{
    VB_CHECK({
        const QString number = storeBigBill();
        auto saver = startWorker({QStringLiteral("save"), number});
        QVERIFY(saver->waitForReadyRead(30000));
        // The reader reads as a window does: the header set, then the lines of its bill.
        vb::RecordingMessagePort port;
        vb::setMessagePort(&port);
        bill::BillData reader;
        reader.openConnections(m_settings);
        reader.openHeader();
        QVERIFY(reader.CDS_SaleMaster.locate(QStringLiteral("MASTERBILLID"), number));
        // Reads until the saver has committed a few saves meanwhile, however slow the machine.
        QSet<QString> versions;
        QByteArray said;
        QElapsedTimer timer;
        timer.start();
        while (said.count("saved") < 4 && timer.elapsed() < 120000) {
            reader.loadLines();
            const QStringList remarks = lineTexts(reader.CDS_SaleSub, QStringLiteral("REMARK"));
            QCOMPARE(remarks.size(), kBigBill);
            // Lines taken from two versions would leave two marks here, such as R3 and R4, and
            // both go into the failure text.
            const QSet<QString> marks(remarks.begin(), remarks.end());
            QVERIFY2(marks.size() == 1, qPrintable(QStringList(marks.begin(), marks.end()).join(u' ')));
            versions += marks;
            saver->waitForReadyRead(0);   // takes in what the saver said since the last read
            said += saver->readAllStandardOutput();
        }
        saver->kill();
        saver->waitForFinished();
        vb::setMessagePort(nullptr);
        QCOMPARE(port.texts(), QStringList());
        QVERIFY2(versions.size() > 1, "the reads never met a save");
    });
}

void TestBillConcurrency::secondWindowsSaveIsRefused()
{
    VB_CHECK({
        const QString number = storeBigBill();
        vb::RecordingMessagePort port;
        vb::setMessagePort(&port);
        bill::BillData first;
        bill::BillData second;
        for (bill::BillData *data : {&first, &second}) {
            data->openConnections(m_settings);
            data->openHeader();
            QVERIFY(data->CDS_SaleMaster.locate(QStringLiteral("MASTERBILLID"), number));
            data->CDS_SaleMaster.edit();
        }
        first.CDS_SaleMaster[QStringLiteral("NOTE")].setValue(QStringLiteral("一號"));
        second.CDS_SaleMaster[QStringLiteral("NOTE")].setValue(QStringLiteral("二號"));
        first.CDS_SaleMaster.post();
        QCOMPARE(port.texts(), QStringList());
        QVERIFY(!vb::guarded([&] { second.CDS_SaleMaster.post(); }));
        QCOMPARE(port.texts(), QStringList{"單據已被其他工作站修改或刪除，未存檔..!\n按「還原F9」載入已存檔的單據..!"});
        vb::setMessagePort(nullptr);
        QCOMPARE(vb::test::scalar(*m_db, QStringLiteral("SELECT COUNT(*) FROM VENDRAL_MASTER WHERE NOTE = '一號'")), 1);
        QCOMPARE(vb::test::scalar(*m_db, QStringLiteral("SELECT COUNT(*) FROM VENDRAL_SUB WHERE MASTERBILLID = :N"), {{"N", number}}), kBigBill);
    });
}

// Two workstations on one server, the first reading the bills three at a time: what the second
// saves and deletes shows in the first's packets read later, and a bill the second changed after
// the first read it is not overwritten.
void TestBillConcurrency::laterPacketsShowTheOtherWorkstationsSaves()
{
    VB_CHECK({
        const auto number = [](int i) { return QStringLiteral("20261231%1").arg(i * 10, 4, 10, QLatin1Char('0')); };
        for (int i = 1; i <= 8; ++i) {
            m_db->executeScript(QStringLiteral("INSERT INTO VENDRAL_MASTER (MASTERBILLID, BILL_DATE, SALES_ID, SALES_NAME, "
                                               "STOCK_ID, FLAG, TOTAL_MONEY, NOW_REC, TOTAL_DISCOUNT, SURPLUS) VALUES "
                                               "('%1', '2026/12/31', 'E002', '王小明', 'W01', '生鮮領料', 0, 0, 0, 0)")
                                    .arg(number(i)));
            m_db->executeScript(QStringLiteral("INSERT INTO VENDRAL_SUB (MASTERBILLID, KEYINTIME, PROD_ID, AMT) "
                                               "VALUES ('%1', '10:00:00 000', 'P1', 10)").arg(number(i)));
        }
        vb::RecordingMessagePort port;
        vb::setMessagePort(&port);
        bill::BillData first;
        bill::BillData second;
        first.CDS_SaleMaster.setPacketRecords(3);
        for (bill::BillData *data : {&first, &second}) {
            data->openConnections(m_settings);
            data->openHeader();
        }
        RecordSet &a = first.CDS_SaleMaster;
        RecordSet &b = second.CDS_SaleMaster;
        a.next();
        a.next();   // number 3, whose lines the first workstation has read

        // The second changes bill 3 and bill 7, deletes bill 5 and saves a new bill.
        for (int i : {3, 7}) {
            QVERIFY(b.locate(QStringLiteral("MASTERBILLID"), number(i)));
            b.edit();
            b[QStringLiteral("NOTE")].setValue(QStringLiteral("二號"));
            b.post();
        }
        QVERIFY(b.locate(QStringLiteral("MASTERBILLID"), number(5)));
        port.answer(true);
        b.remove();
        b.insert();
        b[QStringLiteral("SALES_NAME")].setValue(QStringLiteral("王小明"));
        second.CDS_SaleSub.append();
        second.CDS_SaleSub[QStringLiteral("KEYINTIME")].setValue(QStringLiteral("10:00:00 000"));
        second.CDS_SaleSub[QStringLiteral("PROD_ID")].setValue(QStringLiteral("P1"));
        second.CDS_SaleSub.post();
        b.post();
        const QString added = b[QStringLiteral("MASTERBILLID")].asString();
        QCOMPARE(port.texts(), QStringList{"確定刪除該筆資料.  Exit now?"});

        // The first's walk on: bill 5 is gone, bill 7 as saved, the new bill at the end.
        QStringList met;
        QString note;
        for (a.next(); !a.eof(); a.next()) {
            met << a[QStringLiteral("MASTERBILLID")].asString();
            if (met.last() == number(7))
                note = a[QStringLiteral("NOTE")].asString();
        }
        QCOMPARE(met, (QStringList{number(4), number(6), number(7), number(8), added}));
        QCOMPARE(note, QStringLiteral("二號"));

        // Bill 3 was changed by the second after the first read it: the first's save is refused.
        port.clear();
        a.first();
        a.next();
        a.next();
        QCOMPARE(a[QStringLiteral("MASTERBILLID")].asString(), number(3));
        QVERIFY(a[QStringLiteral("NOTE")].isNull());   // as the first read it
        QCOMPARE(first.CDS_SaleSub.recordCount(), 1);
        a.edit();
        a[QStringLiteral("NOTE")].setValue(QStringLiteral("一號"));
        QVERIFY(!vb::guarded([&] { a.post(); }));
        QCOMPARE(port.texts(), QStringList{bill::BillConflict::changedText()});
        vb::setMessagePort(nullptr);
        QCOMPARE(vb::test::scalar(*m_db, QStringLiteral("SELECT COUNT(*) FROM VENDRAL_MASTER WHERE NOTE = '二號'")), 2);
    });
}

// The application object comes first because the worker's arguments are taken from it, and
// startWorker asks it for the path of this program. The worker branch has to come before Qt Test
// reads the command line; mid(2) drops the program name and the switch.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc > 1 && qstrcmp(argv[1], "--worker") == 0)
        return worker(app.arguments().mid(2));
    TestBillConcurrency test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_billconcurrency_server.moc"
