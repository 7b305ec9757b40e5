#include "shell/IniFile.h"
#include "support/TestFiles.h"

#include <QTemporaryDir>
#include <QTest>

namespace {

const char *const StoreIni =
    "key0=before any section\n"
    "; a comment\n"
    "[Privite]\n"
    "UserID =  A001  \n"
    "storeid=S01,S02\n"
    "path=C:\\store\\data\\\n"
    "quoted=\"x, y\"\n"
    "   # another comment\n"
    "#hidden=1\n"
    "USERID=second\n"
    "no equals sign\n"
    "  [ Other ]  \n"
    "eq=a=b\n"
    "empty=\n"
    "[privite]\n"
    "later=merged\n"
    "storeid=ignored\n";

} // namespace

class tst_IniFile : public QObject
{
    Q_OBJECT

private slots:
    void lookup_data();
    void lookup();
    void bomAndLineEnds();
    void missingFile();
    void saveKeepsOrderAndReadsBack();
    void saveFailure();
};

void tst_IniFile::lookup_data()
{
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("present");
    QTest::addColumn<QString>("value");

    QTest::newRow("names in other case, value trimmed") << "privite" << "userid" << true << "A001";
    QTest::newRow("upper case names") << "PRIVITE" << "USERID" << true << "A001";
    QTest::newRow("commas kept") << "privite" << "storeid" << true << "S01,S02";
    QTest::newRow("backslashes kept") << "privite" << "path" << true << "C:\\store\\data\\";
    QTest::newRow("quotes kept") << "privite" << "quoted" << true << "\"x, y\"";
    QTest::newRow("only the first '=' splits") << "other" << "eq" << true << "a=b";
    QTest::newRow("empty value is present") << "other" << "empty" << true << "";
    QTest::newRow("repeated section adds keys") << "privite" << "later" << true << "merged";
    QTest::newRow("comment is no key") << "privite" << "#hidden" << false << "fallback";
    QTest::newRow("key before any section") << "" << "key0" << false << "fallback";
    QTest::newRow("missing key") << "privite" << "stockid" << false << "fallback";
    QTest::newRow("missing section") << "nowhere" << "userid" << false << "fallback";
}

void tst_IniFile::lookup()
{
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(bool, present);
    QFETCH(QString, value);

    const vb::IniFile ini = vb::IniFile::parse(QString::fromUtf8(StoreIni));
    QCOMPARE(ini.contains(section, key), present);
    QCOMPARE(ini.value(section, key, QStringLiteral("fallback")), value);
}

void tst_IniFile::bomAndLineEnds()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Orvane.ini"));
    QVERIFY(vb::test::writeTestFile(
        path, "\xEF\xBB\xBF[privite]\r\nuserid=\xE7\x8E\x8B\xE5\xB0\x8F\xE6\x98\x8E\r\nstoreid=S01\r\n"));

    const vb::IniFile ini = vb::IniFile::load(path);
    QCOMPARE(ini.value(QStringLiteral("privite"), QStringLiteral("userid")), QStringLiteral("王小明"));
    QCOMPARE(ini.value(QStringLiteral("privite"), QStringLiteral("storeid")), QStringLiteral("S01"));
}

void tst_IniFile::missingFile()
{
    const vb::IniFile ini = vb::IniFile::load(QStringLiteral("/nonexistent/folder/Orvane.ini"));
    QVERIFY(!ini.contains(QStringLiteral("privite"), QStringLiteral("userid")));
    QCOMPARE(ini.value(QStringLiteral("privite"), QStringLiteral("userid")), QString());
    QCOMPARE(ini.toText(), QString());
}

void tst_IniFile::saveKeepsOrderAndReadsBack()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Search.ini"));

    vb::IniFile ini = vb::IniFile::parse(QStringLiteral("[Getdata]\nField=CUST_ID\nMode=1\n[Other]\nx=1\n"));
    ini.setValue(QStringLiteral("GETDATA"), QStringLiteral("mode"), QStringLiteral("2"));   // keeps its spelling
    ini.setValue(QStringLiteral("getdata"), QStringLiteral("Text"), QStringLiteral("a,b\\c"));
    ini.setValue(QStringLiteral("New"), QStringLiteral("k"), QStringLiteral("line one\n[privite]\nuserid=x"));
    QVERIFY(ini.save(path));

    QCOMPARE(QString::fromUtf8(vb::test::readTestFile(path)),
             QStringLiteral("[Getdata]\nField=CUST_ID\nMode=2\nText=a,b\\c\n\n[Other]\nx=1\n\n"
                            "[New]\nk=line one [privite] userid=x\n"));

    const vb::IniFile again = vb::IniFile::load(path);
    QCOMPARE(again.value(QStringLiteral("getdata"), QStringLiteral("text")), QStringLiteral("a,b\\c"));
    // A line break in a value must not turn into a section or key of its own.
    QVERIFY(!again.contains(QStringLiteral("privite"), QStringLiteral("userid")));
}

void tst_IniFile::saveFailure()
{
    vb::IniFile ini;
    ini.setValue(QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"));
    QVERIFY(!ini.save(QStringLiteral("/nonexistent/folder/Search.ini")));
}

QTEST_GUILESS_MAIN(tst_IniFile)
#include "tst_inifile.moc"
