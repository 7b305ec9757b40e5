#pragma once

class QCoreApplication;

namespace vb {

// A terminal's Ctrl+C or a session's SIGTERM (and SIGHUP) ends a program of the store folder as
// closing its window does, so it detaches from its database in order. The database client would
// otherwise take these signals for itself and leave the program running.
// blockEndSignals() blocks them in every thread: call it first in main, before any thread exists.
void blockEndSignals();
// Once the application exists: a blocked signal that arrives ends its event loop with 0.
void quitOnEndSignals(QCoreApplication &app);

} // namespace vb
