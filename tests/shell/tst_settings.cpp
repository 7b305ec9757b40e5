#include "bill/BillData.h"
#include "bill/DisplayFormats.h"
#include "shell/Errors.h"
#include "shell/Settings.h"
#include "shell/data/DataPacket.h"
#include "support/Checks.h"
#include "support/TestFiles.h"

#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using namespace vb;

namespace {

// Returns the full path so that the call can stand directly where a reader wants one. A failed or
// short write ends the whole program through qFatal, since any result after it would mean nothing.
QString writeText(const QTemporaryDir &dir, const QString &name, const QByteArray &text)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size()) {
        qFatal("cannot write %s", qPrintable(path));
    }
    return path;
}

using Columns = QList<QPair<QString, QString>>;

// Orvane.dat with the given columns, all as text cells, in the order given; further rows hold
// the values of `later` (every column of the first row, in any order).
QString writeParameters(const QTemporaryDir &dir, const Columns &columns, const QList<QVariantMap> &later = {})
{
    // Field definitions and cells are pushed in the same loop, because a cell belongs to a column
    // only by its position in the row.
    DataPacket p;
    QVector<QVariant> row;
    for (const auto &[name, value] : columns) {
        p.fields.push_back({name, QStringLiteral("string"), 20, 0});
        // An empty text becomes a null cell, not an empty string; this is how the "empty" test
        // rows reach the reader.
        row.push_back(value.isEmpty() ? QVariant() : QVariant(value));
    }
    p.rows.push_back(row);
    for (const QVariantMap &values : later) {
        QVector<QVariant> next;
        for (const auto &column : columns) {
            // Looking values up by column name puts them in the order of the fields, whatever
            // order the map has. A name the map lacks gives an invalid QVariant, that is, an empty
            // cell.
            next.push_back(values.value(column.first));
        }
        p.rows.push_back(next);
    }
    const QString path = dir.filePath(QStringLiteral("Orvane.dat"));
    writeDataPacket(path, p);
    return path;
}

// The complete columns with one changed ("-": left out).
Columns with(const Columns &columns, const QString &column, const QString &value)
{
    // Builds a new list and keeps the order of the columns. For example, with(Complete, "TAX_DOT",
    // "-") gives the seven other columns, and a name that is not in the list changes nothing.
    Columns changed;
    for (const auto &c : columns) {
        if (c.first != column) {
            changed.push_back(c);
        } else if (value != QLatin1String("-")) {
            changed.push_back({c.first, value});
        }
    }
    return changed;
}

// TAX_DOT is deliberately no number: the set still has to be read without an error, with TAX_DOT
// as 0. The other values differ from the presets used in the tests below.
const Columns Complete = {
    {"LOWER_QTY", "2"}, {"PROD_CODE", "1"}, {"TOTAL_KIND", "1"}, {"TAX_SAL", "0.05"},
    {"QTY_DOT", "1"},   {"PRICE_DOT", "2"}, {"TOTAL_DOT", "3"},  {"TAX_DOT", "x"},
};

} // namespace

class TestSettings : public QObject
{
    Q_OBJECT

private slots:
    void operatorContext_data();
    void operatorContext();
    void refusedOperatorContext_data();
    void refusedOperatorContext();
    void completeParametersAreRead();
    void lenientColumnsReadZero_data();
    void lenientColumnsReadZero();
    void brokenParameters_data();
    void brokenParameters();
    void decimalsDriveTheirOwnFields_data();
    void decimalsDriveTheirOwnFields();
};

void TestSettings::operatorContext_data()
{
    QTest::addColumn<QByteArray>("ini");   // empty: no file
    QTest::addColumn<QStringList>("codes");
    // The expected codes are listed as operator, store, warehouse, which come from userid, storeid
    // and stockid. The section name is matched in the spelling "privite".
    QTest::newRow("as written") << QByteArray("[privite]\nuserid=E001\nstoreid=S01\nstockid=A02\n")
                                << QStringList{"E001", "S01", "A02"};
    // The comma and the backslash must survive as they are. QSettings' own ini format would take
    // the first for a list separator and the second for an escape.
    QTest::newRow("names in any case, raw values")
        << QByteArray("[PRIVITE]\nUserID = E,01\nStoreId=S\\01\nSTOCKID=A02\n") << QStringList{"E,01", "S\\01", "A02"};
    // A key that is absent gives an empty code and no error, and so does an absent section or file
    // in the rows below.
    QTest::newRow("missing keys") << QByteArray("[privite]\nuserid=E001\n") << QStringList{"E001", "", ""};
    QTest::newRow("other section only") << QByteArray("[public]\nuserid=E001\n") << QStringList{"", "", ""};
    QTest::newRow("no file") << QByteArray() << QStringList{"", "", ""};
    // 王小明 and 生鮮 as the old platform writes them.
    QTest::newRow("Big5") << QByteArray("[privite]\r\nuserid=\xA4\xFD\xA4\x70\xA9\xFA\r\nstockid=\xA5\xCD\xC2\x41\r\n")
                          << QStringList{"王小明", "", "生鮮"};
    // One pair of surrounding quotes is removed, but a blank inside them belongs to the value: "
    // A02" keeps its leading space.
    QTest::newRow("quoted values") << QByteArray("[privite]\nuserid=\"E001\"\nstoreid=\"\"\nstockid=\" A02\"\n")
                                   << QStringList{"E001", "", " A02"};
}

void TestSettings::refusedOperatorContext_data()
{
    QTest::addColumn<QByteArray>("bytes");   // empty: a FIFO
    QTest::addColumn<QString>("error");
    QTest::newRow("FIFO") << QByteArray() << "Orvane.ini: 無法讀取 (不是一般檔案，而是具名管道 (FIFO))";
    QTest::newRow("neither UTF-8 nor Big5") << QByteArray("[privite]\nuserid=Jos\xE9\n")
                                            << "Orvane.ini: 第 2 行既不是 UTF-8 也不是 Big5 文字";
    // Values the columns cannot take: checked when read, named by file, section and key; "%1" is
    // the file's path.
    QTest::newRow("operator code longer than its column")
        << QByteArray("[privite]\nuserid=" + QByteArray(100000, 'E') + "\nstockid=A02\n")
        << "%1 的 [privite] userid 太長: 100000 個字, 最多 10 個字..!";
    QTest::newRow("eleven characters") << QByteArray("[privite]\nstoreid=S0123456789\n")
                                       << "%1 的 [privite] storeid 太長: 11 個字, 最多 10 個字..!";
    QTest::newRow("NUL in a code") << QByteArray("[privite]\nuserid=E001\nstockid=A\x00" "02\n", 35)
                                   << "%1 的 [privite] stockid 含有控制字元 (U+0000)..!";
    QTest::newRow("tab in a code") << QByteArray("[privite]\nstoreid=S\t01\n")
                                   << "%1 的 [privite] storeid 含有控制字元 (U+0009)..!";
    QTest::newRow("escape in the library path") << QByteArray("[privite]\npdtlibrary=/opt/pdt\x1b[2J.so\n")
                                                << "%1 的 [privite] pdtlibrary 含有控制字元 (U+001B)..!";
}

void TestSettings::refusedOperatorContext()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Orvane.ini"));
    error = error.arg(path);
    if (bytes.isEmpty()) {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else {
        writeText(dir, QStringLiteral("Orvane.ini"), bytes);
    }
    ModuleState state;
    state.operatorCode = QStringLiteral("old");
    // Nobody writes to the FIFO: a read that waits for a writer fails when its time is up.
    QCOMPARE(vb::test::errorOfBoundedRead([&] { readOperatorContext(state, path); }), error);
    if (!bytes.isEmpty()) {
        // The codes of a refused file keep what they were.
        QString text;
        VB_ERROR_TEXT(readOperatorContext(state, path), text);
        QCOMPARE(text, error);
        QCOMPARE((QStringList{state.operatorCode, state.storeCode, state.warehouseCode}),
                 (QStringList{"old", "", ""}));
    }
}

void TestSettings::operatorContext()
{
    QFETCH(QByteArray, ini);
    QFETCH(QStringList, codes);
    QTemporaryDir dir;
    // The "no file" row only gets a path in the empty directory; nothing is created there.
    const QString path = ini.isEmpty() ? dir.filePath(QStringLiteral("Orvane.ini"))
                                       : writeText(dir, QStringLiteral("Orvane.ini"), ini);
    ModuleState state;
    // Rows without a userid expect "" and not "old": a successful read replaces the earlier code
    // even when the file has none.
    state.operatorCode = QStringLiteral("old");
    readOperatorContext(state, path);
    QCOMPARE((QStringList{state.operatorCode, state.storeCode, state.warehouseCode}), codes);
}

void TestSettings::completeParametersAreRead()
{
    QTemporaryDir dir;
    ModuleState state;
    // Only the first row counts: later rows, different or broken, change nothing.
    const QVariantMap second = {{"LOWER_QTY", "0"}, {"PROD_CODE", "0"}, {"TOTAL_KIND", "2"}, {"TAX_SAL", "0.1"},
                                {"QTY_DOT", "3"},   {"PRICE_DOT", "0"}, {"TOTAL_DOT", "1"},  {"TAX_DOT", "2"}};
    QVariantMap broken = second;
    broken["PROD_CODE"] = "x";
    // The `broken` row has "x" in PROD_CODE, which is an error in the first row, so passing here
    // shows that later rows are not even checked.
    VB_CHECK(readSystemParameters(state, writeParameters(dir, Complete, {second, broken})));
    QCOMPARE(state.LOWER_QTY, 2);
    QCOMPARE(state.PROD_CODE, 1);
    QCOMPARE(state.TOTAL_KIND, 1);
    QCOMPARE(state.TAX_SAL, 0.05);
    QCOMPARE(state.QTY_DOT, 1);
    QCOMPARE(state.PRICE_DOT, 2);
    QCOMPARE(state.TOTAL_DOT, 3);
    QCOMPARE(state.TAX_DOT, 0);   // not a number: 0

    // Typed cells as the store system writes them read the same.
    DataPacket typed;
    // The cells below follow this order of fields, so the null is TAX_SAL and the 2 is PRICE_DOT.
    typed.fields = {{"LOWER_QTY", "i4", 0, 0}, {"PROD_CODE", "i4", 0, 0}, {"TOTAL_KIND", "i4", 0, 0},
                    {"TAX_SAL", "r8", 0, 0},   {"QTY_DOT", "i4", 0, 0},   {"PRICE_DOT", "i4", 0, 0},
                    {"TOTAL_DOT", "i4", 0, 0}, {"TAX_DOT", "i4", 0, 0}};
    typed.rows = {{0, 0, 0, QVariant(), 0, 2, 0, 0}};
    writeDataPacket(dir.filePath(QStringLiteral("typed.dat")), typed);
    // The same state is used again. TAX_SAL still holds 0.05 from the read before, so the 0.0
    // expected next must come from the empty cell.
    readSystemParameters(state, dir.filePath(QStringLiteral("typed.dat")));
    QCOMPARE(state.TAX_SAL, 0.0);   // empty rate: no tax
    QCOMPARE(state.PRICE_DOT, 2);

    // A rate cell is read as it is stored, to its last digit.
    typed.rows = {{2, 1, 1, 0.1 + 0.2, 0, 2, 0, 0}};
    writeDataPacket(dir.filePath(QStringLiteral("typed.dat")), typed);
    // In doubles 0.1 + 0.2 is not 0.3 but the neighbour 0.30000000000000004. Any rounding to fewer
    // digits between file and state would show as a different text at 17 digits.
    readSystemParameters(state, dir.filePath(QStringLiteral("typed.dat")));
    // (QCOMPARE compares doubles within a tolerance.)
    QCOMPARE(QString::number(state.TAX_SAL, 'g', 17), QStringLiteral("0.30000000000000004"));
    // The previous packet set LOWER_QTY to 0, so a 2 shows that the rewritten file was really
    // read.
    QCOMPARE(state.LOWER_QTY, 2);
}

// The columns read as "text, converted to an integer": empty or not a whole number is 0, no error.
void TestSettings::lenientColumnsReadZero_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("expected");
    // Five columns with four rows each make twenty cases. PROD_CODE, TOTAL_KIND and TAX_SAL are
    // left out because bad text in them is an error, as brokenParameters shows.
    for (const char *column : {"LOWER_QTY", "QTY_DOT", "PRICE_DOT", "TOTAL_DOT", "TAX_DOT"}) {
        const QByteArray name(column);
        QTest::newRow(name + " empty") << column << "" << 0;
        // The Chinese numeral for two is not converted, so it counts as no number.
        QTest::newRow(name + " not a number") << column << "二" << 0;
        QTest::newRow(name + " nan") << column << "nan" << 0;
        // Blanks around the digits are ignored: " 2 " reads 2 and does not fall back to 0.
        QTest::newRow(name + " blanks around") << column << " 2 " << 2;
    }
}

void TestSettings::lenientColumnsReadZero()
{
    QFETCH(QString, column);
    QFETCH(QString, value);
    QFETCH(int, expected);
    QTemporaryDir dir;
    ModuleState state;
    // A 7 in all five fields means that an expected 0 has to be written by the read; skipping a
    // bad cell would leave 7.
    state.LOWER_QTY = state.QTY_DOT = state.PRICE_DOT = state.TOTAL_DOT = state.TAX_DOT = 7;
    VB_CHECK(readSystemParameters(state, writeParameters(dir, with(Complete, column, value))));
    // Maps each column name to its field so that one comparison serves whichever column the row
    // changed.
    const QMap<QString, int> read = {{"LOWER_QTY", state.LOWER_QTY}, {"QTY_DOT", state.QTY_DOT},
                                     {"PRICE_DOT", state.PRICE_DOT}, {"TOTAL_DOT", state.TOTAL_DOT},
                                     {"TAX_DOT", state.TAX_DOT}};
    QCOMPARE(read.value(column), expected);
    QCOMPARE(state.TOTAL_KIND, 1);   // the later columns were read too
}

void TestSettings::brokenParameters_data()
{
    QTest::addColumn<QString>("column");     // the column changed
    QTest::addColumn<QString>("value");      // its new value; "-" leaves the column out
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("lowerQty");       // read before the error?
    QTest::addColumn<int>("totalKind");      // read before the error?
    // The last two numbers show how far the read got. LOWER_QTY is already 2 from the file, while
    // TOTAL_KIND keeps its preset 9, as PROD_CODE fails before it is reached.
    QTest::newRow("PROD_CODE not a number") << "PROD_CODE" << "a" << "Orvane.dat 的 PROD_CODE 不是整數: 'a'..!" << 2 << 9;
    QTest::newRow("PROD_CODE empty") << "PROD_CODE" << "" << "Orvane.dat 的 PROD_CODE 不是整數: ''..!" << 2 << 9;
    // A fraction is refused and not rounded or cut to 1.
    QTest::newRow("TOTAL_KIND fraction") << "TOTAL_KIND" << "1.5" << "Orvane.dat 的 TOTAL_KIND 不是整數: '1.5'..!" << 2 << 9;
    // TAX_SAL is read after TOTAL_KIND, so that one has already changed from 9 to 1 when the error
    // comes.
    QTest::newRow("TAX_SAL not a number") << "TAX_SAL" << "5%" << "Orvane.dat 的 TAX_SAL 不是數值: '5%'..!" << 2 << 1;
    // Being readable as a floating-point value is not enough for a rate: NaN and the infinities
    // are refused with the same message as plain text.
    QTest::newRow("TAX_SAL nan") << "TAX_SAL" << "NaN" << "Orvane.dat 的 TAX_SAL 不是數值: 'NaN'..!" << 2 << 1;
    QTest::newRow("TAX_SAL infinite") << "TAX_SAL" << "-inf" << "Orvane.dat 的 TAX_SAL 不是數值: '-inf'..!" << 2 << 1;
    QTest::newRow("TAX_SAL infinity") << "TAX_SAL" << "Infinity" << "Orvane.dat 的 TAX_SAL 不是數值: 'Infinity'..!" << 2 << 1;
    // Unlike the lenient columns, an empty TOTAL_KIND is an error and does not read 0.
    QTest::newRow("TOTAL_KIND empty") << "TOTAL_KIND" << "" << "Orvane.dat 的 TOTAL_KIND 不是整數: ''..!" << 2 << 9;
    QTest::newRow("TOTAL_KIND missing") << "TOTAL_KIND" << "-" << "Orvane.dat 缺少欄位 TOTAL_KIND..!" << 2 << 9;
    // Lenient about its value does not mean optional: TAX_DOT may hold nonsense, but the column
    // has to be there.
    QTest::newRow("TAX_DOT missing") << "TAX_DOT" << "-" << "Orvane.dat 缺少欄位 TAX_DOT..!" << 2 << 1;
    // LOWER_QTY comes first, so both presets, 7 and 9, are still in place.
    QTest::newRow("LOWER_QTY missing") << "LOWER_QTY" << "-" << "Orvane.dat 缺少欄位 LOWER_QTY..!" << 7 << 9;
}

void TestSettings::brokenParameters()
{
    QFETCH(QString, column);
    QFETCH(QString, value);
    QFETCH(QString, error);
    QFETCH(int, lowerQty);
    QFETCH(int, totalKind);
    QTemporaryDir dir;
    ModuleState state;
    // Neither preset equals the value in Complete (2 and 1), so each field tells whether it was
    // read before the error.
    state.LOWER_QTY = 7;
    state.TOTAL_KIND = 9;
    QString text;
    VB_ERROR_TEXT(readSystemParameters(state, writeParameters(dir, with(Complete, column, value))), text);
    QCOMPARE(text, error);
    QCOMPARE(state.LOWER_QTY, lowerQty);
    QCOMPARE(state.TOTAL_KIND, totalKind);

    // A missing file is an error that names it.
    QTemporaryDir empty;
    // Only the start of the message is compared, because the text in the parentheses goes on past
    // the fixed part.
    VB_ERROR_TEXT(readSystemParameters(state, empty.filePath(QStringLiteral("Orvane.dat"))), text);
    QVERIFY2(text.startsWith(QStringLiteral("Orvane.dat: 找不到檔案 (")), qPrintable(text));
}

// Each decimals setting shapes the fields of its own, and a value outside 0 to 3 keeps the
// stored format of each.
void TestSettings::decimalsDriveTheirOwnFields_data()
{
    QTest::addColumn<QStringList>("decimals");   // QTY_DOT, PRICE_DOT, TOTAL_DOT, TAX_DOT
    QTest::addColumn<QStringList>("formats");    // V_QTY, V_PRICE, AMT, TOTAL_AMT, TOTAL_MONEY, TOTAL_TAX
    // QTY_DOT 1 gives V_QTY one decimal, PRICE_DOT 2 gives V_PRICE and AMT two, TOTAL_DOT 3 gives
    // TOTAL_AMT and TOTAL_MONEY three, and TAX_DOT 0 leaves TOTAL_TAX without any. The four
    // settings differ, so a field tied to the wrong one fails.
    QTest::newRow("1 2 3 0") << QStringList{"1", "2", "3", "0"}
                             << QStringList{"#,#0.0", "#,#0.00", "#,#0.00", "#,#0.000", "#,#0.000", "#,#0"};
    QTest::newRow("3 0 1 2") << QStringList{"3", "0", "1", "2"}
                             << QStringList{"#,#0.000", "#,#0", "#,#0", "#,#0.0", "#,#0.0", "#,#0.00"};
    // An empty TAX_DOT reads 0.
    QTest::newRow("outside 0 to 3") << QStringList{"4", "-1", "7", ""}
                                    << QStringList{"", "#,0.00", "#,0.00", "#,0.00", "", "#,#0"};
}

void TestSettings::decimalsDriveTheirOwnFields()
{
    QFETCH(QStringList, decimals);
    QFETCH(QStringList, formats);
    Columns columns = Complete;
    const QStringList names = {"QTY_DOT", "PRICE_DOT", "TOTAL_DOT", "TAX_DOT"};
    // Replaces one setting per round and keeps the earlier replacements; the columns outside
    // `names` stay as in Complete.
    for (int i = 0; i < names.size(); ++i) {
        columns = with(columns, names[i], decimals[i]);
    }
    QTemporaryDir dir;
    ModuleState state;
    VB_CHECK(readSystemParameters(state, writeParameters(dir, columns)));
    // Fresh data for each row, so its fields start with their stored formats. The "outside 0 to 3"
    // row expects those back: empty for V_QTY and TOTAL_MONEY, "#,0.00" for V_PRICE, AMT and
    // TOTAL_AMT.
    bill::BillData data;
    bill::applyDisplayFormats(data, state);
    // Same order as the `formats` column, since the two lists are compared position by position.
    const QStringList shown = {
        data.CDS_SaleSub[QStringLiteral("V_QTY")].displayFormat(),
        data.CDS_SaleSub[QStringLiteral("V_PRICE")].displayFormat(),
        data.CDS_SaleSub[QStringLiteral("AMT")].displayFormat(),
        data.CDS_SaleMaster[QStringLiteral("TOTAL_AMT")].displayFormat(),
        data.CDS_SaleMaster[QStringLiteral("TOTAL_MONEY")].displayFormat(),
        data.CDS_SaleMaster[QStringLiteral("TOTAL_TAX")].displayFormat(),
    };
    QCOMPARE(shown, formats);
}

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
