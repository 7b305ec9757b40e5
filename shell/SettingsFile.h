#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace vb {

// Settings files (Orvane.ini, Orvane.dat, Power.dat, Connections.ini, Search.ini, temppdt.dat) and
// the tools' input files are small; anything larger is no such file and must not fill the memory.
inline constexpr qint64 MaxInputFileBytes = 8 * 1024 * 1024;

// The whole content of an input file: a regular file (or a link to one) of at most
// MaxInputFileBytes. It is opened without blocking and checked once open, so a FIFO, a device
// or a folder in its place is refused at once instead of waited on or read without end.
// Throws VendralError naming the file: "NAME: 找不到檔案 (PATH)" or "NAME: 無法讀取 (REASON)".
QByteArray readInputFile(const QString &path);
// The same, but a missing file gives nothing instead of an error.
std::optional<QByteArray> readInputFileIfPresent(const QString &path);

// UTF-8 text, a leading BOM dropped. Other bytes throw VendralError naming the file and the line.
QString decodeUtf8Text(const QByteArray &bytes, const QString &nameForMessages);

// The text of a settings file: UTF-8 (a leading BOM dropped) when the bytes are valid UTF-8,
// otherwise Big5, as the store system on the old platform writes them. Bytes that are neither,
// or a file that begins with the UTF-8 BOM and is no UTF-8, throw VendralError naming the file
// and the line.
QString decodeSettingsText(const QByteArray &bytes, const QString &nameForMessages);

// The text of a settings file with the encoding it was read in, so a rewrite keeps it.
struct SettingsText
{
    QString text;
    bool big5 = false;
    bool bom = false;   // UTF-8 that began with a BOM
};
SettingsText readSettingsText(const QByteArray &bytes, const QString &nameForMessages);
// The bytes of the text in its encoding: Big5 for a Big5 file unless the text holds a character
// Big5 lacks, then UTF-8 (which the reader takes as well).
QByteArray encodeSettingsText(const SettingsText &text);

// Whether users other than the owner and the owner's group may read the file.
bool readableByOthers(const QString &path);

} // namespace vb
