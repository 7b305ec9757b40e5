#include "shell/data/DataPacket.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>

using vb::DataPacket;
using vb::PacketField;
using vb::test::readTestFile;

namespace {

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
    packet.rows.append({QStringLiteral("a<b>&\"c\" 'd'\n\tline"), QStringLiteral("生鮮領料"), qlonglong(-128),
                        qlonglong(32767), qlonglong(-2147483647 - 1), qlonglong(9007199254740993LL), 0.1 + 0.2,
                        12.5, true, QDate(2005, 8, 2), QDateTime(QDate(2005, 8, 2), QTime(10, 11, 12, 345))});
    packet.rows.append(QVector<QVariant>(packet.fields.size()));
    // An empty text is a value, unlike an empty cell.
    packet.rows.append({QStringLiteral(""), QStringLiteral(" "), {}, {}, qlonglong(0), {}, 1e-7, {}, false, {}, {}});
    return packet;
}

const QByteArray Header = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>";

QByteArray rightsPacket(const QByteArray &rows)
{
    return Header + "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
                    "<FIELD attrname=\"Form_name\" fieldtype=\"string\" WIDTH=\"40\"/>"
                    "<FIELD attrname=\"S_INSERT\" fieldtype=\"i4\"/>"
                    "</FIELDS><PARAMS/></METADATA><ROWDATA>" + rows + "</ROWDATA></DATAPACKET>";
}

} // namespace

class tst_DataPacket : public QObject
{
    Q_OBJECT

private slots:
    void roundTripOfEveryType();
    void writtenForm();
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
            QVERIFY2(actual.isValid() == expected.isValid() && actual.typeId() == expected.typeId(),
                     qPrintable(QStringLiteral("row %1, %2").arg(r).arg(written.fields[c].name)));
            QCOMPARE(actual, expected);
        }
    }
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

void tst_DataPacket::changeLogReadsCurrentContent()
{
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
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("message");   // the error text starts with it

    const QByteArray fieldsStart = Header + "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>";
    QTest::newRow("missing file") << false << QByteArray() << "Power.dat: file not found (";
    QTest::newRow("empty file") << true << QByteArray() << "Power.dat: not a data packet (line 1: ";
    QTest::newRow("not XML") << true << QByteArray("Form_name,S_INSERT\nFormVendralBill,1\n")
                             << "Power.dat: not a data packet (line 1: ";
    QTest::newRow("other XML") << true << QByteArray("<?xml version=\"1.0\"?>\n<rights/>")
                               << "Power.dat: not a data packet (line 2: root element <rights> instead of <DATAPACKET>)";
    QTest::newRow("truncated") << true << rightsPacket("<ROW Form_name=\"x\" S_INSERT=\"1\"/>").left(200)
                               << "Power.dat: not a data packet (line 1: ";
    QTest::newRow("junk after the packet") << true << rightsPacket("") + "<more/>"
                                           << "Power.dat: not a data packet (line 1: ";
    QTest::newRow("missing METADATA") << true << Header + "<DATAPACKET Version=\"2.0\"><ROWDATA/></DATAPACKET>"
                                      << "Power.dat: no METADATA before ROWDATA";
    QTest::newRow("no METADATA at all") << true << Header + "<DATAPACKET Version=\"2.0\"/>"
                                        << "Power.dat: no METADATA";
    QTest::newRow("unknown fieldtype")
        << true << fieldsStart + "<FIELD attrname=\"PIC\" fieldtype=\"bin.hex\"/></FIELDS></METADATA></DATAPACKET>"
        << "Power.dat: field \"PIC\": unknown field type \"bin.hex\"";
    QTest::newRow("FIELD without name")
        << true << fieldsStart + "<FIELD fieldtype=\"i4\"/></FIELDS></METADATA></DATAPACKET>"
        << "Power.dat: a FIELD without attrname (line 1)";
    QTest::newRow("bad WIDTH")
        << true << fieldsStart + "<FIELD attrname=\"A\" fieldtype=\"string\" WIDTH=\"wide\"/></FIELDS></METADATA></DATAPACKET>"
        << "Power.dat: field \"A\": WIDTH \"wide\" is not a whole number";
    QTest::newRow("field twice")
        << true << fieldsStart + "<FIELD attrname=\"A\" fieldtype=\"i4\"/><FIELD attrname=\"a\" fieldtype=\"i4\"/>"
                                 "</FIELDS></METADATA></DATAPACKET>"
        << "Power.dat: field a appears twice";
    QTest::newRow("bad i4 value")
        << true << rightsPacket("<ROW Form_name=\"a\" S_INSERT=\"1\"/><ROW Form_name=\"b\" S_INSERT=\"x\"/>")
        << "Power.dat: row 2, field S_INSERT: \"x\" is not a whole number";
    QTest::newRow("fraction in i4")
        << true << rightsPacket("<ROW S_INSERT=\"1.5\"/>") << "Power.dat: row 1, field S_INSERT: \"1.5\" is not a whole number";
    QTest::newRow("i4 out of range")
        << true << rightsPacket("<ROW S_INSERT=\"2147483648\"/>")
        << "Power.dat: row 1, field S_INSERT: \"2147483648\" is out of range for i4";
    QTest::newRow("bad RowState")
        << true << rightsPacket("<ROW RowState=\"new\" S_INSERT=\"1\"/>")
        << "Power.dat: row 1: RowState \"new\" is not a whole number";
    QTest::newRow("bad date")
        << true << fieldsStart + "<FIELD attrname=\"D\" fieldtype=\"date\"/></FIELDS></METADATA>"
                                 "<ROWDATA><ROW D=\"20050230\"/></ROWDATA></DATAPACKET>"
        << "Power.dat: row 1, field D: \"20050230\" is not a date (yyyymmdd)";
    QTest::newRow("bad boolean")
        << true << fieldsStart + "<FIELD attrname=\"B\" fieldtype=\"boolean\"/></FIELDS></METADATA>"
                                 "<ROWDATA><ROW B=\"yes\"/></ROWDATA></DATAPACKET>"
        << "Power.dat: row 1, field B: \"yes\" is not TRUE or FALSE";
    QTest::newRow("infinite r8")
        << true << fieldsStart + "<FIELD attrname=\"R\" fieldtype=\"r8\"/></FIELDS></METADATA>"
                                 "<ROWDATA><ROW R=\"inf\"/></ROWDATA></DATAPACKET>"
        << "Power.dat: row 1, field R: \"inf\" is not a number";
}

void tst_DataPacket::brokenFiles()
{
    QFETCH(bool, exists);
    QFETCH(QByteArray, content);
    QFETCH(QString, message);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Power.dat"));
    if (exists)
        QVERIFY(vb::test::writeTestFile(path, content));
    QString text;
    VB_ERROR_TEXT(vb::readDataPacket(path), text);
    QVERIFY2(text.startsWith(message), qPrintable(text));
}

void tst_DataPacket::unwritableValues_data()
{
    QTest::addColumn<PacketField>("column");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("message");

    QTest::newRow("name not an XML name") << field("2ND", "i4") << QVariant(1) << "\"2ND\" is not a usable field name";
    QTest::newRow("name of the change log") << field("RowState", "i4") << QVariant(1)
                                            << "\"RowState\" is not a usable field name";
    QTest::newRow("unknown type") << field("A", "blob") << QVariant(1) << "field A: unknown field type \"blob\"";
    QTest::newRow("control character") << field("A", "string") << QVariant(QStringLiteral("a\x01")) << "row 1, field A: the character U+0001 cannot be stored";
    QTest::newRow("text in integer") << field("A", "i4") << QVariant(QStringLiteral("abc")) << "row 1, field A: \"abc\" is not a whole number";
    QTest::newRow("fraction in integer") << field("A", "i8") << QVariant(2.5) << "row 1, field A: \"2.5\" is not a whole number";
    QTest::newRow("out of range") << field("A", "i2") << QVariant(40000) << "row 1, field A: \"40000\" is out of range for i2";
    QTest::newRow("date in number") << field("A", "r8") << QVariant(QDate(2005, 8, 2)) << "row 1, field A: \"2005-08-02\" is not a number";
}

void tst_DataPacket::unwritableValues()
{
    QFETCH(PacketField, column);
    QFETCH(QVariant, value);
    QFETCH(QString, message);

    DataPacket packet;
    packet.fields = {column};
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
    bad.rows = {{QStringLiteral("five per cent")}};
    QVERIFY_THROWS_EXCEPTION(vb::VendralError, vb::writeDataPacket(path, bad));
    QCOMPARE(readTestFile(path), oldBytes);

    // The disk refuses the write half way (a file size limit applies to root as well).
    DataPacket large = old;
    large.rows = QVector<QVector<QVariant>>(2000, {0.125});
    rlimit previous{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &previous), 0);
    rlimit small = previous;
    small.rlim_cur = 4096;
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    QString error;
    try {
        vb::writeDataPacket(path, large);
    } catch (const vb::VendralError &e) {
        error = e.text();
    }
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);

    QVERIFY2(error.startsWith(QStringLiteral("Orvane.dat: cannot be written (")), qPrintable(error));
    QCOMPARE(readTestFile(path), oldBytes);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("Orvane.dat")});

    vb::writeDataPacket(path, large);
    QCOMPARE(vb::readDataPacket(path).rows.size(), 2000);
}

QTEST_GUILESS_MAIN(tst_DataPacket)
#include "tst_datapacket.moc"
