#pragma once

#include "BenchSupport.h"

#include <QApplication>

namespace vb::bench {

// The main of a benchmark that builds widgets: on the offscreen platform unless another one is
// chosen, with the work's errors reported as every benchmark reports them.
inline int runWithWidgets(int argc, char *argv[], int (*work)(const QStringList &))
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    return reportErrors(work, app.arguments());
}

} // namespace vb::bench
