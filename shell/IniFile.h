#pragma once

#include <QPair>
#include <QString>
#include <QVector>

namespace vb {

// An initialisation file as the store system writes it: "[section]" lines, "key=value" lines.
// Section and key names match without regard to case; values are taken raw (no comma lists,
// no backslash escapes), trimmed of surrounding blanks, and a value in double quotes loses them,
// as the usual INI readers do. Unlike QSettings.
class IniFile
{
public:
    IniFile() = default;
    // A missing file gives an empty IniFile (no error). A file that is not a regular file, is
    // larger than the input limit or is neither UTF-8 nor Big5 text throws VendralError naming it.
    static IniFile load(const QString &path);
    static IniFile parse(const QString &text);

    bool contains(const QString &section, const QString &key) const;
    QString value(const QString &section, const QString &key, const QString &fallback = {}) const;
    void setValue(const QString &section, const QString &key, const QString &value);

    // The text of a file with these keys of one section set, every other line as it stands:
    // comments, lines the reader skips, other sections and keys, the line ends. A key is set on
    // its first line in the section's first occurrence; a key not there goes after the section's
    // last entry, a missing section at the end. A value is kept as given (line breaks become
    // spaces), in quotes when it has blanks at either end or quotes of its own.
    static QString withValues(const QString &text, const QString &section,
                              const QVector<QPair<QString, QString>> &values);

    QString toText() const;
    // Writes the whole file (UTF-8), replacing it only when the write succeeded. Returns false on failure.
    // A value that begins and ends with a double quote is written in quotes, so it reads back as it is.
    bool save(const QString &path) const;

private:
    struct Entry { QString key; QString value; };
    struct Section { QString name; QVector<Entry> entries; };
    QVector<Section> m_sections;
};

} // namespace vb
