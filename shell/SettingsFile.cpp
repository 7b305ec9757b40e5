#include "shell/SettingsFile.h"

#include "shell/Errors.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringEncoder>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vb {

namespace {

VendralError unreadable(const QString &name, const QString &reason)
{
    return VendralError(QStringLiteral("%1: 無法讀取 (%2)").arg(name, reason));
}

QString reasonOf(int error)
{
    switch (error) {
    case EACCES:
    case EPERM: return QStringLiteral("沒有讀取權限");
    case ELOOP: return QStringLiteral("符號連結太多層");
    case ENAMETOOLONG: return QStringLiteral("路徑太長");
    default: return QStringLiteral("系統錯誤: %1").arg(qt_error_string(error));
    }
}

QString kindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return QStringLiteral("資料夾");
    if (S_ISFIFO(mode))
        return QStringLiteral("具名管道 (FIFO)");
    if (S_ISCHR(mode))
        return QStringLiteral("字元裝置");
    if (S_ISBLK(mode))
        return QStringLiteral("區塊裝置");
    if (S_ISSOCK(mode))
        return QStringLiteral("socket");
    return QStringLiteral("特殊檔案");
}

VendralError tooLarge(const QString &name)
{
    return unreadable(name, QStringLiteral("檔案大於 %1 MB 的上限").arg(MaxInputFileBytes / (1024 * 1024)));
}

class Descriptor
{
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() { ::close(m_fd); }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// The line (1-based) of the first byte that cannot start or continue a Big5 character, 0 if none.
int firstNonBig5Line(const QByteArray &bytes)
{
    int line = 1;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const uchar lead = uchar(bytes[i]);
        if (lead == '\n')
            ++line;
        if (lead < 0x80)
            continue;
        const uchar trail = i + 1 < bytes.size() ? uchar(bytes[i + 1]) : 0;
        const bool trailOk = (trail >= 0x40 && trail <= 0x7E) || (trail >= 0xA1 && trail <= 0xFE);
        if (lead < 0x81 || lead > 0xFE || !trailOk)
            return line;
        ++i;
    }
    return 0;
}

std::optional<QString> utf8Text(const QByteArray &bytes)
{
    // Stateless: a sequence cut off at the end is an error, not a state kept for more input.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (utf8.hasError())
        return std::nullopt;
    return text;
}

// The line (1-based) that holds the first byte that is no UTF-8.
int firstNonUtf8Line(const QByteArray &bytes)
{
    int line = 1;
    for (const QByteArray &part : bytes.split('\n')) {
        if (!utf8Text(part))
            return line;
        ++line;
    }
    return line;
}

VendralError notText(const QString &name, int line)
{
    return VendralError(QStringLiteral("%1: 第 %2 行既不是 UTF-8 也不是 Big5 文字").arg(name).arg(line));
}

} // namespace

std::optional<QByteArray> readInputFileIfPresent(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    const QByteArray native = QFile::encodeName(path);
    // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come.
    int fd = -1;
    do {
        fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return std::nullopt;
        throw unreadable(name, reasonOf(errno));
    }
    const Descriptor file(fd);
    // The type is checked on what was opened, so nothing can be swapped in after the check.
    struct stat status {};
    if (::fstat(file.get(), &status) != 0)
        throw unreadable(name, reasonOf(errno));
    if (!S_ISREG(status.st_mode))
        throw unreadable(name, QStringLiteral("不是一般檔案，而是%1").arg(kindOf(status.st_mode)));
    if (status.st_size > MaxInputFileBytes)
        throw tooLarge(name);

    // The file may grow while it is read: the limit holds for what is read, not for what stat said.
    QByteArray bytes;
    bytes.reserve(qsizetype(status.st_size));
    char chunk[65536];
    for (;;) {
        const ssize_t got = ::read(file.get(), chunk, sizeof chunk);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw unreadable(name, reasonOf(errno));
        }
        if (got == 0)
            break;
        if (bytes.size() + got > MaxInputFileBytes)
            throw tooLarge(name);
        bytes.append(chunk, qsizetype(got));
    }
    return bytes;
}

QByteArray readInputFile(const QString &path)
{
    std::optional<QByteArray> bytes = readInputFileIfPresent(path);
    if (!bytes) {
        const QFileInfo info(path);
        throw VendralError(QStringLiteral("%1: 找不到檔案 (%2)").arg(info.fileName(), info.absoluteFilePath()));
    }
    return std::move(*bytes);
}

QString decodeUtf8Text(const QByteArray &bytes, const QString &nameForMessages)
{
    if (std::optional<QString> text = utf8Text(bytes))
        return std::move(*text);
    throw VendralError(QStringLiteral("%1: 第 %2 行不是 UTF-8 文字").arg(nameForMessages).arg(firstNonUtf8Line(bytes)));
}

QString decodeSettingsText(const QByteArray &bytes, const QString &nameForMessages)
{
    return readSettingsText(bytes, nameForMessages).text;
}

SettingsText readSettingsText(const QByteArray &bytes, const QString &nameForMessages)
{
    // A BOM says UTF-8: such a file that is no UTF-8 is damaged, not Big5.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return {decodeUtf8Text(bytes, nameForMessages), false, true};
    if (std::optional<QString> text = utf8Text(bytes))
        return {std::move(*text), false, false};

    if (const int line = firstNonBig5Line(bytes))
        throw notText(nameForMessages, line);
    QStringDecoder big5("Big5");
    if (!big5.isValid())
        throw VendralError(QStringLiteral("%1: 不是 UTF-8 文字，而這台電腦無法讀取 Big5 文字").arg(nameForMessages));
    const QString text = big5.decode(bytes);
    // A well-formed pair that the table does not map comes out as the replacement character.
    const qsizetype bad = text.indexOf(QChar::ReplacementCharacter);
    if (bad >= 0)
        throw notText(nameForMessages, int(text.left(bad).count(u'\n')) + 1);
    return {text, true, false};
}

QByteArray encodeSettingsText(const SettingsText &text)
{
    if (text.big5) {
        QStringEncoder big5("Big5");
        if (big5.isValid()) {
            const QByteArray bytes = big5.encode(text.text);
            // A character Big5 lacks does not come back as it went.
            if (!big5.hasError() && QStringDecoder("Big5").decode(bytes) == text.text)
                return bytes;
        }
    }
    return (text.bom ? QByteArray("\xEF\xBB\xBF") : QByteArray()) + text.text.toUtf8();
}

bool readableByOthers(const QString &path)
{
    struct stat info{};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && (info.st_mode & S_IROTH) != 0;
}

} // namespace vb
