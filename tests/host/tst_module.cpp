// The shipped library as the host sees it: one export, and no exception crossing it.

#include "module/VendralBill.h"

#include <QCoreApplication>
#include <QApplication>
#include <QLibrary>
#include <QProcess>
#include <QtTest>

class TestModule : public QObject
{
    Q_OBJECT

private slots:
    void exportsShowFormAndNothingElseOfOurs()
    {
        QProcess nm;
        nm.start(QStringLiteral("nm"), {QStringLiteral("-D"), QStringLiteral("--defined-only"), QStringLiteral(VB_MODULE_FILE)});
        QVERIFY(nm.waitForFinished());
        QCOMPARE(nm.exitCode(), 0);
        QStringList ours;
        for (const QString &line : QString::fromLatin1(nm.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QStringList parts = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            const QString symbol = parts.value(2);
            // The linker's own section markers are not exports of ours.
            if (!symbol.isEmpty() && !symbol.startsWith(QLatin1Char('_'))) {
                ours << symbol;
            }
        }
        QCOMPARE(ours, QStringList{"ShowForm"});
    }

    void anErrorReachesTheHostAsAReportNotAnException()
    {
        // This test program's folder has no Connections.ini, so the window cannot be built.
        QLibrary module(QStringLiteral(VB_MODULE_FILE));
        QVERIFY2(module.load(), qPrintable(module.errorString()));
        auto showForm = reinterpret_cast<int32_t (*)()>(module.resolve("ShowForm"));
        QVERIFY(showForm);
        qApp->setProperty(VENDRALBILL_ERROR_PROPERTY, QStringLiteral("stale"));
        QCOMPARE(showForm(), 0);
        const QString error = qApp->property(VENDRALBILL_ERROR_PROPERTY).toString();
        QVERIFY2(error.contains(QStringLiteral("Connections.ini")), qPrintable(error));
    }
};

QTEST_MAIN(TestModule)
#include "tst_module.moc"
