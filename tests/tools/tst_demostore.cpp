// The demo store's own settings show its own data as it is: every quantity, price, amount and
// total of the demo bills reads the same on screen, at the decimals Orvane.dat gives, as stored.

#include "StoreFolder.h"

#include "shell/DisplayFormat.h"
#include "shell/ModuleState.h"
#include "shell/Settings.h"
#include "shell/db/Query.h"
#include "support/Checks.h"
#include "support/TestDatabase.h"

#include <QDir>
#include <QtTest>

#include <sys/stat.h>

#include <cmath>

using vb::test::TestDatabase;

// initTestCase() makes one demo store that the other cases only read. It also fills m_state, which
// valuesShowAsStored_data() needs for its decimals. Without the schema its skip leaves out the
// whole class.
class TestDemoStore : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        VB_REQUIRE_SCHEMA();
        m_dir = QStringLiteral(VB_TEST_WORK_DIR "/tst_demostore");
        QDir(m_dir).removeRecursively();
        vb::store::StoreOptions options;
        options.schemaFile = QStringLiteral(VB_SCHEMA_FILE);
        options.demo.products = 300;
        options.demo.customers = 40;
        options.demo.bills = 150;
        // A fixed day in place of the clock's, so the demo does not depend on when the test runs.
        options.demo.today = QDate(2005, 8, 2);
        // Made as under an installer's careless umask.
        const mode_t umask = ::umask(0);
        // With umask 0 the modes the store code asks for reach the disk unmasked, so the modes
        // checked below must come from that code and not from the tester's shell.
        VB_CHECK(vb::store::createStore(m_dir, options));
        ::umask(umask);
        VB_CHECK(vb::readSystemParameters(m_state, m_dir + QStringLiteral("/Orvane.dat")));
    }

    // Made under umask 000 the settings files are still nobody's but their owner's to change.
    void settingsFilesAreWritableByTheirOwnerOnly_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("mode");
        for (const char *file : {"Connections.ini", "Orvane.ini", "Orvane.dat", "Power.dat", "firebird/firebird.conf"})
            QTest::newRow(file) << QString::fromLatin1(file) << 0644;
        QTest::newRow("firebird") << "firebird" << 0755;
    }

    void settingsFilesAreWritableByTheirOwnerOnly()
    {
        QFETCH(QString, file);
        QFETCH(int, mode);
        struct stat info{};
        QCOMPARE(::stat(QFile::encodeName(m_dir + u'/' + file).constData(), &info), 0);
        // The mask drops the file type and keeps the permission, setuid, setgid and sticky bits:
        // 0100644 becomes 0644. A failure prints the modes in decimal, where 0644 reads 420.
        QCOMPARE(int(info.st_mode & 07777), mode);
    }

    void valuesShowAsStored_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<bool>("withFractions");   // the demo has values with decimals here

        // Fresh goods are sold by weight: quantities such as 4.5 斤.
        QTest::newRow("line quantity") << "SELECT V_QTY FROM VENDRAL_SUB" << m_state.QTY_DOT << true;
        // False only waives the demand for fractions at the end; each value is still compared.
        QTest::newRow("order quantity") << "SELECT V_QTY FROM ORDER_SUB" << m_state.QTY_DOT << false;
        QTest::newRow("line price") << "SELECT V_PRICE FROM VENDRAL_SUB" << m_state.PRICE_DOT << true;
        // A line's amount is checked at the price's decimals; TOTAL_DOT serves the header's sums.
        QTest::newRow("line amount") << "SELECT AMT FROM VENDRAL_SUB" << m_state.PRICE_DOT << true;
        QTest::newRow("subtotal") << "SELECT TOTAL_AMT FROM VENDRAL_MASTER" << m_state.TOTAL_DOT << true;
        QTest::newRow("total") << "SELECT TOTAL_MONEY FROM VENDRAL_MASTER" << m_state.TOTAL_DOT << false;
        QTest::newRow("tax") << "SELECT TOTAL_TAX FROM VENDRAL_MASTER" << m_state.TAX_DOT << false;
    }

    void valuesShowAsStored()
    {
        QFETCH(QString, sql);
        QFETCH(int, decimals);
        QFETCH(bool, withFractions);
        const QString format = vb::formatForDecimals(decimals);
        // An empty format means that no format exists for this number of decimals, so the
        // comparison below would say nothing about the setting.
        QVERIFY2(!format.isEmpty(), qPrintable(QStringLiteral("decimals %1 select no format").arg(decimals)));

        vb::db::Connection connection(TestDatabase::settingsFor(m_dir + QStringLiteral("/store.fdb")));
        int rows = 0, fractions = 0;
        QStringList lost;
        VB_CHECK({
            connection.open();
            vb::db::Query query(connection);
            query.setSql(sql);
            query.open();
            while (query.next()) {
                ++rows;
                const double stored = query.value(0).toDouble();
                const QString shown = vb::formatNumber(stored, format);
                bool ok = false;
                const double read = QString(shown).remove(u',').toDouble(&ok);
                // The tolerance is absolute up to 1 and relative above it, about 1.2e-6 for
                // 1234.5. It forgives floating-point noise but not a lost decimal: 4.5 shown
                // without decimals is off by 0.5.
                if (!ok || std::abs(read - stored) > 1e-9 * std::max(1.0, std::abs(stored)))
                    lost << QStringLiteral("%1 shown as %2").arg(stored, 0, 'g', 15).arg(shown);
                if (stored != std::trunc(stored))
                    ++fractions;
            }
        });
        // An empty table would pass the loop without comparing anything.
        QVERIFY(rows > 0);
        QVERIFY2(lost.isEmpty(), qPrintable(QStringLiteral("%1 of %2 values, e.g. %3")
                                                .arg(lost.size()).arg(rows).arg(lost.mid(0, 5).join(QStringLiteral("; ")))));
        // Whole numbers survive any number of decimals, so only a stored fraction proves that the
        // setting is wide enough.
        if (withFractions)
            QVERIFY2(fractions > 0, "the demo has no values with decimals here");
    }

private:
    QString m_dir;
    vb::ModuleState m_state;
};

QTEST_MAIN(TestDemoStore)
#include "tst_demostore.moc"
