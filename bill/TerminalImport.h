#pragma once

#include <QString>

namespace vb::bill {

class BillData;

// "盤點機讀取": runs the stock-taking terminal's dialog (the library's ShowDlg, when it has one),
// then appends and posts one line for every row of temppdt.dat in the host folder, in the file's
// order: the code first, then the counted quantity, then its unit. The library is loaded only
// from the given path; an empty path, a missing file or one that does not load is EDLLLoadError.
// A library that someone other than this user or root owns, or that its group or others may
// write, or that lies in such a folder up to the host folder, is refused before loading, with a
// VendralError naming it.
// A missing temppdt.dat imports nothing. A refused code or line ends the import at that row; the
// lines posted before it stay.
void importTerminalFile(BillData &data, const QString &libraryPath, const QString &hostFolder);

// The library setting as a path: taken as it is when absolute, else from the host folder; never
// looked for along the system's library path.
QString terminalLibraryPath(const QString &setting, const QString &hostFolder);

} // namespace vb::bill
