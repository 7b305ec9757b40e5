/*
 * Checks the XML packet format in both directions: packets are written and read back, texts are
 * compared byte for byte, and damaged or hostile input has to end in a given message. The small
 * helpers build fields and packet texts, so that a case shows just what is special about it.
 * Reading and writing apply the same checks to values, which is why several rules appear once for
 * a file and once for a packet in memory. The last test also covers the file itself: a write that
 * fails must leave the old content in place. It changes a limit of the whole process for a moment
 * and has to restore it before it checks anything.
 */
#include "shell/SettingsFile.h"
#include "shell/data/DataPacket.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <limits>
#include <sys/resource.h>
#include <sys/stat.h>

using vb::DataPacket;
using vb::PacketField;
using vb::test::readTestFile;

namespace {

// A width or decimals of 0 stands for an absent attribute: writtenForm() expects no WIDTH and no
// DECIMALS for such fields.
PacketField field(const char *name, const char *type, int width = 0, int decimals = 0)
{
    return PacketField{QString::fromLatin1(name), QString::fromLatin1(type), width, decimals};
}

// Every field type, a row of full cells and a row of empty ones.
DataPacket everyType()
{
    DataPacket packet;
    packet.fields = {field("NAME", "string", 30),     field("TITLE", "string.uni", 20), field("TINY", "i1"),
                     field("SMALL", "i2"),            field("COUNT", "i4"),             field("BIG", "i8"),
                     field("RATE", "r8"),             field("PRICE", "fixed", 0, 2),    field("ACTIVE", "boolean"),
                     field("DAY", "date"),            field("STAMP", "dateTime")};
    // Values that a careless round trip would change: markup characters, a tab and line breaks,
    // which XML turns into blanks when they stand raw in an attribute, the limits of the integer
    // types, and 9007199254740993, which is 2^53 + 1 and would lose its last digit in a double.
    // The i4 minimum is written as a subtraction because 2147483648 does not fit in an int.
    packet.rows.append({QStringLiteral("a<b>&\"c\" 'd'\n\tline\r\n ]]> "), QStringLiteral("生鮮領料"), qlonglong(-128),
                        qlonglong(32767), qlonglong(-2147483647 - 1), qlonglong(9007199254740993LL), 0.1 + 0.2,
                        12.5, true, QDate(2005, 8, 2), QDateTime(QDate(2005, 8, 2), QTime(10, 11, 12, 345))});
    packet.rows.append(QVector<QVariant>(packet.fields.size()));
    // An empty text is a value, unlike an empty cell.
    packet.rows.append({QStringLiteral(""), QStringLiteral(" "), {}, {}, qlonglong(0), {}, 1e-7, {}, false, {}, {}});
    return packet;
}

// The XML declaration exactly as the writer puts it out; the byte comparisons below depend on it.
const QByteArray Header = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>";

// Puts ROW elements into a valid packet with one text and one i4 column, so that a failure can
// come only from the rows. Unlike the writer's output it has no line feed at the end.
QByteArray rightsPacket(const QByteArray &rows)
{
    return Header + "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
                    "<FIELD attrname=\"Form_name\" fieldtype=\"string\" WIDTH=\"40\"/>"
                    "<FIELD attrname=\"S_INSERT\" fieldtype=\"i4\"/>"
                    "</FIELDS><PARAMS/></METADATA><ROWDATA>" + rows + "</ROWDATA></DATAPACKET>";
}

} // namespace

// Tests that touch the disk create their own temporary directory, so none depends on a file left
// by another.
class tst_DataPacket : public QObject
{
    Q_OBJECT

private slots:
    void roundTripOfEveryType();
    void writtenForm();
    void unchangedPacketWritesBackTheSame();
    void foreignPacketWritesBackItsContent();
    void notNumbers_data();
    void notNumbers();
    void changeLogReadsCurrentContent();
    void brokenFiles_data();
    void brokenFiles();
    void unwritableValues_data();
    void unwritableValues();
    void failedWriteKeepsOldFile();
};

void tst_DataPacket::roundTripOfEveryType()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("temppdt.dat"));
    const DataPacket written = everyType();
    vb::writeDataPacket(path, written);
    const DataPacket read = vb::readDataPacket(path);

    // The counts are compared first because the loops below index both packets by the size of the
    // written one; a failed QCOMPARE leaves the function before an index can run over.
    QCOMPARE(read.fields.size(), written.fields.size());
    for (qsizetype i = 0; i < written.fields.size(); ++i) {
        QCOMPARE(read.fields[i].name, written.fields[i].name);
        QCOMPARE(read.fields[i].type, written.fields[i].type);
        QCOMPARE(read.fields[i].width, written.fields[i].width);
        QCOMPARE(read.fields[i].decimals, written.fields[i].decimals);
    }
    QCOMPARE(read.rows.size(), written.rows.size());
    for (qsizetype r = 0; r < written.rows.size(); ++r) {
        for (qsizetype c = 0; c < written.fields.size(); ++c) {
            const QVariant &expected = written.rows[r][c];
            const QVariant &actual = read.rows[r][c];
            // Validity and type are checked apart from the value, since QVariant can call numbers
            // of different types equal. An empty cell must come back invalid, not as a zero or an
            // empty text.
            QVERIFY2(actual.isValid() == expected.isValid() && actual.typeId() == expected.typeId(),
                     qPrintable(QStringLiteral("row %1, %2").arg(r).arg(written.fields[c].name)));
            QCOMPARE(actual, expected);
        }
    }
    // Names are found without regard to case: "price" finds PRICE, the eighth field, at index 7.
    // An unknown name gives -1.
    QCOMPARE(read.fieldIndex(QStringLiteral("price")), 7);
    QCOMPARE(read.fieldIndex(QStringLiteral("nothing")), -1);
}

void tst_DataPacket::writtenForm()
{
    DataPacket packet;
    packet.fields = {field("CODE", "string.uni", 6), field("QTY", "r8"), field("PRICE", "fixed", 0, 2),
                     field("STAMP", "dateTime"), field("OK", "boolean")};
    packet.rows.append({QStringLiteral("A&1"), 2.5, {}, QDateTime(QDate(2005, 8, 2), QTime(10, 11, 12)), true});
    packet.rows.append({{}, {}, 1234567.0, {}, {}});
    // An empty cell is left out of its ROW instead of being written as an empty attribute. Numbers
    // appear without needless zeros and without an exponent here: 1234567.0 in a column with two
    // decimals becomes 1234567. The time carries three digits of milliseconds right after the
    // seconds, and one line feed ends the text.
    QCOMPARE(vb::serializeDataPacket(packet),
             Header + "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
                      "<FIELD attrname=\"CODE\" fieldtype=\"string.uni\" WIDTH=\"6\"/>"
                      "<FIELD attrname=\"QTY\" fieldtype=\"r8\"/>"
                      "<FIELD attrname=\"PRICE\" fieldtype=\"fixed\" DECIMALS=\"2\"/>"
                      "<FIELD attrname=\"STAMP\" fieldtype=\"dateTime\"/>"
                      "<FIELD attrname=\"OK\" fieldtype=\"boolean\"/>"
                      "</FIELDS><PARAMS/></METADATA><ROWDATA>"
                      "<ROW CODE=\"A&amp;1\" QTY=\"2.5\" STAMP=\"20050802T10:11:12000\" OK=\"TRUE\"/>"
                      "<ROW PRICE=\"1234567\"/>"
                      "</ROWDATA></DATAPACKET>\n");
}

// Every field type with its attributes, written by hand in the writer's own form: reading and
// writing it back gives the same bytes.
void tst_DataPacket::unchangedPacketWritesBackTheSame()
{
    // The bytes F0 A0 80 8B are one character outside the basic plane. The literal is split before
    // the b, which would otherwise be read as a further digit of the hex escape. RATE keeps the
    // writer's form of an exponent, 1e-07, while the large PRICE is spelled out with all its
    // zeros.
    const QByteArray xml =
        Header + "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
                 "<FIELD attrname=\"CODE\" fieldtype=\"string\" WIDTH=\"5\"/>"
                 "<FIELD attrname=\"NAME\" fieldtype=\"string.uni\" WIDTH=\"4\"/>"
                 "<FIELD attrname=\"TINY\" fieldtype=\"i1\"/>"
                 "<FIELD attrname=\"SMALL\" fieldtype=\"i2\"/>"
                 "<FIELD attrname=\"COUNT\" fieldtype=\"i4\"/>"
                 "<FIELD attrname=\"BIG\" fieldtype=\"i8\"/>"
                 "<FIELD attrname=\"RATE\" fieldtype=\"r8\"/>"
                 "<FIELD attrname=\"PRICE\" fieldtype=\"fixed\" WIDTH=\"32\" DECIMALS=\"2\"/>"
                 "<FIELD attrname=\"ACTIVE\" fieldtype=\"boolean\"/>"
                 "<FIELD attrname=\"DAY\" fieldtype=\"date\"/>"
                 "<FIELD attrname=\"STAMP\" fieldtype=\"dateTime\"/>"
                 "</FIELDS><PARAMS/></METADATA><ROWDATA>"
                 "<ROW CODE=\"A&amp;\xF0\xA0\x80\x8B\xF0\xA0\x80\x8B" "b\" NAME=\"生鮮領料\" TINY=\"-128\" SMALL=\"32767\" "
                 "COUNT=\"-2147483648\" BIG=\"9007199254740993\" RATE=\"0.30000000000000004\" PRICE=\"1234567.89\" "
                 "ACTIVE=\"TRUE\" DAY=\"20050802\" STAMP=\"20050802T23:59:58123\"/>"
                 "<ROW BIG=\"-9223372036854775808\" RATE=\"1e-07\" PRICE=\"1000000000000000000000\" ACTIVE=\"FALSE\" "
                 "DAY=\"19991231\"/>"
                 "<ROW CODE=\"\" NAME=\" \"/>"
                 "</ROWDATA></DATAPACKET>\n";
    DataPacket packet;
    VB_CHECK(packet = vb::parseDataPacket(xml, QStringLiteral("temppdt.dat")));
    QCOMPARE(packet.rows.size(), 3);
    // Five characters, two of them outside the basic plane: within WIDTH 5.
    QCOMPARE(packet.rows[0][0], QVariant(QStringLiteral("A&\U0002000B\U0002000Bb")));
    QCOMPARE(packet.rows[0][5], QVariant(qlonglong(9007199254740993LL)));   // beyond 2^53, exact
    // The smallest 64-bit value is taken from numeric_limits, as its digits without the sign are
    // too large for the type.
    QCOMPARE(packet.rows[1][5], QVariant(std::numeric_limits<qlonglong>::min()));
    QCOMPARE(packet.rows[0][6], QVariant(0.1 + 0.2));
    QCOMPARE(packet.rows[0][9], QVariant(QDate(2005, 8, 2)));
    QCOMPARE(packet.rows[0][10], QVariant(QDateTime(QDate(2005, 8, 2), QTime(23, 59, 58, 123))));
    // An empty text, not an empty cell.
    QCOMPARE(packet.rows[2][0].typeId(), QMetaType::QString);
    // This comparison alone would also pass for an empty cell, whose text is empty as well; the
    // type check before it tells the two apart.
    QCOMPARE(packet.rows[2][0].toString(), QString());
    // TINY is not in the third ROW, so its cell is invalid.
    QVERIFY(!packet.rows[2][2].isValid());
    // WIDTH is kept on a fixed field too, although its values are limited by DECIMALS; without it
    // the text below would differ.
    QCOMPARE(packet.fields[7].width, 32);
    QCOMPARE(packet.fields[7].decimals, 2);
    QCOMPARE(vb::serializeDataPacket(packet), xml);
}

// A packet as another program writes it (other attribute order, lower-case booleans, a change
// log, attributes of its own): written back, it keeps its fields, their attributes and its content.
void tst_DataPacket::foreignPacketWritesBackItsContent()
{
    // Each deviation has its counterpart in the expected text below: two blanks before the root,
    // DECIMALS ahead of WIDTH, attributes that the packet has no member for, 12.50 with a trailing
    // zero, and a 3 with blanks around it.
    const QByteArray foreign =
        "<?xml version=\"1.0\" standalone=\"yes\"?>  <DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
        "<FIELD attrname=\"ID\" fieldtype=\"i4\" required=\"true\"/>"
        "<FIELD attrname=\"PRICE\" fieldtype=\"fixed\" DECIMALS=\"2\" WIDTH=\"18\" SUBTYPE=\"Money\"/>"
        "<FIELD attrname=\"OK\" fieldtype=\"boolean\"/>"
        "<FIELD attrname=\"NOTE\" fieldtype=\"string\" WIDTH=\"10\"/>"
        "</FIELDS><PARAMS CHANGE_LOG=\"1 0 4 2 0 4\" LCID=\"1028\"/></METADATA><ROWDATA>"
        "<ROW RowState=\"4\" ID=\"1\" PRICE=\"12.50\" OK=\"true\" NOTE=\"a\"/>"
        "<ROW RowState=\"4\" ID=\"2\" PRICE=\" 3 \" OK=\"False\"/>"
        "</ROWDATA></DATAPACKET>";
    // Known attributes come in the writer's own order and the others, such as SUBTYPE, after them.
    // RowState and CHANGE_LOG are gone because the rows are now plain current content, and a log
    // kept beside them would describe changes that the rows no longer show. LCID stays.
    const QByteArray written =
        Header + "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
                 "<FIELD attrname=\"ID\" fieldtype=\"i4\" required=\"true\"/>"
                 "<FIELD attrname=\"PRICE\" fieldtype=\"fixed\" WIDTH=\"18\" DECIMALS=\"2\" SUBTYPE=\"Money\"/>"
                 "<FIELD attrname=\"OK\" fieldtype=\"boolean\"/>"
                 "<FIELD attrname=\"NOTE\" fieldtype=\"string\" WIDTH=\"10\"/>"
                 "</FIELDS><PARAMS LCID=\"1028\"/></METADATA><ROWDATA>"
                 "<ROW ID=\"1\" PRICE=\"12.5\" OK=\"TRUE\" NOTE=\"a\"/>"
                 "<ROW ID=\"2\" PRICE=\"3\" OK=\"FALSE\"/>"
                 "</ROWDATA></DATAPACKET>\n";
    QByteArray xml;
    VB_CHECK(xml = vb::serializeDataPacket(vb::parseDataPacket(foreign, QStringLiteral("Orvane.dat"))));
    QCOMPARE(xml, written);
    // A second pass must change nothing: once in the writer's form, a packet stays as it is.
    VB_CHECK(xml = vb::serializeDataPacket(vb::parseDataPacket(written, QStringLiteral("Orvane.dat"))));
    QCOMPARE(xml, written);
}

// nan and the infinities are texts that are not numbers, like any other.
void tst_DataPacket::notNumbers_data()
{
    QTest::addColumn<QString>("value");
    // The value is also the name of its row, so a failure shows the text at once. 1e999 looks like
    // a number but is beyond the range of a double and must not turn into infinity.
    for (const char *value : {"nan", "NaN", "-nan", "+NAN", "inf", "-INF", "+Inf", "infinity", "-Infinity",
                              "1e999", "12,5", "12.5%"})
        QTest::newRow(value) << QString::fromLatin1(value);
}

void tst_DataPacket::notNumbers()
{
    QFETCH(QString, value);
    // Both column types that hold fractions follow the same rule.
    for (const PacketField &column : {field("R", "r8"), field("P", "fixed", 0, 2)}) {
        QString text;
        VB_ERROR_TEXT(vb::packetCellFromText(column, value), text);
        // The cell function gives the bare reason; row and field are put in front by the caller
        // that knows them, as the second comparison shows.
        QCOMPARE(text, u'"' + value + QStringLiteral("\" 不是數值"));
        // Nor can such a value be written.
        DataPacket packet;
        packet.fields = {column};
        // The cell holds the text itself, so the writer has to check it as strictly as the reader
        // does.
        packet.rows = {{value}};
        VB_ERROR_TEXT(vb::serializeDataPacket(packet), text);
        QCOMPARE(text, QStringLiteral("第 1 列, 欄位 %1: \"%2\" 不是數值").arg(column.name, value));
    }
}

void tst_DataPacket::changeLogReadsCurrentContent()
{
    // Eight ROW elements become five rows. The states 2 and 3 are dropped. A row with state 1
    // waits for a following 8, whose values replace its own: "changed" goes from 0 to 1 and keeps
    // its name, which the 8 does not repeat. Followed by another state, it stands as it is. State
    // 12 is a row of its own, not an update of the one before. The last element also shows that
    // attribute names match fields without regard to case.
    const DataPacket packet = vb::parseDataPacket(rightsPacket(
        "<ROW Form_name=\"kept\" S_INSERT=\"1\"/>"
        "<ROW RowState=\"2\" Form_name=\"deleted\" S_INSERT=\"1\"/>"
        "<ROW RowState=\"1\" Form_name=\"changed\" S_INSERT=\"0\"/>"
        "<ROW RowState=\"8\" S_INSERT=\"1\"/>"
        "<ROW RowState=\"4\" Form_name=\"inserted\"/>"
        "<ROW RowState=\"1\" Form_name=\"unchanged original\" S_INSERT=\"5\"/>"
        "<ROW RowState=\"3\" Form_name=\"original, deleted\"/>"
        "<ROW RowState=\"12\" Form_name=\"inserted, changed\" s_insert=\"7\"/>"),
        QStringLiteral("Power.dat"));

    // The second cell stays a variant, so that the missing number of "inserted" is not taken for
    // 0.
    QVector<QPair<QString, QVariant>> rows;
    for (const QVector<QVariant> &row : packet.rows)
        rows.append({row[0].toString(), row[1]});
    const QVector<QPair<QString, QVariant>> expected = {
        {QStringLiteral("kept"), qlonglong(1)},
        {QStringLiteral("changed"), qlonglong(1)},   // the modified image, name from the original
        {QStringLiteral("inserted"), QVariant()},
        {QStringLiteral("unchanged original"), qlonglong(5)},
        {QStringLiteral("inserted, changed"), qlonglong(7)},
    };
    QCOMPARE(rows, expected);
}

void tst_DataPacket::brokenFiles_data()
{
    QTest::addColumn<QString>("kind");   // "file" (with the content), "missing", "fifo", "zero"
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("message");   // the error text starts with it

    // Everything up to the first FIELD. The cases built on it supply their own columns, and
    // several end without ROWDATA because the error has to come from the field list.
    const QByteArray fieldsStart = Header + "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>";
    QTest::newRow("missing file") << "missing" << QByteArray() << "Power.dat: 找不到檔案 (";
    QTest::newRow("FIFO") << "fifo" << QByteArray() << "Power.dat: 無法讀取 (不是一般檔案，而是具名管道 (FIFO))";
    QTest::newRow("link to /dev/zero") << "zero" << QByteArray() << "Power.dat: 無法讀取 (不是一般檔案，而是字元裝置)";
    // The blanks alone fill the limit, so the markup around them pushes the file just over it.
    QTest::newRow("larger than the limit") << "file" << rightsPacket(QByteArray(vb::MaxInputFileBytes, ' '))
                                           << "Power.dat: 無法讀取 (檔案大於 8 MB 的上限)";
    QTest::newRow("empty file") << "file" << QByteArray() << "Power.dat: 不是資料封包: 檔案是空的";
    QTest::newRow("only blanks") << "file" << QByteArray(" \r\n\t\n") << "Power.dat: 不是資料封包: 檔案是空的";
    QTest::newRow("not XML") << "file" << QByteArray("Form_name,S_INSERT\nFormVendralBill,1\n")
                             << "Power.dat: 不是資料封包: 第 1 行第 1 個字元: XML 格式錯誤 (";
    QTest::newRow("other XML") << "file" << QByteArray("<?xml version=\"1.0\"?>\n<rights/>")
                               << "Power.dat: 不是資料封包: 第 2 行第 9 個字元: 根元素是 <rights> 而不是 <DATAPACKET>";
    // The reader's own words add nothing to a file cut off: ours alone, with where it ends.
    const QByteArray truncated = rightsPacket("<ROW Form_name=\"x\" S_INSERT=\"1\"/>").left(200);
    QTest::newRow("truncated") << "file" << truncated
                               << "Power.dat: 不是資料封包: 第 1 行第 200 個字元: 檔案提前結束，內容不完整";
    QTest::newRow("junk after the packet") << "file" << rightsPacket("") + "\n<more/>"
                                           << "Power.dat: 不是資料封包: 第 2 行第 7 個字元: XML 格式錯誤 (Extra content";
    // The expected text stops after the line number and leaves the character and the reason open.
    QTest::newRow("undeclared entity") << "file" << rightsPacket("<ROW Form_name=\"&x;\"/>")
                                       << "Power.dat: 不是資料封包: 第 1 行第 ";
    // Nine levels of ten references each: a billion copies if the reader expanded them.
    QByteArray laughs = "<?xml version=\"1.0\"?>\n<!DOCTYPE DATAPACKET [\n<!ENTITY l0 \"lol\">\n";
    // Each level names the one below it ten times, so l9 stands for 10^9 copies of the word, and
    // the ROW asks for it three times.
    for (int level = 1; level <= 9; ++level) {
        laughs += "<!ENTITY l" + QByteArray::number(level) + " \"";
        for (int i = 0; i < 10; ++i)
            laughs += "&l" + QByteArray::number(level - 1) + ';';
        laughs += "\">\n";
    }
    laughs += "]>\n<DATAPACKET Version=\"2.0\"><METADATA><FIELDS><FIELD attrname=\"Form_name\" fieldtype=\"string\"/>"
              "</FIELDS></METADATA><ROWDATA><ROW Form_name=\"&l9;&l9;&l9;\"/></ROWDATA></DATAPACKET>";
    QTest::newRow("DOCTYPE with nested entities") << "file" << laughs
                                                  << "Power.dat: 第 13 行第 2 個字元: 資料封包不可含 DOCTYPE 宣告";
    // A DOCTYPE without entities is refused as well. The XML declaration has 55 characters and the
    // DOCTYPE 21, which gives 76.
    QTest::newRow("harmless DOCTYPE") << "file" << Header + "<!DOCTYPE DATAPACKET><DATAPACKET/>"
                                      << "Power.dat: 第 1 行第 76 個字元: 資料封包不可含 DOCTYPE 宣告";
    // The columns must be known before the first row, as they give the cells their types.
    QTest::newRow("missing METADATA") << "file" << Header + "<DATAPACKET Version=\"2.0\"><ROWDATA/></DATAPACKET>"
                                      << "Power.dat: ROWDATA 之前沒有 METADATA";
    QTest::newRow("no METADATA at all") << "file" << Header + "<DATAPACKET Version=\"2.0\"/>"
                                        << "Power.dat: 沒有 METADATA";
    QTest::newRow("unknown fieldtype")
        << "file" << fieldsStart + "<FIELD attrname=\"PIC\" fieldtype=\"bin.hex\"/></FIELDS></METADATA></DATAPACKET>"
        << "Power.dat: 欄位 \"PIC\": 不明的欄位型態 \"bin.hex\"";
    // There is no name to put into the message, so it gives the line instead.
    QTest::newRow("FIELD without name")
        << "file" << fieldsStart + "<FIELD fieldtype=\"i4\"/></FIELDS></METADATA></DATAPACKET>"
        << "Power.dat: 第 1 行的 FIELD 沒有 attrname";
    QTest::newRow("bad WIDTH")
        << "file" << fieldsStart + "<FIELD attrname=\"A\" fieldtype=\"string\" WIDTH=\"wide\"/></FIELDS></METADATA></DATAPACKET>"
        << "Power.dat: 欄位 \"A\": WIDTH \"wide\" 不是整數";
    // A and a are the same field: lookups ignore case, so the second could not be told from the
    // first.
    QTest::newRow("field twice")
        << "file" << fieldsStart + "<FIELD attrname=\"A\" fieldtype=\"i4\"/><FIELD attrname=\"a\" fieldtype=\"i4\"/>"
                                 "</FIELDS></METADATA></DATAPACKET>"
        << "Power.dat: 欄位 a 重複";
    // Rows are counted from 1 and the first one is good, so the message must name row 2.
    QTest::newRow("bad i4 value")
        << "file" << rightsPacket("<ROW Form_name=\"a\" S_INSERT=\"1\"/><ROW Form_name=\"b\" S_INSERT=\"x\"/>")
        << "Power.dat: 第 2 列, 欄位 S_INSERT: \"x\" 不是整數";
    QTest::newRow("fraction in i4")
        << "file" << rightsPacket("<ROW S_INSERT=\"1.5\"/>") << "Power.dat: 第 1 列, 欄位 S_INSERT: \"1.5\" 不是整數";
    // One more than the largest i4; it has to be refused, not wrapped to a negative number.
    QTest::newRow("i4 out of range")
        << "file" << rightsPacket("<ROW S_INSERT=\"2147483648\"/>")
        << "Power.dat: 第 1 列, 欄位 S_INSERT: \"2147483648\" 超出 i4 的範圍";
    QTest::newRow("bad RowState")
        << "file" << rightsPacket("<ROW RowState=\"new\" S_INSERT=\"1\"/>")
        << "Power.dat: 第 1 列: RowState \"new\" 不是整數";
    // Eight digits in the right form, but February has no 30th day.
    QTest::newRow("bad date")
        << "file" << fieldsStart + "<FIELD attrname=\"D\" fieldtype=\"date\"/></FIELDS></METADATA>"
                                 "<ROWDATA><ROW D=\"20050230\"/></ROWDATA></DATAPACKET>"
        << "Power.dat: 第 1 列, 欄位 D: \"20050230\" 不是日期 (yyyymmdd)";
    QTest::newRow("bad boolean")
        << "file" << fieldsStart + "<FIELD attrname=\"B\" fieldtype=\"boolean\"/></FIELDS></METADATA>"
                                 "<ROWDATA><ROW B=\"yes\"/></ROWDATA></DATAPACKET>"
        << "Power.dat: 第 1 列, 欄位 B: \"yes\" 不是 TRUE 或 FALSE";
    // The first row has exactly three characters and passes; the fourth character of the second is
    // the one too many.
    QTest::newRow("text longer than its WIDTH")
        << "file" << fieldsStart + "<FIELD attrname=\"N\" fieldtype=\"string.uni\" WIDTH=\"3\"/></FIELDS></METADATA>"
                                 "<ROWDATA><ROW N=\"蘋果汁\"/><ROW N=\"蘋果汁A\"/></ROWDATA></DATAPACKET>"
        << "Power.dat: 第 2 列, 欄位 N: \"蘋果汁A\" 超過 3 個字元";
    QTest::newRow("infinite r8")
        << "file" << fieldsStart + "<FIELD attrname=\"R\" fieldtype=\"r8\"/></FIELDS></METADATA>"
                                 "<ROWDATA><ROW R=\"inf\"/></ROWDATA></DATAPACKET>"
        << "Power.dat: 第 1 列, 欄位 R: \"inf\" 不是數值";
}

void tst_DataPacket::brokenFiles()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, content);
    QFETCH(QString, message);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The messages begin with the bare file name, so they do not depend on where the temporary
    // directory lies.
    const QString path = dir.filePath(QStringLiteral("Power.dat"));
    if (kind == u"file")
        QVERIFY(vb::test::writeTestFile(path, content));
    else if (kind == u"fifo")
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else if (kind == u"zero")
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
    // A FIFO nobody writes to, /dev/zero and a billion entities never end: the bounded read
    // fails the case instead.
    const QString text = vb::test::errorOfBoundedRead([&] { vb::readDataPacket(path); });
    // Only the start is compared, because some cases leave the end of the reason open.
    QVERIFY2(text.startsWith(message), qPrintable(text));
}

void tst_DataPacket::unwritableValues_data()
{
    QTest::addColumn<PacketField>("column");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("message");

    // A field name becomes the name of an attribute of ROW, and XML does not let one begin with a
    // digit.
    QTest::newRow("name not an XML name") << field("2ND", "i4") << QVariant(1) << "\"2ND\" 不能作為欄位名稱";
    // As a column it would share its attribute with the state of the row, and its values would be
    // read as a change log.
    QTest::newRow("name of the change log") << field("RowState", "i4") << QVariant(1)
                                            << "\"RowState\" 不能作為欄位名稱";
    // The width 3 is already written as WIDTH. A second WIDTH from the extra attributes would put
    // the same attribute twice into one element, which is not well-formed XML. The harmless
    // "required" before it shows that extra attributes as such are allowed.
    PacketField twice = field("A", "string", 3);
    twice.attributes = {{QStringLiteral("required"), QStringLiteral("true")}, {QStringLiteral("WIDTH"), QStringLiteral("4")}};
    QTest::newRow("attribute that a member holds") << twice << QVariant(QStringLiteral("a"))
                                                   << "欄位 A: 屬性 \"WIDTH\" 不能寫入";
    QTest::newRow("unknown type") << field("A", "blob") << QVariant(1) << "欄位 A: 不明的欄位型態 \"blob\"";
    QTest::newRow("control character") << field("A", "string") << QVariant(QStringLiteral("a\x01")) << "第 1 列, 欄位 A: 無法儲存字元 U+0001";
    QTest::newRow("text in integer") << field("A", "i4") << QVariant(QStringLiteral("abc")) << "第 1 列, 欄位 A: \"abc\" 不是整數";
    // A fraction is refused rather than cut to 2.
    QTest::newRow("fraction in integer") << field("A", "i8") << QVariant(2.5) << "第 1 列, 欄位 A: \"2.5\" 不是整數";
    QTest::newRow("out of range") << field("A", "i2") << QVariant(40000) << "第 1 列, 欄位 A: \"40000\" 超出 i2 的範圍";
    // The blank in front counts: " abc" has four characters, and it is not trimmed to fit.
    QTest::newRow("text longer than its width") << field("A", "string", 3) << QVariant(QStringLiteral(" abc"))
                                                << "第 1 列, 欄位 A: \" abc\" 超過 3 個字元";
    // A date is not turned into some number; the message shows it in ISO form.
    QTest::newRow("date in number") << field("A", "r8") << QVariant(QDate(2005, 8, 2)) << "第 1 列, 欄位 A: \"2005-08-02\" 不是數值";
}

void tst_DataPacket::unwritableValues()
{
    QFETCH(PacketField, column);
    QFETCH(QVariant, value);
    QFETCH(QString, message);

    DataPacket packet;
    packet.fields = {column};
    // One field with one cell: errors in the value name row 1, while those in the field itself
    // come without a row.
    packet.rows = {{value}};
    QString text;
    VB_ERROR_TEXT(vb::serializeDataPacket(packet), text);
    QCOMPARE(text, message);
}

void tst_DataPacket::failedWriteKeepsOldFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Orvane.dat"));
    DataPacket old;
    old.fields = {field("TAX_SAL", "r8")};
    old.rows = {{0.05}};
    vb::writeDataPacket(path, old);
    const QByteArray oldBytes = readTestFile(path);

    // A value that cannot be stored: nothing is written.
    DataPacket bad = old;
    // A text in an r8 column, so the packet cannot be turned into XML at all.
    bad.rows = {{QStringLiteral("five per cent")}};
    QVERIFY_THROWS_EXCEPTION(vb::VendralError, vb::writeDataPacket(path, bad));
    QCOMPARE(readTestFile(path), oldBytes);

    // The disk refuses the write half way (a file size limit applies to root as well).
    DataPacket large = old;
    // A row takes 22 bytes, so 2000 of them make about 44000, well beyond the limit of 4096 set
    // below.
    large.rows = QVector<QVector<QVariant>>(2000, {0.125});
    rlimit previous{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &previous), 0);
    rlimit small = previous;
    // Only the soft limit is lowered. The hard limit stays, so the process may raise it again
    // without special rights.
    small.rlim_cur = 4096;
    // By default this signal ends the process when a write passes the limit. Ignored, it lets the
    // write fail with an error that the writer can report.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    QString error;
    // The error is only stored here and checked after the limit is back. A failing check returns
    // from the function at once, and the rest of the run would be left with 4096 bytes per file.
    try {
        vb::writeDataPacket(path, large);
    } catch (const vb::VendralError &e) {
        error = e.text();
    }
    // Limit first, then the handler: in the other order a write in between could still end the
    // process.
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);

    QVERIFY2(error.startsWith(QStringLiteral("Orvane.dat: 無法寫入 (")), qPrintable(error));
    // The old bytes must be there whole, neither cut short nor mixed with new rows.
    QCOMPARE(readTestFile(path), oldBytes);
    // A partial copy left beside the target under a visible name would appear in this list.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("Orvane.dat")});

    // The same packet goes through once the limit is lifted, which shows that the limit made it
    // fail and that the failed attempt does not stand in the way of the next.
    vb::writeDataPacket(path, large);
    QCOMPARE(vb::readDataPacket(path).rows.size(), 2000);
}

QTEST_GUILESS_MAIN(tst_DataPacket)
#include "tst_datapacket.moc"
