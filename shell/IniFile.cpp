/*
 * Turns INI text into an ordered list of sections and entries and back, with two separate ways of
 * changing it. Reading goes from load to parse, which fills the list that contains, value and
 * setValue search linearly; toText and save write that list out, without the comments and skipped
 * lines that parse dropped. withValues never builds the list: it edits the raw text line by line,
 * so it has to recognise headers and entries by the same tests as parse, and a change to one scan
 * belongs in the other too.
 */
#include "shell/IniFile.h"

#include "shell/SettingsFile.h"

#include <QFileInfo>
#include <QSaveFile>

namespace vb {

namespace {

// The member pointer names the field to compare, so one search serves both sections and entries.
// The first match wins, and -1 means none.
template<typename T>
qsizetype findByName(const QVector<T> &items, const QString &name, QString T::*member)
{
    for (qsizetype i = 0; i < items.size(); ++i) {
        if ((items[i].*member).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

// The size test keeps a lone double quote, which both starts and ends with one, from counting as a
// quoted value.
bool isQuoted(const QString &value)
{
    return value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"');
}

// Quotes are added just where parse would otherwise change the value: it trims outer blanks and
// strips one pair of quotes. So "a" with its own quotes is written as ""a"" and reads back as "a".
QString writtenValue(const QString &raw)
{
    QString value = raw;
    value.replace(u'\r', u' ').replace(u'\n', u' ');
    if (value != value.trimmed() || isQuoted(value))
        return u'"' + value + u'"';
    return value;
}

} // namespace

IniFile IniFile::load(const QString &path)
{
    const std::optional<QByteArray> bytes = readInputFileIfPresent(path);
    // A missing file ends here as an empty object; the file name passed below is what a decoding
    // error can show.
    if (!bytes)
        return {};
    return parse(decodeSettingsText(*bytes, QFileInfo(path).fileName()));
}

IniFile IniFile::parse(const QString &text)
{
    IniFile ini;
    Section *current = nullptr;
    QString body = text;
    // A leading byte order mark would keep the first line from starting with a bracket, and its
    // section would be lost.
    if (body.startsWith(QChar(0xFEFF)))
        body.remove(0, 1);
    // The pairs go first; replacing lone carriage returns earlier would turn each CRLF into two
    // line ends.
    body.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    body.replace(u'\r', u'\n');
    for (const QString &rawLine : body.split(u'\n')) {
        const QString line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            const qsizetype close = line.lastIndexOf(u']');
            // A header without its closing bracket is skipped and current stays, so the entries
            // below it still join the previous section.
            if (close < 0)
                continue;
            const QString name = line.mid(1, close - 1).trimmed();
            // A section that comes again adds to its first occurrence.
            const qsizetype found = findByName(ini.m_sections, name, &Section::name);
            if (found >= 0) {
                current = &ini.m_sections[found];
            } else {
                ini.m_sections.append(Section{name, {}});
                // Appending may move the sections in memory, so current is set again after each
                // append.
                current = &ini.m_sections.last();
            }
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        // Drops entries before the first header, lines without an equals sign and lines that begin
        // with one.
        if (!current || equals <= 0)
            continue;
        const QString key = line.left(equals).trimmed();
        if (key.isEmpty() || findByName(current->entries, key, &Entry::key) >= 0)
            continue; // the first occurrence of a key wins
        // Trimming comes before the quotes are removed, so blanks inside the quotes survive. Only
        // the first equals sign splits the line: a=b=c gives key a and value b=c.
        QString value = line.mid(equals + 1).trimmed();
        if (isQuoted(value))
            value = value.mid(1, value.size() - 2);
        current->entries.append(Entry{key, value});
    }
    return ini;
}

bool IniFile::contains(const QString &section, const QString &key) const
{
    const qsizetype s = findByName(m_sections, section, &Section::name);
    return s >= 0 && findByName(m_sections[s].entries, key, &Entry::key) >= 0;
}

QString IniFile::value(const QString &section, const QString &key, const QString &fallback) const
{
    const qsizetype s = findByName(m_sections, section, &Section::name);
    if (s < 0)
        return fallback;
    const qsizetype k = findByName(m_sections[s].entries, key, &Entry::key);
    return k < 0 ? fallback : m_sections[s].entries[k].value;
}

// Adds the section or key when it is not there yet, and an existing key keeps its spelling and
// place. Outer blanks are cut here, whereas withValues keeps them by quoting.
void IniFile::setValue(const QString &section, const QString &key, const QString &rawValue)
{
    // A line break would end the value early and let the rest read as further keys or sections.
    QString value = rawValue;
    value.replace(u'\r', u' ').replace(u'\n', u' ');
    value = value.trimmed();
    qsizetype s = findByName(m_sections, section, &Section::name);
    if (s < 0) {
        m_sections.append(Section{section, {}});
        s = m_sections.size() - 1;
    }
    QVector<Entry> &entries = m_sections[s].entries;
    const qsizetype k = findByName(entries, key, &Entry::key);
    if (k < 0)
        entries.append(Entry{key, value});
    else
        entries[k].value = value;
}

QString IniFile::withValues(const QString &text, const QString &section,
                            const QVector<QPair<QString, QString>> &values)
{
    QStringList lines = text.isEmpty() ? QStringList() : text.split(u'\n');
    if (text.endsWith(u'\n'))
        lines.removeLast();   // the end of the last line, not a line of its own
    // One CRLF anywhere makes the added lines end in CRLF. The split is at the line feed alone, so
    // existing lines still carry their own carriage return.
    const bool crlf = text.contains(QStringLiteral("\r\n"));
    const QString lineEnd = crlf ? QStringLiteral("\r") : QString();

    // The section's first occurrence: its header line and the last entry line under it.
    qsizetype header = -1;
    qsizetype lastEntry = -1;
    QVector<bool> done(values.size(), false);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString line = lines[i].trimmed();
        if (line.startsWith(u'[')) {
            const qsizetype close = line.lastIndexOf(u']');
            if (close < 0)
                continue;
            // The next complete header ends the section. A later repeat of it is not searched: a
            // key found only there is added to the first occurrence, which parse reads first.
            if (header >= 0)
                break;
            // Starting lastEntry at the header puts new keys directly below it when the section
            // has no entries.
            if (line.mid(1, close - 1).trimmed().compare(section, Qt::CaseInsensitive) == 0)
                header = lastEntry = i;
            continue;
        }
        if (header < 0 || line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#'))
            continue;
        const qsizetype equals = line.indexOf(u'=');
        if (equals <= 0)
            continue;
        // Only real entries move this mark, so new keys land before the blank lines and comments
        // that close the section. With [A], x=1, a blank line and [B], lastEntry is 1 and a new
        // key goes in at index 2.
        lastEntry = i;
        const QString key = line.left(equals).trimmed();
        for (qsizetype v = 0; v < values.size(); ++v) {
            // Once a key is done, its later duplicates in the section stay untouched; parse
            // ignores them anyway.
            if (!done[v] && key.compare(values[v].first, Qt::CaseInsensitive) == 0) {
                // The key as the file spells it, the line's own end.
                const QString end = lines[i].endsWith(u'\r') ? QStringLiteral("\r") : QString();
                lines[i] = key + u'=' + writtenValue(values[v].second) + end;
                done[v] = true;
            }
        }
    }
    QStringList added;
    for (qsizetype v = 0; v < values.size(); ++v) {
        if (!done[v])
            added << values[v].first + u'=' + writtenValue(values[v].second) + lineEnd;
    }
    if (header < 0) {
        // Sets the new section off with a blank line, unless the text is empty or already ends
        // with one.
        if (!lines.isEmpty() && !lines.last().trimmed().isEmpty())
            lines << lineEnd;
        lines << u'[' + section + u']' + lineEnd;
        lines << added;
    } else {
        // Adding a to the position keeps the new keys in the order they were given.
        for (qsizetype a = 0; a < added.size(); ++a)
            lines.insert(lastEntry + 1 + a, added[a]);
    }
    return lines.join(u'\n') + u'\n';
}

QString IniFile::toText() const
{
    QString text;
    for (const Section &section : m_sections) {
        if (!text.isEmpty())
            text += u'\n';
        text += u'[' + section.name + QStringLiteral("]\n");
        for (const Entry &entry : section.entries) {
            // A value in quotes of its own would lose them when read back.
            const QString value = isQuoted(entry.value) ? u'"' + entry.value + u'"' : entry.value;
            text += entry.key + u'=' + value + u'\n';
        }
    }
    return text;
}

// Leaving before commit discards the temporary file QSaveFile writes to, so a short write leaves
// the old file as it was.
bool IniFile::save(const QString &path) const
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray bytes = toText().toUtf8();
    return file.write(bytes) == bytes.size() && file.commit();
}

} // namespace vb
