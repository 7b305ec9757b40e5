// The header set on a store of several packets: it reads the bills as the window moves through
// them, and every bill stays reachable in order, as if all had been read at opening.
#include "BillFixture.h"

#include "shell/data/DataSource.h"

#include <QtTest>

using vb::DataSetState;
using vb::RecordSet;
using vb::test::BillFixture;
using vb::test::TestDatabase;

namespace {

constexpr int kPacket = 3;
constexpr int kBills = 11;   // three packets and a part

// Stored bill i (1-based): a date before today, so a new bill sorts after every one of them.
QString bill(int i)
{
    return QStringLiteral("20261231%1").arg(i * 10, 4, 10, QLatin1Char('0'));
}

QStringList bills(int from, int to)
{
    QStringList numbers;
    for (int i = from; i <= to; ++i)
        numbers << bill(i);
    return numbers;
}

QString current(RecordSet &header)
{
    return header[QStringLiteral("MASTERBILLID")].asString();
}

// The current bill after the move.
QString moved(RecordSet &header, void (RecordSet::*move)())
{
    (header.*move)();
    return current(header);
}

// The bills met walking from here to the end (or the beginning), the current one first.
QStringList walk(RecordSet &header, bool forward)
{
    QStringList met{current(header)};
    for (;;) {
        forward ? header.next() : header.prior();
        if (forward ? header.eof() : header.bof())
            return met;
        met << current(header);
    }
}

// A data module on a store of kBills bills, the header set reading kPacket bills at a time;
// bill 5 and bill 10 have lines.
struct PacketFixture : BillFixture
{
    PacketFixture(TestDatabase &database, const QString &name) : BillFixture(database, name)
    {
        for (int i = 1; i <= kBills; ++i)
            store(bill(i));
        for (int i : {5, 10}) {
            for (int line = 1; line <= i / 5; ++line)
                db().executeScript(QStringLiteral("INSERT INTO VENDRAL_SUB (MASTERBILLID, KEYINTIME, PROD_ID, AMT) "
                                                  "VALUES ('%1', '10:00:0%2 00', 'P1', 10)").arg(bill(i)).arg(line));
        }
        reopen();
    }
    void store(const QString &number)
    {
        db().executeScript(QStringLiteral("INSERT INTO VENDRAL_MASTER (MASTERBILLID, BILL_DATE, SALES_ID, SALES_NAME, "
                                          "STOCK_ID, FLAG, TOTAL_AMT, TOTAL_TAX, TOTAL_MONEY, NOW_REC, TOTAL_DISCOUNT, "
                                          "SURPLUS) VALUES ('%1', '2026/12/31', 'E002', '王小明', 'W01', '生鮮領料', "
                                          "0, 0, 0, 0, 0, 0)").arg(number));
    }
    void drop(const QString &number)
    {
        db().executeScript(QStringLiteral("DELETE FROM VENDRAL_MASTER WHERE MASTERBILLID = '%1'").arg(number));
    }
    void reopen()
    {
        header().setPacketRecords(kPacket);
        data->openHeader();
    }
};

} // namespace

class TestHeaderPackets : public QObject
{
    Q_OBJECT

private slots:
    void opensOnOnePacketAndWalksEveryBill();
    void lastReadsTheLastPacketAndPriorWalksBack();
    void searchPositionsOnABillOfAnyPacket();
    void refreshStaysOnTheBillOrTheNext();
    void newBillStartsAtTheCurrentPositionAndShowsOnce();
    void deletedBillMakesTheNextCurrentAcrossPackets();
    void billsOfAnotherWorkstationShowInLaterPackets();
    void settledAndConflictChecksOnALaterPacket();
    void controlsTakeAJumpOnce_data();
    void controlsTakeAJumpOnce();

private:
    TestDatabase m_db;
};

void TestHeaderPackets::opensOnOnePacketAndWalksEveryBill()
{
    VB_REQUIRE_SCHEMA();
    VB_CHECK({
        PacketFixture f(m_db, QStringLiteral("walk"));
        RecordSet &h = f.header();
        QCOMPARE(h.recordCount(), kPacket);   // nothing more read at opening
        QCOMPARE(current(h), bill(1));
        QVERIFY(h.bof());
        QVERIFY(!h.eof());
        QStringList met{current(h)};
        while (met.size() < kBills) {
            h.next();
            QVERIFY(!h.eof());   // the last bill is reached without running against the end
            met << current(h);
            if (current(h) == bill(5))
                QCOMPARE(f.lines().recordCount(), 1);   // the lines of a bill of a later packet
        }
        QCOMPARE(met, bills(1, kBills));
        h.next();
        QVERIFY(h.eof());
        QCOMPARE(current(h), bill(kBills));
        h.first();
        QVERIFY(h.bof());
        QCOMPARE(current(h), bill(1));
        QCOMPARE(f.port.texts(), QStringList());
    });
}

void TestHeaderPackets::lastReadsTheLastPacketAndPriorWalksBack()
{
    VB_REQUIRE_SCHEMA();
    VB_CHECK({
        PacketFixture f(m_db, QStringLiteral("last"));
        RecordSet &h = f.header();
        QCOMPARE(moved(h, &RecordSet::last), bill(kBills));
        QVERIFY(h.eof());
        QVERIFY(!h.bof());
        QVERIFY(h.recordCount() <= 2 * kPacket);   // the first packet and the last, not what is between
        QCOMPARE(moved(h, &RecordSet::prior), bill(10));
        QCOMPARE(f.lines().recordCount(), 2);
        h.next();
        QStringList back = walk(h, false);
        std::reverse(back.begin(), back.end());
        QCOMPARE(back, bills(1, kBills));
        QVERIFY(h.bof());
        QCOMPARE(current(h), bill(1));
        // 首筆 after the walk back is where the walk ended; 末筆 again goes to the end.
        QCOMPARE(moved(h, &RecordSet::first), bill(1));
        QCOMPARE(moved(h, &RecordSet::last), bill(kBills));
        QCOMPARE(f.port.texts(), QStringList());
    });
}

void TestHeaderPackets::searchPositionsOnABillOfAnyPacket()
{
    VB_REQUIRE_SCHEMA();
    VB_CHECK({
        PacketFixture f(m_db, QStringLiteral("search"));
        RecordSet &h = f.header();
        QVERIFY(h.locate(QStringLiteral("MASTERBILLID"), bill(10)));   // its packet never read
        QCOMPARE(current(h), bill(10));
        QCOMPARE(f.lines().recordCount(), 2);
        QCOMPARE(moved(h, &RecordSet::prior), bill(9));
        h.next();
        QCOMPARE(moved(h, &RecordSet::next), bill(11));
        QVERIFY(h.locate(QStringLiteral("MASTERBILLID"), bill(2)));
        QCOMPARE(current(h), bill(2));
        QCOMPARE(walk(h, true), bills(2, kBills));

        // A number the table does not hold, or holds in another letter case, leaves the bill.
        QVERIFY(h.locate(QStringLiteral("MASTERBILLID"), bill(4)));
        QVERIFY(!h.locate(QStringLiteral("MASTERBILLID"), bill(4) + u'5'));
        QVERIFY(!h.locate(QStringLiteral("MASTERBILLID"), QStringLiteral("x") + bill(4)));
        QCOMPARE(current(h), bill(4));
        f.store(QStringLiteral("X") + bill(4));
        QVERIFY(!h.locate(QStringLiteral("MASTERBILLID"), QStringLiteral("x") + bill(4)));
        QCOMPARE(current(h), bill(4));
        // A bill stored elsewhere after the opening is found.
        f.store(bill(55));
        QVERIFY(h.locate(QStringLiteral("MASTERBILLID"), bill(55)));
        QCOMPARE(current(h), bill(55));
        QCOMPARE(moved(h, &RecordSet::prior), bill(kBills));
        QCOMPARE(f.port.texts(), QStringList());
    });
}

void TestHeaderPackets::refreshStaysOnTheBillOrTheNext()
{
    VB_REQUIRE_SCHEMA();
    VB_CHECK({
        PacketFixture f(m_db, QStringLiteral("refresh"));
        RecordSet &h = f.header();
        QVERIFY(h.locate(QStringLiteral("MASTERBILLID"), bill(7)));
        f.db().executeScript(QStringLiteral("UPDATE VENDRAL_MASTER SET NOTE = '改過' WHERE MASTERBILLID = '%1'").arg(bill(7)));
        QCOMPARE(moved(h, &RecordSet::refresh), bill(7));
        QCOMPARE(h[QStringLiteral("NOTE")].asString(), QStringLiteral("改過"));
        QVERIFY(!h.bof() && !h.eof());
        QCOMPARE(moved(h, &RecordSet::prior), bill(6));

        // The bill on screen deleted elsewhere: the next one.
        h.next();
        f.drop(bill(7));
        QCOMPARE(moved(h, &RecordSet::refresh), bill(8));
        QCOMPARE(moved(h, &RecordSet::prior), bill(6));

        // The last bills deleted elsewhere: the last one left.
        h.last();
        f.drop(bill(kBills));
        f.drop(bill(10));
        QCOMPARE(moved(h, &RecordSet::refresh), bill(9));
        QCOMPARE(walk(h, false).size(), 8);
        QCOMPARE(f.port.texts(), QStringList());
    });
}

void TestHeaderPackets::newBillStartsAtTheCurrentPositionAndShowsOnce()
{
    VB_REQUIRE_SCHEMA();
    VB_CHECK({
        PacketFixture f(m_db, QStringLiteral("insert"));
        RecordSet &h = f.header();
        for (int i = 2; i <= 5; ++i)
            QCOMPARE(moved(h, &RecordSet::next), bill(i));
        f.newBill();   // F5
        QCOMPARE(h.recNo(), 5);
        f.addLine(QStringLiteral("P1"));
        h.post();
        QCOMPARE(f.port.texts(), QStringList());
        const QString added = current(h);
        QVERIFY2(added > bill(kBills), qPrintable(added));   // its number sorts after every stored bill
        QCOMPARE(moved(h, &RecordSet::next), bill(5));
        // As a full read would show it: where it was started, and only there.
        h.first();
        QCOMPARE(walk(h, true), bills(1, 4) + QStringList{added} + bills(5, kBills));
        // Read anew, it stands in number order.
        QVERIFY(h.locate(QStringLiteral("MASTERBILLID"), bill(10)));
        h.refresh();
        QCOMPARE(walk(h, true), bills(10, kBills) + QStringList{added});
    });
}

void TestHeaderPackets::deletedBillMakesTheNextCurrentAcrossPackets()
{
    VB_REQUIRE_SCHEMA();
    VB_CHECK({
        PacketFixture f(m_db, QStringLiteral("delete"));
        RecordSet &h = f.header();
        h.next();
        QCOMPARE(moved(h, &RecordSet::next), bill(3));   // the last bill of the first packet
        f.port.answer(true);
        h.remove();
        QCOMPARE(current(h), bill(4));
        QCOMPARE(f.count(QStringLiteral("SELECT COUNT(*) FROM VENDRAL_MASTER WHERE MASTERBILLID = :N"),
                         QVariantMap{{QStringLiteral("N"), bill(3)}}),
                 0);
        QCOMPARE(moved(h, &RecordSet::prior), bill(2));

        // The only bill held (a refresh on the last reads just that one): the one before.
        h.last();
        h.refresh();
        QCOMPARE(h.recordCount(), 1);
        f.port.answer(true);
        h.remove();
        QCOMPARE(current(h), bill(10));
        QCOMPARE(f.lines().recordCount(), 2);
        h.first();
        QCOMPARE(walk(h, true), bills(1, 2) + bills(4, 10));
        QCOMPARE(f.port.texts(), QStringList(2, QStringLiteral("確定刪除該筆資料.  Exit now?")));
    });
}

void TestHeaderPackets::billsOfAnotherWorkstationShowInLaterPackets()
{
    VB_REQUIRE_SCHEMA();
    VB_CHECK({
        PacketFixture f(m_db, QStringLiteral("other"));
        RecordSet &h = f.header();
        // Committed elsewhere after the opening: a packet read later shows them, as 更新 would.
        const QString between = bill(7).replace(QStringLiteral("0070"), QStringLiteral("0075"));
        f.store(between);
        f.store(bill(20));
        f.drop(bill(7));
        f.drop(bill(2));   // already read: stays until 更新
        QStringList expected = bills(1, 6);
        expected << between << bills(8, kBills) << bill(20);
        QCOMPARE(walk(h, true), expected);
        QCOMPARE(moved(h, &RecordSet::refresh), bill(20));
        h.first();
        expected.removeOne(bill(2));
        QCOMPARE(walk(h, true), expected);
    });
}

void TestHeaderPackets::settledAndConflictChecksOnALaterPacket()
{
    VB_REQUIRE_SCHEMA();
    VB_CHECK({
        PacketFixture f(m_db, QStringLiteral("checks"));
        RecordSet &h = f.header();
        // Settled elsewhere before its packet was read.
        f.db().executeScript(QStringLiteral("UPDATE VENDRAL_MASTER SET SURPLUS = 5 WHERE MASTERBILLID = '%1'").arg(bill(8)));
        QVERIFY(h.locate(QStringLiteral("MASTERBILLID"), bill(8)));
        QVERIFY(!vb::guarded([&] { h.edit(); }));
        QCOMPARE(f.port.texts(), QStringList{"單據已沖帳不可修改..!"});
        QCOMPARE(h.state(), DataSetState::Browse);

        // Changed elsewhere after this window read it: the save is refused.
        f.port.clear();
        h.last();
        QCOMPARE(moved(h, &RecordSet::prior), bill(10));
        f.db().executeScript(QStringLiteral("UPDATE VENDRAL_MASTER SET NOTE = '別處' WHERE MASTERBILLID = '%1'").arg(bill(10)));
        h.edit();
        h[QStringLiteral("NOTE")].setValue(QStringLiteral("這裡"));
        QVERIFY(!vb::guarded([&] { h.post(); }));
        QCOMPARE(f.port.texts(), QStringList{"單據已被其他工作站修改或刪除，未存檔..!\n按「還原F9」載入已存檔的單據..!"});
        const QVariantMap params{{QStringLiteral("N"), bill(10)}};
        QCOMPARE(f.stored(QStringLiteral("SELECT NOTE FROM VENDRAL_MASTER WHERE MASTERBILLID = :N"), params).toString(),
                 QStringLiteral("別處"));
    });
}

void TestHeaderPackets::controlsTakeAJumpOnce_data()
{
    QTest::addColumn<QString>("move");
    QTest::addColumn<QString>("landsOn");
    QTest::newRow("末筆 a packet away") << "last" << bill(kBills);
    QTest::newRow("首筆 back from the end") << "first" << bill(1);
    QTest::newRow("search into a packet not read") << "locate" << bill(8);
}

// A move that reads another packet gives the controls the bill it lands on once: each showing
// costs every control's refresh and the project name's lookup.
void TestHeaderPackets::controlsTakeAJumpOnce()
{
    QFETCH(QString, move);
    QFETCH(QString, landsOn);
    VB_REQUIRE_SCHEMA();
    VB_CHECK({
        PacketFixture f(m_db, QStringLiteral("jump"));
        RecordSet &h = f.header();
        if (move == QLatin1String("first"))
            h.last();
        vb::DataSource source(QStringLiteral("controls"));
        source.setDataSet(&h);
        QStringList shown;
        QObject::connect(&source, &vb::DataSource::dataChange, &source, [&](const vb::Field *field) {
            if (!field)
                shown << current(h);
        });
        if (move == QLatin1String("last"))
            h.last();
        else if (move == QLatin1String("first"))
            h.first();
        else
            QVERIFY(h.locate(QStringLiteral("MASTERBILLID"), landsOn));
        QCOMPARE(shown, QStringList{landsOn});
        QCOMPARE(f.port.texts(), QStringList());
    });
}

QTEST_GUILESS_MAIN(TestHeaderPackets)
#include "tst_headerpackets.moc"
