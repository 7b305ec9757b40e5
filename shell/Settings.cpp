/*
 * Fills a ModuleState from two local files and does two small jobs on the database: listing
 * warehouse codes and adding a window to the form catalogue. The ini values pass through a length
 * and control-character check before they are stored, while the parameter row goes through a small
 * reader that turns cells into integers or rates and names the file and column when it cannot. The
 * two readers set separate fields of the state, so neither needs the other to have run. Failures
 * leave as exceptions, except a duplicate row on insert, which counts as already registered.
 */
#include "shell/Settings.h"

#include "shell/Errors.h"
#include "shell/IniFile.h"
#include "shell/Text.h"
#include "shell/data/DataPacket.h"
#include "shell/data/Field.h"
#include "shell/db/Query.h"

#include <QFileInfo>

namespace vb {

namespace {

// The spelling is part of the file format: the lookup uses this name, so correcting it here would
// miss the section in existing files.
const QString Section = QStringLiteral("privite");

// How a cell of Orvane.dat reads as text: numbers as the fields show them, empty cells empty.
QString cellText(const QVariant &cell)
{
    if (!cell.isValid() || cell.isNull()) {
        return {};
    }
    if (cell.typeId() == QMetaType::Double) {
        return numberToText(cell.toDouble());
    }
    // Written as digits so the integer readers can convert it; QVariant's own text would be "true"
    // or "false", which toInt rejects.
    if (cell.typeId() == QMetaType::Bool) {
        return cell.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    }
    return cell.toString().trimmed();
}

// Reads cells of the packet's first row by column name. The packet must have at least one row,
// because cell() takes rows.first() without checking.
class ParameterRow
{
public:
    ParameterRow(const DataPacket &packet, const QString &file) : m_packet(packet), m_file(file) {}

    QVariant cell(const QString &column) const
    {
        const int index = m_packet.fieldIndex(column);
        if (index < 0) {
            throw VendralError(QStringLiteral("%1 缺少欄位 %2..!").arg(m_file, column));
        }
        const auto &row = m_packet.rows.first();
        // A row shorter than the field list gives an invalid cell, which reads as empty text: 0
        // from lenientInteger and rate, an error from strictInteger.
        return index < row.size() ? row[index] : QVariant();
    }
    // Empty or not a number: 0.
    int lenientInteger(const QString &column) const
    {
        bool ok = false;
        // Text such as "12.5" or "abc" fails toInt and gives 0, but a column that is absent
        // altogether still throws in cell().
        const int v = cellText(cell(column)).toInt(&ok);
        return ok ? v : 0;
    }
    int strictInteger(const QString &column) const
    {
        const QString t = cellText(cell(column));
        bool ok = false;
        const int v = t.toInt(&ok);
        // Empty text fails the conversion too, so a blank cell is an error here and not 0.
        if (!ok) {
            throw VendralError(QStringLiteral("%1 的 %2 不是整數: '%3'..!").arg(m_file, column, t));
        }
        return v;
    }
    double rate(const QString &column) const
    {
        const QVariant c = cell(column);
        // A number cell is taken as it is: its text would be rounded.
        if (c.typeId() == QMetaType::Double) {
            return c.toDouble();
        }
        const QString t = cellText(c);
        // Blank means a rate of 0, whereas text that is there but is no number throws below.
        if (t.isEmpty()) {
            return 0;
        }
        const std::optional<double> v = numberFromText(t);
        if (!v) {
            throw VendralError(QStringLiteral("%1 的 %2 不是數值: '%3'..!").arg(m_file, column, t));
        }
        return *v;
    }

private:
    // A reference, not a copy: the packet must outlive this object.
    const DataPacket &m_packet;
    QString m_file;
};

// A value of [privite] as the database and the file system can take it.
QString checkedValue(const IniFile &ini, const QString &iniPath, const QString &key, qsizetype maxLength)
{
    const QString value = ini.value(Section, key);
    const auto where = [&] { return QStringLiteral("%1 的 [%2] %3").arg(iniPath, Section, key); };
    // size() counts UTF-16 units, so a character outside the basic plane counts as two. With a
    // limit of 10, ten units pass and eleven throw.
    if (value.size() > maxLength)
        throw BrokenSettingsFile(QStringLiteral("%1 太長: %2 個字, 最多 %3 個字..!").arg(where()).arg(value.size()).arg(maxLength));
    for (const QChar c : value) {
        // Tabs and line breaks count as control characters too. The code is padded to four hex
        // digits, so a tab is reported as U+0009.
        if (c.category() == QChar::Other_Control)
            throw BrokenSettingsFile(QStringLiteral("%1 含有控制字元 (U+%2)..!")
                                         .arg(where(), QStringLiteral("%1").arg(c.unicode(), 4, 16, QLatin1Char('0')).toUpper()));
    }
    return value;
}

} // namespace

void readOperatorContext(ModuleState &state, const QString &iniPath)
{
    const IniFile ini = IniFile::load(iniPath);
    // The codes go to CHG_USER, STORE_ID and STOCK_ID, each VARCHAR(10); the library is a path.
    // Every value is checked before any is kept.
    const QString operatorCode = checkedValue(ini, iniPath, QStringLiteral("userid"), 10);
    const QString storeCode = checkedValue(ini, iniPath, QStringLiteral("storeid"), 10);
    const QString warehouseCode = checkedValue(ini, iniPath, QStringLiteral("stockid"), 10);
    const QString terminalLibrary = checkedValue(ini, iniPath, QStringLiteral("pdtlibrary"), 4096);
    state.operatorCode = operatorCode;
    state.storeCode = storeCode;
    state.warehouseCode = warehouseCode;
    state.terminalLibrary = terminalLibrary;
}

void readSystemParameters(ModuleState &state, const QString &datPath)
{
    const DataPacket packet = readDataPacket(datPath);
    const QString file = QFileInfo(datPath).fileName();
    // Must come before the first cell is read, since ParameterRow relies on a first row being
    // there.
    if (packet.rows.isEmpty()) {
        throw VendralError(QStringLiteral("%1 沒有資料..!").arg(file));
    }
    const ParameterRow row(packet, file);
    state.LOWER_QTY = row.lenientInteger(QStringLiteral("LOWER_QTY"));
    state.PROD_CODE = row.strictInteger(QStringLiteral("PROD_CODE"));
    state.TOTAL_KIND = row.strictInteger(QStringLiteral("TOTAL_KIND"));
    // If this column throws, LOWER_QTY, PROD_CODE and TOTAL_KIND are already replaced while the
    // four DOT values keep their old contents.
    state.TAX_SAL = row.rate(QStringLiteral("TAX_SAL"));
    state.QTY_DOT = row.lenientInteger(QStringLiteral("QTY_DOT"));
    state.PRICE_DOT = row.lenientInteger(QStringLiteral("PRICE_DOT"));
    state.TOTAL_DOT = row.lenientInteger(QStringLiteral("TOTAL_DOT"));
    state.TAX_DOT = row.lenientInteger(QStringLiteral("TAX_DOT"));
}

QStringList warehouseCodes(db::Connection &connection)
{
    db::Query q(connection);
    q.setSql(QStringLiteral("SELECT STOCK_ID FROM STOCK_ITEM ORDER BY STOCK_ID"));
    q.open();
    QStringList codes;
    while (q.next()) {
        codes << q.value(0).toString();
    }
    return codes;
}

bool registerForm(db::Connection &connection, const QString &formName, const QString &caption,
                  const QString &masterTable)
{
    db::Query find(connection);
    find.setSql(QStringLiteral("SELECT FORM_NAME FROM SYS_FORMDATA WHERE FORM_NAME = :FORM_NAME"));
    find.setParam(QStringLiteral("FORM_NAME"), formName);
    find.open();
    if (find.next()) {
        return false;
    }
    find.close();
    db::Query insert(connection);
    insert.setSql(QStringLiteral("INSERT INTO SYS_FORMDATA (FORM_NAME, FORM_CAPTION, MASTER_TABLE) "
                                 "VALUES (:FORM_NAME, :FORM_CAPTION, :MASTER_TABLE)"));
    insert.setParam(QStringLiteral("FORM_NAME"), formName);
    insert.setParam(QStringLiteral("FORM_CAPTION"), caption);
    insert.setParam(QStringLiteral("MASTER_TABLE"), masterTable);
    // The lookup and the insert are separate statements, so a row can appear between them. That
    // case ends in false like a row found at the start; other database errors go on to the caller.
    try {
        insert.exec();
    } catch (const DbError &e) {
        // Another workstation registered the window a moment ago: the row is there, as wanted.
        if (e.sqlCode() == -803) {
            return false;
        }
        throw;
    }
    return true;
}

} // namespace vb
