/*
 * Brings counted stock into the bill in two steps: the library's dialog runs first, then
 * temppdt.dat is read into ClientDataSet1 and copied row by row into CDS_SaleSub. The path handed
 * to importTerminalFile has to be absolute already, which terminalLibraryPath sees to for a
 * relative setting. Errors from loading or from a line pass straight to the caller.
 */
#include "bill/TerminalImport.h"

#include "bill/BillData.h"
#include "shell/Errors.h"

#include <QDir>
#include <QFileInfo>
#include <QLibrary>

namespace vb::bill {

namespace {

// Loaded for as long as it lives, whatever ends the dialog.
class TerminalLibrary
{
public:
    // The checks stop at the first one that fails, so load() is tried only on an existing file.
    // After a throw here the destructor does not run.
    explicit TerminalLibrary(const QString &path) : m_library(path)
    {
        // A bare name would be searched for along the library path: only a file we name is loaded.
        if (path.isEmpty() || !QFileInfo(path).isAbsolute() || !QFileInfo(path).isFile() || !m_library.load())
            throw EDLLLoadError();
    }
    ~TerminalLibrary() { m_library.unload(); }
    TerminalLibrary(const TerminalLibrary &) = delete;
    TerminalLibrary &operator=(const TerminalLibrary &) = delete;

    void showDialog()
    {
        using ShowDlg = void (*)();
        if (auto dialog = reinterpret_cast<ShowDlg>(m_library.resolve("ShowDlg")))
            dialog();
    }

private:
    QLibrary m_library;
};

} // namespace

QString terminalLibraryPath(const QString &setting, const QString &hostFolder)
{
    // An empty path makes the import throw EDLLLoadError; without this test the host folder itself
    // would come back.
    if (setting.trimmed().isEmpty())
        return {};
    // With the host folder /app, a setting of "lib/../t.so" becomes /app/t.so.
    return QDir::cleanPath(QDir(hostFolder).absoluteFilePath(setting.trimmed()));
}

void importTerminalFile(BillData &data, const QString &libraryPath, const QString &hostFolder)
{
    {
        // The inner block ends the library's life before the file is looked for.
        TerminalLibrary library(libraryPath);
        library.showDialog();
    }
    const QString file = QDir(hostFolder).filePath(QStringLiteral("temppdt.dat"));
    if (!QFileInfo::exists(file))
        return;

    RecordSet &counted = data.ClientDataSet1;
    counted.close();
    counted.loadFromFile(file);
    RecordSet &lines = data.CDS_SaleSub;
    // Fetched once, after the load: each reference gives the value of whatever row the loop has
    // reached.
    const Field &code = counted[QStringLiteral("TEMPPRODID")];
    const Field &quantity = counted[QStringLiteral("V_QTY")];
    const Field &unit = counted[QStringLiteral("V_UNIT")];
    for (counted.first(); !counted.eof(); counted.next()) {
        lines.append();
        lines[QStringLiteral("TEMPPRODID")].setValue(code.value());
        lines[QStringLiteral("V_QTY")].setValue(quantity.value());
        lines[QStringLiteral("V_UNIT")].setValue(unit.value());
        lines.post();
    }
}

} // namespace vb::bill
