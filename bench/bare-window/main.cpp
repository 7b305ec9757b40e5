// The least a window on this toolkit costs to start: a dialog with the bill window's title and
// one label of its text, from the start of the process to its first paint, marked as the host
// marks the bill window's (bench_open_window prints it beside the raw side).
//
//   vb-bare-window MARKER

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QSaveFile>
#include <QTimer>
#include <QVBoxLayout>

namespace {

class BareDialog : public QDialog
{
public:
    explicit BareDialog(const QString &marker) : m_marker(marker) {}

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QDialog::paintEvent(event);
        if (m_painted)
            return;
        m_painted = true;
        // Queued, as the host does: once this paint has finished.
        QTimer::singleShot(0, this, [this] {
            QSaveFile out(m_marker);
            if (out.open(QIODevice::WriteOnly)) {
                out.write(windowTitle().toUtf8());
                out.commit();
            }
        });
    }

private:
    QString m_marker;
    bool m_painted = false;
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc != 2)
        return 2;
    BareDialog dialog(QString::fromLocal8Bit(argv[1]));
    dialog.setWindowTitle(QStringLiteral("生鮮領料單據維護"));
    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(QStringLiteral("生鮮領料單據維護　單據編號 200508020001")));
    dialog.show();
    return app.exec();
}
