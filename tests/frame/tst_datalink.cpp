/*
 * Checks that a change in a record set travels through its data source to the right field links,
 * and from there to the edit boxes. Most link tests count callbacks: they set the counters to 0
 * after binding or starting an edit, change a field, and compare. The rest deals with lifetimes:
 * links made or destroyed during a notification, and a context or source that goes away first.
 */
#include "frame/DBControls.h"
#include "frame/DataLink.h"
#include "shell/data/DataSource.h"
#include "support/TestSets.h"

#include <QtTest>
#include <memory>

using namespace vb;

namespace {

// A field link that counts what it hears, on a context of its own.
struct Listener
{
    // The count is cleared last, so a callback made by the binding itself is not counted. The
    // callback holds this, so a Listener must stay at its address while bound.
    Listener(DataSource *source, const QString &fieldName)
    {
        link.setFieldName(fieldName);
        link.bind(source, &context, [this] { ++shown; });
        shown = 0;
    }
    // Bounds the life of the callback: once the context is destroyed, the link calls nothing.
    QObject context;
    FieldLink link;
    int shown = 0;
};

} // namespace

class TestDataLink : public QObject
{
    Q_OBJECT

private slots:
    void aChangeConcernsTheFieldOfItsNameInAnyCase_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("asked");
        QTest::addColumn<bool>("concerns");
        QTest::newRow("same") << "TOTAL_AMT" << "TOTAL_AMT" << true;
        QTest::newRow("other case") << "TOTAL_AMT" << "total_amt" << true;
        QTest::newRow("last letter's case only") << "TOTAL_AMT" << "TOTAL_AMt" << true;
        QTest::newRow("last letter differs") << "TOTAL_AMT" << "TOTAL_TAX" << false;
        QTest::newRow("first letter differs") << "TOTAL_AMT" << "XOTAL_AMT" << false;
        // A name that is only the beginning of the other, 8 characters against 9, is no match.
        QTest::newRow("other length") << "TOTAL_AMT" << "TOTAL_AM" << false;
        // [ is 0x5B and { is 0x7B, apart by the same bit 0x20 as A and a. A comparison that merely
        // ignores that bit would wrongly match them.
        QTest::newRow("not letters, one bit apart") << "CODE[" << "CODE{" << false;
        QTest::newRow("digits") << "PACK1" << "pack1" << true;
        // Needs Unicode case rules, since folding only A to Z would leave the Greek capitals
        // different from the small letters.
        QTest::newRow("beyond ASCII") << "ΣΥΝΟΛΟΣ" << "συνολοσ" << true;
        QTest::newRow("beyond ASCII, other letter") << "ΣΥΝΟΛΟΣ" << "συνολοα" << false;
    }

    void aChangeConcernsTheFieldOfItsNameInAnyCase()
    {
        QFETCH(QString, field);
        QFETCH(QString, asked);
        QFETCH(bool, concerns);
        RecordSet set;
        FieldDef def;
        def.name = field;
        const Field &f = set.addField(def);
        QCOMPARE(concernsField(&f, asked), concerns);
        QVERIFY(concernsField(nullptr, asked));   // a change of the whole record concerns every field
    }

    void aFieldsChangeReachesTheLinksOfThatFieldOnly()
    {
        auto set = test::lineSet(2);
        DataSource source;
        source.setDataSet(set.get());
        Listener qty(&source, QStringLiteral("QTY"));
        Listener qtyLower(&source, QStringLiteral("qty"));   // names are matched in any case
        Listener amt(&source, QStringLiteral("AMT"));
        Listener code(&source, QStringLiteral("CODE"));
        set->edit();
        // Cleared after edit(), so that only the field changes below are counted.
        for (Listener *l : {&qty, &qtyLower, &amt, &code}) {
            l->shown = 0;
        }

        (*set)[QStringLiteral("QTY")].setValue(7);
        QCOMPARE(qty.shown, 1);
        QCOMPARE(qtyLower.shown, 1);
        QCOMPARE(code.shown, 0);

        // A new name takes the link to the other field, shown at once.
        code.link.setFieldName(QStringLiteral("AMT"));
        QCOMPARE(code.shown, 1);
        (*set)[QStringLiteral("AMT")].setValue(70.0);
        // The AMT change adds one to amt and one to the renamed code, which goes from 1 to 2,
        // while qty stays at 1.
        QCOMPARE(amt.shown, 1);
        QCOMPARE(code.shown, 2);
        QCOMPARE(qty.shown, 1);

        // A change of the whole record (a cancel, a move) reaches every link.
        set->cancel();
        // qty, qtyLower and amt stood at 1 before the cancel, so a higher count shows that it
        // reached them.
        for (const Listener *l : {&qty, &qtyLower, &amt, &code}) {
            QCOMPARE(l->shown > 1, true);
        }
    }

    void linksMadeOrGoneWhileAChangeIsPassedOn()
    {
        auto set = test::lineSet(1);
        DataSource source;
        source.setDataSet(set.get());
        std::unique_ptr<Listener> doomed;
        std::unique_ptr<Listener> late;
        int firstShown = 0;
        FieldLink first;
        QObject firstContext;
        first.setFieldName(QStringLiteral("QTY"));
        // The callback destroys one link and binds another on the same source while that source is
        // still passing the change on, so the set of links changes in the middle of the round.
        first.bind(&source, &firstContext, [&] {
            ++firstShown;
            doomed.reset();   // a control closed by what another one shows, before it was told
            if (!late) {
                late = std::make_unique<Listener>(&source, QStringLiteral("QTY"));
            }
        });
        set->edit();
        firstShown = 0;
        // Binding may already have run the callback and filled late. Emptied here, it is made anew
        // during the change to 3.
        late.reset();
        doomed = std::make_unique<Listener>(&source, QStringLiteral("QTY"));   // told after the first
        (*set)[QStringLiteral("QTY")].setValue(3);
        QCOMPARE(firstShown, 1);
        QVERIFY(!doomed);
        QVERIFY(late);
        QCOMPARE(late->shown, 0);   // bound meanwhile: it hears the next change

        (*set)[QStringLiteral("QTY")].setValue(4);
        // On the change to 4 late already exists and is kept, so it hears this one: its count goes
        // from 0 to 1.
        QCOMPARE(firstShown, 2);
        QCOMPARE(late->shown, 1);
    }

    void aLinkWhoseContextIsGoneHearsNothing()
    {
        auto set = test::lineSet(1);
        DataSource source;
        source.setDataSet(set.get());
        int shown = 0;
        FieldLink link;
        link.setFieldName(QStringLiteral("QTY"));
        {
            // The context ends with this block while link and shown live on, so a callback still
            // made afterwards would be counted.
            QObject context;
            link.bind(&source, &context, [&] { ++shown; });
        }
        shown = 0;
        // Tries both kinds of news, a change of one field and a cancel of the whole record.
        set->edit();
        (*set)[QStringLiteral("QTY")].setValue(3);
        set->cancel();
        QCOMPARE(shown, 0);
    }

    void boxesShowTheirOwnFieldAndFollowAnotherSet()
    {
        auto set = test::lineSet(2);
        DataSource source;
        source.setDataSet(set.get());
        DBEdit qty;
        // Here the field is named before the source and for amt after it; both orders must lead to
        // the same display.
        qty.setDataField(QStringLiteral("qty"));
        qty.setDataSource(&source);
        DBEdit amt;
        amt.setDataSource(&source);
        amt.setDataField(QStringLiteral("AMT"));   // the field named after the source
        QCOMPARE(qty.text(), QStringLiteral("1"));
        QCOMPARE(amt.text(), QStringLiteral("10.00"));

        set->edit();
        (*set)[QStringLiteral("QTY")].setValue(12);
        // The box follows the value while the record is still being edited, without a post.
        QCOMPARE(qty.text(), QStringLiteral("12"));
        QCOMPARE(amt.text(), QStringLiteral("10.00"));

        auto other = test::lineSet(3);
        // Moved to its third record before the source gets it, so the boxes must show that set's
        // current record, 3 and 30.00, and not its first.
        other->last();
        source.setDataSet(other.get());
        QCOMPARE(qty.text(), QStringLiteral("3"));
        QCOMPARE(amt.text(), QStringLiteral("30.00"));

        // A source gone leaves the boxes with nothing to hear.
        auto gone = std::make_unique<DataSource>();
        DBEdit orphan;
        orphan.setDataField(QStringLiteral("QTY"));
        orphan.setDataSource(gone.get());
        gone.reset();
        // The box's source must read as null once the source is destroyed, not as a dangling
        // pointer.
        QVERIFY(!orphan.dataSource());
    }
};

QTEST_MAIN(TestDataLink)
#include "tst_datalink.moc"
