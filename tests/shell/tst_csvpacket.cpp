/*
 * Checks how CSV text becomes a typed packet, one layer at a time: records with their line
 * numbers, then fields and cells typed by the header or by inference, then the conversion of a CSV
 * file to a packet file, and last the plain-text table of a packet. A function ending in _data
 * fills a table, and Qt calls the test of the same name once for each row of it. Error texts are
 * compared too, so their wording, line and column numbers are part of the contract. The tests
 * share no state: each builds its own input, and those that need files use their own temporary
 * directory.
 */
#include "shell/data/CsvPacket.h"
#include "support/TestFiles.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <QTest>

using vb::DataPacket;
using vb::test::readTestFile;
using vb::test::writeTestFile;

namespace {

// Leaves out the line numbers, so that the cells compare with a plain nested list; parseCsv()
// checks the lines in a second comparison.
QList<QStringList> cellsOf(const QVector<vb::CsvRecord> &records)
{
    QList<QStringList> cells;
    for (const vb::CsvRecord &record : records)
        cells.append(record.cells);
    return cells;
}

} // namespace

class tst_CsvPacket : public QObject
{
    Q_OBJECT

private slots:
    void parseCsv_data();
    void parseCsv();
    void typedHeaders();
    void inference_data();
    void inference();
    void badInput_data();
    void badInput();
    void convertWritesReadableFile();
    void convertLeavesFileOnBadInput_data();
    void convertLeavesFileOnBadInput();
    void table();
};

void tst_CsvPacket::parseCsv_data()
{
    QTest::addColumn<QString>("csv");
    QTest::addColumn<QList<QStringList>>("records");
    // The line on which each record starts, counted from 1, in the order of the records.
    QTest::addColumn<QList<int>>("lines");

    QTest::newRow("plain, no final line end") << "a,b\n1,2" << QList<QStringList>{{"a", "b"}, {"1", "2"}} << QList<int>{1, 2};
    QTest::newRow("CRLF") << "a,b\r\n1,2\r\n" << QList<QStringList>{{"a", "b"}, {"1", "2"}} << QList<int>{1, 2};
    // The byte order mark must not become part of the first cell, or the first field name would
    // begin with an invisible character.
    QTest::newRow("BOM") << QString(QChar(0xFEFF)) + "a\n1\n" << QList<QStringList>{{"a"}, {"1"}} << QList<int>{1, 2};
    // Three commas make four cells: the one after the last comma counts although nothing follows
    // it.
    QTest::newRow("empty cells") << ",a,,\n" << QList<QStringList>{{"", "a", "", ""}} << QList<int>{1};
    QTest::newRow("quoted comma and doubled quote")
        << "\"x, y\",\"say \"\"hi\"\"\",\"\"\n" << QList<QStringList>{{"x, y", "say \"hi\"", ""}} << QList<int>{1};
    QTest::newRow("line breaks inside quotes count as lines")
        << "a,b\n\"one\ntwo\",\"three\r\nfour\"\nlast,x\n"
        << QList<QStringList>{{"a", "b"}, {"one\ntwo", "three\nfour"}, {"last", "x"}} << QList<int>{1, 2, 5};
    QTest::newRow("blank lines skipped, a quoted empty cell kept")
        << "a\n\n\"\"\r\n\r\n2\n" << QList<QStringList>{{"a"}, {""}, {"2"}} << QList<int>{1, 3, 5};
    QTest::newRow("blanks kept as they are") << " a , b \n" << QList<QStringList>{{" a ", " b "}} << QList<int>{1};
    // Empty text gives no record at all, not one record with an empty cell.
    QTest::newRow("nothing") << "" << QList<QStringList>{} << QList<int>{};
}

void tst_CsvPacket::parseCsv()
{
    QFETCH(QString, csv);
    QFETCH(QList<QStringList>, records);
    QFETCH(QList<int>, lines);

    const QVector<vb::CsvRecord> parsed = vb::parseCsv(csv, QStringLiteral("t.csv"));
    QCOMPARE(cellsOf(parsed), records);
    QList<int> parsedLines;
    for (const vb::CsvRecord &record : parsed)
        parsedLines.append(record.line);
    QCOMPARE(parsedLines, lines);
}

void tst_CsvPacket::typedHeaders()
{
    // The header mixes the accepted spellings: a number in parentheses, a number after a second
    // colon, and blanks around name and type. The number is a width for the string types and the
    // count of decimals for fixed.
    const DataPacket packet = vb::packetFromCsv(
        QStringLiteral("Form_name:string(20),S_POST:i2,PRICE:fixed(2),RATE : r8 ,OK:boolean,DAY:date,"
                       "STAMP:dateTime,NAME:string.uni:5,NOTE:string,BIG:i8\n"
                       "FormVendralBill,1,12.5,0.05,true,2005/08/02,20050802T10:11:12000,蘋果,x,-9000000000\n"
                       ",,,,,,,,,\n"
                       "007,-2,3,1e-3,FALSE,20051231,2005-12-31 23:59:58.5,,\" a \",0\n"),
        QStringLiteral("Power.csv"));

    const QStringList types = {"string", "i2", "fixed", "r8", "boolean", "date", "dateTime", "string.uni", "string", "i8"};
    // NOTE gives no width in the header and gets 3, the length of its longest value " a " with the
    // blanks counted. PRICE stays at 0 because its 2 goes into decimals.
    const QList<int> widths = {20, 0, 0, 0, 0, 0, 0, 5, 3, 0};
    QCOMPARE(packet.fields.size(), types.size());
    for (qsizetype i = 0; i < types.size(); ++i) {
        QCOMPARE(packet.fields[i].type, types[i]);
        QCOMPARE(packet.fields[i].width, widths[i]);
    }
    QCOMPARE(packet.fields[2].decimals, 2);
    QCOMPARE(packet.fields[3].name, QStringLiteral("RATE"));

    // Integers of every size come back as qlonglong, so the i2 cell is compared with one too. In
    // the compact time 10:11:12000 the last three digits are milliseconds.
    const QVector<QVariant> first = {QStringLiteral("FormVendralBill"), qlonglong(1), 12.5, 0.05, true,
                                     QDate(2005, 8, 2), QDateTime(QDate(2005, 8, 2), QTime(10, 11, 12)),
                                     QStringLiteral("蘋果"), QStringLiteral("x"), qlonglong(-9000000000LL)};
    QCOMPARE(packet.rows[0], first);
    // A line of nine commas is not a blank line: it gives a row of ten invalid variants, not zeros
    // or empty texts.
    QCOMPARE(packet.rows[1], QVector<QVariant>(10));
    // "007" keeps its zeros because the header says string. The same columns take a second
    // notation here: a date without slashes, FALSE in capitals, and a time with a fraction, where
    // .5 means 500 ms.
    const QVector<QVariant> third = {QStringLiteral("007"), qlonglong(-2), 3.0, 0.001, false, QDate(2005, 12, 31),
                                     QDateTime(QDate(2005, 12, 31), QTime(23, 59, 58, 500)), QVariant(),
                                     QStringLiteral(" a "), qlonglong(0)};
    QCOMPARE(packet.rows[2], third);
}

void tst_CsvPacket::inference_data()
{
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("width");

    QTest::newRow("whole numbers") << QStringList{"1", "-20", "0"} << "i4" << 0;
    QTest::newRow("whole numbers and empty cells") << QStringList{"", "5", ""} << "i4" << 0;
    // 2147483648 is one more than an i4 holds, and a single such value widens the whole column.
    QTest::newRow("beyond 32 bits") << QStringList{"1", "2147483648"} << "i8" << 0;
    // Twenty nines do not fit in 64 bits, so the column falls back to a floating type.
    QTest::newRow("beyond 64 bits") << QStringList{"1", "99999999999999999999"} << "r8" << 0;
    QTest::newRow("decimals") << QStringList{"1", "2.5", "-0.05"} << "r8" << 0;
    QTest::newRow("exponent") << QStringList{"1e5"} << "r8" << 0;
    // As a number 00123 would lose its zeros, so one such value makes the column text, even though
    // "5" alone would be i4. The width is that of the longest value.
    QTest::newRow("codes with leading zeros stay text") << QStringList{"00123", "5"} << "string.uni" << 5;
    // The first character of the last value takes two UTF-16 units but counts as one, so the width
    // is 2 and not 3.
    QTest::newRow("text, width in characters") << QStringList{"蘋果", "a", "𠀋x"} << "string.uni" << 2;
    QTest::newRow("grouped number is text") << QStringList{"1,234"} << "string.uni" << 5;
    QTest::newRow("inf is text") << QStringList{"inf"} << "string.uni" << 3;
    // The words for nan and infinity turn the column into text even beside 1.5; the width 9 is the
    // length of "-Infinity".
    QTest::newRow("nan and infinities beside numbers are text")
        << QStringList{"1.5", "NaN", "-Infinity", "+INF"} << "string.uni" << 9;
    // Without a value there is nothing to measure; the width is then 1, as a header with width 0
    // is refused (see "zero width" in badInput_data).
    QTest::newRow("no values") << QStringList{"", ""} << "string.uni" << 1;
}

void tst_CsvPacket::inference()
{
    QFETCH(QStringList, values);
    QFETCH(QString, type);
    QFETCH(int, width);

    // Each value is quoted, so that "1,234" stays one cell. A quote inside a value would have to
    // be doubled here; the table has none.
    QString csv = QStringLiteral("A,B\n");
    for (const QString &value : values)
        csv += u'"' + value + QStringLiteral("\",x\n");
    const DataPacket packet = vb::packetFromCsv(csv, QStringLiteral("t.csv"));
    QCOMPARE(packet.fields[0].type, type);
    QCOMPARE(packet.fields[0].width, width);
    QCOMPARE(packet.rows.size(), values.size());
    // The values read back as the type says: whole numbers as integers, empty cells empty.
    for (qsizetype r = 0; r < values.size(); ++r) {
        const QVariant cell = packet.rows[r][0];
        QCOMPARE(cell.isValid(), !values[r].isEmpty());
        if (cell.isValid())
            QCOMPARE(cell, vb::packetCellFromText(packet.fields[0], values[r]));
    }
}

void tst_CsvPacket::badInput_data()
{
    QTest::addColumn<QString>("csv");
    QTest::addColumn<QString>("message");

    // Blank lines are skipped, so no record is left to serve as the header.
    QTest::newRow("no header") << "\n\n" << "in.csv: 沒有標題行";
    QTest::newRow("too few cells") << "A,B\n1,2\n3\n" << "in.csv: 第 3 行有 1 格, 標題行有 2 格";
    QTest::newRow("too many cells, line after a quoted break")
        << "A,B\n\"x\ny\",2\n1,2,3\n" << "in.csv: 第 4 行有 3 格, 標題行有 2 格";
    QTest::newRow("not a whole number") << "A:i4\n1\n1.5\n" << "in.csv: 第 3 行, 第 1 欄 (A): \"1.5\" 不是整數";
    // The empty cell before the comma is accepted, and the message points to the second column. An
    // i1 ends at 127.
    QTest::newRow("out of range") << "X,A:i1\n,200\n" << "in.csv: 第 2 行, 第 2 欄 (A): \"200\" 超出 i1 的範圍";
    QTest::newRow("not a number") << "A:r8\n12abc\n" << "in.csv: 第 2 行, 第 1 欄 (A): \"12abc\" 不是數值";
    QTest::newRow("nan is not a number") << "A:r8\n1\nnan\n" << "in.csv: 第 3 行, 第 1 欄 (A): \"nan\" 不是數值";
    QTest::newRow("infinity is not a number")
        << "A:fixed(2)\n-Infinity\n" << "in.csv: 第 2 行, 第 1 欄 (A): \"-Infinity\" 不是數值";
    QTest::newRow("not a date") << "D:date\n2005/13/01\n" << "in.csv: 第 2 行, 第 1 欄 (D): \"2005/13/01\" 不是日期 (yyyymmdd)";
    QTest::newRow("not a boolean") << "B:boolean\n1\n" << "in.csv: 第 2 行, 第 1 欄 (B): \"1\" 不是 TRUE 或 FALSE";
    QTest::newRow("longer than its width")
        << "N:string.uni(3)\n蘋果汁A\n" << "in.csv: 第 2 行, 第 1 欄 (N): \"蘋果汁A\" 超過 3 個字元";
    // 1.50 passes with two decimals; 1.505 is refused rather than rounded.
    QTest::newRow("more decimals than fixed holds")
        << "P:fixed(2)\n1.50\n1.505\n" << "in.csv: 第 3 行, 第 1 欄 (P): \"1.505\" 超過 2 位小數";
    // Field names are compared without regard to case: B clashes with b, and the message names the
    // later one and points back to the earlier.
    QTest::newRow("duplicate field names") << "A,b,B\n" << "in.csv: 第 1 行, 第 3 欄: 欄位 B 重複 (也在第 2 欄)";
    QTest::newRow("empty field name") << "A,,C\n" << "in.csv: 第 1 行, 第 2 欄: 沒有欄位名稱";
    QTest::newRow("type without name") << "A,:i4\n" << "in.csv: 第 1 行, 第 2 欄: 沒有欄位名稱";
    QTest::newRow("unusable field name")
        << "A,UNIT PRICE\n"
        << "in.csv: 第 1 行, 第 2 欄: \"UNIT PRICE\" 不能作為欄位名稱 (只能用字母、數字、_ - ., 不能以數字開頭)";
    QTest::newRow("unknown type") << "A:text\n" << "in.csv: 第 1 行, 第 1 欄: 不明的欄位型態 \"text\"";
    QTest::newRow("malformed type") << "A:string(\n" << "in.csv: 第 1 行, 第 1 欄: \"A:string(\" 不是 NAME、NAME:TYPE 或 NAME:TYPE(N)";
    QTest::newRow("width on an integer") << "A:i4(2)\n" << "in.csv: 第 1 行, 第 1 欄: \"i4\" 不能加上 (2)";
    QTest::newRow("zero width") << "A:string(0)\n" << "in.csv: 第 1 行, 第 1 欄: \"string\" 不能加上 (0)";
    // The open quote swallows the rest of the text; the message gives the place where it was
    // opened, not the end of the input.
    QTest::newRow("unterminated quote") << "A,B\n1,\"open\n2,3\n" << "in.csv: 第 2 行, 第 2 欄: 引號沒有結束";
    QTest::newRow("text after closing quote") << "A\n\"x\"y\n" << "in.csv: 第 2 行, 第 1 欄: 結束的引號後面還有文字";
}

void tst_CsvPacket::badInput()
{
    QFETCH(QString, csv);
    QFETCH(QString, message);
    QString text;
    // The second argument is the name that the messages begin with.
    VB_ERROR_TEXT(vb::packetFromCsv(csv, QStringLiteral("in.csv")), text);
    QCOMPARE(text, message);
}

void tst_CsvPacket::convertWritesReadableFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString csv = dir.filePath(QStringLiteral("power.csv"));
    const QString dat = dir.filePath(QStringLiteral("Power.dat"));
    // The literal is split after the byte order mark because a hex escape takes in every hex digit
    // that follows, and the F of Form_name is one.
    QVERIFY(writeTestFile(csv, "\xEF\xBB\xBF" "Form_name,S_INSERT,S_POST\r\nFormVendralBill,1,\r\nOther,0,2\r\n"));

    const DataPacket converted = vb::convertCsvFile(csv, dat);
    const DataPacket read = vb::readDataPacket(dat);
    QCOMPARE(read.fields.size(), 3);
    QCOMPARE(read.fields[0].type, QStringLiteral("string.uni"));
    // The width was inferred from "FormVendralBill", 15 characters, and has to survive the way
    // through the file.
    QCOMPARE(read.fields[0].width, 15);
    QCOMPARE(read.fields[2].type, QStringLiteral("i4"));
    QCOMPARE(read.rows, converted.rows);
    const QVector<QVariant> first = {QStringLiteral("FormVendralBill"), qlonglong(1), QVariant()};
    QCOMPARE(read.rows.first(), first);
}

void tst_CsvPacket::convertLeavesFileOnBadInput_data()
{
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QByteArray>("csv");
    QTest::addColumn<QString>("message");   // the error text starts with it

    QTest::newRow("missing CSV") << false << QByteArray() << "in.csv: 找不到檔案 (";
    QTest::newRow("not UTF-8") << true << QByteArray("A\nB\n\xC4\xE3\xA6\x6E\n") << "in.csv: 第 3 行不是 UTF-8 文字";
    // The bad value comes after two good rows, so a conversion that wrote rows while reading would
    // already have changed the target.
    QTest::newRow("bad value in the last row") << true << QByteArray("A:i4\n1\n2\nx\n")
                                               << "in.csv: 第 4 行, 第 1 欄 (A): \"x\" 不是整數";
    QTest::newRow("unterminated quote") << true << QByteArray("A\n\"1\n") << "in.csv: 第 2 行, 第 1 欄: 引號沒有結束";
    // The CSV reader lets the character through and the packet writer refuses it, so the message
    // names the target file and a row instead of a CSV line.
    QTest::newRow("a value the file cannot hold") << true << QByteArray("A\nx\x01y\n")
                                                  << "Power.dat: 第 1 列, 欄位 A: 無法儲存字元 U+0001";
}

void tst_CsvPacket::convertLeavesFileOnBadInput()
{
    QFETCH(bool, exists);
    QFETCH(QByteArray, csv);
    QFETCH(QString, message);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString csvPath = dir.filePath(QStringLiteral("in.csv"));
    const QString datPath = dir.filePath(QStringLiteral("Power.dat"));
    if (exists)
        QVERIFY(writeTestFile(csvPath, csv));
    // Any bytes would do here; what counts is that they are still the same after the failed
    // conversion.
    const QByteArray old = "the installed rights file";
    QVERIFY(writeTestFile(datPath, old));

    QString text;
    VB_ERROR_TEXT(vb::convertCsvFile(csvPath, datPath), text);
    QVERIFY2(text.startsWith(message), qPrintable(text));
    QCOMPARE(readTestFile(datPath), old);
}

void tst_CsvPacket::table()
{
    DataPacket packet;
    packet.fields = {{QStringLiteral("CODE"), QStringLiteral("string.uni"), 6, 0},
                     {QStringLiteral("NAME"), QStringLiteral("string.uni"), 4, 0},
                     {QStringLiteral("QTY"), QStringLiteral("r8"), 0, 0},
                     {QStringLiteral("PRICE"), QStringLiteral("fixed"), 0, 2}};
    packet.rows = {{QStringLiteral("A1"), QStringLiteral("蘋果"), 12.5, 3.0},
                   {QStringLiteral("B22"), {}, {}, {}},
                   {QStringLiteral("C"), QStringLiteral("x\ny"), -3.0, 1234.5}};
    // A column is as wide as its widest entry, plus two blanks. The first takes 13 from
    // "string.uni(6)", so NAME starts at position 15. Chinese characters count as two positions, a
    // line break is shown as \n, numbers are set to the right while their headings stay left, and
    // blanks at the end of a line are dropped, as after B22.
    QCOMPARE(vb::packetToTable(packet),
             QStringLiteral("CODE           NAME           QTY   PRICE\n"
                            "string.uni(6)  string.uni(4)  r8    fixed(2)\n"
                            "A1             蘋果           12.5         3\n"
                            "B22\n"
                            "C              x\\ny             -3    1234.5\n"));
}

QTEST_GUILESS_MAIN(tst_CsvPacket)
#include "tst_csvpacket.moc"
