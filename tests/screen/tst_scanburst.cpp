#include "frame/DBGrid.h"
#include "screen/FrmVendralBill.h"
#include "shell/MessagePort.h"
#include "support/BillWindowTest.h"
#include "support/Checks.h"
#include "support/Keys.h"
#include "support/TestSets.h"
#include "support/TestStore.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <QtTest>

using namespace vb;
using vb::test::TestStore;

namespace {

// A barcode scanner set up to send each code followed by Enter, Down and Left, one key every
// 2 ms. Its keys go where the window system sends them: to the focused control, or to the message
// box while one is up.
class Scanner : public QObject
{
public:
    explicit Scanner(const QStringList &codes)
    {
        for (const QString &code : codes) {
            for (const QChar c : code) {
                m_keys << std::pair{int(c.toUpper().unicode()), c};
            }
            m_keys << std::pair{int(Qt::Key_Return), QChar(13)} << std::pair{int(Qt::Key_Down), QChar()}
                   << std::pair{int(Qt::Key_Left), QChar()};
        }
    }
    void start() { QTimer::singleShot(2, this, [this] { sendNext(); }); }
    bool done() const { return m_next >= m_keys.size(); }

private:
    void sendNext()
    {
        if (done()) {
            return;
        }
        // The next key is due whatever this one starts: a box that it brings up runs its own loop,
        // and keys keep coming meanwhile.
        start();
        QWidget *modal = QApplication::activeModalWidget();
        QWidget *to = modal ? (modal->focusWidget() ? modal->focusWidget() : modal) : QApplication::focusWidget();
        const auto [key, text] = m_keys[m_next++];
        if (!to) {
            return;
        }
        const QString t = text.isNull() ? QString() : QString(text);
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, t);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, t);
        QApplication::sendEvent(to, &press);
        QApplication::sendEvent(to, &release);
    }

    QList<std::pair<int, QChar>> m_keys;
    qsizetype m_next = 0;
};

// Records every text and shows it in a real warning box, which the keys that come meanwhile
// reach, as an operator's box does (the next scan's Enter answers it).
class BoxPort : public RecordingMessagePort
{
public:
    void warn(const QString &text) override
    {
        RecordingMessagePort::warn(text);
        QWidget *window = QApplication::activeWindow();
        QMessageBox box(QMessageBox::Warning, QString(), text, QMessageBox::Ok, window);
        // Should no key reach it, the test fails rather than waits.
        QTimer::singleShot(5000, &box, [&box] { box.done(-1); });
        if (box.exec() == -1) {
            RecordingMessagePort::warn(QStringLiteral("the box was never answered"));
        }
        // The window manager gives the window back its activation (the offscreen screen does not).
        if (window) {
            window->activateWindow();
        }
    }
};

struct Product
{
    QString id, barcode, packBarcode;
};


} // namespace

class TestScanBurst : public vb::test::BillWindowTest
{
    Q_OBJECT

private slots:
    void burstGivesOneLineForEachScan_data();
    void burstGivesOneLineForEachScan();
};

void TestScanBurst::burstGivesOneLineForEachScan_data()
{
    QTest::addColumn<int>("refused");          // the scan that is refused, -1 for none
    QTest::addColumn<bool>("unknown");         // refused as unknown (else short of stock)
    QTest::addColumn<bool>("realBox");         // the warning is a box the following keys reach
    QTest::addColumn<QString>("warning");
    QTest::newRow("30 good scans") << -1 << true << false << QString();
    QTest::newRow("unknown code, answered at once") << 14 << true << false << "商品代號輸入錯誤..!";
    QTest::newRow("unknown code, the next scan answers the box") << 14 << true << true << "商品代號輸入錯誤..!";
    QTest::newRow("short of stock, answered at once") << 14 << false << false << "庫存量不足";
}

void TestScanBurst::burstGivesOneLineForEachScan()
{
    QFETCH(int, refused);
    QFETCH(bool, unknown);
    QFETCH(bool, realBox);
    QFETCH(QString, warning);
    VB_CHECK({
        BoxPort boxes;
        RecordingMessagePort recording;
        RecordingMessagePort &port = realBox ? boxes : recording;
        setMessagePort(&port);
        TestStore &store = *m_store;
        QVariantMap params = TestStore::defaultParameters();
        params["LOWER_QTY"] = "2";   // every product needs stock in the warehouse
        store.writeParameters(params);
        store.exec(QStringLiteral("INSERT INTO STOCK_ITEM (STOCK_ID) VALUES ('A02')"));
        store.exec(QStringLiteral("INSERT INTO EMPLOYEE (EMPLOYEE_ID, EMPLOYEE_NAME) VALUES ('E002', '王小明')"));
        QList<Product> products;
        for (int i = 0; i < 11; ++i) {
            const Product p{QStringLiteral("P%1").arg(100 + i), QStringLiteral("471000000%1").arg(1000 + i),
                            QStringLiteral("471100000%1").arg(1000 + i)};
            products << p;
            store.exec(QStringLiteral("INSERT INTO PRODUCT (PROD_ID, PROD_NAME, PROD_BARCODE, UNITNAME, PACK1, PACK1_QTY, "
                                      "PACK1_BARCODE, IN_PACK, SALE_PRICE, PSALE_PRICE) VALUES (:ID, :NAME, :BAR, '個', '盒', 12, "
                                      ":PACK, '個', 20, 18)"),
                       {{"ID", p.id}, {"NAME", QStringLiteral("商品%1").arg(i)}, {"BAR", p.barcode}, {"PACK", p.packBarcode}});
            if (i < 10) {   // the last one has no stock
                store.exec(QStringLiteral("INSERT INTO STORE_QTY (PROD_ID, STOCK_ID, NOW_QTY) VALUES (:ID, 'A02', 1000)"), {{"ID", p.id}});
            }
        }
        // Product codes, barcodes and pack barcodes in turn.
        QStringList codes;
        QStringList expected;
        for (int i = 0; i < 30; ++i) {
            const Product &p = products[i % 10];
            codes << (i % 3 == 0 ? p.id : i % 3 == 1 ? p.barcode : p.packBarcode);
            expected << p.id;
        }
        if (refused >= 0) {
            codes[refused] = unknown ? QStringLiteral("4719999999999") : products[10].id;
        }

        TFormVendralBill *form = &open();
        RecordSet &lines = form->data().CDS_SaleSub;
        QTest::keyClick(form, Qt::Key_F5);
        form->linesGrid()->setFocus();

        Scanner scanner(codes);
        scanner.start();
        QTRY_VERIFY_WITH_TIMEOUT(scanner.done(), 60000);
        QTest::qWait(20);

        QCOMPARE(port.texts(), warning.isEmpty() ? QStringList() : QStringList{warning});
        const int kept = lines.recordCount();
        QStringList gotCodes = vb::test::columnTexts(lines, QStringLiteral("TEMPPRODID"), kept);
        QStringList gotProducts = vb::test::columnTexts(lines, QStringLiteral("PROD_ID"), kept);
        QStringList wantCodes = codes;
        QStringList wantProducts = expected;
        if (refused >= 0) {
            wantCodes.removeAt(refused);
            wantProducts.removeAt(refused);
        }
        // A scan typed while the box was up is entered whole after it or not at all.
        if (realBox && gotCodes.size() == wantCodes.size() - 1) {
            wantCodes.removeAt(refused);
            wantProducts.removeAt(refused);
        }
        QCOMPARE(gotCodes, wantCodes);
        QCOMPARE(gotProducts, wantProducts);
        // The cursor waits in the code cell of a fresh line for the next scan.
        QCOMPARE(lines.state(), DataSetState::Insert);
        QVERIFY(lines[QStringLiteral("TEMPPRODID")].isNull());
        QCOMPARE(form->linesGrid()->selectedFieldName(), QStringLiteral("TEMPPRODID"));
        QCOMPARE(form->linesGrid()->currentIndex().row(), kept);
        // The footer shows the bill's totals after the last line, though they changed while the keys came.
        const Field &total = form->data().CDS_SaleMaster[QStringLiteral("TOTAL_MONEY")];
        QVERIFY(total.asFloat() > 0);
        QCOMPARE(form->findChild<QLineEdit *>(QStringLiteral("TOTAL_MONEY"))->text(), total.displayText());

        // Saved, the lines are read back in the order they were scanned, though many came within
        // one second.
        form->findChild<QWidget *>(QStringLiteral("SALES_ID"))->setFocus();
        vb::test::type(QStringLiteral("E002"));
        vb::test::press(Qt::Key_Return);
        vb::test::press(Qt::Key_F8);
        QCOMPARE(port.texts(), warning.isEmpty() ? QStringList() : QStringList{warning});
        const QString bill = form->data().CDS_SaleMaster[QStringLiteral("MASTERBILLID")].asString();
        QCOMPARE(store.storedLines(bill, QStringLiteral("TEMPPRODID")), gotCodes);
    });
}

QTEST_MAIN(TestScanBurst)
#include "tst_scanburst.moc"
