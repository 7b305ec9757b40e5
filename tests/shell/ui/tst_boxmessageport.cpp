// The screen's message port: real message boxes, installed as the process's default port.

#include "shell/ui/BoxMessagePort.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QtTest>

// A message box blocks its caller in an event loop of its own, so the test queues the click before
// it opens the box. The same test function serves both kinds of box, with the data rows choosing
// the call and the button.
class TestBoxMessagePort : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls this after each data row, also after a failed one, so a port installed by one
    // row is not carried into the next.
    void cleanup() { vb::setDefaultMessagePort(nullptr); }

    void questionsAndWarningsAreMessageBoxes_data()
    {
        QTest::addColumn<bool>("question");
        QTest::addColumn<int>("click");
        QTest::addColumn<bool>("answer");
        QTest::newRow("question, Yes") << true << int(QMessageBox::Yes) << true;
        QTest::newRow("question, No") << true << int(QMessageBox::No) << false;
        // warn() gives no result to the test, so the expected answer is just the initial false of
        // `result`.
        QTest::newRow("warning, OK") << false << int(QMessageBox::Ok) << false;
    }

    void questionsAndWarningsAreMessageBoxes()
    {
        QFETCH(bool, question);
        QFETCH(int, click);
        QFETCH(bool, answer);
        vb::ui::installMessageBoxes();
        QVERIFY(dynamic_cast<vb::ui::BoxMessagePort *>(&vb::messages()));

        const QString text = QStringLiteral("確定刪除此筆資料?");
        QString shown;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        // Must be queued before ask() or warn(): they return only once the box is closed, and the
        // timer fires inside the box's own loop. If no message box is active, `shown` stays empty
        // and the text comparison fails.
        QTimer::singleShot(0, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box) {
                return;
            }
            shown = box->text();
            icon = box->icon();
            if (QAbstractButton *button = box->button(QMessageBox::StandardButton(click))) {
                button->click();
            }
        });
        bool result = false;
        if (question) {
            result = vb::messages().ask(text);
        } else {
            vb::messages().warn(text);
        }
        QCOMPARE(shown, text);
        QCOMPARE(icon, question ? QMessageBox::Question : QMessageBox::Warning);
        QCOMPARE(result, answer);
    }
};

QTEST_MAIN(TestBoxMessagePort)
#include "tst_boxmessageport.moc"
