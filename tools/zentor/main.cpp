// Zentor FORM BILL            the bill's report in a preview window, printed from there
// Zentor --pdf FILE FORM BILL the report written to a PDF file, no window
// The store folder is the program's own folder: its Connections.ini names the database and its
// Orvane.dat the display formats.

#include "BillReport.h"
#include "PreviewWindow.h"

#include "shell/EndSignals.h"
#include "shell/Errors.h"
#include "shell/HostFolder.h"
#include "shell/MessagePort.h"
#include "shell/db/Connection.h"
#include "shell/ui/QtTranslation.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QMessageBox>
#include <QPdfWriter>
#include <QPageSize>
#include <QTextStream>

#include <cstring>

using namespace vb;

namespace {

bool wantsPdf(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--pdf") == 0 || std::strncmp(argv[i], "--pdf=", 6) == 0)
            return true;
    }
    return false;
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
    const bool pdf = wantsPdf(argc, argv);
    // Writing a file needs fonts, not a screen.
    if (pdf && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zentor"));
    quitOnEndSignals(app);
    ui::installQtTranslation();

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Shows a bill's report for printing, or writes it to a PDF file."));
    parser.addHelpOption();
    const QCommandLineOption pdfOption(QStringLiteral("pdf"), QStringLiteral("Write the report to this PDF file."),
                                       QStringLiteral("file"));
    parser.addOption(pdfOption);
    parser.addPositionalArgument(QStringLiteral("form"), QStringLiteral("The calling window's component name."));
    parser.addPositionalArgument(QStringLiteral("bill"), QStringLiteral("The bill number."));
    parser.process(app);

    QTextStream err(stderr);
    const QStringList args = parser.positionalArguments();
    auto fail = [&](const QString &text) {
        err << "Zentor: " << text << Qt::endl;
        if (!pdf)
            QMessageBox::warning(nullptr, QStringLiteral("列印"), text);
        return 1;
    };
    if (args.size() < 1 || args.size() > 2) {
        err << parser.helpText();
        return 2;
    }
    // The bill window passes an empty number when it has no bill; that argument may be missing.
    const QString number = args.value(1);

    std::unique_ptr<zentor::BillReport> report;
    try {
        report = std::make_unique<zentor::BillReport>(readBill(args.at(0), number),
                                                      zentor::ReportFormats::fromStoreFolder(hostFolder()));
    } catch (const VendralError &e) {
        return fail(e.text());
    } catch (const std::exception &e) {
        return fail(unexpectedErrorText(&e));
    }

    if (pdf) {
        try {
            writePdf(*report, parser.value(pdfOption));
        } catch (const VendralError &e) {
            return fail(e.text() + QStringLiteral(" ") + parser.value(pdfOption));
        }
        return 0;
    }
    zentor::PreviewWindow window(*report);
    window.show();
    return app.exec();
}
