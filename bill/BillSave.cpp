/*
 * Saves a bill by replacing its stored header and lines within one transaction, and detects
 * whether another workstation changed the bill in the meantime. Record sets, query results and
 * outgoing values are read as cells and hashed the same way, so a digest taken at loading can be
 * compared with one of the stored rows. A save locks the stored header, compares digests, deletes
 * the old rows, inserts the new ones and returns the digest of what it sent. That digest is what
 * the next save of the bill expects as its loaded state; an empty digest means that no bill is
 * stored.
 */
#include "bill/BillSave.h"

#include "bill/BillLayout.h"
#include "bill/BillSql.h"
#include "bill/HeaderScreen.h"
#include "shell/data/RecordSet.h"
#include "shell/db/Connection.h"
#include "shell/db/Query.h"
#include "shell/db/Transaction.h"

#include <QCryptographicHash>
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace vb::bill {

namespace {

const QString kNumber = QStringLiteral("MASTERBILLID");

// How each column's value is written.
enum class Write { ValueOrNull, TextOrEmpty, ZeroWhenEmpty, HundredWhenEmpty, HeaderDate, AccountDate };

// A column not named here is written as it is, null included. This is the reverse of lineRule,
// whose fallback is text, so a new header column that must not be null has to be added to the
// list.
Write headerRule(const QString &column)
{
    static const QStringList text = {
        QStringLiteral("CUST_ID"),    QStringLiteral("CUST_NAME"),     QStringLiteral("SOURCEID"),
        QStringLiteral("SOURCE_DATE"), QStringLiteral("STOCK_NAME"),   QStringLiteral("FLAG"),
        QStringLiteral("FR_FLAG"),    QStringLiteral("NOTE"),          QStringLiteral("REC_MEM"),
        QStringLiteral("REC_ADD"),    QStringLiteral("REC_PHONE"),     QStringLiteral("INVOICE_NUM"),
        QStringLiteral("HOME_BILLID"), QStringLiteral("INVOICE_CLASS"), QStringLiteral("PROJ_ID")};
    if (column == QLatin1String("U_DIS"))
        return Write::HundredWhenEmpty;
    if (column == QLatin1String("ACC_DATE"))
        return Write::AccountDate;
    return text.contains(column) ? Write::TextOrEmpty : Write::ValueOrNull;
}

// Unlisted columns fall through to TextOrEmpty, so a new numeric line column has to join one of
// the two lists; otherwise its number is sent as text and its null as empty text.
Write lineRule(const QString &column)
{
    static const QStringList nullable = {
        QStringLiteral("QTY"),      QStringLiteral("U_PRICE"),   QStringLiteral("AMT"),
        QStringLiteral("V_QTY"),    QStringLiteral("V_PRICE"),   QStringLiteral("PACK1_QTY"),
        QStringLiteral("PACK2_QTY"), QStringLiteral("SALE_PRICE"), QStringLiteral("AVG_COST"),
        QStringLiteral("PACK_QTY")};
    static const QStringList zero = {QStringLiteral("ORDER_QTY"), QStringLiteral("STD_COST"),
                                     QStringLiteral("B_PRICE"), QStringLiteral("GIVE_QTY"),
                                     QStringLiteral("V_GIVE_QTY")};
    if (column == QLatin1String("U_DIS"))
        return Write::HundredWhenEmpty;
    if (column == QLatin1String("ACC_DATE"))
        return Write::AccountDate;
    // The line's own BILL_DATE is ignored: each line gets the header's, so header and lines cannot
    // be stored with different dates.
    if (column == QLatin1String("BILL_DATE"))
        return Write::HeaderDate;
    if (nullable.contains(column))
        return Write::ValueOrNull;
    return zero.contains(column) ? Write::ZeroWhenEmpty : Write::TextOrEmpty;
}

// One value as it goes to the database and into the digest, read straight from where it is
// kept: a line's packed row, a result row or, for the header, a field.
struct Cell
{
    enum class Kind { Null, Number, Integer, Text };
    Kind kind = Kind::Null;
    double number = 0;
    qint64 integer = 0;
    std::string_view text;   // UTF-8, alive until the cell is bound and digested

    static Cell ofNumber(double value) { return {Kind::Number, value, 0, {}}; }
    static Cell ofText(std::string_view value) { return {Kind::Text, 0, 0, value}; }
};

// Only a view, without a copy: the byte array must stay alive and unchanged for as long as the
// cell made from it is used.
std::string_view bytesOf(const QByteArray &bytes)
{
    return {bytes.constData(), size_t(bytes.size())};
}

// scratch keeps the text of the value.
Cell cellOf(const QVariant &value, QByteArray &scratch)
{
    // Null is tested before the type, since a null variant can still carry a type such as double
    // and would otherwise come out as 0.
    if (!value.isValid() || value.isNull())
        return {};
    switch (value.typeId()) {
    case QMetaType::Double: return Cell::ofNumber(value.toDouble());
    case QMetaType::Int:
    case QMetaType::LongLong: return {Cell::Kind::Integer, 0, value.toLongLong(), {}};
    // Other types, dates and booleans among them, go as their text. The next call with the same
    // scratch overwrites it, so a cell has to be used before another is read.
    default:
        scratch = value.toString().toUtf8();
        return Cell::ofText(bytesOf(scratch));
    }
}

// Where a set's values are read: the packed rows, unless a record is being edited, whose
// values only the set itself knows.
class StoredCells
{
public:
    // The choice between packed rows and the set is made once, here. Slots taken from this object
    // hold only while the set does not enter or leave editing, so build a new one after such a
    // change.
    explicit StoredCells(const RecordSet &set)
        : m_set(set), m_store(set.isEditing() ? nullptr : set.rowStore())
    {
    }

    // The field's storage slot, or -1 when its value comes from the set.
    int slotOf(int field) const { return m_store ? m_set.storageSlot(field) : -1; }

    Cell at(int row, int field, int slot, QByteArray &scratch) const
    {
        // A negative slot covers both a set being edited and a field without packed storage;
        // either way m_store is not touched.
        if (slot < 0)
            return cellOf(m_set.viewValue(row, field), scratch);
        const RowStore::Row *packed = m_set.storedRow(row).row;
        if (m_store->isNull(packed, slot))
            return {};
        switch (m_store->kind(slot)) {
        case RowStore::Kind::Number: return Cell::ofNumber(m_store->number(packed, slot));
        case RowStore::Kind::Integer: return {Cell::Kind::Integer, 0, m_store->integer(packed, slot), {}};
        case RowStore::Kind::Text: return Cell::ofText(m_store->text(packed, slot));
        }
        return {};
    }

private:
    const RecordSet &m_set;
    const RowStore *m_store;
};

Cell cellOf(const db::Query &query, int column, QByteArray &scratch)
{
    if (query.isNull(column))
        return {};
    switch (query.column(column).type) {
    case ColumnType::Text: return Cell::ofText(query.text(column));
    case ColumnType::Integer: return {Cell::Kind::Integer, 0, query.integer(column), {}};
    case ColumnType::Number: return Cell::ofNumber(query.number(column));
    default: return cellOf(query.value(column), scratch);
    }
}

// The header's values, then each line's, in one buffer; the lines are put in order of their
// bytes before one hash is taken over everything, so their order does not count. A value is
// self-delimiting: a record set holds empty text as null, so the two are one here, and numbers
// go as their bytes, exact like their shortest text.
class DigestBuilder
{
public:
    // Each value starts with a tag byte, and text also carries its length, so neighbouring columns
    // cannot run together: "AB","C" and "A","BC" give different bytes. The tag also separates
    // kinds: integer 1 and number 1.0 differ, so a column must arrive as the same kind from the
    // set, the query and the save for digests to match.
    void add(const Cell &cell)
    {
        switch (cell.kind) {
        case Cell::Kind::Null: break;
        case Cell::Kind::Number:
            m_bytes.push_back('D');
            appendRaw(cell.number);
            return;
        case Cell::Kind::Integer:
            m_bytes.push_back('I');
            appendRaw(cell.integer);
            return;
        case Cell::Kind::Text:
            // Empty text leaves the switch and gets the null tag, so a column written as empty
            // text by TextOrEmpty still matches a null in the record set.
            if (cell.text.empty())
                break;
            m_bytes.push_back('S');
            appendRaw(quint32(cell.text.size()));
            m_bytes.append(cell.text);
            return;
        }
        m_bytes.push_back('N');
    }
    void endHeader()
    {
        m_headerEnd = m_bytes.size();
        m_lineStart = m_headerEnd;
    }
    void endLine()
    {
        // Lines are kept as offset and size, not as views, because m_bytes may move in memory as
        // it grows.
        m_lines.push_back({m_lineStart, m_bytes.size() - m_lineStart});
        m_lineStart = m_bytes.size();
    }

    // Without a finished header the result is empty, not the hash of nothing, since callers read
    // an empty digest as "no bill". Values added after the last endLine are not hashed.
    QByteArray result()
    {
        if (m_headerEnd == 0)
            return {};
        std::vector<std::string_view> lines;
        lines.reserve(m_lines.size());
        for (const auto &[at, size] : m_lines)
            lines.push_back(std::string_view(m_bytes).substr(at, size));
        // Sorting ignores the order of lines but keeps duplicates: a bill with the same line twice
        // differs from one that has it once.
        std::sort(lines.begin(), lines.end());
        QCryptographicHash hash(QCryptographicHash::Sha1);
        hash.addData(QByteArrayView(m_bytes.data(), qsizetype(m_headerEnd)));
        for (const std::string_view line : lines)
            hash.addData(QByteArrayView(line.data(), qsizetype(line.size())));
        return hash.result();
    }

private:
    template <typename T>
    void appendRaw(T value)
    {
        // The bytes are in the machine's own order, so digests compare only between machines of
        // the same byte order.
        char bytes[sizeof value];
        std::memcpy(bytes, &value, sizeof value);
        m_bytes.append(bytes, sizeof value);
    }

    std::string m_bytes;
    size_t m_headerEnd = 0;   // 0 until the header is in: a header has at least one value
    size_t m_lineStart = 0;
    std::vector<std::pair<size_t, size_t>> m_lines;
};

// One bound column: where its value comes from and how it is written.
struct Binding
{
    Write rule;
    int field;   // in the record set the value comes from
    int slot;    // its packed storage, -1 when read through the set
    int param;   // in the insert statement
};

std::vector<Binding> bindings(const QStringList &columns, Write (*rule)(const QString &), const RecordSet &set,
                              const db::Query &insert, const StoredCells *cells = nullptr)
{
    // Names are resolved to indexes once per save, so the loop over the lines does no lookups. The
    // insert's parameters must bear the column names. Without cells, as for the header, the slot
    // stays -1.
    std::vector<Binding> out;
    out.reserve(size_t(columns.size()));
    for (const QString &column : columns) {
        const int field = set.fieldByName(column).index();
        out.push_back({rule(column), field, cells ? cells->slotOf(field) : -1, insert.paramIndex(column)});
    }
    return out;
}

// The value the rule writes; scratch keeps a converted text.
Cell written(Write rule, const Cell &value, const Cell &headerDate, const Cell &accountDate, QByteArray &scratch)
{
    // Examples: a null U_DIS becomes 100.0, a null ORDER_QTY becomes 0.0, and an integer 7 in a
    // text column becomes "7". A zero that was entered is not null and stays 0, so a discount
    // column holding 0 is not turned into 100.
    switch (rule) {
    case Write::ValueOrNull: return value;
    case Write::TextOrEmpty:
        switch (value.kind) {
        case Cell::Kind::Null: return Cell::ofText({});
        case Cell::Kind::Number: scratch = numberToText(value.number).toUtf8(); return Cell::ofText(bytesOf(scratch));
        case Cell::Kind::Integer: scratch = QByteArray::number(value.integer); return Cell::ofText(bytesOf(scratch));
        case Cell::Kind::Text: return value;
        }
        return value;
    case Write::ZeroWhenEmpty: return value.kind == Cell::Kind::Null ? Cell::ofNumber(0.0) : value;
    case Write::HundredWhenEmpty: return value.kind == Cell::Kind::Null ? Cell::ofNumber(100.0) : value;
    case Write::HeaderDate: return headerDate;
    case Write::AccountDate: return accountDate;
    }
    return value;
}

void bind(db::Query &query, int param, const Cell &cell)
{
    switch (cell.kind) {
    case Cell::Kind::Null: query.setNull(param); break;
    case Cell::Kind::Number: query.setNumber(param, cell.number); break;
    case Cell::Kind::Integer: query.setInteger(param, cell.integer); break;
    case Cell::Kind::Text: query.setText(param, cell.text); break;
    }
}

} // namespace

// ---------------------------------------------------------------- digest

QByteArray BillDigest::ofSets(const RecordSet &header, const RecordSet &lines)
{
    // A missing header gives the empty digest, which save takes as a bill not stored yet.
    if (!header.isActive() || header.isEmpty())
        return {};
    DigestBuilder digest;
    QByteArray scratch;
    const StoredCells headerCells(header);
    const int current = header.viewCurrentRow();
    for (const QString &column : masterColumns()) {
        const int field = header.fieldByName(column).index();
        digest.add(headerCells.at(current, field, headerCells.slotOf(field), scratch));
    }
    digest.endHeader();
    // With the line set closed, the digest covers the header alone and equals that of a bill
    // without lines.
    if (lines.isActive()) {
        const StoredCells cells(lines);
        std::vector<std::pair<int, int>> fields;   // field, slot
        for (const QString &column : lineInsertColumns()) {
            const int field = lines.fieldByName(column).index();
            fields.emplace_back(field, cells.slotOf(field));
        }
        // Rows without a product are counted here although saveOnce does not write them, so such a
        // row makes this digest differ from the one a save returns.
        for (int row = 0; row < lines.recordCount(); ++row) {
            for (const auto &[field, slot] : fields)
                digest.add(cells.at(row, field, slot, scratch));
            digest.endLine();
        }
    }
    return digest.result();
}

// The header query must already stand on its row, as it is not advanced here. The line query must
// be open and before its first row; it is read to its end.
QByteArray BillDigest::ofQueries(db::Query &header, db::Query &lines)
{
    DigestBuilder digest;
    QByteArray scratch;
    for (const QString &column : masterColumns())
        digest.add(cellOf(header, header.columnIndex(column), scratch));
    digest.endHeader();
    std::vector<int> columns;
    for (const QString &column : lineInsertColumns())
        columns.push_back(lines.columnIndex(column));
    while (lines.next()) {
        for (int column : columns)
            digest.add(cellOf(lines, column, scratch));
        digest.endLine();
    }
    return digest.result();
}

// The flag picks the advice: a changed bill can be loaded again with F9, while a deleted one can
// only be left.
BillConflict::BillConflict(bool deleted) : VendralError(deleted ? deletedText() : changedText()) {}

QString BillConflict::changedText()
{
    return QStringLiteral("單據已被其他工作站修改或刪除，未存檔..!\n按「還原F9」載入已存檔的單據..!");
}

QString BillConflict::deletedText()
{
    return QStringLiteral("單據已被其他工作站刪除，未存檔..!\n按「還原F9」離開此單據..!");
}

// The save itself draws no number; it writes the one in the header. The advice to save again
// therefore counts on the caller giving the bill a new number first.
BillNumberTaken::BillNumberTaken(const QString &number)
    : VendralError(QStringLiteral("單據編號「%1」已被其他單據使用，未存檔..!\n按「儲存F8」以新的編號存檔..!").arg(number))
{
}

// ---------------------------------------------------------------- saving

struct BillSaver::Statements
{
    explicit Statements(db::Connection &c)
        : stored(c), storedLines(c), deleteLines(c), deleteHeader(c), insertHeader(c), insertLine(c)
    {
    }
    db::Query stored;
    db::Query storedLines;
    db::Query deleteLines;
    db::Query deleteHeader;
    db::Query insertHeader;
    db::Query insertLine;
};

BillSaver::BillSaver(db::Connection &writing) : m_writing(writing) {}

// Defined here because the unique pointer needs the complete Statements type to destroy it.
BillSaver::~BillSaver() = default;

void BillSaver::prepare()
{
    if (m_statements)
        return;
    // Built in a local and handed over last: if a statement cannot be set up, m_statements stays
    // empty and the next save starts again from the beginning.
    auto s = std::make_unique<Statements>(m_writing);
    s->stored.setSql(sql::lockHeader());
    s->storedLines.setSql(sql::linesOfBill());
    s->deleteLines.setSql(sql::deleteLinesOfBill());
    s->deleteHeader.setSql(sql::deleteHeader());
    s->insertHeader.setSql(sql::insertHeader(masterColumns()));
    s->insertLine.setSql(sql::insertLine(lineInsertColumns()));
    m_statements = std::move(s);
}

QByteArray BillSaver::save(RecordSet &header, RecordSet &lines, const QDate &accountDate, const QByteArray &loaded)
{
    const QString account = accountDate.toString(QString::fromLatin1(kDateFormat));
    // Cleared once per save, before the retries. An update conflict runs the whole of saveOnce
    // again, including the comparison with the stored bill, so a change committed meanwhile is
    // noticed.
    m_foundUnconfirmed = false;
    return db::retryOnUpdateConflict([&] { return saveOnce(header, lines, account, loaded); });
}

QByteArray BillSaver::saveOnce(RecordSet &header, RecordSet &lines, const QString &accountDate,
                               const QByteArray &loaded)
{
    prepare();
    Statements &s = *m_statements;
    const QVariant number = header.fieldByName(kNumber).value();
    // The two date cells only point into these byte arrays, which must therefore outlive both
    // insert loops.
    const QByteArray headerDateText = header.fieldByName(QStringLiteral("BILL_DATE")).asString().toUtf8();
    const QByteArray accountDateText = accountDate.toUtf8();
    const Cell headerDate = Cell::ofText(bytesOf(headerDateText));
    const Cell account = Cell::ofText(bytesOf(accountDateText));
    // The walk reads the packed rows: a pending line is posted first and every packet fetched,
    // as moving through the set would.
    lines.checkBrowseMode();
    lines.fetchAll();

    db::Transaction transaction(m_writing);

    // The stored bill, its header row locked until the end of this transaction, must still be
    // the one this window loaded.
    s.stored.setParam(kNumber, number);
    s.stored.open();
    // Stays empty when no row has this number, which is the expected state for a new bill.
    QByteArray stored;
    if (s.stored.next()) {
        s.storedLines.setParam(kNumber, number);
        s.storedLines.open();
        stored = BillDigest::ofQueries(s.stored, s.storedLines);
        s.storedLines.close();
    }
    s.stored.close();
    // Both empty: a new bill, go on. Loaded empty but a bill stored: the number is taken. Loaded
    // present but nothing stored: deleted elsewhere. Both present but different: changed
    // elsewhere. The test against m_unconfirmed comes first, or a new bill whose commit did arrive
    // would be reported as a taken number.
    if (stored != loaded) {
        // A commit whose answer was lost may have reached the database: the bill stored is then
        // the one this window sent, no other workstation's.
        if (!stored.isEmpty() && stored == m_unconfirmed)
            m_foundUnconfirmed = true;
        else if (loaded.isEmpty())
            throw BillNumberTaken(number.toString());
        else
            throw BillConflict(stored.isEmpty());
    }
    // The header is replaced even if only a line changed. BillData::openLinesOfOneSave relies on
    // this: a new header version is how a reader notices that the lines were saved in between.
    if (!stored.isEmpty()) {
        s.deleteLines.setParam(kNumber, number);
        s.deleteLines.exec();
        s.deleteHeader.setParam(kNumber, number);
        s.deleteHeader.exec();
    }

    DigestBuilder digest;
    // scratch backs the value as read, converted the text a rule makes from it. Both are reused
    // for the next column, so each cell is bound and digested before the loop moves on.
    QByteArray scratch;
    QByteArray converted;
    for (const Binding &b : bindings(masterColumns(), headerRule, header, s.insertHeader)) {
        const Cell cell = written(b.rule, cellOf(header.fieldAt(b.field).value(), scratch), headerDate, account,
                                  converted);
        bind(s.insertHeader, b.param, cell);
        // The digest takes the value after its rule, such as 100 for an empty U_DIS, because that
        // is what the next save will read back from the database.
        digest.add(cell);
    }
    digest.endHeader();
    s.insertHeader.exec();

    const StoredCells cells(lines);
    const std::vector<Binding> lineBindings = bindings(lineInsertColumns(), lineRule, lines, s.insertLine, &cells);
    const int product = lines.fieldByName(QStringLiteral("PROD_ID")).index();
    const int productSlot = cells.slotOf(product);
    for (int row = 0; row < lines.recordCount(); ++row) {
        // A line without a product is neither inserted nor digested; digesting it would make the
        // next comparison fail against the stored lines.
        if (cells.at(row, product, productSlot, scratch).kind == Cell::Kind::Null)
            continue;
        for (const Binding &b : lineBindings) {
            const Cell cell = written(b.rule, cells.at(row, b.field, b.slot, scratch), headerDate, account, converted);
            bind(s.insertLine, b.param, cell);
            digest.add(cell);
        }
        s.insertLine.exec();
        digest.endLine();
    }

    // Taken before the commit so that it is at hand if the connection breaks during it.
    const QByteArray sent = digest.result();
    try {
        transaction.commit();
    } catch (const DbError &) {
        // With the connection lost, the outcome is unknown. If the commit arrived, the next save
        // through this object finds a bill equal to m_unconfirmed and replaces it; if not, the
        // stored bill still equals loaded and the save proceeds as usual. The error reaches the
        // caller in both cases.
        if (m_writing.isLost())
            m_unconfirmed = sent;
        throw;
    }
    // A confirmed commit settles any earlier doubt; a digest left here could later pass off a
    // stored bill as this window's own unanswered save.
    m_unconfirmed.clear();
    return sent;
}

} // namespace vb::bill
