/*
 * Loads Qt's own Traditional Chinese catalogue and installs it on the running application.
 */
#include "shell/ui/QtTranslation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace vb::ui {

void installQtTranslation()
{
    // Set before the load is tried, so a failed load is not repeated by later calls either.
    static QTranslator *translator = nullptr;
    if (translator) {
        return;
    }
    translator = new QTranslator(qApp);
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // Debian ships the Traditional Chinese catalogue as qt_zh_TW only.
    if (translator->load(QStringLiteral("qtbase_zh_TW"), folder) || translator->load(QStringLiteral("qt_zh_TW"), folder)) {
        QCoreApplication::installTranslator(translator);
    }
}

} // namespace vb::ui
