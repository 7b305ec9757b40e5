/*
 * Turns one section of an INI file into a SearchChoices and back. Reading parses the whole file
 * and takes three keys from it, while writing loads the text again, replaces those keys in it and
 * saves the result. Nothing is cached between calls, so each one sees the file as it is then.
 */
#include "dialogs/SearchIni.h"

#include "shell/Errors.h"
#include "shell/HostFolder.h"
#include "shell/IniFile.h"
#include "shell/SettingsFile.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace vb {

namespace {

const QString ComboKey = QStringLiteral("Combo");
const QString RadioKey = QStringLiteral("Radio");
const QString EditKey = QStringLiteral("Edit");

// toInt also returns 0 on failure, so ok is what tells a stored "0" from text such as "x", which
// gives the fallback.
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
    SearchChoices defaults;
    SearchChoices choices;
    // Only the conversion is checked, not the range: a stored 7 comes back as 7.
    choices.combo = integerOr(ini, m_section, ComboKey, defaults.combo);
    choices.radio = integerOr(ini, m_section, RadioKey, defaults.radio);
    choices.edit = ini.value(m_section, EditKey, defaults.edit);
    return choices;
}

void SearchIni::write(const SearchChoices &choices) const
{
    // Read at the time of writing, so what another dialog saved meanwhile is kept; the file's
    // other lines and its encoding stay as they are.
    const QString name = QFileInfo(m_path).fileName();
    // No value means the file is absent, and writing then starts from empty text.
    const std::optional<QByteArray> bytes = readInputFileIfPresent(m_path);
    SettingsText file = bytes ? readSettingsText(*bytes, name) : SettingsText{};
    file.text = IniFile::withValues(file.text, m_section,
                                    {{ComboKey, QString::number(choices.combo)},
                                     {RadioKey, QString::number(choices.radio)},
                                     {EditKey, choices.edit}});
    const QByteArray out = encodeSettingsText(file);
    QSaveFile save(m_path);
    // The old file is replaced only by commit; a failed open or a short write skips it, and the
    // temporary file is discarded.
    if (!save.open(QIODevice::WriteOnly) || save.write(out) != out.size() || !save.commit())
        throw VendralError(QStringLiteral("%1: 無法寫入 (%2)").arg(name, QFileInfo(m_path).absoluteFilePath()));
}

} // namespace vb
