// The bill window's commands that reach the store folder's other programs: F2 starts the report
// program with the bill number as one argument, whatever it holds; "歷史售價" starts the viewer
// once; the link item reaches a viewer on data changes and on "關閉", the clipboard on a mouse
// move over the top bar. Stand-ins in the host folder record how they were started.

#include "screen/FrmVendralBill.h"
#include "shell/MessagePort.h"
#include "shell/SaleLink.h"
#include "shell/TopWindows.h"
#include "shell/ui/SaleLinkPublisher.h"
#include "support/Checks.h"
#include "support/EnvironmentVariable.h"
#include "support/WindowTest.h"
#include "support/TestStore.h"
#include "support/VirtualDisplay.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFrame>
#include <QLocalSocket>
#include <QMimeData>
#include <QToolButton>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using namespace vb;
using vb::test::TestStore;

namespace {

// Writes each argument, NUL-terminated, to FILE.args beside itself; counts its starts in FILE.starts.
void placeStandIn(TestStore &store, const QString &name)
{
    // The start is counted before the arguments are written, so a test that has seen the count
    // must still wait for FILE.args. The arguments are gathered in FILE.tmp and renamed at the
    // end, so a reader finds either no FILE.args or a whole one, never half a list. The file is
    // created even for a start without arguments, and is then empty.
    store.writeFile(name, "#!/bin/sh\n"
                          "here=$(dirname \"$0\")/$(basename \"$0\")\n"
                          "echo started >> \"$here.starts\"\n"
                          ": > \"$here.tmp\"\n"
                          "for a in \"$@\"; do printf '%s\\0' \"$a\" >> \"$here.tmp\"; done\n"
                          "mv \"$here.tmp\" \"$here.args\"\n");
    // The script can only be started as a program with the execute permission set.
    QFile::setPermissions(store.folder() + QLatin1Char('/') + name, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Undoes the NUL-terminated form and keeps empty arguments: "FormVendralBill", NUL, NUL splits
// into three pieces, and dropping the last leaves the name and one empty string. A program that
// never started and one started without arguments both give an empty list, so a test that expects
// no arguments checks first that the file exists.
QStringList recordedArguments(const TestStore &store, const QString &name)
{
    QByteArray data = readFile(store.folder() + QLatin1Char('/') + name + QStringLiteral(".args"));
    QStringList args;
    for (const QByteArray &arg : data.split('\0'))
        args << QString::fromUtf8(arg);
    args.removeLast();   // after the last NUL, or the whole of an empty file
    return args;
}

// One line is appended for each start, so the newlines are the count; it is 0 while the file does
// not exist.
int starts(const TestStore &store, const QString &name)
{
    return int(readFile(store.folder() + QLatin1Char('/') + name + QStringLiteral(".starts")).count('\n'));
}

// Customers are numbered in the order of the bills given, from C001, padded to three digits. The
// third number thus belongs to C003, and a test can tell from the customer which bill is current.
void addBills(TestStore &store, const QStringList &numbers)
{
    int customer = 1;
    for (const QString &number : numbers)
        store.addBill({{"MASTERBILLID", number}, {"BILL_DATE", "2005/08/02"},
                       {"CUST_ID", QStringLiteral("C%1").arg(customer++, 3, 10, QLatin1Char('0'))}});
}

// A viewer's end of the link: the lines it is told.
struct LinkClient
{
    QLocalSocket socket;
    QStringList lines;

    explicit LinkClient(const QString &hostFolder)
    {
        // Connected before the socket is opened, so that no early line is missed. The lambda keeps
        // a pointer to this object, which therefore has to stay where it was built.
        QObject::connect(&socket, &QLocalSocket::readyRead, &socket, [this] {
            // One signal may bring several lines or only part of one. Whole lines are taken
            // without their newline, and an unfinished one waits in the socket for the next
            // signal.
            while (socket.canReadLine())
                lines << QString::fromUtf8(socket.readLine()).chopped(1);
        });
        // The name is derived from the host folder, so the viewer must be given the folder of the
        // store that the window uses.
        socket.connectToServer(linkSocketName(hostFolder, QStringLiteral("DdeServerSale")));
        // Sending the item's name asks for its value, and the tests expect one line in reply even
        // when nothing is published yet: an empty one. Without a connection no request goes out,
        // lines stays empty and that first check fails.
        if (socket.waitForConnected(5000))
            socket.write("DdeServerSaleItem1\n");
    }
};

QAction *historyEntry(TFormVendralBill &form)
{
    return form.findChild<QAction *>(QStringLiteral("N4"));
}

} // namespace

class TestSiblingPrograms : public vb::test::WindowTest
{
    Q_OBJECT

private slots:
    // Each row gives the bills in the store, whether F5 starts a new bill before F2, and the
    // number that the report program must receive. A new bill passes "WAIT" although a stored bill
    // exists. An empty store still passes a second argument, an empty one, rather than leaving it
    // out.
    void printPassesTheBillNumberAsOneArgument_data()
    {
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<bool>("newBill");
        QTest::addColumn<QString>("number");
        QTest::newRow("stored bill") << QStringList{"200508020001"} << false << "200508020001";
        // Spaces and a shell's characters stay inside the one argument; nothing runs them.
        QTest::newRow("shell characters") << QStringList{"A B;$(touch P)|&'\""} << false << "A B;$(touch P)|&'\"";
        QTest::newRow("new bill") << QStringList{"200508020001"} << true << "WAIT";
        QTest::newRow("no bill") << QStringList{} << false << "";
    }

    // Had a shell read the number, "touch P" would have left a file P; the test looks for it both
    // in the store folder and in the working directory.
    void printPassesTheBillNumberAsOneArgument()
    {
        QFETCH(QStringList, stored);
        QFETCH(bool, newBill);
        QFETCH(QString, number);
        VB_CHECK({
            TestStore store(QStringLiteral("print"));
            addBills(store, stored);
            placeStandIn(store, QStringLiteral("Zentor"));
            auto form = TFormVendralBill::create();
            form->show();
            QVERIFY(QTest::qWaitForWindowExposed(form.get()));
            if (newBill)
                QTest::keyClick(form.get(), Qt::Key_F5);
            QTest::keyClick(form.get(), Qt::Key_F2);
            QTRY_COMPARE_WITH_TIMEOUT(starts(store, QStringLiteral("Zentor")), 1, 20000);
            QTRY_COMPARE_WITH_TIMEOUT(recordedArguments(store, QStringLiteral("Zentor")), (QStringList{"FormVendralBill", number}), 20000);
            QVERIFY(!QFile::exists(store.folder() + QStringLiteral("/P")));
            QVERIFY(!QFile::exists(QStringLiteral("P")));
            QCOMPARE(m_messages.texts(), QStringList());
        });
    }

    // Only the sixth right is withheld here, and F2 is refused with a message. A program starts in
    // the background, so a count of 0 means something only after a wait, here one second.
    void printWithoutTheRightStartsNothing()
    {
        VB_CHECK({
            TestStore store(QStringLiteral("print-right"));
            addBills(store, {QStringLiteral("200508020001")});
            store.writeRights(QStringLiteral("FormVendralBill"), {"1", "1", "1", "1", "1", "0"});
            placeStandIn(store, QStringLiteral("Zentor"));
            auto form = TFormVendralBill::create();
            form->show();
            QVERIFY(QTest::qWaitForWindowExposed(form.get()));
            QTest::keyClick(form.get(), Qt::Key_F2);
            QCOMPARE(m_messages.texts(), QStringList{"權限不足...!"});
            QTest::qWait(1000);
            QCOMPARE(starts(store, QStringLiteral("Zentor")), 0);
        });
    }

    void aRunningReportOrViewerIsNotStartedAgain()
    {
        VB_REQUIRE_VIRTUAL_DISPLAY(display);
        // Declared before the checked block, so it outlives the store and the window created
        // inside.
        const vb::test::DisplayVariable variable(display.name());
        VB_CHECK({
            TestStore store(QStringLiteral("running"));
            addBills(store, {QStringLiteral("200508020001")});
            placeStandIn(store, QStringLiteral("Zentor"));
            placeStandIn(store, QStringLiteral("Halvice"));
            auto form = TFormVendralBill::create();
            form->show();
            QVERIFY(QTest::qWaitForWindowExposed(form.get()));

            // A report program whose window has another title does not count.
            unsigned other = display.createWindow(QStringLiteral("預覽"), QStringLiteral("TFormZentor"));
            QTest::keyClick(form.get(), Qt::Key_F2);
            QTRY_COMPARE_WITH_TIMEOUT(starts(store, QStringLiteral("Zentor")), 1, 20000);
            const unsigned report = display.createWindow(QStringLiteral("TFormZentor"), QStringLiteral("Zentor"));
            QTest::keyClick(form.get(), Qt::Key_F2);
            display.destroyWindow(other);

            // "歷史售價" twice while the viewer's window exists starts it once; then, without it, again.
            historyEntry(*form)->trigger();
            QTRY_COMPARE_WITH_TIMEOUT(starts(store, QStringLiteral("Halvice")), 1, 20000);
            QTRY_VERIFY(QFile::exists(store.folder() + QStringLiteral("/Halvice.args")));
            QCOMPARE(recordedArguments(store, QStringLiteral("Halvice")), QStringList());
            const unsigned viewer = display.createWindow(QStringLiteral("歷史售價"), QStringLiteral("TFormHalvice"));
            historyEntry(*form)->trigger();
            historyEntry(*form)->trigger();
            QTest::qWait(1000);
            QCOMPARE(starts(store, QStringLiteral("Halvice")), 1);
            QCOMPARE(starts(store, QStringLiteral("Zentor")), 1);
            display.destroyWindow(viewer);
            display.destroyWindow(report);
            historyEntry(*form)->trigger();
            QTRY_COMPARE_WITH_TIMEOUT(starts(store, QStringLiteral("Halvice")), 2, 20000);
            QTest::keyClick(form.get(), Qt::Key_F2);
            QTRY_COMPARE_WITH_TIMEOUT(starts(store, QStringLiteral("Zentor")), 2, 20000);
            QCOMPARE(m_messages.texts(), QStringList());
        });
    }

    // What should arrive is polled for, and what should not is checked after a fixed 200 ms. The
    // three field changes leave the customer as it was, so the last line reads C001 before and
    // after; only the number of lines shows that the viewer was told, and told once. "close" goes
    // out on the press alone, while the window closes only on a full click.
    void theViewerFollowsTheCurrentBillAndHearsClose()
    {
        VB_REQUIRE_VIRTUAL_DISPLAY(display);
        const vb::test::DisplayVariable variable(display.name());
        VB_CHECK({
            TestStore store(QStringLiteral("follow"));
            addBills(store, {QStringLiteral("200508020001"), QStringLiteral("200508020002"),
                             QStringLiteral("200508020003")});
            auto form = TFormVendralBill::create();
            form->show();
            QVERIFY(QTest::qWaitForWindowExposed(form.get()));
            LinkClient viewer(store.folder());
            QTRY_COMPARE(viewer.lines, QStringList{""});   // nothing published yet

            // Without the viewer's window a move publishes nothing.
            RecordSet &h = form->data().CDS_SaleMaster;
            h.next();
            QTest::qWait(200);
            QCOMPARE(viewer.lines, QStringList{""});

            const unsigned window = display.createWindow(QStringLiteral("歷史售價"), QStringLiteral("TFormHalvice"));
            h.next();
            QTRY_COMPARE(viewer.lines.last(), QStringLiteral("C003"));
            h.first();
            QTRY_COMPARE(viewer.lines.last(), QStringLiteral("C001"));

            // Several fields changed in one go: the viewer hears of the customer once.
            const qsizetype heard = viewer.lines.size();
            h.edit();
            for (const char *field : {"NOTE", "REC_ADD", "REC_PHONE"})
                h[QString::fromLatin1(field)].setValue(QStringLiteral("x"));
            QTRY_COMPARE(viewer.lines.size(), heard + 1);
            QTest::qWait(200);
            QCOMPARE(viewer.lines.size(), heard + 1);
            QCOMPARE(viewer.lines.last(), QStringLiteral("C001"));
            h.cancel();

            // Pressed on "關閉" and released elsewhere: the viewer hears "close", the window stays.
            auto *close = form->findChild<QToolButton *>(QStringLiteral("SpeedButtonN"));
            QVERIFY(close);
            QTest::mousePress(close, Qt::LeftButton);
            QTest::mouseRelease(form->ClientArea(), Qt::LeftButton);
            QTRY_COMPARE(viewer.lines.last(), QStringLiteral("close"));
            QVERIFY(form->isVisible());

            // Without the viewer's window, "關閉" sends nothing and closes.
            display.destroyWindow(window);
            const int told = int(viewer.lines.size());
            QTest::mouseClick(close, Qt::LeftButton);
            QTRY_VERIFY(!form->isVisible());
            QTest::qWait(200);
            QCOMPARE(viewer.lines.size(), told);
        });
    }

    // "關閉" reaches every viewer: the one the window started and one open before it, also when
    // the window is destroyed right after the click, as ShowForm does.
    void everyViewerHearsClose_data()
    {
        QTest::addColumn<bool>("startedByTheWindow");
        QTest::newRow("started by the window") << true;
        QTest::newRow("open before the window") << false;
    }

    void everyViewerHearsClose()
    {
        QFETCH(bool, startedByTheWindow);
        VB_REQUIRE_VIRTUAL_DISPLAY(display);
        const vb::test::DisplayVariable variable(display.name());
        VB_CHECK({
            TestStore store(QStringLiteral("close-viewers"));
            addBills(store, {QStringLiteral("200508020001")});
            const QString halvice = store.placeProgram(QStringLiteral(VB_HALVICE_FILE), QStringLiteral("Halvice"));
            QVERIFY(!halvice.isEmpty());
            store.closeConnection();
            // The viewer shows its window on the display; this test's own windows stay offscreen.
            const vb::test::EnvironmentVariable platform("QT_QPA_PLATFORM", QStringLiteral("xcb"));
            QProcess before;
            if (!startedByTheWindow)
                before.start(halvice, {});
            auto form = TFormVendralBill::create();
            form->show();
            QVERIFY(QTest::qWaitForWindowExposed(form.get()));
            if (startedByTheWindow)
                historyEntry(*form)->trigger();
            const auto viewerClass = WindowQuery::windowClass(QStringLiteral("TFormHalvice"));
            QTRY_VERIFY_WITH_TIMEOUT(topLevelWindowExists(viewerClass), 60000);
            auto *publisher = form->findChild<ui::SaleLinkPublisher *>();
            QVERIFY(publisher);
            QTRY_COMPARE_WITH_TIMEOUT(publisher->server().clientCount(), 1, 30000);

            QTest::mouseClick(form->findChild<QToolButton *>(QStringLiteral("SpeedButtonN")), Qt::LeftButton);
            form.reset();
            QTRY_VERIFY_WITH_TIMEOUT(!topLevelWindowExists(viewerClass), 30000);
            // waitForFinished() is false for a viewer that had already ended while the check
            // above turned the event loop: wait on its state instead.
            if (!startedByTheWindow) {
                QTRY_COMPARE_WITH_TIMEOUT(before.state(), QProcess::NotRunning, 30000);
                QCOMPARE(before.exitStatus(), QProcess::NormalExit);
            }
            QCOMPARE(m_messages.texts(), QStringList());
        });
    }

    // A link folder that is not the user's own keeps the link off: "歷史售價" says so, naming
    // the folder, and starts no viewer that could not follow.
    void historyWithTheLinkOffSaysWhy()
    {
        QTemporaryDir temp;
        QVERIFY(temp.isValid());
        const vb::test::EnvironmentVariable runtime("XDG_RUNTIME_DIR", QString());
        const vb::test::EnvironmentVariable tmp("TMPDIR", temp.path());
        const QString folder = temp.path() + QStringLiteral("/vendral-runtime-%1").arg(::getuid());
        QVERIFY(QDir().mkdir(folder));
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0755) == 0);
        VB_CHECK({
            TestStore store(QStringLiteral("link-off"));
            addBills(store, {QStringLiteral("200508020001")});
            placeStandIn(store, QStringLiteral("Halvice"));
            auto form = TFormVendralBill::create();
            form->show();
            QVERIFY(QTest::qWaitForWindowExposed(form.get()));
            historyEntry(*form)->trigger();
            QCOMPARE(m_messages.texts(),
                     QStringList{QStringLiteral("歷史售價連結關閉: 資料夾 %1 其他人也能使用 (權限 755, 應為 700)...!").arg(folder)});
            QTest::qWait(500);
            QCOMPARE(starts(store, QStringLiteral("Halvice")), 0);
        });
    }

    // No viewer window is created here, yet the connected client receives C002: the mouse move
    // publishes without the condition that holds for data changes. The text "before" shows that
    // neither moving to the last bill nor passing over a button has touched the clipboard.
    void aMouseMoveOverTheTopBarPutsTheCustomerOnTheClipboard()
    {
        // The "Link" data is the program's file name up to its first dot, then the topic and the
        // item, each part ended by a NUL. The length 34 is 1 + 13 + 1 + 18 + 1 and must be given,
        // since the literal begins with a NUL and would otherwise be taken as empty.
        VB_CHECK({
            TestStore store(QStringLiteral("clipboard"));
            addBills(store, {QStringLiteral("200508020001"), QStringLiteral("200508020002")});
            auto form = TFormVendralBill::create();
            form->show();
            QVERIFY(QTest::qWaitForWindowExposed(form.get()));
            LinkClient viewer(store.folder());
            QTRY_COMPARE(viewer.lines, QStringList{""});
            form->data().CDS_SaleMaster.last();
            QApplication::clipboard()->setText(QStringLiteral("before"));

            // Over a button nothing happens; over the free area the value goes out, viewer or not.
            QTest::mouseMove(form->findChild<QToolButton *>(QStringLiteral("SpeedButton2")));
            QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("before"));
            QTest::mouseMove(form->TopBar(), QPoint(650, 30));
            QTRY_COMPARE(QApplication::clipboard()->text(), QStringLiteral("C002"));
            const QMimeData *data = QApplication::clipboard()->mimeData();
            QVERIFY(data);
            const QString service = QFileInfo(QCoreApplication::applicationFilePath()).fileName().section('.', 0, 0);
            QCOMPARE(data->data(QStringLiteral("Link")),
                     service.toUtf8() + QByteArray("\0DdeServerSale\0DdeServerSaleItem1\0", 34));
            QTRY_COMPARE(viewer.lines, (QStringList{"", "C002"}));
        });
    }
};

QTEST_MAIN(TestSiblingPrograms)
#include "tst_siblingprograms.moc"
