/*
 * Loads and stores one dialog's search choices as three keys of an ini section. Both directions
 * start from a fresh load of the file, and the object holds only the section and the path, so
 * nothing read earlier can go stale.
 */
#include "dialogs/SearchIni.h"

#include "shell/Errors.h"
#include "shell/HostFolder.h"
#include "shell/IniFile.h"

#include <QDir>
#include <QFileInfo>

namespace vb {

namespace {

const QString ComboKey = QStringLiteral("Combo");
const QString RadioKey = QStringLiteral("Radio");
const QString EditKey = QStringLiteral("Edit");

// Only the conversion is checked, not the range: "abc" gives the fallback, while "-1" or "7" comes
// back as it is.
int integerOr(const IniFile &ini, const QString &section, const QString &key, int fallback)
{
    bool ok = false;
    const int value = ini.value(section, key).toInt(&ok);
    return ok ? value : fallback;
}

} // namespace

SearchIni::SearchIni(QString section, QString path)
    : m_section(std::move(section)), m_path(std::move(path))
{
}

QString SearchIni::defaultPath()
{
    return QDir(hostFolder()).filePath(QStringLiteral("Search.ini"));
}

SearchChoices SearchIni::read() const
{
    const IniFile ini = IniFile::load(m_path);
    // An untouched SearchChoices supplies the fallbacks, so the defaults are set in the struct
    // alone.
    SearchChoices defaults;
    SearchChoices choices;
    choices.combo = integerOr(ini, m_section, ComboKey, defaults.combo);
    choices.radio = integerOr(ini, m_section, RadioKey, defaults.radio);
    choices.edit = ini.value(m_section, EditKey, defaults.edit);
    return choices;
}

void SearchIni::write(const SearchChoices &choices) const
{
    // Read at the time of writing, so what another dialog saved meanwhile is kept.
    IniFile ini = IniFile::load(m_path);
    ini.setValue(m_section, ComboKey, QString::number(choices.combo));
    ini.setValue(m_section, RadioKey, QString::number(choices.radio));
    ini.setValue(m_section, EditKey, choices.edit);
    // save reports failure by its result; the exception carries it on to the caller.
    if (!ini.save(m_path))
        throw VendralError(QStringLiteral("%1: 無法寫入 (%2)")
                               .arg(QFileInfo(m_path).fileName(), QFileInfo(m_path).absoluteFilePath()));
}

} // namespace vb
