/*
 * Runs the bill window as one self-contained call: it secures an application object, clears the
 * error property, installs the Qt translation and message boxes, then creates and runs the form.
 * An exception from these steps ends in report and gives 0.
 */
#include "module/ShowForm.h"

#include "screen/FrmVendralBill.h"
#include "shell/Errors.h"
#include "shell/MessagePort.h"
#include "module/VendralBill.h"
#include "shell/ui/BoxMessagePort.h"
#include "shell/ui/QtTranslation.h"

#include <QApplication>
#include <cstdio>

namespace vb {

namespace {

// A host without its own application object gets one that lives as long as the process.
bool ensureApplication()
{
    if (QCoreApplication::instance()) {
        return false;
    }
    // Static because QApplication keeps using argc and argv for as long as it lives.
    static int argc = 1;
    static char name[] = "VendralBill";
    static char *argv[] = {name, nullptr};
    new QApplication(argc, argv);
    return true;
}

void report(bool ownApplication, const QString &text)
{
    qApp->setProperty(VENDRALBILL_ERROR_PROPERTY, text);
    if (ownApplication) {
        std::fprintf(stderr, "VendralBill: %s\n", text.toLocal8Bit().constData());
    }
}

} // namespace

int32_t showBillForm()
{
    // Declared outside the try so that the handlers can read it.
    bool ownApplication = false;
    try {
        ownApplication = ensureApplication();
        // Emptied before the work starts, so an earlier call's error is not taken for this one's.
        qApp->setProperty(VENDRALBILL_ERROR_PROPERTY, QString());
        ui::installQtTranslation();
        ui::installMessageBoxes();
        std::unique_ptr<TFormVendralBill> form = TFormVendralBill::create();
        const int result = form->exec();
        form.reset();
        return result == QDialog::Accepted ? -1 : 0;
    } catch (const VendralError &e) {
        report(ownApplication, e.text());
    } catch (const std::exception &e) {
        report(ownApplication, unexpectedErrorText(&e));
    } catch (...) {
        report(ownApplication, unexpectedErrorText(nullptr));
    }
    return 0;
}

} // namespace vb
