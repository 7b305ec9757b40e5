/*
 * Fetches product and project texts, one parameterised query per lookup. Each public function
 * hands its SQL and named values to firstRow, which returns a list of the requested length whether
 * or not a row came back, so the callers index the result without a check. Nothing is kept between
 * calls.
 */
#include "screen/LineHints.h"

#include "bill/BillSql.h"
#include "shell/db/Query.h"

#include <QVariantMap>

namespace vb {

namespace {

// The first row's columns as text; empty texts without a row.
QStringList firstRow(db::Connection &connection, const QString &sql, const QVariantMap &params, int columns)
{
    db::Query query(connection);
    query.setSql(sql);
    // The map's keys are the parameter names without the colon, so each has to match a :NAME in
    // the SQL.
    for (auto it = params.begin(); it != params.end(); ++it) {
        query.setParam(it.key(), it.value());
    }
    query.open();
    QStringList out;
    const bool found = query.next();
    for (int c = 0; c < columns; ++c) {
        out << (found ? query.displayText(c) : QString());
    }
    return out;
}

} // namespace

QString quantityHint(db::Connection &connection, const QString &prodId, const QString &stockId)
{
    const QString all = firstRow(connection, QStringLiteral("SELECT NOW_QTY FROM PRODUCT WHERE PROD_ID = :PROD_ID"),
                                 {{QStringLiteral("PROD_ID"), prodId}}, 1)
                            .first();
    const QString here = firstRow(connection,
                                  QStringLiteral("SELECT NOW_QTY FROM STORE_QTY WHERE PROD_ID = :PROD_ID AND STOCK_ID = :STOCK_ID"),
                                  {{QStringLiteral("PROD_ID"), prodId}, {QStringLiteral("STOCK_ID"), stockId}}, 1)
                             .first();
    // A carriage return parts the two lines. Without a STORE_QTY row for this stockId the second
    // figure is blank, not 0.
    return QStringLiteral("現有數量: ") + all + QChar(13) + QStringLiteral("分倉數量: ") + here;
}

QString priceHint(db::Connection &connection, const QString &prodId)
{
    // The labels below go by position, p[0] to p[3], so a change to the column order here has to
    // be made there too.
    const QStringList p = firstRow(connection,
                                   QStringLiteral("SELECT CAST(SALE_PRICE AS NUMERIC(8,2)), CAST(PSALE_PRICE AS NUMERIC(8,2)), "
                                                  "CAST(STD_COST AS NUMERIC(8,2)), CAST(AVG_COST AS NUMERIC(8,2)) "
                                                  "FROM PRODUCT WHERE PROD_ID = :PROD_ID"),
                                   {{QStringLiteral("PROD_ID"), prodId}}, 4);
    const QChar cr(13);
    return QStringLiteral("市價    :") + p[0] + cr + QStringLiteral("售價    :") + p[1] + cr + QStringLiteral("標準成本: ")
        + p[2] + cr + QStringLiteral("平均成本: ") + p[3];
}

QString projectName(db::Connection &connection, const QString &projId)
{
    return firstRow(connection, bill::sql::projectName(),
                    {{QStringLiteral("PROJ_ID"), projId}}, 1)
        .first();
}

} // namespace vb
