/*
 * Checks the SELECT that SearchQuery builds from a column, a match mode and a text, first as SQL
 * text and then by the rows it finds in a real database. declareFields() supplies the columns that
 * may be searched, statement() returns the SQL with its parameters, and idsOf() runs them. The
 * rule behind the tests is that a statement may use a faster condition but must select exactly
 * what LIKE alone would. initTestCase() fills the table once, and the other slots only read it.
 */
#include "dialogs/SearchQuery.h"
#include "shell/data/RecordSet.h"
#include "shell/db/Query.h"
#include "support/Checks.h"
#include "support/TestDatabase.h"

#include <QTest>

using vb::MatchMode;
using vb::test::TestDatabase;

namespace {

// Names that differ from each other only where LIKE, "=" and STARTING WITH could disagree:
// trailing and leading blanks, letter case, the wildcard characters themselves, empty and null.
const std::pair<const char *, const char *> Projects[] = {
    {"P01", "AB"},  {"P02", "AB "}, {"P03", "ab"},  {"P04", "ABC"},     {"P05", "A%B"}, {"P06", "A_B"},
    {"P07", "AXB"}, {"P08", ""},    {"P09", nullptr}, {"P10", "生鮮蔬菜"}, {"P11", " AB"},
};

// P09 is absent because a null name satisfies no LIKE, not even %, while the empty name of P08
// does. The codes are in the sorted order that idsOf() produces.
const QString AllNotNull = QStringLiteral("P01 P02 P03 P04 P05 P06 P07 P08 P10 P11");

QString idsOf(vb::db::Connection &db, const QString &sql, const QVariantMap &params)
{
    vb::db::Query q(db);
    q.setSql(sql);
    for (auto it = params.begin(); it != params.end(); ++it)
        q.setParam(it.key(), it.value());
    q.open();
    QStringList ids;
    while (q.next())
        ids << q.value(QStringLiteral("PROJ_ID")).toString();
    // The statements have no ORDER BY, so the rows may come in any order. Sorting makes the joined
    // text comparable, and no rows at all give an empty string.
    ids.sort();
    return ids.join(u' ');
}

// Besides two ordinary columns the list holds a calculated field and a name containing a quote,
// the two special cases for building a condition.
void declareFields(vb::RecordSet &set)
{
    set.addField(vb::FieldDef::text(QStringLiteral("PROJ_ID"), 20, QStringLiteral("專案代號")));
    set.addField(vb::FieldDef::text(QStringLiteral("PROJ_NAME"), 100, QStringLiteral("專案名稱")));
    vb::FieldDef recid = vb::FieldDef::integer(QStringLiteral("RECID"), QStringLiteral("序"));
    // A calculated field is searched with LIKE alone, even for a text without wildcards such as 1.
    recid.role = vb::FieldRole::Calculated;
    set.addField(recid);
    set.addField(vb::FieldDef::text(QStringLiteral("A\"B"), 10));
}

} // namespace

class tst_SearchQuery : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void quotedIdentifiers_data();
    void quotedIdentifiers();
    void columnOutsideTheListNeverReachesTheSql();
    void statements_data();
    void statements();
    void rowsAreLikes_data();
    void rowsAreLikes();

private:
    TestDatabase m_db;
    // Empty until initTestCase() opens it, so the slots that use it go through VB_REQUIRE_SCHEMA
    // first. Declared after m_db, it is destroyed before it.
    std::unique_ptr<vb::db::Connection> m_connection;
};

void tst_SearchQuery::initTestCase()
{
    VB_REQUIRE_SCHEMA();
    VB_CHECK({
        m_connection = m_db.openFreshCopy(QStringLiteral("searchquery"));
        for (const auto &[id, name] : Projects) {
            vb::db::Query q(*m_connection);
            q.setSql(QStringLiteral("INSERT INTO PROJ_ITEM (PROJ_ID, PROJ_NAME) VALUES (:ID, :NAME)"));
            q.setParam(QStringLiteral("ID"), QString::fromUtf8(id));
            // An invalid QVariant stores null for P09, while P08 gets an empty string. The
            // searches for empty text depend on that difference.
            q.setParam(QStringLiteral("NAME"), name ? QVariant(QString::fromUtf8(name)) : QVariant());
            q.exec();
        }
    });
}

void tst_SearchQuery::quotedIdentifiers_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("quoted");

    QTest::newRow("plain") << "PROJ_ID" << "\"PROJ_ID\"";
    // SQL folds an unquoted name to upper case but takes a quoted one literally, so a plain name
    // has to be converted before the quotes go round it.
    QTest::newRow("plain in lower case means upper case") << "proj_id" << "\"PROJ_ID\"";
    QTest::newRow("dollar and digits") << "RDB$X1" << "\"RDB$X1\"";
    QTest::newRow("a quote is doubled") << "A\"B" << "\"A\"\"B\"";
    // A name with quotes or blanks is not plain, so its case is kept and each inner quote is
    // doubled. The whole text then remains a single identifier.
    QTest::newRow("an attempt stays one name") << "X\" = '' OR 1=1 --" << "\"X\"\" = '' OR 1=1 --\"";
    // Not being a plain name, it keeps its lower case.
    QTest::newRow("leading digit is no plain name") << "1a" << "\"1a\"";
}

void tst_SearchQuery::quotedIdentifiers()
{
    QFETCH(QString, name);
    QFETCH(QString, quoted);
    QCOMPARE(vb::quotedIdentifier(name), quoted);
}

// A column is accepted only if it equals a listed name character for character, so lower case, a
// trailing blank and an empty name are all refused, with the name repeated in the message.
void tst_SearchQuery::columnOutsideTheListNeverReachesTheSql()
{
    vb::RecordSet fields;
    declareFields(fields);
    const vb::SearchQuery search(QStringLiteral("PROJ_ITEM"), fields);
    QString text;
    // Only exact names of the list: no other spelling, no text built around one.
    for (const QString &column : {QStringLiteral("proj_id"), QStringLiteral("PROJ_ID\" = '' OR 1=1 --"),
                                  QStringLiteral("PROJ_NAME "), QString()}) {
        VB_ERROR_TEXT(search.statement(column, MatchMode::Exact, QStringLiteral("x")), text);
        QCOMPARE(text, QStringLiteral("查詢欄位 %1 不在欄位清單中").arg(column));
    }
    // A field of the list whose name holds a quote is still one name, which the table lacks.
    VB_REQUIRE_SCHEMA();
    vb::SearchStatement s;
    VB_CHECK(s = search.statement(QStringLiteral("A\"B"), MatchMode::Contains, QStringLiteral("x")));
    QCOMPARE(s.sql, QStringLiteral("SELECT * FROM \"PROJ_ITEM\" WHERE \"A\"\"B\" LIKE :PATTERN"));
    // The database must reject the statement. Its message naming A"B with a single quote shows
    // that the doubled quote was read as part of one column name.
    try {
        idsOf(*m_connection, s.sql, s.params);
        QFAIL("the table has no such column");
    } catch (const vb::DbError &error) {
        // The server's text is printed when the check fails.
        QVERIFY2(error.text().contains(QStringLiteral("A\"B")), qPrintable(error.text()));
    }
}

void tst_SearchQuery::statements_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("pattern");

    const QString like = QStringLiteral("\"PROJ_NAME\" LIKE :PATTERN");
    // Equality in SQL ignores trailing blanks, so "AB" would also find "AB "; the LIKE condition
    // beside it removes such rows. The cast gives the parameter a type of its own instead of the
    // column's, which matters for a text longer than the column.
    const QString equal = QStringLiteral("\"PROJ_NAME\" = CAST(:VALUE AS VARCHAR(8191) CHARACTER SET UTF8) AND ") + like;
    const QString starting = QStringLiteral("\"PROJ_NAME\" STARTING WITH :VALUE AND ") + like;
    QTest::newRow("exact, indexed") << "PROJ_NAME" << 0 << "AB" << equal << "AB";
    QTest::newRow("exact, empty, indexed") << "PROJ_NAME" << 0 << "" << equal << "";
    // A text with % or _ gets LIKE alone, because equality and STARTING WITH would take those
    // characters literally and lose matches.
    QTest::newRow("exact with %") << "PROJ_NAME" << 0 << "A%" << like << "A%";
    QTest::newRow("prefix, indexed") << "PROJ_NAME" << 1 << "AB" << starting << "AB%";
    // An empty prefix fits every name that is not null, so no STARTING WITH is added. An empty
    // exact text does keep its equality.
    QTest::newRow("prefix, empty") << "PROJ_NAME" << 1 << "" << like << "%";
    QTest::newRow("prefix with _") << "PROJ_NAME" << 1 << "A_" << like << "A_%";
    QTest::newRow("contains") << "PROJ_NAME" << 2 << "AB" << like << "%AB%";
    QTest::newRow("contains, empty") << "PROJ_NAME" << 2 << "" << like << "%%";
    QTest::newRow("calculated field") << "RECID" << 1 << "1" << "\"RECID\" LIKE :PATTERN" << "1%";
}

void tst_SearchQuery::statements()
{
    QFETCH(QString, column);
    QFETCH(int, mode);
    QFETCH(QString, text);
    QFETCH(QString, where);
    QFETCH(QString, pattern);

    vb::RecordSet fields;
    declareFields(fields);
    vb::SearchStatement s;
    // The table name is passed in lower case here and must come out as "PROJ_ITEM", the same
    // folding as for any plain name.
    VB_CHECK(s = vb::SearchQuery(QStringLiteral("proj_item"), fields).statement(column, MatchMode(mode), text));
    QCOMPARE(s.sql, QStringLiteral("SELECT * FROM \"PROJ_ITEM\" WHERE ") + where);
    QCOMPARE(s.params.value(QStringLiteral("PATTERN")).toString(), pattern);
    // VALUE exists only in the equality and STARTING WITH forms. It must be the text as entered,
    // without the % that the pattern adds.
    if (s.params.contains(QStringLiteral("VALUE")))
        QCOMPARE(s.params.value(QStringLiteral("VALUE")).toString(), text);
}

void tst_SearchQuery::rowsAreLikes_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("ids");

    QTest::newRow("exact: no trailing blank added") << 0 << "AB" << "P01";
    QTest::newRow("exact: trailing blank counts") << 0 << "AB " << "P02";
    QTest::newRow("exact: leading blank counts") << 0 << " AB" << "P11";
    QTest::newRow("exact: letter case counts") << 0 << "ab" << "P03";
    QTest::newRow("exact: empty text") << 0 << "" << "P08";
    QTest::newRow("exact: Chinese") << 0 << "生鮮蔬菜" << "P10";
    // Must simply find nothing; a text too long for the column is not an error.
    QTest::newRow("exact: longer than the column") << 0 << QString(150, u'A') << "";
    // % may stand for nothing, so AB matches as well as A%B, A_B and AXB. "AB " and ABC do not,
    // since the pattern has to end at B.
    QTest::newRow("exact: % is a wildcard") << 0 << "A%B" << "P01 P05 P06 P07";
    // _ stands for exactly one character, which drops AB from the result of the row above.
    QTest::newRow("exact: _ is a wildcard") << 0 << "A_B" << "P05 P06 P07";
    QTest::newRow("prefix") << 1 << "AB" << "P01 P02 P04";
    QTest::newRow("prefix: trailing blank counts") << 1 << "AB " << "P02";
    QTest::newRow("prefix: letter case counts") << 1 << "ab" << "P03";
    QTest::newRow("prefix: Chinese") << 1 << "生鮮" << "P10";
    QTest::newRow("prefix: empty text, every row not null") << 1 << "" << AllNotNull;
    // The pattern becomes A_%, an A followed by at least one more character. " AB" fails because
    // it starts with a blank.
    QTest::newRow("prefix: _ is a wildcard") << 1 << "A_" << "P01 P02 P04 P05 P06 P07";
    QTest::newRow("prefix: % alone") << 1 << "%" << AllNotNull;
    QTest::newRow("contains") << 2 << "B " << "P02";
    QTest::newRow("contains: empty text, every row not null") << 2 << "" << AllNotNull;
    // The pattern %_% asks for at least one character, so the empty name of P08 drops out along
    // with the null.
    QTest::newRow("contains: _ needs a character") << 2 << "_" << "P01 P02 P03 P04 P05 P06 P07 P10 P11";
    QTest::newRow("contains: letter case counts") << 2 << "b" << "P03";
}

// Each case runs twice, once with the built statement and once with a bare LIKE on the same
// pattern. The second run confirms the expected list itself, so a wrong list cannot hide a
// difference between the two forms.
void tst_SearchQuery::rowsAreLikes()
{
    VB_REQUIRE_SCHEMA();
    QFETCH(int, mode);
    QFETCH(QString, text);
    QFETCH(QString, ids);

    vb::RecordSet fields;
    declareFields(fields);
    VB_CHECK({
        const vb::SearchStatement s =
            vb::SearchQuery(QStringLiteral("PROJ_ITEM"), fields).statement(QStringLiteral("PROJ_NAME"), MatchMode(mode), text);
        QCOMPARE(idsOf(*m_connection, s.sql, s.params), ids);
        // The rows are those of LIKE alone, whatever form the statement took.
        const QString pattern = vb::SearchQuery::pattern(MatchMode(mode), text);
        QCOMPARE(idsOf(*m_connection, QStringLiteral("SELECT * FROM PROJ_ITEM WHERE PROJ_NAME LIKE :P"),
                       {{QStringLiteral("P"), pattern}}),
                 ids);
    });
}

QTEST_GUILESS_MAIN(tst_SearchQuery)
#include "tst_searchquery.moc"
