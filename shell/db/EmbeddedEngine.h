#pragma once

#include <QString>

namespace vb::db {

struct ConnectionSettings;

// Several processes of one workstation open an embedded store together only when every one of
// them runs the engine in its shared mode with the same lock folder. Before the client library
// starts in this process, FIREBIRD is pointed at the store's engine folder and FIREBIRD_LOCK at its
// lock folder, unless the host set them itself. Nothing happens for a server database, a store
// without an engine folder, or once the client has started (it reads them only once).
void prepareEmbeddedEngine(const ConnectionSettings &settings);

// Before the embedded engine opens a database: the database's folder and the lock folder
// (FIREBIRD_LOCK) can be written and have room. The engine maps its lock files into memory, and
// on a full disk it dies in the middle of the opening. Throws VendralError naming the folder;
// nothing happens for a server database.
void checkEmbeddedFolders(const ConnectionSettings &settings);

// The lock folder inside a store's engine folder.
QString lockFolderOf(const QString &engineFolder);

// The folder of the engine's installation as the client sees it (this starts the client).
QString engineRootFolder();

// Makes the engine folder of a store folder: a firebird.conf in the shared mode, the lock folder,
// and links to the parts of the installation that the engine looks for beside its configuration
// (plugins, character sets, messages). Throws VendralError.
void writeEngineFolder(const QString &storeFolder);

} // namespace vb::db
