#include "shell/EndSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace vb {

namespace {

int g_signalPipe[2] = {-1, -1};

} // namespace

// The blocked signals are blocked in every thread (the database client's included) and one
// thread waits for them and wakes the event loop.
void blockEndSignals()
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

void quitOnEndSignals(QCoreApplication &app)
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

} // namespace vb
