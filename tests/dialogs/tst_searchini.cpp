/*
 * Checks how a dialog's last search (two numbers and a text) is kept in its own section of an ini
 * file. The data-driven tests feed raw file bytes to a reader or writer and compare the choices
 * read or the exact bytes left on disk, so section order, line endings and encoding count as much
 * as values. Files are made in a fresh temporary folder per run, so no state passes between tests.
 * The last two tests cover failure: a file that cannot be decoded and a folder that does not
 * exist.
 */
#include "dialogs/SearchIni.h"
#include "support/Checks.h"
#include "support/TestFiles.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

// Gives 0 when stat fails. While an old file still exists, a new one beside it cannot have the
// same number, so a changed number shows that the path now leads to another file.
ino_t inodeOf(const QString &path)
{
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_ino : 0;
}

} // namespace

class tst_SearchIni : public QObject
{
    Q_OBJECT

private slots:
    void read_data();
    void read();
    void writeKeepsTheRest();
    void writeCreatesTheFile();
    void writeKeepsEveryLineAndTheEncoding_data();
    void writeKeepsEveryLineAndTheEncoding();
    void unreadableFileIsNotOverwritten();
    void unwritableFolder();
};

void tst_SearchIni::read_data()
{
    QTest::addColumn<QByteArray>("content");   // "-" for no file at all
    QTest::addColumn<int>("combo");
    QTest::addColumn<int>("radio");
    QTest::addColumn<QString>("edit");

    QTest::newRow("no file") << QByteArray("-") << 0 << 0 << "";
    // Keys of another section must not leak in: 3, 2 and x are ignored and the defaults 0, 0 and
    // empty text come back.
    QTest::newRow("other section only") << QByteArray("[VENDRAL_PROD]\nCombo=3\nRadio=2\nEdit=x\n") << 0 << 0 << "";
    // Section and key names match in any case, -1 is a legal combo value, and % and _ come back
    // unchanged.
    QTest::newRow("saved, names in other case") << QByteArray("[sal_bill]\ncombo=-1\nRADIO=2\nedit=A%_b\n") << -1 << 2
                                                << "A%_b";
    // A number that is not one, or is empty, reads as 0 without failing the read, so the text
    // beside it is still returned.
    QTest::newRow("numbers that do not convert") << QByteArray("[SAL_BILL]\nCombo=x\nRadio=\nEdit=t\n") << 0 << 0 << "t";
    // The byte 0xA5 cannot begin a UTF-8 character, so this content is legible only as Big5. The
    // last byte, 0x41, is also an ASCII A, and must be taken as the second half of a character.
    QTest::newRow("Big5 text") << QByteArray("[SAL_BILL]\nCombo=4\nEdit=\xA5\xCD\xC2\x41\n") << 4 << 0 << "生鮮";
}

void tst_SearchIni::read()
{
    QFETCH(QByteArray, content);
    QFETCH(int, combo);
    QFETCH(int, radio);
    QFETCH(QString, edit);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Search.ini"));
    // For "-" nothing is written, so the reader meets a path that does not exist.
    if (content != "-")
        QVERIFY(vb::test::writeTestFile(path, content));
    vb::SearchChoices choices;
    VB_CHECK(choices = vb::SearchIni(QStringLiteral("SAL_BILL"), path).read());
    QCOMPARE(choices.combo, combo);
    QCOMPARE(choices.radio, radio);
    QCOMPARE(choices.edit, edit);
}

void tst_SearchIni::writeKeepsTheRest()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Search.ini"));
    // The section is spelled Sal_Bill here but opened as SAL_BILL. It must be found and keep its
    // spelling; Edit is replaced where it stands, while the missing Combo and Radio go to the
    // section's end, after Width.
    QVERIFY(vb::test::writeTestFile(path, "[VENDRAL_PROD]\nCombo=5\nRadio=1\nEdit=prod\n"
                                          "[Sal_Bill]\nEdit=old\nWidth=120\n"));
    // Taken before the write, as the number to compare with afterwards.
    const ino_t before = inodeOf(path);

    VB_CHECK(vb::SearchIni(QStringLiteral("SAL_BILL"), path).write({2, 1, QStringLiteral("2005/08")}));

    QCOMPARE(QString::fromUtf8(vb::test::readTestFile(path)),
             QStringLiteral("[VENDRAL_PROD]\nCombo=5\nRadio=1\nEdit=prod\n"
                            "[Sal_Bill]\nEdit=2005/08\nWidth=120\nCombo=2\nRadio=1\n"));
    // Replaced by a new file, not rewritten in place: a crash in the middle leaves the old one.
    QVERIFY(inodeOf(path) != before);

    // The other dialog's section, written after, keeps this one.
    VB_CHECK(vb::SearchIni(QStringLiteral("VENDRAL_PROD"), path).write({-1, 2, QString()}));
    vb::SearchChoices bill;
    VB_CHECK(bill = vb::SearchIni(QStringLiteral("SAL_BILL"), path).read());
    QCOMPARE(bill.combo, 2);
    QCOMPARE(bill.edit, QStringLiteral("2005/08"));
    vb::SearchChoices prod;
    VB_CHECK(prod = vb::SearchIni(QStringLiteral("VENDRAL_PROD"), path).read());
    // The second write replaced 5, 1 and prod by -1, 2 and an empty text, which reads back as
    // empty and not as the old value.
    QCOMPARE(prod.combo, -1);
    QCOMPARE(prod.radio, 2);
    QCOMPARE(prod.edit, QString());
}

void tst_SearchIni::writeCreatesTheFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Search.ini"));
    // A line break in the text must not become a section or key of its own.
    VB_CHECK(vb::SearchIni(QStringLiteral("SAL_BILL"), path).write({0, 2, QStringLiteral("a\n[x]\nCombo=9")}));
    // Each line break became a blank, so the text stays on one Edit line. A new section gets its
    // keys in the order Combo, Radio, Edit.
    QCOMPARE(QString::fromUtf8(vb::test::readTestFile(path)),
             QStringLiteral("[SAL_BILL]\nCombo=0\nRadio=2\nEdit=a [x] Combo=9\n"));
}

// Every row is written with combo 2 and radio 1, so only the text varies, and Combo=2 and Radio=1
// appear in each expected result.
void tst_SearchIni::writeKeepsEveryLineAndTheEncoding_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("text");   // the search text written
    QTest::addColumn<QByteArray>("after");
    // The CRLF endings, comments and junk line survive. The missing Radio goes after Width=120 but
    // before the blank line, so it stays visibly in its section.
    QTest::newRow("comments and lines not the module's")
        << QByteArray("; saved by the dialogs\r\n[SAL_BILL]\r\n# last search\r\nCombo=1\r\njunk line\r\n"
                      "Edit=old\r\nWidth=120\r\n\r\n[Other]\r\nKey=v\r\n")
        << "new"
        << QByteArray("; saved by the dialogs\r\n[SAL_BILL]\r\n# last search\r\nCombo=2\r\njunk line\r\n"
                      "Edit=new\r\nWidth=120\r\nRadio=1\r\n\r\n[Other]\r\nKey=v\r\n");
    // 生鮮 in Big5, and 蔬果 written back in Big5 too.
    QTest::newRow("Big5 stays Big5") << QByteArray("[SAL_BILL]\nEdit=\xA5\xCD\xC2\x41\n") << "蔬果"
                                     << QByteArray("[SAL_BILL]\nEdit=\xBD\xAD\xAA\x47\nCombo=2\nRadio=1\n");
    // A character Big5 lacks: the whole file as UTF-8, which the reader takes as well.
    QTest::newRow("Big5 file, text Big5 lacks") << QByteArray("; \xA5\xCD\xC2\x41\n[SAL_BILL]\nEdit=x\n") << "🥬"
                                                << QByteArray("; 生鮮\n[SAL_BILL]\nEdit=🥬\nCombo=2\nRadio=1\n");
    // The three BOM bytes stay in front, and must not hide the section header that follows them
    // directly.
    QTest::newRow("UTF-8 with its BOM") << QByteArray("\xEF\xBB\xBF[SAL_BILL]\nEdit=x\n") << "高麗菜"
                                        << QByteArray("\xEF\xBB\xBF[SAL_BILL]\nEdit=高麗菜\nCombo=2\nRadio=1\n");
    // Quotes are added to keep the outer blanks; the reader takes them off again.
    QTest::newRow("blanks at both ends") << QByteArray("[SAL_BILL]\n") << "  A02 "
                                         << QByteArray("[SAL_BILL]\nCombo=2\nRadio=1\nEdit=\"  A02 \"\n");
    // A text with its own quotes gets a second pair, so that taking one pair off gives back "x"
    // with its quotes.
    QTest::newRow("quotes of its own") << QByteArray() << "\"x\""
                                       << QByteArray("[SAL_BILL]\nCombo=2\nRadio=1\nEdit=\"\"x\"\"\n");
}

void tst_SearchIni::writeKeepsEveryLineAndTheEncoding()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, text);
    QFETCH(QByteArray, after);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Search.ini"));
    // An empty before means no file at all, so that row also covers creating one.
    if (!before.isEmpty())
        QVERIFY(vb::test::writeTestFile(path, before));
    VB_CHECK(vb::SearchIni(QStringLiteral("SAL_BILL"), path).write({2, 1, text}));
    QCOMPARE(vb::test::readTestFile(path), after);
    // Read back as typed.
    vb::SearchChoices choices;
    VB_CHECK(choices = vb::SearchIni(QStringLiteral("SAL_BILL"), path).read());
    QCOMPARE(choices.edit, text);
}

void tst_SearchIni::unreadableFileIsNotOverwritten()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Search.ini"));
    const QByteArray damaged("[SAL_BILL]\nEdit=Jos\xE9\n[Other]\nkey=kept\n");
    QVERIFY(vb::test::writeTestFile(path, damaged));

    QString text;
    VB_ERROR_TEXT(vb::SearchIni(QStringLiteral("SAL_BILL"), path).read(), text);
    QCOMPARE(text, QStringLiteral("Search.ini: 第 2 行既不是 UTF-8 也不是 Big5 文字"));
    // Writing fails with the same message as reading: the other lines could not be carried over
    // from a file that cannot be decoded.
    VB_ERROR_TEXT(vb::SearchIni(QStringLiteral("SAL_BILL"), path).write({1, 1, QStringLiteral("x")}), text);
    QCOMPARE(text, QStringLiteral("Search.ini: 第 2 行既不是 UTF-8 也不是 Big5 文字"));
    QCOMPARE(vb::test::readTestFile(path), damaged);
}

void tst_SearchIni::unwritableFolder()
{
    QString text;
    VB_ERROR_TEXT(vb::SearchIni(QStringLiteral("SAL_BILL"), QStringLiteral("/nonexistent/folder/Search.ini"))
                      .write({0, 0, QString()}),
                  text);
    // The message starts with the bare file name and ends with the full path, which tells the user
    // which folder is meant.
    QCOMPARE(text, QStringLiteral("Search.ini: 無法寫入 (/nonexistent/folder/Search.ini)"));
}

QTEST_GUILESS_MAIN(tst_SearchIni)
#include "tst_searchini.moc"
