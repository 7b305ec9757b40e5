#pragma once

#include <QString>

namespace vb {

// The folder of this user's sockets: XDG_RUNTIME_DIR when the session set one (and it exists), else a folder of
// the user's own in the temporary folder, made on first use. The latter has a name anyone can
// guess, so it is used only when it is a real folder (no link), owned by this user, and closed
// to everyone else (mode 0700); otherwise problem says why, naming the folder.
struct RuntimeFolder
{
    QString path;
    QString problem;   // empty when the folder may be used

    static RuntimeFolder forThisUser();
};

// Before the application object is made: a session without XDG_RUNTIME_DIR gets the checked
// folder, so the toolkit and the programs started from here use it too instead of warning and
// making one of their own. Left unset when the folder fails its check.
void provideRuntimeFolder();

} // namespace vb
