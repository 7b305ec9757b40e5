#pragma once

#include "DemoData.h"

#include <QString>

namespace vb::store {

struct StoreOptions
{
    DemoOptions demo;
    QString schemaFile;     // empty: the schema of the source tree this tool was built from
    bool force = false;     // replace an existing store database
};

// The database file of a store folder, relative to the folder (as Connections.ini names it).
inline QString databaseFileName() { return QStringLiteral("store.fdb"); }

// Creates the folder if needed, a new embedded database in it with the schema and the demo data,
// the settings files that point the host at it, and the embedded engine's folder that lets
// several programs of the workstation open the database together. Refuses to replace an existing database
// unless options.force. A database that could not be completed is removed again.
// Throws VendralError (DbError for the database's own refusals).
void createStore(const QString &dir, const StoreOptions &options);

// db/schema.sql of the source tree: found above the running program, else where this file was built.
QString defaultSchemaFile();

// [StoreDB] with the database file and the user; no password: the embedded engine checks none,
// and a server installation supplies its own (in the file or through ISC_PASSWORD).
void writeConnectionsIni(const QString &dir);

// The per-workstation settings of the demo store: operator, store and warehouse.
// Also Orvane.dat (the system parameters) and Power.dat (every right of the bill window).
void writeSettingsFiles(const QString &dir);

} // namespace vb::store
