#include "bill/BillNumber.h"

#include "bill/BillSql.h"
#include "shell/Errors.h"
#include "shell/db/Connection.h"
#include "shell/db/Query.h"
#include "shell/db/Transaction.h"

#include <QDate>

namespace vb::bill {

namespace {

const QString kBillDate = QStringLiteral("BILL_DATE");
const QString kLastId = QStringLiteral("LAST_ID");

// The date's characters 1-4, 6-7 and 9-10, once it is known to be a real date of that form.
QString datePart(const QString &billDate)
{
    if (!isBillDate(billDate))
        throw VendralError(QStringLiteral("單據日期「%1」不正確..!").arg(billDate));
    return billDate.mid(0, 4) + billDate.mid(5, 2) + billDate.mid(8, 2);
}

void insertCounter(db::Connection &writing, const QString &table, const QString &billDate, qint64 lastId)
{
    db::Query insert(writing);
    insert.setSql(sql::insertCounter(table));
    insert.setParam(kBillDate, billDate);
    insert.setParam(kLastId, lastId);
    insert.exec();
}

bool numberStored(db::Connection &writing, const QString &number)
{
    db::Query stored(writing);
    stored.setSql(sql::billStored());
    stored.setParam(QStringLiteral("MASTERBILLID"), number);
    stored.open();
    return stored.next();
}

qint64 highestStored(db::Connection &writing, const QString &billDate)
{
    db::Query highest(writing);
    highest.setSql(sql::highestStoredCounter());
    highest.setParam(QStringLiteral("DATE_PART"), datePart(billDate));
    highest.open();
    return highest.next() && !highest.isNull(0) ? highest.integer(0) : 0;
}

// One draw in one transaction: the value before the increment. Without record versions a draw
// that meets another's uncommitted increment waits for it and then increments the committed
// value, instead of failing with an update conflict and starting again.
qint64 drawOnce(db::Connection &writing, const QString &table, const QString &billDate)
{
    db::Transaction transaction(writing, db::Concurrency::WaitForCommit);
    qint64 drawn = 0;
    {
        db::Query draw(writing);
        draw.setSql(sql::drawCounter(table));
        draw.setParam(kBillDate, billDate);
        // A missing counter row reads as a NULL LAST_ID, which the draw treats as missing anyway.
        draw.openRow();
        const bool found = draw.next() && !draw.isNull(0);
        if (found) {
            drawn = draw.integer(0) - 1;
        }
        draw.close();
        if (!found) {
            // No counter yet: this draw takes 1 and leaves 2. A workstation creating the row at
            // the same moment makes this insert fail on the unique key, and the draw runs again.
            insertCounter(writing, table, billDate, 2);
            drawn = 1;
        }
    }
    // A counter behind the stored bills (the table reset, bills brought in from elsewhere) gave a
    // number that is taken. It moves past the date's highest stored number while this draw still
    // holds its row, so every other draw of the date waits and then goes on from there.
    if (numberStored(writing, formatBillNumber(billDate, drawn))) {
        drawn = highestStored(writing, billDate) + 1;
        db::Query set(writing);
        set.setSql(sql::setCounter(table));
        set.setParam(kBillDate, billDate);
        set.setParam(kLastId, drawn + 1);
        set.exec();
    }
    transaction.commit();
    return drawn;
}

} // namespace

bool isBillDate(const QString &text)
{
    return text.size() == 10 && QDate::fromString(text, QStringLiteral("yyyy/MM/dd")).isValid();
}

QString formatBillNumber(const QString &billDate, qint64 counter)
{
    return datePart(billDate) + QString::number(counter).rightJustified(4, QLatin1Char('0'));
}

void ensureCounterRow(db::Connection &writing, const QString &table, const QString &billDate)
{
    if (!isBillDate(billDate))
        return;   // a date box being cleared or typed into: the posting refuses such a date
    db::Query count(writing);
    count.setSql(sql::counterCount(table));
    count.setParam(kBillDate, billDate);
    count.open();
    const qint64 rows = count.next() ? count.integer(0) : 0;
    count.close();
    if (rows > 0)
        return;
    try {
        insertCounter(writing, table, billDate, 1);
    } catch (const DbError &error) {
        if (!db::isUniqueViolation(error))
            throw;
    }
}

QString GetNewBillID(db::Connection &writing, const QString &table, const QString &billDate)
{
    datePart(billDate);   // a date of another form draws nothing
    for (int attempt = 1;; ++attempt) {
        try {
            const qint64 drawn = db::retryOnUpdateConflict([&] { return drawOnce(writing, table, billDate); });
            return formatBillNumber(billDate, drawn);
        } catch (const DbError &error) {
            if (!db::isUniqueViolation(error) || attempt >= db::kRetryAttempts)
                throw;
        }
    }
}

} // namespace vb::bill
