// The bill window meets a broken database connection: a server that goes away while a bill is
// being entered (a proxy on 127.0.0.1 in front of the private server), and a read-only database.

#include "screen/FrmVendralBill.h"
#include "shell/MessagePort.h"
#include "shell/db/Query.h"
#include "shell/db/Transaction.h"
#include "support/Checks.h"
#include "support/WindowTest.h"
#include "support/TestServer.h"
#include "support/TestStore.h"
#include "../shell/tst_connection_fixture.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QtTest>

using namespace vb;
using vb::test::scalar;
using vb::test::TestStore;

namespace {

QString storeSchema()
{
    QFile file(QStringLiteral(VB_SCHEMA_FILE));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

class TestConnectionFaultsWindow : public vb::test::WindowTest
{
    Q_OBJECT

private slots:
    void lostServerKeepsTheBillBeingEntered();
    void silentServer_data();
    void silentServer();
    void heldBill_data();
    void heldBill();
    void readOnlyDatabaseIsToldWhenTheWindowOpens();

private:
    // Writes the store's Connections.ini for a new database of the private server reached through
    // the proxy, with the given extra lines; returns the settings of the direct way.
    db::ConnectionSettings connectThroughProxy(TestStore &store, const vb::test::TcpProxy &proxy, const QString &more);

    vb::test::TestServer m_server;
};

db::ConnectionSettings TestConnectionFaultsWindow::connectThroughProxy(TestStore &store, const vb::test::TcpProxy &proxy,
                                                                       const QString &more)
{
    const db::ConnectionSettings direct = m_server.createDatabase(QFileInfo(store.folder()).fileName(), storeSchema());
    store.writeFile(QStringLiteral("Connections.ini"),
                    QStringLiteral("[StoreDB]\nDatabase=127.0.0.1/%1:%2\nUser_Name=%3\nPassword=%4\nConnectTimeout=2\n%5")
                        .arg(proxy.port())
                        .arg(direct.serverAddress().path, direct.user, direct.password, more)
                        .toUtf8());
    return direct;
}

namespace {

// A new bill of today with one line of the product, as typed; F8 saves it.
void enterBill(TFormVendralBill &form, const QString &product)
{
    RecordSet &h = form.data().CDS_SaleMaster;
    RecordSet &l = form.data().CDS_SaleSub;
    QTest::keyClick(&form, Qt::Key_F5);
    h["SALES_ID"].setValue(QStringLiteral("E002"));
    h["SALES_NAME"].setValue(QStringLiteral("王小明"));
    l.append();
    l["KEYINTIME"].setValue(QStringLiteral("10:00:00 00"));
    l["PROD_ID"].setValue(product);
    l["AMT"].setValue(120.0);
    l.post();
}

} // namespace

void TestConnectionFaultsWindow::lostServerKeepsTheBillBeingEntered()
{
    QVERIFY2(m_server.isAvailable(), qPrintable(m_server.error()));
    vb::test::TcpProxy proxy(m_server.port());
    QVERIFY(proxy.isListening());
    VB_CHECK({
        TestStore store(QStringLiteral("lostserver"));
        const db::ConnectionSettings direct = connectThroughProxy(store, proxy, QString());
        const QString path = direct.serverAddress().path;
        auto form = TFormVendralBill::create();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        QCOMPARE(m_messages.texts(), QStringList());
        RecordSet &h = form->data().CDS_SaleMaster;
        RecordSet &l = form->data().CDS_SaleSub;

        enterBill(*form, QStringLiteral("P1"));   // dated today
        const QString number = QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) + QStringLiteral("0001");

        // The network breaks: saving says so, and the bill stays as it was entered.
        proxy.cut();
        QTest::keyClick(form.get(), Qt::Key_F8);
        QCOMPARE(m_messages.texts().size(), 1);
        const QString lost = QStringLiteral("與資料庫的連線中斷了：主機 127.0.0.1，埠 %1，資料庫 %2\n"
                                            "伺服器恢復後，下一個指令會重新連線；輸入中的單據仍在畫面上，可以再儲存。\n")
                                 .arg(proxy.port())
                                 .arg(path);
        QVERIFY2(m_messages.texts().first().startsWith(lost), qPrintable(m_messages.texts().first()));
        const auto stillEntered = [&] {
            return form->StatusLine()->text() == QStringLiteral("資料新增狀態...") && h.state() == DataSetState::Insert &&
                   h["SALES_ID"].asString() == QStringLiteral("E002") && l.recordCount() == 1 &&
                   l["PROD_ID"].asString() == QStringLiteral("P1");
        };
        QVERIFY(stillEntered());

        // The next command reconnects first; while the server is away it says so and does nothing.
        m_messages.clear();
        QTest::keyClick(form.get(), Qt::Key_F8);
        QCOMPARE(m_messages.texts().size(), 1);
        QVERIFY2(m_messages.texts().first().startsWith(
                     QStringLiteral("無法連上資料庫伺服器：主機 127.0.0.1，埠 %1，資料庫 %2\n").arg(proxy.port()).arg(path)),
                 qPrintable(m_messages.texts().first()));
        QVERIFY(stillEntered());

        // The server is back: the same F8 reconnects both connections and saves the bill.
        QVERIFY(proxy.resume());
        m_messages.clear();
        QTest::keyClick(form.get(), Qt::Key_F8);
        QCOMPARE(m_messages.texts(), QStringList());
        QCOMPARE(form->StatusLine()->text(), QStringLiteral("資料檢視狀態..."));
        QCOMPARE(h["MASTERBILLID"].asString(), number);
        QVERIFY(!form->data().SQLConnection1.isLost() && !form->data().SQLConnection2.isLost());
        db::Connection check(direct);
        check.open();
        QCOMPARE(scalar(check, QStringLiteral("SELECT COUNT(*) FROM VENDRAL_MASTER WHERE MASTERBILLID = :ID AND SALES_ID = 'E002'"),
                        {{QStringLiteral("ID"), number}}), 1);
        QCOMPARE(scalar(check, QStringLiteral("SELECT COUNT(*) FROM VENDRAL_SUB WHERE MASTERBILLID = :ID AND PROD_ID = 'P1'"),
                        {{QStringLiteral("ID"), number}}), 1);
    });
}

void TestConnectionFaultsWindow::silentServer_data()
{
    QTest::addColumn<bool>("move");
    QTest::newRow("during a save") << false;
    QTest::newRow("during a move to another bill") << true;
}

// The server stops answering (a proxy that stops forwarding and keeps its sockets open) while F8
// saves a new bill, or while the operator moves from a stored bill to another: the operator reads
// why within the read timeout, once; the bill stays on the screen as it was, and the next F8
// after the server answers again saves it.
void TestConnectionFaultsWindow::silentServer()
{
    QFETCH(bool, move);
    QVERIFY2(m_server.isAvailable(), qPrintable(m_server.error()));
    vb::test::TcpProxy proxy(m_server.port());
    QVERIFY(proxy.isListening());
    VB_CHECK({
        TestStore store(move ? QStringLiteral("silentmove") : QStringLiteral("silentsave"));
        const db::ConnectionSettings direct = connectThroughProxy(store, proxy, QStringLiteral("ReadTimeout=2\n"));
        auto form = TFormVendralBill::create();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        RecordSet &h = form->data().CDS_SaleMaster;
        RecordSet &l = form->data().CDS_SaleSub;
        const QString today = QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
        enterBill(*form, QStringLiteral("P1"));
        if (move) {
            QTest::keyClick(form.get(), Qt::Key_F8);
            enterBill(*form, QStringLiteral("P2"));
            QTest::keyClick(form.get(), Qt::Key_F8);
        }
        QCOMPARE(m_messages.texts().join(u'|'), QString());
        const QString number = today + (move ? QStringLiteral("0002") : QStringLiteral("0001"));
        const QString product = move ? QStringLiteral("P2") : QStringLiteral("P1");

        proxy.stall();
        QElapsedTimer waited;
        waited.start();
        if (move)
            form->findChild<QAbstractButton *>(QStringLiteral("dbSBtnPrior"))->click();
        else
            QTest::keyClick(form.get(), Qt::Key_F8);
        QVERIFY2(waited.elapsed() < 3000, qPrintable(QString::number(waited.elapsed())));
        QVERIFY2(m_messages.texts().size() == 1, qPrintable(m_messages.texts().join(u'|')));
        const QString silent = QStringLiteral("資料庫伺服器 2 秒沒有回應，連線已中斷：主機 127.0.0.1，埠 %1，資料庫 %2\n"
                                              "伺服器恢復後，下一個指令會重新連線；輸入中的單據仍在畫面上，可以再儲存。\n")
                                   .arg(proxy.port())
                                   .arg(direct.serverAddress().path);
        QVERIFY2(m_messages.texts().first().startsWith(silent), qPrintable(m_messages.texts().first()));
        QCOMPARE(form->StatusLine()->text(), move ? QStringLiteral("資料檢視狀態...") : QStringLiteral("資料新增狀態..."));
        QCOMPARE(h["SALES_ID"].asString(), QStringLiteral("E002"));
        if (move)
            QCOMPARE(h["MASTERBILLID"].asString(), number);
        QVERIFY(l.isActive());
        QCOMPARE(l.recordCount(), 1);
        QCOMPARE(l["PROD_ID"].asString(), product);

        proxy.goOn();
        m_messages.clear();
        if (move) {
            QTest::keyClick(form.get(), Qt::Key_F7);
            h["NOTE"].setValue(QStringLiteral("after the move"));
        }
        QTest::keyClick(form.get(), Qt::Key_F8);
        QCOMPARE(m_messages.texts(), QStringList());
        QCOMPARE(form->StatusLine()->text(), QStringLiteral("資料檢視狀態..."));
        QCOMPARE(h["MASTERBILLID"].asString(), number);
        db::Connection check(direct);
        check.open();
        QCOMPARE(scalar(check, QStringLiteral("SELECT COUNT(*) FROM VENDRAL_SUB WHERE MASTERBILLID = :ID AND PROD_ID = :PROD"),
                        {{QStringLiteral("ID"), number}, {QStringLiteral("PROD"), product}}), 1);
        if (move)
            QCOMPARE(scalar(check, QStringLiteral("SELECT COUNT(*) FROM VENDRAL_MASTER WHERE MASTERBILLID = :ID AND NOTE = 'after the move'"),
                            {{QStringLiteral("ID"), number}}), 1);
    });
}

void TestConnectionFaultsWindow::heldBill_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("the commit reached the server, its answer was lost") << QStringLiteral("answer lost");
    QTest::newRow("the lost connection still locks the bill") << QStringLiteral("old lock");
    QTest::newRow("another workstation is saving the bill") << QStringLiteral("other workstation");
}

// A stored bill edited and saved again while its row is held or its save's end is unknown: the
// operator is told which within the read timeout, and the bill ends stored as this window sent it.
void TestConnectionFaultsWindow::heldBill()
{
    QFETCH(QString, fault);
    QVERIFY2(m_server.isAvailable(), qPrintable(m_server.error()));
    vb::test::TcpProxy proxy(m_server.port());
    QVERIFY(proxy.isListening());
    VB_CHECK({
        TestStore store(QStringLiteral("heldbill"));
        const db::ConnectionSettings direct = connectThroughProxy(store, proxy, QStringLiteral("ReadTimeout=2\n"));
        auto form = TFormVendralBill::create();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        RecordSet &h = form->data().CDS_SaleMaster;
        enterBill(*form, QStringLiteral("P1"));
        QTest::keyClick(form.get(), Qt::Key_F8);
        const QString number = h["MASTERBILLID"].asString();
        const auto storedNote = [&] {
            db::Connection check(direct);
            check.open();
            db::Query note(check);
            note.setSql(QStringLiteral("SELECT NOTE FROM VENDRAL_MASTER WHERE MASTERBILLID = :ID"));
            note.setParam(QStringLiteral("ID"), number);
            note.open();
            return note.next() ? note.value(0).toString() : QStringLiteral("<none>");
        };
        // What the writing connection (the window's second) sends for the save of an edit, once
        // the first edit's save has prepared its statements.
        int sends = 0;
        for (const QString &note : {QStringLiteral("zero"), QStringLiteral("first")}) {
            const int before = proxy.clientSends(1);
            QTest::keyClick(form.get(), Qt::Key_F7);
            h["NOTE"].setValue(note);
            QTest::keyClick(form.get(), Qt::Key_F8);
            sends = proxy.clientSends(1) - before;
        }
        QCOMPARE(m_messages.texts().join(u'|'), QString());
        QCOMPARE(storedNote(), QStringLiteral("first"));

        QTest::keyClick(form.get(), Qt::Key_F7);
        h["NOTE"].setValue(QStringLiteral("second"));
        db::Connection other(direct);
        std::unique_ptr<db::Transaction> held;
        if (fault == QLatin1String("other workstation")) {
            other.open();
            held = std::make_unique<db::Transaction>(other);
            db::Query lock(other);
            lock.setSql(QStringLiteral("SELECT MASTERBILLID FROM VENDRAL_MASTER WHERE MASTERBILLID = :ID WITH LOCK"));
            lock.setParam(QStringLiteral("ID"), number);
            lock.open();
            lock.next();
        } else {
            // The last thing a save sends is its commit.
            proxy.stallAfterSends(1, fault == QLatin1String("answer lost") ? sends : sends - 1);
        }
        QElapsedTimer waited;
        waited.start();
        QTest::keyClick(form.get(), Qt::Key_F8);
        QVERIFY2(waited.elapsed() < 3000, qPrintable(QString::number(waited.elapsed())));
        QVERIFY2(m_messages.texts().size() == 1, qPrintable(m_messages.texts().join(u'|')));
        if (fault == QLatin1String("other workstation"))
            QCOMPARE(m_messages.texts().first(), QStringLiteral("另一台工作站正在儲存這張單據，請稍後再按 F8 存檔..!"));
        else
            QVERIFY2(m_messages.texts().first().startsWith(QStringLiteral("資料庫伺服器 2 秒沒有回應，連線已中斷")),
                     qPrintable(m_messages.texts().first()));
        QCOMPARE(h.state(), DataSetState::Edit);
        QCOMPARE(h["NOTE"].asString(), QStringLiteral("second"));
        m_messages.clear();

        if (fault == QLatin1String("other workstation")) {
            held->commit();
            QTest::keyClick(form.get(), Qt::Key_F8);
            QCOMPARE(m_messages.texts(), QStringList());
        } else if (fault == QLatin1String("answer lost")) {
            QVERIFY(proxy.isStalled());
            QCOMPARE(storedNote(), QStringLiteral("second"));   // the commit did reach the server
            proxy.goOn();
            QTest::keyClick(form.get(), Qt::Key_F8);
            QCOMPARE(m_messages.texts(), QStringList{QStringLiteral("連線中斷前單據已經存檔..!")});
        } else {
            QVERIFY(proxy.isStalled());
            proxy.goOnWithNewOnly();
            waited.restart();
            QTest::keyClick(form.get(), Qt::Key_F8);
            QVERIFY2(waited.elapsed() < 3000, qPrintable(QString::number(waited.elapsed())));
            QCOMPARE(m_messages.texts(),
                     QStringList{QStringLiteral("中斷的連線還鎖著這張單據，資料庫伺服器放開它以前不能存檔；請稍後再按 F8 存檔..!")});
            QCOMPARE(h.state(), DataSetState::Edit);
            // The server drops the old connection once it notices it gone; then F8 saves.
            proxy.dropHeld();
            const auto attachments = [&] {
                db::Connection check(direct);
                check.open();
                return scalar(check, QStringLiteral("SELECT COUNT(*) FROM MON$ATTACHMENTS WHERE MON$SYSTEM_FLAG = 0"));
            };
            QTRY_COMPARE_WITH_TIMEOUT(attachments(), qint64(3), 20000);   // the window's two and the check
            m_messages.clear();
            QTest::keyClick(form.get(), Qt::Key_F8);
            QCOMPARE(m_messages.texts(), QStringList());
        }
        QCOMPARE(form->StatusLine()->text(), QStringLiteral("資料檢視狀態..."));
        QCOMPARE(storedNote(), QStringLiteral("second"));
    });
}

// The window registers itself at its first opening; on a read-only database that write fails,
// and the operator reads why before the database's own words.
void TestConnectionFaultsWindow::readOnlyDatabaseIsToldWhenTheWindowOpens()
{
    VB_CHECK({
        TestStore store(QStringLiteral("readonly"));
        store.closeConnection();
        const QString refused = vb::test::makeReadOnly(store.databasePath());
        QVERIFY2(refused.isEmpty(), qPrintable(refused));
        auto form = TFormVendralBill::create();
        QCOMPARE(m_messages.texts().size(), 1);
        const QString text = m_messages.texts().first();
        QVERIFY2(text.startsWith(QStringLiteral("資料庫設為唯讀，不能寫入：%1\n請管理員把資料庫改為可寫入（gfix -mode read_write）。\n")
                                     .arg(store.databasePath())),
                 qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("attempted update on read-only database")), qPrintable(text));
        QCOMPARE(form->data().CDS_SaleMaster.state(), DataSetState::Browse);   // the window still works
    });
}

QTEST_MAIN(TestConnectionFaultsWindow)
#include "tst_windowfaults_server.moc"
