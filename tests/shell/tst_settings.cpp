#include "shell/Errors.h"
#include "shell/Settings.h"
#include "shell/data/DataPacket.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace vb;

namespace {

QString writeText(const QTemporaryDir &dir, const QString &name, const QByteArray &text)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size()) {
        qFatal("cannot write %s", qPrintable(path));
    }
    return path;
}

// Orvane.dat with the given columns, all as text cells, in the order given.
QString writeParameters(const QTemporaryDir &dir, const QList<QPair<QString, QString>> &columns)
{
    DataPacket p;
    QVector<QVariant> row;
    for (const auto &[name, value] : columns) {
        p.fields.push_back({name, QStringLiteral("string"), 20, 0});
        row.push_back(value.isEmpty() ? QVariant() : QVariant(value));
    }
    p.rows.push_back(row);
    const QString path = dir.filePath(QStringLiteral("Orvane.dat"));
    writeDataPacket(path, p);
    return path;
}

const QList<QPair<QString, QString>> Complete = {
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
    void completeParametersAreRead();
    void brokenParameters_data();
    void brokenParameters();
};

void TestSettings::operatorContext_data()
{
    QTest::addColumn<QByteArray>("ini");   // empty: no file
    QTest::addColumn<QStringList>("codes");
    QTest::newRow("as written") << QByteArray("[privite]\nuserid=E001\nstoreid=S01\nstockid=A02\n")
                                << QStringList{"E001", "S01", "A02"};
    QTest::newRow("names in any case, raw values")
        << QByteArray("[PRIVITE]\nUserID = E,01\nStoreId=S\\01\nSTOCKID=A02\n") << QStringList{"E,01", "S\\01", "A02"};
    QTest::newRow("missing keys") << QByteArray("[privite]\nuserid=E001\n") << QStringList{"E001", "", ""};
    QTest::newRow("other section only") << QByteArray("[public]\nuserid=E001\n") << QStringList{"", "", ""};
    QTest::newRow("no file") << QByteArray() << QStringList{"", "", ""};
}

void TestSettings::operatorContext()
{
    QFETCH(QByteArray, ini);
    QFETCH(QStringList, codes);
    QTemporaryDir dir;
    const QString path = ini.isEmpty() ? dir.filePath(QStringLiteral("Orvane.ini"))
                                       : writeText(dir, QStringLiteral("Orvane.ini"), ini);
    ModuleState state;
    state.operatorCode = QStringLiteral("old");
    readOperatorContext(state, path);
    QCOMPARE((QStringList{state.operatorCode, state.storeCode, state.warehouseCode}), codes);
}

void TestSettings::completeParametersAreRead()
{
    QTemporaryDir dir;
    ModuleState state;
    readSystemParameters(state, writeParameters(dir, Complete));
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
    typed.fields = {{"LOWER_QTY", "i4", 0, 0}, {"PROD_CODE", "i4", 0, 0}, {"TOTAL_KIND", "i4", 0, 0},
                    {"TAX_SAL", "r8", 0, 0},   {"QTY_DOT", "i4", 0, 0},   {"PRICE_DOT", "i4", 0, 0},
                    {"TOTAL_DOT", "i4", 0, 0}, {"TAX_DOT", "i4", 0, 0}};
    typed.rows = {{0, 0, 0, QVariant(), 0, 2, 0, 0}};
    writeDataPacket(dir.filePath(QStringLiteral("typed.dat")), typed);
    readSystemParameters(state, dir.filePath(QStringLiteral("typed.dat")));
    QCOMPARE(state.TAX_SAL, 0.0);   // empty rate: no tax
    QCOMPARE(state.PRICE_DOT, 2);
}

void TestSettings::brokenParameters_data()
{
    QTest::addColumn<QString>("column");     // the column changed
    QTest::addColumn<QString>("value");      // its new value; "-" leaves the column out
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("lowerQty");       // read before the error?
    QTest::addColumn<int>("totalKind");      // read before the error?
    QTest::newRow("PROD_CODE not a number") << "PROD_CODE" << "a" << "Orvane.dat 的 PROD_CODE 不是整數: 'a'..!" << 2 << 9;
    QTest::newRow("PROD_CODE empty") << "PROD_CODE" << "" << "Orvane.dat 的 PROD_CODE 不是整數: ''..!" << 2 << 9;
    QTest::newRow("TOTAL_KIND fraction") << "TOTAL_KIND" << "1.5" << "Orvane.dat 的 TOTAL_KIND 不是整數: '1.5'..!" << 2 << 9;
    QTest::newRow("TAX_SAL not a number") << "TAX_SAL" << "5%" << "Orvane.dat 的 TAX_SAL 不是數值: '5%'..!" << 2 << 1;
    QTest::newRow("TAX_DOT missing") << "TAX_DOT" << "-" << "Orvane.dat 缺少欄位 TAX_DOT..!" << 2 << 1;
    QTest::newRow("LOWER_QTY missing") << "LOWER_QTY" << "-" << "Orvane.dat 缺少欄位 LOWER_QTY..!" << 7 << 9;
}

void TestSettings::brokenParameters()
{
    QFETCH(QString, column);
    QFETCH(QString, value);
    QFETCH(QString, error);
    QFETCH(int, lowerQty);
    QFETCH(int, totalKind);
    QList<QPair<QString, QString>> columns;
    for (const auto &c : Complete) {
        if (c.first != column) {
            columns.push_back(c);
        } else if (value != QLatin1String("-")) {
            columns.push_back({c.first, value});
        }
    }
    QTemporaryDir dir;
    ModuleState state;
    state.LOWER_QTY = 7;
    state.TOTAL_KIND = 9;
    QVERIFY_THROWS_EXCEPTION(VendralError, readSystemParameters(state, writeParameters(dir, columns)));
    try {
        readSystemParameters(state, writeParameters(dir, columns));
    } catch (const VendralError &e) {
        QCOMPARE(e.text(), error);
    }
    QCOMPARE(state.LOWER_QTY, lowerQty);
    QCOMPARE(state.TOTAL_KIND, totalKind);

    // A missing file is an error that names it.
    QTemporaryDir empty;
    try {
        readSystemParameters(state, empty.filePath(QStringLiteral("Orvane.dat")));
        QFAIL("a missing Orvane.dat was accepted");
    } catch (const VendralError &e) {
        QVERIFY2(e.text().contains(QStringLiteral("Orvane.dat")), qPrintable(e.text()));
    }
}

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
