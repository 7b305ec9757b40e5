// 末筆 in the real bill window (offscreen) on a store of 300,000 bills: the button's command, the
// header set reading its last packet and the last bill's lines, the controls taking the bill,
// beside a raw run of the statements 末筆 sends, through Firebird's own interface, in the same
// process. Before each 末筆 the window goes back to 首筆 (outside the clock).
//
//   bench_last_bill STORE_DIR SCHEMA_FILE WORK_DIR   prints the figure

#include "RawReader.h"
#include "WidgetBench.h"

#include "bill/BillData.h"
#include "bill/BillSql.h"
#include "screen/FrmVendralBill.h"
#include "shell/HostFolder.h"
#include "shell/MessagePort.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <cstdio>

using namespace vb::bench;

namespace {

constexpr int kBills = 300000;
const int kRounds = qEnvironmentVariableIntValue("VB_ROUNDS") > 0 ? qEnvironmentVariableIntValue("VB_ROUNDS") : 9;   // more, for a profiler

int run(const QStringList &argv)
{
    Arguments args;
    if (!parseArguments(argv, &args)) {
        return 2;
    }
    const QString folder = storeFolderWithBills(args, kBills);
    vb::setHostFolderOverride(folder);
    vb::RecordingMessagePort messages;
    vb::setMessagePort(&messages);
    auto form = vb::TFormVendralBill::create();
    form->show();
    QApplication::processEvents();
    auto *first = form->findChild<QAbstractButton *>(QStringLiteral("dbSBtnFirst"));
    auto *last = form->findChild<QAbstractButton *>(QStringLiteral("dbSBtnLast"));
    if (!first || !last) {
        throw vb::VendralError(QStringLiteral("the window has no 首筆 or 末筆 button"));
    }
    vb::RecordSet &header = form->data().CDS_SaleMaster;
    RawReader raw(QDir(folder).filePath(QStringLiteral("store.fdb")));
    const int projectName = raw.prepare(vb::bill::sql::projectName());

    QString shown;
    RawOpen rawShown;
    const auto module = [&] {
        first->click();
        QApplication::processEvents();
        QElapsedTimer t;
        t.start();
        last->click();
        const double seconds = double(t.nsecsElapsed()) / 1e9;
        shown = header[QStringLiteral("MASTERBILLID")].asString();
        QApplication::processEvents();   // the paint, before the next round
        return seconds;
    };
    const auto rawRun = [&] {
        QElapsedTimer t;
        t.start();
        // The window shows the bill's project name as it moves onto the bill, before the lines
        // are read.
        rawShown = rawShowPacket(raw, true, [&](const RawOpen &shown) { raw.first(projectName, {shown.shownProject}); });
        return double(t.nsecsElapsed()) / 1e9;
    };
    module();
    rawRun();   // not counted: both prepare their statements and fill the caches

    // The data module alone, without the window's controls: where the window's time goes.
    vb::bill::BillData data;
    data.openConnections(settingsFor(QDir(folder).filePath(QStringLiteral("store.fdb"))));
    data.openHeader();
    const auto dataOnly = [&] {
        data.CDS_SaleMaster.first();
        QElapsedTimer t;
        t.start();
        data.CDS_SaleMaster.last();
        return double(t.nsecsElapsed()) / 1e9;
    };
    dataOnly();

    std::vector<double> moduleTimes, rawTimes, ratios, dataTimes;
    for (int round = 0; round < kRounds; ++round) {
        double m = 0;
        double r = 0;
        if (round % 2) {
            m = module();
            r = rawRun();
        } else {
            r = rawRun();
            m = module();
        }
        moduleTimes.push_back(m);
        rawTimes.push_back(r);
        ratios.push_back(m / r);
        dataTimes.push_back(dataOnly());
    }
    if (shown != QString::fromUtf8(rawShown.shownBill) || !messages.texts().isEmpty()) {
        throw vb::VendralError(QStringLiteral("the window showed %1 (%2), the raw run %3")
                                   .arg(shown, messages.texts().join(u' '), QString::fromUtf8(rawShown.shownBill)));
    }
    std::printf("figure last_bill module=%.5f raw=%.5f ratio=%.2f\n", median(moduleTimes), median(rawTimes),
                median(ratios));
    std::printf("  (末筆 on %d bills: the button's click in the window, beside the statements it sends; median of "
                "%d rounds, each side going first every other round; target: ratio at most 1.30)\n",
                kBills, kRounds);
    std::printf("  (the data module alone, the header set's 末筆 and the bill's lines without the window's controls: "
                "%.5f s)\n",
                median(dataTimes));
    form->close();
    vb::setMessagePort(nullptr);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    return runWithWidgets(argc, argv, run);
}
