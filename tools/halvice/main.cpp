// Halvice: the sales-history viewer of a store folder. Started by the bill window without
// arguments, it follows the window's current customer and closes when the window says "close".

#include "HistoryWindow.h"

#include "shell/EndSignals.h"
#include "shell/HostFolder.h"
#include "shell/RuntimeFolder.h"
#include "shell/ui/QtTranslation.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    vb::blockEndSignals();
    vb::provideRuntimeFolder();
    QApplication app(argc, argv);
    vb::quitOnEndSignals(app);
    vb::ui::installQtTranslation();
    // The class part of the window's WM_CLASS: the bill window looks for it.
    QApplication::setApplicationName(QStringLiteral("TFormHalvice"));

    vb::halvice::HistoryWindow window(vb::hostFolder());
    window.show();
    return app.exec();
}
