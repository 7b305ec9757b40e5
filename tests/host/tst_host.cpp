// The host program as a store folder runs it: the module loaded from the host's own folder, the
// bill window on the store's data, and an end on SIGTERM as if the window were closed.

#include "support/Checks.h"
#include "support/TestStore.h"

#include <QFile>
#include <QProcess>
#include <QtTest>

using vb::test::TestStore;

class TestHost : public QObject
{
    Q_OBJECT

private slots:
    void startsTheBillWindowAndEndsOnSigterm()
    {
        VB_REQUIRE_SCHEMA();
        std::unique_ptr<TestStore> store;
        VB_CHECK({
            store = std::make_unique<TestStore>(QStringLiteral("host"));
            store->addBill({{"MASTERBILLID", "200508020001"}, {"BILL_DATE", "2005/08/02"}});
            store->closeConnection();
        });
        for (const QString &file : {QStringLiteral(VB_HOST_FILE), QStringLiteral(VB_MODULE_FILE)}) {
            const QString copy = store->folder() + QLatin1Char('/') + QFileInfo(file).fileName();
            QFile::remove(copy);
            QVERIFY2(QFile::copy(file, copy), qPrintable(copy));
        }
        const QString marker = store->folder() + QStringLiteral("/painted");
        QProcess host;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("VENDRAL_HOST_PAINTED_FILE"), marker);
        host.setProcessEnvironment(env);
        host.start(store->folder() + QStringLiteral("/vendral-host"), {});
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker) || host.state() == QProcess::NotRunning, 60000);
        QFile painted(marker);
        QVERIFY2(painted.open(QIODevice::ReadOnly), qPrintable(host.readAllStandardError()));
        QCOMPARE(QString::fromUtf8(painted.readAll()), QStringLiteral("生鮮領料單據維護"));

        host.terminate();
        QVERIFY(host.waitForFinished(30000));
        QCOMPARE(host.exitStatus(), QProcess::NormalExit);
        QCOMPARE(host.exitCode(), 0);
        QCOMPARE(host.readAllStandardOutput(), QByteArray("ShowForm returned false\n"));
    }
};

QTEST_MAIN(TestHost)
#include "tst_host.moc"
