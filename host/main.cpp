// Stand-in for the store system's host program: loads the module from its own folder, calls its
// one entry and reports what it returned.

#include "shell/EndSignals.h"
#include "shell/RuntimeFolder.h"
#include "module/VendralBill.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QSaveFile>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <elf.h>
#include <unistd.h>

namespace {

// The title the window system is given: Qt's platform windows append the application's display
// name, when the application has set one, after an em dash.
QString shownTitle(const QWidget *window)
{
    const QString title = window->windowTitle();
    const QString displayName = QGuiApplication::applicationDisplayName();
    // An application that set no display name reads its application name here.
    if (displayName == QCoreApplication::applicationName() || title.endsWith(displayName)) {
        return title;
    }
    return title.isEmpty() ? displayName : title + QStringLiteral(" \u2014 ") + displayName;
}

// Measurement hook: with VENDRAL_HOST_PAINTED_FILE set, the title of the first window painted is
// written to that file (as the window system shows it) as soon as its first paint is done, so a benchmark can time the start.
class FirstPaintMarker : public QObject
{
public:
    explicit FirstPaintMarker(const QString &file, QObject *parent) : QObject(parent), m_file(file) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType() && !m_done) {
            auto *widget = static_cast<QWidget *>(watched);
            if (widget->isWindow()) {
                m_done = true;
                // Queued: runs once this paint has finished and reached the screen.
                QTimer::singleShot(0, this, [this, window = QPointer<QWidget>(widget)] {
                    QSaveFile out(m_file);
                    if (out.open(QIODevice::WriteOnly)) {
                        out.write((window ? shownTitle(window) : QString()).toUtf8());
                        out.commit();
                    }
                    qApp->removeEventFilter(this);
                });
            }
        }
        return false;
    }

private:
    QString m_file;
    bool m_done = false;
};

QtMessageHandler g_qtHandler = nullptr;

// Qt's platform plugin ends the process with abort() when it cannot open the display; the host
// says why and ends with 1 instead.
void noDisplayIsFatal(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtFatalMsg) {
        const QByteArray display = qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ? qgetenv("DISPLAY") : qgetenv("WAYLAND_DISPLAY");
        std::fprintf(stderr, "vendral-host: 無法開啟顯示器 %s，視窗無法顯示。\n%s\n", display.constData(),
                     message.toLocal8Bit().constData());
        std::fflush(stderr);
        ::_exit(1);
    }
    if (g_qtHandler) {
        g_qtHandler(type, context, message);
    } else {
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    }
}

bool platformGiven(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "-platform") == 0 || qstrcmp(argv[i], "--platform") == 0) {
            return true;
        }
    }
    return !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

bool hasDisplay(int argc, char *argv[])
{
    return platformGiven(argc, argv) || !qEnvironmentVariableIsEmpty("DISPLAY")
        || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

// A box only where someone can see and close it; on the offscreen platform it would wait forever.
void reportError(const QString &text)
{
    std::fprintf(stderr, "vendral-host: %s\n", text.toLocal8Bit().constData());
    const QString platform = QGuiApplication::platformName();
    if (platform != QLatin1String("offscreen") && platform != QLatin1String("minimal")) {
        QMessageBox::critical(nullptr, QCoreApplication::applicationName(), text);
    }
}

using ShowFormFn = int32_t (*)();

// What the loader says, without the file name it puts first.
QString loaderReason(const QString &path)
{
    QString reason = QString::fromLocal8Bit(::dlerror());
    const QString prefix = path + QStringLiteral(": ");
    return reason.startsWith(prefix) ? reason.mid(prefix.size()) : reason;
}

// The loader maps a library's segments as its headers describe them and crashes on a file that
// ends before them; such a file is refused here. Empty when the file can be handed to the loader.
QString truncatedElf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return file.errorString();
    }
    const qint64 size = file.size();
    Elf64_Ehdr header{};
    if (file.read(reinterpret_cast<char *>(&header), sizeof header) != qint64(sizeof header)
        || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64) {
        return {};   // not a 64-bit ELF file: the loader refuses it by itself
    }
    if (header.e_phentsize != sizeof(Elf64_Phdr) || header.e_phoff + quint64(header.e_phnum) * sizeof(Elf64_Phdr) > quint64(size)) {
        return QStringLiteral("檔案不完整");
    }
    for (int i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr segment{};
        if (!file.seek(qint64(header.e_phoff + quint64(i) * sizeof segment))
            || file.read(reinterpret_cast<char *>(&segment), sizeof segment) != qint64(sizeof segment)) {
            return QStringLiteral("檔案不完整");
        }
        if (segment.p_offset + segment.p_filesz > quint64(size)) {
            return QStringLiteral("檔案不完整，只有 %1 位元組").arg(size);
        }
    }
    return {};
}

// The module is loaded by exactly this path: no search of library folders, no name variants.
// It stays loaded until the process ends, as the window's code and data live in it.
ShowFormFn loadModule(const QString &path, QString *why)
{
    if (!QFileInfo::exists(path)) {
        *why = QStringLiteral("無法載入模組 %1：檔案不存在。").arg(path);
        return nullptr;
    }
    const QString broken = truncatedElf(path);
    if (!broken.isEmpty()) {
        *why = QStringLiteral("無法載入模組 %1：不是可載入的程式庫（%2）。").arg(path, broken);
        return nullptr;
    }
    void *handle = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        *why = QStringLiteral("無法載入模組 %1：不是可載入的程式庫，或缺少它所需的程式庫（%2）。")
                   .arg(path, loaderReason(path));
        return nullptr;
    }
    ::dlerror();
    void *entry = ::dlsym(handle, "ShowForm");
    if (!entry) {
        *why = QStringLiteral("無法載入模組 %1：不是 VendralBill 模組（這個程式庫沒有模組的進入函式）。").arg(path);
        return nullptr;
    }
    return reinterpret_cast<ShowFormFn>(entry);
}

} // namespace

int main(int argc, char *argv[])
{
    if (!hasDisplay(argc, argv)) {
        std::fprintf(stderr, "vendral-host: 沒有顯示器（DISPLAY 與 WAYLAND_DISPLAY 都未設定），視窗無法顯示。"
                             "請在圖形桌面中執行，或以 xvfb-run -a 啟動。\n");
        return 1;
    }
    vb::blockEndSignals();   // before any thread exists, so every thread inherits the mask
    vb::provideRuntimeFolder();
    g_qtHandler = qInstallMessageHandler(noDisplayIsFatal);
    QApplication app(argc, argv);
    qInstallMessageHandler(g_qtHandler);
    // Message boxes take this name as their title. No display name: the platform would append it
    // to every window's title.
    QCoreApplication::setApplicationName(QStringLiteral("VendralBill"));
    vb::quitOnEndSignals(app);
    const QString paintedFile = qEnvironmentVariable("VENDRAL_HOST_PAINTED_FILE");
    if (!paintedFile.isEmpty()) {
        app.installEventFilter(new FirstPaintMarker(paintedFile, &app));
    }

    // applicationDirPath() resolves the executable's real folder, which holds the module.
    QString why;
    const ShowFormFn showForm =
        loadModule(QCoreApplication::applicationDirPath() + QStringLiteral("/libVendralBill.so"), &why);
    if (!showForm) {
        reportError(why);
        return 1;
    }

    const int32_t result = showForm();
    const QString error = app.property(VENDRALBILL_ERROR_PROPERTY).toString();
    if (!error.isEmpty()) {
        reportError(error);
    }
    std::printf("ShowForm returned %s\n", result ? "true" : "false");
    return 0;
}
