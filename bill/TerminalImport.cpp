#include "bill/TerminalImport.h"

#include "bill/BillData.h"
#include "shell/Errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>

#include <sys/stat.h>
#include <unistd.h>

namespace vb::bill {

namespace {

// Why a file or folder on the library's way is not to be trusted: someone other than this user
// or root owns it, or its group or others may write it (a folder that others may write but not
// take entries from, as the system's temporary folder, keeps this user's entries safe).
QString untrusted(const QString &path, bool folder)
{
    struct stat info{};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return QStringLiteral("無法讀取 %1 的權限").arg(path);
    if (info.st_uid != ::getuid() && info.st_uid != 0)
        return QStringLiteral("%1 屬於另一個使用者 (uid %2)").arg(path).arg(info.st_uid);
    const bool othersMayReplace = (info.st_mode & (S_IWGRP | S_IWOTH)) != 0 && !(folder && (info.st_mode & S_ISVTX));
    if (othersMayReplace)
        return QStringLiteral("%1 其他使用者也能寫入 (權限 %2)").arg(path, QString::number(info.st_mode & 07777, 8));
    return {};
}

// The library as it will be loaded (links resolved) and each folder from it up to the store
// folder, or up to the root for a library outside it.
void checkTrusted(const QString &library, const QString &storeFolder)
{
    const QString store = QFileInfo(storeFolder).canonicalFilePath();
    QString problem = untrusted(library, false);
    for (QString folder = QFileInfo(library).absolutePath(); problem.isEmpty();) {
        problem = untrusted(folder, true);
        if (folder == store || QDir(folder).isRoot())
            break;
        folder = QFileInfo(folder).absolutePath();
    }
    if (!problem.isEmpty())
        throw VendralError(QStringLiteral("盤點機程式庫 %1 未載入: %2...!").arg(library, problem));
}

// Loaded for as long as it lives, whatever ends the dialog.
class TerminalLibrary
{
public:
    TerminalLibrary(const QString &path, const QString &storeFolder)
    {
        // A bare name would be searched for along the library path: only a file we name is loaded.
        if (path.isEmpty() || !QFileInfo(path).isAbsolute() || !QFileInfo(path).isFile())
            throw EDLLLoadError();
        // What is loaded is the file the links lead to, as it was checked.
        const QString file = QFileInfo(path).canonicalFilePath();
        checkTrusted(file, storeFolder);
        m_library.setFileName(file);
        if (!m_library.load())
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
        TerminalLibrary library(libraryPath, hostFolder);
        library.showDialog();
    }
    const QString file = QDir(hostFolder).filePath(QStringLiteral("temppdt.dat"));
    if (!QFileInfo::exists(file))
        return;

    RecordSet &counted = data.ClientDataSet1;
    counted.close();
    counted.loadFromFile(file);
    RecordSet &lines = data.CDS_SaleSub;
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
