#pragma once

#include <QString>
#include <QVector>

namespace vb {

// An initialisation file as the store system writes it: "[section]" lines, "key=value" lines.
// Section and key names match without regard to case; values are taken raw (no comma lists,
// no backslash escapes, no quoting), only trimmed of surrounding blanks. Unlike QSettings.
class IniFile
{
public:
    IniFile() = default;
    // A missing or unreadable file gives an empty IniFile (no error).
    static IniFile load(const QString &path);
    static IniFile parse(const QString &text);

    bool contains(const QString &section, const QString &key) const;
    QString value(const QString &section, const QString &key, const QString &fallback = {}) const;
    void setValue(const QString &section, const QString &key, const QString &value);

    QString toText() const;
    // Writes the whole file (UTF-8), replacing it only when the write succeeded. Returns false on failure.
    bool save(const QString &path) const;

private:
    struct Entry { QString key; QString value; };
    struct Section { QString name; QVector<Entry> entries; };
    QVector<Section> m_sections;
};

} // namespace vb
