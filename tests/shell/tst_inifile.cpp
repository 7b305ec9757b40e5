/*
 * Checks how vb::IniFile turns the text of an ini file into sections and keys, which files it
 * refuses and what it writes back. Most tests go through parse or load and then look values up by
 * section and key; the save test changes values, compares the written bytes and loads them again.
 * Tests on disk work in a temporary folder of their own. A file that is missing, one that cannot
 * be decoded and one that cannot be read end in three different ways: an empty result, an error
 * naming the line, or an error naming the reason.
 */
#include "shell/IniFile.h"
#include "shell/SettingsFile.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

// The section Privite stands here twice, in two spellings, and holds userid and storeid twice. The
// lookups expect A001 and S01,S02, so for equal names the first value wins, while a new key such
// as later is still taken from the repeated section.
const char *const StoreIni =
    "key0=before any section\n"
    "; a comment\n"
    "[Privite]\n"
    "UserID =  A001  \n"
    "storeid=S01,S02\n"
    "path=C:\\store\\data\\\n"
    "quoted=\"x, y\"\n"
    "padded= \" a \" \n"
    "half=\"a\" b\n"
    "lone=\"\n"
    "single='x'\n"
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
    void encodings_data();
    void encodings();
    void missingFile();
    void unreadableFiles_data();
    void unreadableFiles();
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
    QTest::newRow("double quotes dropped") << "privite" << "quoted" << true << "x, y";
    QTest::newRow("blanks inside quotes kept") << "privite" << "padded" << true << " a ";
    QTest::newRow("quote that does not enclose kept") << "privite" << "half" << true << "\"a\" b";
    // The single character is both the first and the last of the value, so removing enclosing
    // quotes has to ask for at least two characters.
    QTest::newRow("a lone quote kept") << "privite" << "lone" << true << "\"";
    QTest::newRow("single quotes kept") << "privite" << "single" << true << "'x'";
    QTest::newRow("only the first '=' splits") << "other" << "eq" << true << "a=b";
    QTest::newRow("empty value is present") << "other" << "empty" << true << "";
    QTest::newRow("repeated section adds keys") << "privite" << "later" << true << "merged";
    QTest::newRow("comment is no key") << "privite" << "#hidden" << false << "fallback";
    // An empty section name is no way to reach key0: lines in front of the first header belong to
    // no section.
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
    // The fallback differs from an empty text, so the row with an empty value shows that a present
    // key gives its own "" and not the fallback.
    QCOMPARE(ini.value(section, key, QStringLiteral("fallback")), value);
}

void tst_IniFile::bomAndLineEnds()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Orvane.ini"));
    // A byte order mark left in the text would stand in front of the '[' and hide the section
    // header, and a kept carriage return would become part of the values.
    QVERIFY(vb::test::writeTestFile(
        path, "\xEF\xBB\xBF[privite]\r\nuserid=\xE7\x8E\x8B\xE5\xB0\x8F\xE6\x98\x8E\r\nstoreid=S01\r\n"));

    const vb::IniFile ini = vb::IniFile::load(path);
    QCOMPARE(ini.value(QStringLiteral("privite"), QStringLiteral("userid")), QStringLiteral("王小明"));
    QCOMPARE(ini.value(QStringLiteral("privite"), QStringLiteral("storeid")), QStringLiteral("S01"));
}

void tst_IniFile::encodings_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("userid");   // empty: the file is refused
    QTest::addColumn<QString>("error");

    // 生鮮 and 王小明 as the old platform writes them.
    QTest::newRow("Big5") << QByteArray("[privite]\r\nuserid=\xA5\xCD\xC2\x41\r\n") << "生鮮" << QString();
    // The second byte of 鮮 is 0x41, the letter A in ASCII, and that of 小 is 0x70, the letter p.
    // Bytes therefore have to be decoded in pairs before the text is split into headers, keys and
    // values.
    QTest::newRow("Big5 section, key and value")
        << QByteArray("[\xA5\xCD\xC2\x41]\nuserid=x\n[privite]\n\xA4\xFD=1\nuserid=\xA4\xFD\xA4\x70\xA9\xFA\n")
        << "王小明" << QString();
    QTest::newRow("UTF-8 without BOM") << QByteArray("[privite]\nuserid=\xE7\x94\x9F\xE9\xAE\xAE\n") << "生鮮"
                                       << QString();
    // 0xE9 opens a three-byte sequence in UTF-8 and a pair in Big5, but a line feed follows it,
    // which fits neither. The message counts lines from 1.
    QTest::newRow("neither: Latin-1")
        << QByteArray("[privite]\nstoreid=S01\nuserid=Jos\xE9\n") << QString()
        << "Orvane.ini: 第 3 行既不是 UTF-8 也不是 Big5 文字";
    // The last byte, 0xC2, is the first half of a Big5 pair with nothing behind it.
    QTest::newRow("neither: Big5 cut off at the end")
        << QByteArray("[privite]\nuserid=\xA5\xCD\xC2") << QString()
        << "Orvane.ini: 第 2 行既不是 UTF-8 也不是 Big5 文字";
    // The same two characters pass as Big5 without the mark. With it the file has declared itself
    // UTF-8, so Big5 is not tried and the message does not mention it.
    QTest::newRow("BOM, then no UTF-8") << QByteArray("\xEF\xBB\xBF[privite]\nuserid=\xA5\xCD\xC2\x41\n") << QString()
                                        << "Orvane.ini: 第 2 行不是 UTF-8 文字";
    // The length is given because the bytes contain zeros; built from a plain C string the array
    // would end at the first of them.
    QTest::newRow("neither: UTF-16") << QByteArray("\xFF\xFE[\0p\0]\0", 8) << QString()
                                     << "Orvane.ini: 第 1 行既不是 UTF-8 也不是 Big5 文字";
}

void tst_IniFile::encodings()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, userid);
    QFETCH(QString, error);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Orvane.ini"));
    QVERIFY(vb::test::writeTestFile(path, bytes));
    // An empty error marks a row whose file has to load; the other rows compare the text of the
    // refusal.
    if (error.isEmpty()) {
        vb::IniFile ini;
        VB_CHECK(ini = vb::IniFile::load(path));
        QCOMPARE(ini.value(QStringLiteral("privite"), QStringLiteral("userid")), userid);
    } else {
        QString text;
        VB_ERROR_TEXT(vb::IniFile::load(path), text);
        QCOMPARE(text, error);
    }
}

void tst_IniFile::missingFile()
{
    // A missing file is no error: it loads as an ini without sections, whose toText is empty.
    const vb::IniFile ini = vb::IniFile::load(QStringLiteral("/nonexistent/folder/Orvane.ini"));
    QVERIFY(!ini.contains(QStringLiteral("privite"), QStringLiteral("userid")));
    QCOMPARE(ini.value(QStringLiteral("privite"), QStringLiteral("userid")), QString());
    QCOMPARE(ini.toText(), QString());
}

void tst_IniFile::unreadableFiles_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("error");

    QTest::newRow("FIFO") << "fifo" << "Orvane.ini: 無法讀取 (不是一般檔案，而是具名管道 (FIFO))";
    // The path itself is a link, so the kind of file has to be judged by the target of the link.
    QTest::newRow("link to /dev/zero") << "zero" << "Orvane.ini: 無法讀取 (不是一般檔案，而是字元裝置)";
    QTest::newRow("folder") << "folder" << "Orvane.ini: 無法讀取 (不是一般檔案，而是資料夾)";
    QTest::newRow("larger than the limit") << "large" << "Orvane.ini: 無法讀取 (檔案大於 8 MB 的上限)";
}

void tst_IniFile::unreadableFiles()
{
    QFETCH(QString, kind);
    QFETCH(QString, error);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Orvane.ini"));
    if (kind == u"fifo") {
        // mkfifo is a POSIX call that takes the name as bytes in the encoding of the file system,
        // hence encodeName; it returns 0 on success.
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (kind == u"zero") {
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
    } else if (kind == u"folder") {
        QVERIFY(QDir().mkdir(path));
    } else {
        QByteArray large = "[privite]\nuserid=E001\n";
        // Fills the file with blanks to exactly one byte more than the limit: 22 bytes are there
        // already, so MaxInputFileBytes - 21 are added. The content itself would parse.
        large.append(QByteArray(vb::MaxInputFileBytes + 1 - large.size(), ' '));
        QVERIFY(vb::test::writeTestFile(path, large));
    }
    // Nobody writes to the FIFO and /dev/zero never ends: a read that waits for either fails
    // the test when its time is up.
    QCOMPARE(vb::test::errorOfBoundedRead([&] { vb::IniFile::load(path); }), error);
}

void tst_IniFile::saveKeepsOrderAndReadsBack()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Search.ini"));

    vb::IniFile ini = vb::IniFile::parse(QStringLiteral("[Getdata]\nField=CUST_ID\nMode=1\n[Other]\nx=1\n"));
    ini.setValue(QStringLiteral("GETDATA"), QStringLiteral("mode"), QStringLiteral("2"));   // keeps its spelling
    // A new key goes to the end of its section, in front of [Other], and not to the end of the
    // file.
    ini.setValue(QStringLiteral("getdata"), QStringLiteral("Text"), QStringLiteral("a,b\\c"));
    // Each line break is saved as a blank, so the value stays on one line: line one [privite]
    // userid=x.
    ini.setValue(QStringLiteral("New"), QStringLiteral("k"), QStringLiteral("line one\n[privite]\nuserid=x"));
    // Loading takes one enclosing pair of quotes off. A value with quotes of its own is therefore
    // saved inside a second pair, as ""q"".
    ini.setValue(QStringLiteral("New"), QStringLiteral("quoted"), QStringLiteral("\"q\""));
    QVERIFY(ini.save(path));

    QCOMPARE(QString::fromUtf8(vb::test::readTestFile(path)),
             QStringLiteral("[Getdata]\nField=CUST_ID\nMode=2\nText=a,b\\c\n\n[Other]\nx=1\n\n"
                            "[New]\nk=line one [privite] userid=x\nquoted=\"\"q\"\"\n"));

    const vb::IniFile again = vb::IniFile::load(path);
    QCOMPARE(again.value(QStringLiteral("getdata"), QStringLiteral("text")), QStringLiteral("a,b\\c"));
    // A value in quotes of its own keeps them through a save and a load.
    QCOMPARE(again.value(QStringLiteral("new"), QStringLiteral("quoted")), QStringLiteral("\"q\""));
    // A line break in a value must not turn into a section or key of its own.
    QVERIFY(!again.contains(QStringLiteral("privite"), QStringLiteral("userid")));
}

void tst_IniFile::saveFailure()
{
    vb::IniFile ini;
    ini.setValue(QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"));
    // save reports the missing folder by returning false, so a caller has to look at the result.
    QVERIFY(!ini.save(QStringLiteral("/nonexistent/folder/Search.ini")));
}

QTEST_GUILESS_MAIN(tst_IniFile)
#include "tst_inifile.moc"
