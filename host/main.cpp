// Stand-in for the store system's host program: loads the module from its own folder, calls its
// one entry and reports what it returned.

#include "shell/VendralBill.h"

#include <QApplication>
#include <QLibrary>
#include <QMessageBox>
#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("VendralBill"));

    // applicationDirPath() resolves the executable's real folder, which holds the module.
    QLibrary module(QCoreApplication::applicationDirPath() + QStringLiteral("/libVendralBill.so"));
    using ShowFormFn = int32_t (*)();
    auto showForm = module.load() ? reinterpret_cast<ShowFormFn>(module.resolve("ShowForm")) : nullptr;
    if (!showForm) {
        const QString text = QStringLiteral("Cannot load the module: %1").arg(module.errorString());
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
        QMessageBox::critical(nullptr, QStringLiteral("VendralBill"), text);
        std::printf("ShowForm returned false\n");
        return 0;
    }

    const int32_t result = showForm();
    const QString error = app.property(VENDRALBILL_ERROR_PROPERTY).toString();
    if (!error.isEmpty()) {
        std::fprintf(stderr, "%s\n", error.toLocal8Bit().constData());
        QMessageBox::critical(nullptr, QStringLiteral("VendralBill"), error);
    }
    std::printf("ShowForm returned %s\n", result ? "true" : "false");
    return 0;
}
