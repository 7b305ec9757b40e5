// Zentor FORM BILL            the bill's report in a preview window, printed from there
// Zentor --pdf FILE FORM BILL the report written to a PDF file, no window
// The store folder is the program's own folder: its Connections.ini names the database and its
// Orvane.dat the display formats. Options come only before the window's name: what follows it is
// the bill number, whatever it looks like, and the toolkit reads no options of its own.

#include "BillReport.h"
#include "PreviewWindow.h"

#include "shell/EndSignals.h"
#include "shell/Errors.h"
#include "shell/HostFolder.h"
#include "shell/MessagePort.h"
#include "shell/RuntimeFolder.h"
#include "shell/db/Connection.h"
#include "shell/ui/QtTranslation.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPdfWriter>
#include <QPageSize>
#include <QTextStream>

#include <cstdio>
#include <cstring>
#include <optional>
#include <xcb/xcb.h>

using namespace vb;

namespace {

const char kUsage[] =
    "用法: Zentor [--pdf 檔案] 視窗名稱 [單據編號]\n"
    "  顯示單據的報表預覽, 由預覽視窗列印.\n"
    "  --pdf 檔案   把報表寫成 PDF 檔案, 不開視窗\n"
    "  --help       顯示這段說明\n"
    "  選項只能放在視窗名稱之前; 視窗名稱之後的引數一律是單據編號.\n";

struct Arguments
{
    bool help = false;
    std::optional<QString> pdf;
    QString formName;
    QString number;   // the bill window passes an empty one when it has no bill; it may be left out
};

// Throws VendralError with the operator's message for a command line that is not the program's.
Arguments parseArguments(int argc, char *argv[])
{
    Arguments args;
    int i = 1;
    for (; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg == QLatin1String("--")) {
            ++i;
            break;
        }
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            args.help = true;
        } else if (arg == QLatin1String("--pdf")) {
            if (++i >= argc)
                throw VendralError(QStringLiteral("--pdf 之後少了檔案名稱...!"));
            args.pdf = QString::fromLocal8Bit(argv[i]);
        } else if (arg.startsWith(QLatin1String("--pdf="))) {
            args.pdf = arg.mid(6);
        } else if (arg.startsWith(QLatin1Char('-')) && arg.size() > 1) {
            throw VendralError(QStringLiteral("不認得的選項 %1...!").arg(arg));
        } else {
            break;
        }
    }
    if (args.help)
        return args;
    if (i >= argc)
        throw VendralError(QStringLiteral("未指定視窗名稱...!"));
    args.formName = QString::fromLocal8Bit(argv[i++]);
    if (i < argc)
        args.number = QString::fromLocal8Bit(argv[i++]);
    if (i < argc)
        throw VendralError(QStringLiteral("單據編號之後多了引數 %1...!").arg(QString::fromLocal8Bit(argv[i])));
    if (args.pdf && args.pdf->isEmpty())
        throw VendralError(QStringLiteral("--pdf 之後少了檔案名稱...!"));
    return args;
}

void printUsage()
{
    std::fputs(kUsage, stderr);
}

int usageError(const QString &text)
{
    printUsage();
    std::fprintf(stderr, "Zentor: %s\n", text.toLocal8Bit().constData());
    return 1;
}

// The preview window needs a screen; without one the platform plugin would abort the program.
// Empty when the toolkit can open its display, else why not.
QString displayProblem()
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.isEmpty() && !platform.startsWith("xcb"))
        return {};   // offscreen, wayland, ...: the toolkit's own affair
    if (platform.isEmpty() && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return {};
    const QByteArray display = qgetenv("DISPLAY");
    if (display.isEmpty())
        return QStringLiteral("沒有顯示器 (DISPLAY 與 WAYLAND_DISPLAY 都未設定), 無法顯示預覽視窗; "
                              "請在圖形桌面中執行, 或以 --pdf 寫成檔案...!");
    xcb_connection_t *connection = xcb_connect(display.constData(), nullptr);
    const bool reached = !xcb_connection_has_error(connection);
    xcb_disconnect(connection);
    return reached ? QString()
                   : QStringLiteral("無法開啟顯示器 %1, 無法顯示預覽視窗...!").arg(QString::fromLocal8Bit(display));
}

zentor::ReportBill readBill(const QString &formName, const QString &number)
{
    // Only the bill window prints through this program.
    if (formName != QLatin1String("FormVendralBill"))
        throw VendralError(QStringLiteral("不支援的視窗 %1, 無法列印...!").arg(formName));
    const QString folder = hostFolder();
    db::Connection connection(
        db::ConnectionSettings::fromIniFile(QDir(folder).filePath(QStringLiteral("Connections.ini")), folder));
    connection.open();
    return zentor::loadBill(connection, number);
}

void writePdf(const zentor::BillReport &report, const QString &file)
{
    QPdfWriter writer(file);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setResolution(300);
    writer.setTitle(QStringLiteral("生鮮領料單 %1").arg(report.bill().number));
    writer.setCreator(QStringLiteral("Zentor"));
    report.print(writer);
}

} // namespace

int main(int argc, char *argv[])
{
    blockEndSignals();
    Arguments args;
    try {
        args = parseArguments(argc, argv);
    } catch (const VendralError &e) {
        return usageError(e.text());
    }
    if (args.help) {
        printUsage();
        return 0;
    }
    // Writing a file needs fonts, not a screen.
    if (args.pdf && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const QString noDisplay = displayProblem();
    if (!noDisplay.isEmpty())
        return usageError(noDisplay);
    // The toolkit gets the program's name only: a bill number such as "-style=x" is no option of its.
    provideRuntimeFolder();
    int toolkitArgc = 1;
    char *toolkitArgv[] = {argv[0], nullptr};
    QApplication app(toolkitArgc, toolkitArgv);
    QApplication::setApplicationName(QStringLiteral("Zentor"));
    quitOnEndSignals(app);
    ui::installQtTranslation();

    QTextStream err(stderr);
    auto fail = [&](const QString &text) {
        err << "Zentor: " << text << Qt::endl;
        if (!args.pdf)
            QMessageBox::warning(nullptr, QStringLiteral("列印"), text);
        return 1;
    };

    std::unique_ptr<zentor::BillReport> report;
    try {
        report = std::make_unique<zentor::BillReport>(readBill(args.formName, args.number),
                                                      zentor::ReportFormats::fromStoreFolder(hostFolder()));
    } catch (const VendralError &e) {
        return fail(e.text());
    } catch (const std::exception &e) {
        return fail(unexpectedErrorText(&e));
    }

    if (args.pdf) {
        try {
            writePdf(*report, *args.pdf);
        } catch (const VendralError &e) {
            return fail(e.text() + QStringLiteral(" ") + *args.pdf);
        }
        return 0;
    }
    zentor::PreviewWindow window(*report);
    window.show();
    return app.exec();
}
