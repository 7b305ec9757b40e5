// Stand-in for the store system's host program: loads the module from its own folder, calls its
// one entry and reports what it returned.

#include "shell/VendralBill.h"

#include <QApplication>
#include <QLibrary>
#include <QMessageBox>
#include <QPointer>
#include <QSaveFile>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <csignal>
#include <cstdio>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace {

int g_signalPipe[2] = {-1, -1};

// A terminal's Ctrl+C or a session's SIGTERM ends the host as closing the window does, so the
// module detaches from its database in order. The blocked are blocked in every thread (the
// database client's included, which would otherwise take them for itself) and one thread waits
// for them and wakes the event loop.
void endOnSignals()
{
    sigset_t blocked;
    sigemptyset(&blocked);
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        sigaddset(&blocked, sig);
    }
    if (pthread_sigmask(SIG_BLOCK, &blocked, nullptr) != 0 || ::pipe(g_signalPipe) != 0) {
        return;
    }
    std::thread([blocked] {
        for (;;) {
            int sig = 0;
            if (sigwait(&blocked, &sig) == 0) {
                const char byte = char(sig);
                [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &byte, 1);
            }
        }
    }).detach();
}

void quitOnSignal(QApplication &app)
{
    if (g_signalPipe[0] < 0) {
        return;
    }
    auto *notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
        char byte;
        [[maybe_unused]] const ssize_t n = ::read(g_signalPipe[0], &byte, 1);
        QCoreApplication::exit(0);
    });
}

// Measurement hook: with VENDRAL_HOST_PAINTED_FILE set, the title of the first window painted is
// written to that file as soon as its first paint is done, so a benchmark can time the start.
class FirstPaintMarker : public QObject
{
public:
    explicit FirstPaintMarker(const QString &file, QObject *parent) : QObject(parent), m_file(file) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType() && !m_done) {
            auto *widget = static_cast<QWidget *>(watched);
            if (widget->isWindow()) {
                m_done = true;
                // Queued: runs once this paint has finished and reached the screen.
                QTimer::singleShot(0, this, [this, window = QPointer<QWidget>(widget)] {
                    QSaveFile out(m_file);
                    if (out.open(QIODevice::WriteOnly)) {
                        out.write((window ? window->windowTitle() : QString()).toUtf8());
                        out.commit();
                    }
                    qApp->removeEventFilter(this);
                });
            }
        }
        return false;
    }

private:
    QString m_file;
    bool m_done = false;
};

} // namespace

int main(int argc, char *argv[])
{
    endOnSignals();   // before any thread exists, so every thread inherits the blocked blocked
    QApplication app(argc, argv);
    quitOnSignal(app);
    const QString paintedFile = qEnvironmentVariable("VENDRAL_HOST_PAINTED_FILE");
    if (!paintedFile.isEmpty()) {
        app.installEventFilter(new FirstPaintMarker(paintedFile, &app));
    }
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
