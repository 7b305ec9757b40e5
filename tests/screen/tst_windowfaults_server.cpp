// The bill window meets a broken database connection: a server that goes away while a bill is
// being entered (a proxy on 127.0.0.1 in front of the private server), and a read-only database.

#include "screen/FrmVendralBill.h"
#include "shell/MessagePort.h"
#include "support/Checks.h"
#include "support/WindowTest.h"
#include "support/TestServer.h"
#include "support/TestStore.h"
#include "../shell/tst_connection_fixture.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QFile>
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
    void silentServerDuringASave();
    void silentServerDuringAMove();
    void readOnlyDatabaseIsToldWhenTheWindowOpens();

private:
    vb::test::TestServer m_server;
};

void TestConnectionFaultsWindow::lostServerKeepsTheBillBeingEntered()
{
    QVERIFY2(m_server.isAvailable(), qPrintable(m_server.error()));
    vb::test::TcpProxy proxy(m_server.port());
    QVERIFY(proxy.isListening());
    VB_CHECK({
        TestStore store(QStringLiteral("lostserver"));
        const db::ConnectionSettings direct = m_server.createDatabase(QStringLiteral("lostserver"), storeSchema());
        const QString path = direct.serverAddress().path;
        store.writeFile(QStringLiteral("Connections.ini"),
                        QStringLiteral("[StoreDB]\nDatabase=127.0.0.1/%1:%2\nUser_Name=%3\nPassword=%4\nConnectTimeout=2\n")
                            .arg(proxy.port())
                            .arg(path, direct.user, direct.password)
                            .toUtf8());
        auto form = TFormVendralBill::create();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        QCOMPARE(m_messages.texts(), QStringList());
        RecordSet &h = form->data().CDS_SaleMaster;
        RecordSet &l = form->data().CDS_SaleSub;

        QTest::keyClick(form.get(), Qt::Key_F5);   // dated today
        const QString number = QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) + QStringLiteral("0001");
        h["SALES_ID"].setValue(QStringLiteral("E002"));
        h["SALES_NAME"].setValue(QStringLiteral("王小明"));
        l.append();
        l["KEYINTIME"].setValue(QStringLiteral("10:00:00 00"));
        l["PROD_ID"].setValue(QStringLiteral("P1"));
        l["AMT"].setValue(120.0);
        l.post();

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

// The server stops answering while F8 saves (a proxy that stops forwarding and keeps its sockets
// open): the operator reads why within the read timeout, once, the bill stays as entered, and
// the next F8 after the server answers again saves it.
void TestConnectionFaultsWindow::silentServerDuringASave()
{
    QVERIFY2(m_server.isAvailable(), qPrintable(m_server.error()));
    vb::test::TcpProxy proxy(m_server.port());
    QVERIFY(proxy.isListening());
    VB_CHECK({
        TestStore store(QStringLiteral("silentsave"));
        const db::ConnectionSettings direct = m_server.createDatabase(QStringLiteral("silentsave"), storeSchema());
        const QString path = direct.serverAddress().path;
        store.writeFile(QStringLiteral("Connections.ini"),
                        QStringLiteral("[StoreDB]\nDatabase=127.0.0.1/%1:%2\nUser_Name=%3\nPassword=%4\n"
                                       "ConnectTimeout=2\nReadTimeout=2\n")
                            .arg(proxy.port())
                            .arg(path, direct.user, direct.password)
                            .toUtf8());
        auto form = TFormVendralBill::create();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        QCOMPARE(m_messages.texts(), QStringList());
        RecordSet &h = form->data().CDS_SaleMaster;
        RecordSet &l = form->data().CDS_SaleSub;

        QTest::keyClick(form.get(), Qt::Key_F5);
        const QString number = QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) + QStringLiteral("0001");
        h["SALES_ID"].setValue(QStringLiteral("E002"));
        h["SALES_NAME"].setValue(QStringLiteral("王小明"));
        l.append();
        l["KEYINTIME"].setValue(QStringLiteral("10:00:00 00"));
        l["PROD_ID"].setValue(QStringLiteral("P1"));
        l["AMT"].setValue(120.0);
        l.post();

        proxy.stall();
        QElapsedTimer waited;
        waited.start();
        QTest::keyClick(form.get(), Qt::Key_F8);
        QVERIFY2(waited.elapsed() < 3000, qPrintable(QString::number(waited.elapsed())));
        QCOMPARE(m_messages.texts().size(), 1);
        const QString silent = QStringLiteral("資料庫伺服器 2 秒沒有回應，連線已中斷：主機 127.0.0.1，埠 %1，資料庫 %2\n"
                                              "伺服器恢復後，下一個指令會重新連線；輸入中的單據仍在畫面上，可以再儲存。\n")
                                   .arg(proxy.port())
                                   .arg(path);
        QVERIFY2(m_messages.texts().first().startsWith(silent), qPrintable(m_messages.texts().first()));
        QCOMPARE(form->StatusLine()->text(), QStringLiteral("資料新增狀態..."));
        QCOMPARE(h.state(), DataSetState::Insert);
        QCOMPARE(h["SALES_ID"].asString(), QStringLiteral("E002"));
        QCOMPARE(l.recordCount(), 1);
        QCOMPARE(l["PROD_ID"].asString(), QStringLiteral("P1"));

        proxy.goOn();
        m_messages.clear();
        QTest::keyClick(form.get(), Qt::Key_F8);
        QCOMPARE(m_messages.texts(), QStringList());
        QCOMPARE(form->StatusLine()->text(), QStringLiteral("資料檢視狀態..."));
        QCOMPARE(h["MASTERBILLID"].asString(), number);
        db::Connection check(direct);
        check.open();
        QCOMPARE(scalar(check, QStringLiteral("SELECT COUNT(*) FROM VENDRAL_SUB WHERE MASTERBILLID = :ID AND PROD_ID = 'P1'"),
                        {{QStringLiteral("ID"), number}}), 1);
    });
}

// The server stops answering while the operator moves to another bill: the message comes within
// the read timeout, once, the bill shown stays with its lines, and it is saved after an edit once
// the server answers again.
void TestConnectionFaultsWindow::silentServerDuringAMove()
{
    QVERIFY2(m_server.isAvailable(), qPrintable(m_server.error()));
    vb::test::TcpProxy proxy(m_server.port());
    QVERIFY(proxy.isListening());
    VB_CHECK({
        TestStore store(QStringLiteral("silentmove"));
        const db::ConnectionSettings direct = m_server.createDatabase(QStringLiteral("silentmove"), storeSchema());
        const QString path = direct.serverAddress().path;
        store.writeFile(QStringLiteral("Connections.ini"),
                        QStringLiteral("[StoreDB]\nDatabase=127.0.0.1/%1:%2\nUser_Name=%3\nPassword=%4\n"
                                       "ConnectTimeout=2\nReadTimeout=2\n")
                            .arg(proxy.port())
                            .arg(path, direct.user, direct.password)
                            .toUtf8());
        auto form = TFormVendralBill::create();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        RecordSet &h = form->data().CDS_SaleMaster;
        RecordSet &l = form->data().CDS_SaleSub;
        for (const QString &product : {QStringLiteral("P1"), QStringLiteral("P2")}) {
            QTest::keyClick(form.get(), Qt::Key_F5);
            h["SALES_ID"].setValue(QStringLiteral("E002"));
            h["SALES_NAME"].setValue(QStringLiteral("王小明"));
            l.append();
            l["KEYINTIME"].setValue(QStringLiteral("10:00:00 00"));
            l["PROD_ID"].setValue(product);
            l["AMT"].setValue(120.0);
            l.post();
            QTest::keyClick(form.get(), Qt::Key_F8);
        }
        QCOMPARE(m_messages.texts().join(u'|'), QString());
        const QString second = h["MASTERBILLID"].asString();
        QVERIFY(second.endsWith(QStringLiteral("0002")));

        proxy.stall();
        QElapsedTimer waited;
        waited.start();
        form->findChild<QAbstractButton *>(QStringLiteral("dbSBtnPrior"))->click();
        QVERIFY2(waited.elapsed() < 3000, qPrintable(QString::number(waited.elapsed())));
        QVERIFY2(m_messages.texts().size() == 1, qPrintable(m_messages.texts().join(u'|')));
        QVERIFY2(m_messages.texts().first().startsWith(QStringLiteral("資料庫伺服器 2 秒沒有回應，連線已中斷：主機 127.0.0.1，埠 %1")
                                                          .arg(proxy.port())),
                 qPrintable(m_messages.texts().first()));
        QCOMPARE(h["MASTERBILLID"].asString(), second);
        QVERIFY(l.isActive());
        QCOMPARE(l.recordCount(), 1);
        QCOMPARE(l["PROD_ID"].asString(), QStringLiteral("P2"));

        proxy.goOn();
        m_messages.clear();
        QTest::keyClick(form.get(), Qt::Key_F7);
        h["NOTE"].setValue(QStringLiteral("after the move"));
        QTest::keyClick(form.get(), Qt::Key_F8);
        QCOMPARE(m_messages.texts(), QStringList());
        QCOMPARE(form->StatusLine()->text(), QStringLiteral("資料檢視狀態..."));
        db::Connection check(direct);
        check.open();
        QCOMPARE(scalar(check, QStringLiteral("SELECT COUNT(*) FROM VENDRAL_MASTER WHERE MASTERBILLID = :ID AND NOTE = 'after the move'"),
                        {{QStringLiteral("ID"), second}}), 1);
        QCOMPARE(scalar(check, QStringLiteral("SELECT COUNT(*) FROM VENDRAL_SUB WHERE MASTERBILLID = :ID AND PROD_ID = 'P2'"),
                        {{QStringLiteral("ID"), second}}), 1);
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
