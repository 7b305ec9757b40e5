#pragma once

#include <QString>

namespace vb {

// What a search dialog remembers between uses: the chosen column, the match mode and the text.
struct SearchChoices
{
    int combo = 0;      // index in the column list, -1 when none was chosen
    int radio = 0;      // 0 exact, 1 prefix, 2 contains
    QString edit;       // the search text
};

// One section of Search.ini in the host folder, keys Combo, Radio and Edit. The single-pick
// dialog uses SAL_BILL, the multi-pick dialog VENDRAL_PROD; each leaves the other's keys alone.
class SearchIni
{
public:
    explicit SearchIni(QString section, QString path = defaultPath());

    // Search.ini in the host folder.
    static QString defaultPath();

    // A missing file, section or key, or a number that does not convert, gives the default.
    // A file that cannot be read throws VendralError naming it.
    SearchChoices read() const;

    // Reads the file again and replaces it as a whole (a crash leaves the old file or the new one,
    // never half of one); other sections and keys stay. A missing file is created. Throws
    // VendralError when the file cannot be read, so unreadable content is never overwritten, or
    // when it cannot be written.
    void write(const SearchChoices &choices) const;

    const QString &section() const { return m_section; }
    const QString &path() const { return m_path; }

private:
    QString m_section;
    QString m_path;
};

} // namespace vb
