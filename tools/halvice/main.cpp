// Halvice: the sales-history viewer of a store folder. Started by the bill window without
// arguments, it follows the window's current customer and closes when the window says "close".
// Each customer it shows is also written to standard output ("CODE<TAB>ROWS"), for scripts.

#include "HistoryWindow.h"

#include "shell/EndSignals.h"
#include "shell/HostFolder.h"
#include "shell/ui/QtTranslation.h"

#include <QApplication>
#include <QTextStream>

int main(int argc, char *argv[])
{
    vb::blockEndSignals();
    QApplication app(argc, argv);
    vb::quitOnEndSignals(app);
    vb::ui::installQtTranslation();
    // The class part of the window's WM_CLASS: the bill window looks for it.
    QApplication::setApplicationName(QStringLiteral("TFormHalvice"));

    vb::halvice::HistoryWindow window(vb::hostFolder());
    QTextStream out(stdout);
    QObject::connect(&window, &vb::halvice::HistoryWindow::customerShown, &window,
                     [&out](const QString &customer, int rows) { out << customer << '\t' << rows << Qt::endl; });
    window.show();
    return app.exec();
}
