#include "bill/BillSave.h"

#include "bill/BillLayout.h"
#include "bill/BillSql.h"
#include "bill/HeaderScreen.h"
#include "bill/LineWalk.h"
#include "shell/data/RecordSet.h"
#include "shell/db/Connection.h"
#include "shell/db/Query.h"
#include "shell/db/Transaction.h"

#include <QCryptographicHash>
#include <algorithm>

namespace vb::bill {

namespace {

const QString kNumber = QStringLiteral("MASTERBILLID");

// How each column's value is written.
enum class Write { ValueOrNull, TextOrEmpty, ZeroWhenEmpty, HundredWhenEmpty, HeaderDate, AccountDate };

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
    if (column == QLatin1String("BILL_DATE"))
        return Write::HeaderDate;
    if (nullable.contains(column))
        return Write::ValueOrNull;
    return zero.contains(column) ? Write::ZeroWhenEmpty : Write::TextOrEmpty;
}

// One bound column: where its value comes from and how it is written.
struct Binding
{
    QString name;
    Write rule;
    int field;   // in the record set the value comes from
};

std::vector<Binding> bindings(const QStringList &columns, Write (*rule)(const QString &), const RecordSet &set)
{
    std::vector<Binding> out;
    out.reserve(size_t(columns.size()));
    for (const QString &column : columns)
        out.push_back({column, rule(column), set.fieldByName(column).index()});
    return out;
}

QVariant written(const Binding &b, const RecordSet &set, const QString &headerDate, const QString &accountDate)
{
    const Field &f = set.fieldAt(b.field);
    switch (b.rule) {
    case Write::ValueOrNull: return f.value();
    case Write::TextOrEmpty: return f.asString();
    case Write::ZeroWhenEmpty: return f.isNull() ? QVariant(0.0) : f.value();
    case Write::HundredWhenEmpty: return f.isNull() ? QVariant(100.0) : f.value();
    case Write::HeaderDate: return headerDate;
    case Write::AccountDate: return accountDate;
    }
    return {};
}

// A value in a form that reads the same from a record set and from the database. A record set
// holds empty text as null, so the two are one here. Numbers go as their bytes: exact like their
// shortest text, and far cheaper on a bill of many lines.
void appendValue(QByteArray &out, const QVariant &value)
{
    const bool emptyText = value.typeId() == QMetaType::QString && value.toString().isEmpty();
    if (!value.isValid() || value.isNull() || emptyText) {
        out.append('N');
        return;
    }
    switch (value.typeId()) {
    case QMetaType::Double: {
        const double number = value.toDouble();
        out.append('D').append(reinterpret_cast<const char *>(&number), sizeof number);
        break;
    }
    case QMetaType::Int:
    case QMetaType::LongLong: {
        const qint64 number = value.toLongLong();
        out.append('I').append(reinterpret_cast<const char *>(&number), sizeof number);
        break;
    }
    default: {
        const QByteArray bytes = value.toString().toUtf8();
        out.append('S').append(QByteArray::number(bytes.size())).append(':').append(bytes);
        break;
    }
    }
}

QByteArray rowBytes(const std::vector<QVariant> &values)
{
    QByteArray out;
    for (const QVariant &v : values)
        appendValue(out, v);
    return out;
}

} // namespace

// ---------------------------------------------------------------- digest

void BillDigest::setHeader(const std::vector<QVariant> &values)
{
    m_header = rowBytes(values);
}

void BillDigest::addLine(const std::vector<QVariant> &values)
{
    m_lines.push_back(QCryptographicHash::hash(rowBytes(values), QCryptographicHash::Sha1));
}

QByteArray BillDigest::result()
{
    if (m_header.isEmpty())
        return {};
    std::sort(m_lines.begin(), m_lines.end());
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(m_header);
    for (const QByteArray &line : m_lines)
        hash.addData(line);
    return hash.result();
}

QByteArray BillDigest::ofSets(const RecordSet &header, const RecordSet &lines)
{
    if (!header.isActive() || header.isEmpty())
        return {};
    BillDigest digest;
    std::vector<QVariant> values;
    for (const QString &column : masterColumns())
        values.push_back(header.fieldByName(column).value());
    digest.setHeader(values);
    if (lines.isActive()) {
        std::vector<int> fields;
        for (const QString &column : lineInsertColumns())
            fields.push_back(lines.fieldByName(column).index());
        for (int row = 0; row < lines.recordCount(); ++row) {
            values.clear();
            for (int f : fields)
                values.push_back(lines.viewValue(row, f));
            digest.addLine(values);
        }
    }
    return digest.result();
}

QByteArray BillDigest::ofQueries(db::Query &header, db::Query &lines)
{
    BillDigest digest;
    std::vector<QVariant> values;
    for (const QString &column : masterColumns())
        values.push_back(header.value(column));
    digest.setHeader(values);
    std::vector<int> fields;
    for (const QString &column : lineInsertColumns())
        fields.push_back(lines.columnIndex(column));
    while (lines.next()) {
        values.clear();
        for (int f : fields)
            values.push_back(lines.value(f));
        digest.addLine(values);
    }
    return digest.result();
}

BillConflict::BillConflict()
    : VendralError(QStringLiteral("單據已被其他工作站修改或刪除，未存檔..!"))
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

BillSaver::~BillSaver() = default;

void BillSaver::prepare()
{
    if (m_statements)
        return;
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
    return db::retryOnUpdateConflict([&] { return saveOnce(header, lines, account, loaded); });
}

QByteArray BillSaver::saveOnce(RecordSet &header, RecordSet &lines, const QString &accountDate,
                               const QByteArray &loaded)
{
    prepare();
    Statements &s = *m_statements;
    const QVariant number = header.fieldByName(kNumber).value();
    const QString headerDate = header.fieldByName(QStringLiteral("BILL_DATE")).asString();

    db::Transaction transaction(m_writing);

    // The stored bill, its header row locked until the end of this transaction, must still be
    // the one this window loaded.
    s.stored.setParam(kNumber, number);
    s.stored.open();
    QByteArray stored;
    if (s.stored.next()) {
        s.storedLines.setParam(kNumber, number);
        s.storedLines.open();
        stored = BillDigest::ofQueries(s.stored, s.storedLines);
        s.storedLines.close();
    }
    s.stored.close();
    if (stored != loaded)
        throw BillConflict();
    if (!stored.isEmpty()) {
        s.deleteLines.setParam(kNumber, number);
        s.deleteLines.exec();
        s.deleteHeader.setParam(kNumber, number);
        s.deleteHeader.exec();
    }

    BillDigest digest;
    std::vector<QVariant> values;
    for (const Binding &b : bindings(masterColumns(), headerRule, header)) {
        values.push_back(written(b, header, headerDate, accountDate));
        s.insertHeader.setParam(b.name, values.back());
    }
    digest.setHeader(values);
    s.insertHeader.exec();

    const std::vector<Binding> lineBindings = bindings(lineInsertColumns(), lineRule, lines);
    const Field &product = lines.fieldByName(QStringLiteral("PROD_ID"));
    walkRecords(lines, [&](RecordSet &) {
        if (product.isNull())
            return;
        values.clear();
        for (const Binding &b : lineBindings) {
            values.push_back(written(b, lines, headerDate, accountDate));
            s.insertLine.setParam(b.name, values.back());
        }
        s.insertLine.exec();
        digest.addLine(values);
    });

    transaction.commit();
    return digest.result();
}

} // namespace vb::bill
