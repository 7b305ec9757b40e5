#pragma once

#include "shell/ModuleState.h"

#include <QString>
#include <QStringList>

namespace vb {

namespace db { class Connection; }

// The workstation's operator, store and warehouse from Orvane.ini, section [privite].
// A missing file, section or key gives empty codes; nothing else is an error.
void readOperatorContext(ModuleState &state, const QString &iniPath);

// The system parameters from the first row of Orvane.dat, column by column in a fixed order.
// Throws VendralError at the first column that is missing or does not convert; the columns read
// before it keep their new values, the rest their old ones.
void readSystemParameters(ModuleState &state, const QString &datPath);

// Every warehouse code, in code order.
QStringList warehouseCodes(db::Connection &connection);

// Adds the window to the catalogue of data-entry windows unless it is there; an existing row is
// left as it is. Returns whether a row was added.
bool registerForm(db::Connection &connection, const QString &formName, const QString &caption,
                  const QString &masterTable);

} // namespace vb
