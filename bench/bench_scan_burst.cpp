// Scanning into the real bill window: codes typed into the lines grid (offscreen), each followed by
// Enter, Down and Left as a scanner sends them, every key through the path a keyboard's key takes
// (the shortcut override first, then the key itself):
// - scan_burst: 1,000 codes in one burst, beside the line rules' own work for the same codes in
//   the same run (a line appended, its code assigned, the line posted, headless);
// - scan_paced: codes typed at a scanner's pace, the event loop turning after every key and the
//   window painting as it would, on a bill of 10 lines and on one of 1,000: a long bill must scan
//   as fast as a short one.
//
//   bench_scan_burst STORE_DIR SCHEMA_FILE WORK_DIR   prints the figures

#include "WidgetBench.h"

#include "bill/BillData.h"
#include "lines/LinePosting.h"
#include "lines/LineUnits.h"
#include "lines/ProductResolution.h"
#include "lines/UnitMenu.h"
#include "screen/FrmVendralBill.h"
#include "shell/HostFolder.h"
#include "shell/MessagePort.h"
#include "shell/db/Query.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <cstdio>

using namespace vb::bench;

namespace {

constexpr int kScans = 1000;
constexpr int kPairs = 9;   // bursts into the window, each beside one of the rules alone
constexpr int kPaintedRounds = 3;
constexpr int kPacedScans = 50;   // scans timed at a scanner's pace, on each length of bill

// Product codes, barcodes and inner-pack barcodes in turn, of priced products.
QStringList scanCodes(vb::db::Connection &connection)
{
    vb::db::Query q(connection);
    q.setSql(QStringLiteral("SELECT FIRST 1000 PROD_ID, PROD_BARCODE, PACK1_BARCODE, PACK1 FROM PRODUCT "
                            "WHERE SALE_PRICE IS NOT NULL AND PSALE_PRICE IS NOT NULL ORDER BY PROD_ID"));
    q.open();
    QStringList codes;
    while (q.next()) {
        const int turn = int(codes.size()) % 3;
        const QString barcode = q.value(1).toString();
        const QString pack = q.value(3).toString().isEmpty() ? QString() : q.value(2).toString();
        codes << (turn == 1 && !barcode.isEmpty() ? barcode : turn == 2 && !pack.isEmpty() ? pack : q.value(0).toString());
    }
    while (!codes.isEmpty() && codes.size() < kScans) {
        codes << codes.mid(0, kScans - codes.size());
    }
    return codes;
}

// The timed loops are kept out of line under names of their own, for a profiler to count them
// (scripts/profile-scan-burst).

// The line rules alone, as the grid drives them: append, assign the code, post.
[[gnu::noinline]] void enterLines(vb::RecordSet &lines, const QStringList &codes)
{
    for (const QString &code : codes) {
        lines.append();
        lines[QStringLiteral("TEMPPRODID")].setValue(code);
        lines.post();
    }
}

struct Rules
{
    explicit Rules(const Arguments &args)
    {
        data.openConnections(settingsFor(args.database()));
        data.openHeader();
    }
    double scan(const QStringList &codes)
    {
        vb::RecordSet &header = data.CDS_SaleMaster;
        vb::RecordSet &lines = data.CDS_SaleSub;
        header.insert();
        QElapsedTimer clock;
        clock.start();
        enterLines(lines, codes);
        const double seconds = clock.nsecsElapsed() / 1e9;
        if (lines.recordCount() != codes.size()) {
            throw vb::VendralError(QStringLiteral("the rules kept %1 of %2 lines").arg(lines.recordCount()).arg(codes.size()));
        }
        header.cancel();
        return seconds;
    }

    vb::bill::BillData data;
    vb::lines::LineUnits units{data.CDS_SaleSub};
    vb::lines::UnitMenu menu{data.CDS_SaleSub};
    vb::lines::LinePosting posting{data, units};
    vb::lines::ProductResolution resolution{data, menu};
};

// Keys reach the focused control one after the other, as typed: QTest sends each as a spontaneous
// key event after its shortcut override, as the platform does for a real key, so the window's
// shortcuts see every key first.
QWidget *focused()
{
    QWidget *to = QApplication::focusWidget();
    if (!to) {
        throw vb::VendralError(QStringLiteral("nothing has the focus"));
    }
    return to;
}

void key(Qt::Key code)
{
    QTest::keyClick(focused(), code);
}

// With `paced`, the event loop turns after every key, as it does between a scanner's keys.
void typeScan(const QString &code, bool paced = false)
{
    const auto turn = [paced] {
        if (paced) {
            QApplication::processEvents();
        }
    };
    for (const QChar c : code) {
        QTest::keyClick(focused(), c.toLatin1());
        turn();
    }
    for (const Qt::Key k : {Qt::Key_Return, Qt::Key_Down, Qt::Key_Left}) {
        key(k);
        turn();
    }
}

[[gnu::noinline]] void paintOnce()
{
    QApplication::processEvents();
}

[[gnu::noinline]] void typeBurst(const QStringList &codes)
{
    for (const QString &code : codes) {
        typeScan(code);
    }
    paintOnce();
}

[[gnu::noinline]] void typeScanByScan(const QStringList &codes)
{
    for (const QString &code : codes) {
        typeScan(code);
        QApplication::processEvents();
    }
    QApplication::processEvents();
}

// paintEachScan: the screen is painted after every scan, else once the burst is through (keys
// that queue up while the window works come in one go).
double scanIntoWindow(vb::TFormVendralBill &form, const QStringList &codes, bool paintEachScan)
{
    key(Qt::Key_F5);
    form.linesGrid()->setFocus();
    QApplication::processEvents();   // the new bill is shown before the first code comes, as an operator sees it
    QElapsedTimer clock;
    clock.start();
    if (paintEachScan) {
        typeScanByScan(codes);
    } else {
        typeBurst(codes);
    }
    const double seconds = clock.nsecsElapsed() / 1e9;
    const int lines = form.data().CDS_SaleSub.recordCount();
    if (lines != codes.size()) {
        throw vb::VendralError(QStringLiteral("the window kept %1 of %2 lines").arg(lines).arg(codes.size()));
    }
    key(Qt::Key_F9);
    return seconds;
}

// Seconds a scan at a scanner's pace, with `lines` lines on the bill already (entered as a burst,
// outside the clock); the window painted after every key.
[[gnu::noinline]] double scanPaced(vb::TFormVendralBill &form, const QStringList &codes, int lines)
{
    key(Qt::Key_F5);
    form.linesGrid()->setFocus();
    for (int i = 0; i < lines; ++i) {
        typeScan(codes.at(i % codes.size()));
    }
    QApplication::processEvents();
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < kPacedScans; ++i) {
        typeScan(codes.at((lines + i) % codes.size()), true);
    }
    const double seconds = clock.nsecsElapsed() / 1e9;
    if (form.data().CDS_SaleSub.recordCount() != lines + kPacedScans) {
        throw vb::VendralError(QStringLiteral("the window kept %1 of %2 lines")
                                   .arg(form.data().CDS_SaleSub.recordCount()).arg(lines + kPacedScans));
    }
    key(Qt::Key_F9);
    QApplication::processEvents();
    return seconds / kPacedScans;
}

int run(const QStringList &argv)
{
    Arguments args;
    if (!parseArguments(argv, &args)) {
        return 2;
    }
    vb::setHostFolderOverride(args.storeDir);
    vb::RecordingMessagePort messages;
    vb::setMessagePort(&messages);

    auto form = vb::TFormVendralBill::create();
    form->show();
    form->activateWindow();
    QApplication::processEvents();
    Rules rules(args);
    QStringList codes = scanCodes(rules.data.SQLConnection1);
    if (const int only = qEnvironmentVariableIntValue("VB_SCANS"); only > 0) {
        codes = codes.mid(0, only);   // a shorter run, for a profiler
    }
    if (codes.isEmpty()) {
        throw vb::VendralError(QStringLiteral("the store has no priced products"));
    }
    const int askedPairs = qEnvironmentVariableIntValue("VB_PAIRS");
    const int pairs = askedPairs > 0 ? askedPairs : kPairs;   // fewer, for a profiler
    const bool paintedRounds = qEnvironmentVariable("VB_PAINTED") != QStringLiteral("0");   // 0: none, for a profiler
    // A first round of each, not counted, fills the caches and prepares the statements.
    rules.scan(codes.mid(0, 100));
    scanIntoWindow(*form, codes.mid(0, 100), true);

    std::vector<double> module;
    std::vector<double> painted;
    std::vector<double> raw;
    std::vector<double> ratios;
    // Both sides take turns going first, and the painted rounds come after: each pair runs on a
    // machine in the same state.
    for (int round = 0; round < pairs; ++round) {
        if (round % 2 == 0) {
            module.push_back(scanIntoWindow(*form, codes, false));
            raw.push_back(rules.scan(codes));
        } else {
            raw.push_back(rules.scan(codes));
            module.push_back(scanIntoWindow(*form, codes, false));
        }
        ratios.push_back(module.back() / raw.back());
    }
    for (int round = 0; paintedRounds && round < kPaintedRounds; ++round) {
        painted.push_back(scanIntoWindow(*form, codes, true));
    }
    // The paced scans, short and long bill taking turns going first.
    std::vector<double> pacedShort;
    std::vector<double> pacedLong;
    for (int round = 0; round < 3; ++round) {
        if (round % 2) {
            pacedLong.push_back(scanPaced(*form, codes, 1000));
            pacedShort.push_back(scanPaced(*form, codes, 10));
        } else {
            pacedShort.push_back(scanPaced(*form, codes, 10));
            pacedLong.push_back(scanPaced(*form, codes, 1000));
        }
    }
    if (!messages.texts().isEmpty()) {
        throw vb::VendralError(QStringLiteral("a scan was refused: %1").arg(messages.texts().first()));
    }
    std::printf("figure scan_burst module=%.4f raw=%.4f ratio=%.2f\n", median(module), median(raw), median(ratios));
    QStringList rounds;
    for (double r : ratios) {
        rounds << QString::number(r, 'f', 2);
    }
    std::printf("  (%d codes typed into the grid with Enter, Down and Left, offscreen, painted once the burst is through: "
                "%.3f ms a scan; the line rules alone: %.3f ms a scan; median of %d pairs of rounds, each pair's ratio %s; "
                "target: ratio at most 1.50)\n",
                int(codes.size()), median(module) * 1000 / codes.size(), median(raw) * 1000 / codes.size(), pairs,
                qPrintable(rounds.join(u' ')));
    if (paintedRounds) {
        std::printf("  (the same, painted after every scan: %.3f ms a scan)\n", median(painted) * 1000 / codes.size());
    }
    std::printf("figure scan_paced short=%.3f long=%.3f ratio=%.2f\n", median(pacedShort) * 1000,
                median(pacedLong) * 1000, median(pacedLong) / median(pacedShort));
    std::printf("  (ms a scan typed at a scanner's pace, the event loop turning and the window painting after "
                "every key, %d scans onto a bill of 10 lines and onto one of 1,000; the line rules alone: %.3f ms a "
                "scan; median of 3 rounds; target: ratio at most 1.20)\n",
                kPacedScans, median(raw) * 1000 / codes.size());
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    return vb::bench::runWithWidgets(argc, argv, run);
}
