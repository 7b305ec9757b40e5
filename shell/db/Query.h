#pragma once

#include "shell/data/RowSource.h"
#include "shell/Errors.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <string_view>

namespace vb::db {

class Connection;

// A statement on a connection: close, set text, bind named parameters, then open or exec.
// Parameters are written ":NAME" in the text and bound by name (case-insensitive); a name may occur
// several times, but not inside strings, comments, quoted names, the body of EXECUTE BLOCK or a
// definition (CREATE/ALTER/RECREATE), where ":NAME" is a PSQL variable. A parameter right after
// LIKE, CONTAINING, STARTING [WITH] or SIMILAR TO takes a pattern longer than its column.
// The connection prepares each text once and reuses the prepared statement.
// Values are never spliced into the text.
class Query : public RowSource
{
public:
    explicit Query(Connection &connection);
    ~Query() override;
    Query(const Query &) = delete;
    Query &operator=(const Query &) = delete;

    void setSql(const QString &sql);   // closes an open cursor first; clears bound values
    QString sql() const;
    QStringList paramNames() const;    // distinct names in order of first appearance, upper case

    // An invalid (default) QVariant binds NULL. Strings, numbers (int/qlonglong/double), bools,
    // QDate/QTime/QDateTime and QByteArray (raw bytes, for blobs). A text bound to a blob has no
    // size limit. Throws VendralError for a name the text does not have.
    void setParam(const QString &name, const QVariant &value);
    void clearParams();

    // Binding by index, for a statement run many times: the position of the name among
    // paramNames(), found once (throws VendralError for a name the text does not have).
    int paramIndex(const QString &name) const;
    void setParam(int index, const QVariant &value);
    // Typed values go into the message as they are, without a QVariant or a text conversion on
    // the way; they bind as the QVariant of the same value would.
    void setNull(int index);
    void setNumber(int index, double value);
    void setInteger(int index, qint64 value);
    void setText(int index, std::string_view utf8);   // copied

    // A statement without a result set.
    void exec();
    // Like exec(), and returns the rows it inserted, updated or deleted. Asking costs one more
    // round trip on a server, so only callers that need the count use it.
    int execCounted();
    // A SELECT (cursor), or a statement with a single output row (... RETURNING, EXECUTE PROCEDURE).
    void open();
    // Like open() for a statement with a single output row, without asking the server whether a
    // RETURNING clause met a row (a round trip on a server): when it met none, the row reads as
    // NULLs, so the caller tells by a column that a real row never has NULL.
    void openRow();
    bool isActive() const;
    void close();

    // RowSource: after open(), next() moves onto the first row.
    int columnCount() const override;
    ColumnInfo column(int index) const override;
    bool next() override;
    bool isNull(int index) const override;
    double number(int index) const override;
    qint64 integer(int index) const override;
    std::string_view text(int index) const override;

    int columnIndex(const QString &name) const;   // case-insensitive; -1 when absent
    // The current row's value: null -> invalid QVariant; text -> QString; integer -> qlonglong;
    // number -> double; date, time, timestamp -> QDate, QTime, QDateTime (local, to the
    // millisecond; text() keeps the server's 1/10,000 s).
    QVariant value(int index) const;
    QVariant value(const QString &name) const;
    // The value as text: exact numerics with their scale ("100.00"), doubles in shortest form.
    QString displayText(int index) const;

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};

} // namespace vb::db
