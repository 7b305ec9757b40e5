/*
 * Drives the bill window's side commands against a test database: copying the current bill,
 * importing the counted rows of a stock-taking terminal, finding that terminal's library, and the
 * delete, cancel and insert commands of the line grid. The database tests build a BillFixture,
 * start a new bill, run one command and then compare the messages the fixture's port recorded with
 * the rows the lines set shows. Where a refusal is possible the command runs inside vb::guarded,
 * which returns false and leaves the error's text on the port. The import tests pass their rows
 * through temppdt.dat in a temporary host folder, written by the test itself or by the dialog of a
 * small test library. PROD_CODE is state shared by the whole process, so a test sets it before the
 * import and cleanup puts it back to 0.
 */
#include "BillFixture.h"

#include "bill/BillCopy.h"
#include "bill/TerminalImport.h"
#include "lines/LineCommands.h"
#include "lines/LinePosting.h"
#include "lines/LineUnits.h"
#include "lines/ProductResolution.h"
#include "lines/UnitMenu.h"
#include "shell/data/DataPacket.h"
#include "support/OtherUser.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using vb::DataSetState;
using vb::test::BillFixture;
using vb::test::TestDatabase;

namespace {

// One row as the terminal would have counted it, before countedPacket turns it into packet values.
struct Counted
{
    QString code;
    // A QVariant rather than a double, so that a row can carry no quantity at all: the A9 row of
    // terminalImport passes a null one.
    QVariant quantity;
    QString unit;
};

// Builds the packet that stands for the terminal's file. REMARK is filled with the same text in
// each row and is not among the fields lineValues reads back.
vb::DataPacket countedPacket(const QList<Counted> &rows)
{
    vb::DataPacket packet;
    // The values of a row are matched to these fields by position, so the order here and in the
    // push_back below must change together.
    packet.fields = {{QStringLiteral("TEMPPRODID"), QStringLiteral("string.uni"), 20},
                     {QStringLiteral("V_QTY"), QStringLiteral("r8")},
                     {QStringLiteral("V_UNIT"), QStringLiteral("string.uni"), 10},
                     {QStringLiteral("REMARK"), QStringLiteral("string.uni"), 10}};
    for (const Counted &r : rows)
        packet.rows.push_back({r.code, r.quantity, r.unit, QStringLiteral("ignored")});
    return packet;
}

// Reads the rows through the view, so a line still being inserted shows up too, and joins code,
// quantity and unit with single spaces. A quantity of 3.0 prints as "3", giving "4710001 3 箱"; a
// null quantity and an empty unit leave just their separators, giving "A9" followed by two spaces.
QStringList lineValues(vb::RecordSet &lines)
{
    QStringList out;
    for (int row = 0; row < lines.viewRowCount(); ++row) {
        out << QStringLiteral("%1 %2 %3").arg(lines.viewValue(row, lines[QStringLiteral("TEMPPRODID")].index()).toString(),
                                              lines.viewValue(row, lines[QStringLiteral("V_QTY")].index()).toString(),
                                              lines.viewValue(row, lines[QStringLiteral("V_UNIT")].index()).toString());
    }
    return out;
}

} // namespace

class TestAuxCommands : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this after each test function and each data row, also after a failed one, so a
    // PROD_CODE of 2 set for an import does not reach the next test.
    void cleanup() { vb::moduleState().PROD_CODE = 0; }
    void billCopyMakesANewBillWithTheLines();
    void billCopyOfAStoppedCustomerOrAnOrder_data();
    void billCopyOfAStoppedCustomerOrAnOrder();
    void terminalImport_data();
    void terminalImport();
    void terminalImportTwiceAddsTwice();
    void terminalLibraryOthersMayChangeIsRefused_data();
    void terminalLibraryOthersMayChangeIsRefused();
    void terminalImportRefusesAnAmountTooLarge();
    void terminalLibraryPath_data();
    void terminalLibraryPath();
    void gridMenu_data();
    void gridMenu();

private:
    // Shared by all the tests; each BillFixture is made from it with a name chosen by its test.
    TestDatabase m_db;
};

// The copy is checked in two stages. Before the post it exists only in the window: the header is
// in Insert, its number reads WAIT, and customer, note, date and two lines are carried over. After
// the post it has a number of its own that starts with the bill date without its slashes, so
// 2005/08/02 would give 20050802.
void TestAuxCommands::billCopyMakesANewBillWithTheLines()
{
    VB_REQUIRE_SCHEMA();
    VB_CHECK({
        BillFixture f(m_db, QStringLiteral("copy"));
        f.db().executeScript(QStringLiteral(
            "INSERT INTO EMPLOYEE (EMPLOYEE_ID, EMPLOYEE_NAME) VALUES ('E002', '王小明');"
            "INSERT INTO CUSTOMER (CUST_ID, CUST_NAME, STATE, U_DIS, TAX_KIND, PRICE_FLAG, SALES_ID) "
            "VALUES ('C001', '大華商行', 'False', 95, '0', '0', 'E002');"));
        vb::RecordSet &h = f.header();
        f.newBill();
        h[QStringLiteral("CUST_ID")].setValue(QStringLiteral("C001"));
        h[QStringLiteral("NOTE")].setValue(QStringLiteral("早班"));
        f.addLine(QStringLiteral("P1"));
        f.addLine(QStringLiteral("P2"));
        h.post();
        const QString original = h[QStringLiteral("MASTERBILLID")].asString();
        const QString date = h[QStringLiteral("BILL_DATE")].asString();

        vb::bill::copyCurrentBill(*f.data);
        QCOMPARE(h.state(), DataSetState::Insert);
        QCOMPARE(h[QStringLiteral("MASTERBILLID")].asString(), QStringLiteral("WAIT"));
        QCOMPARE(h[QStringLiteral("BILL_DATE")].asString(), date);
        QCOMPARE(h[QStringLiteral("CUST_ID")].asString(), QStringLiteral("C001"));
        QCOMPARE(h[QStringLiteral("NOTE")].asString(), QStringLiteral("早班"));
        QCOMPARE(f.lines().recordCount(), 2);

        h.post();
        const QString copy = h[QStringLiteral("MASTERBILLID")].asString();
        QVERIFY(copy != original);
        QVERIFY(copy.startsWith(date.left(4) + date.mid(5, 2) + date.mid(8, 2)));
        for (const QString &number : {original, copy}) {
            // Two lines under each number show both halves of the rule: the original bill kept its
            // lines, and the copied lines were stored under the new number.
            QCOMPARE(f.count(QStringLiteral("SELECT COUNT(*) FROM VENDRAL_SUB WHERE MASTERBILLID = :N AND PROD_ID IN ('P1', 'P2')"),
                             {{"N", number}}), 2);
        }
        QCOMPARE(f.stored(QStringLiteral("SELECT NOTE FROM VENDRAL_MASTER WHERE MASTERBILLID = :N"), {{"N", copy}}).toString(),
                 QStringLiteral("早班"));
    });
}

// Two cases where the copied header values have side effects of their own: an order number, whose
// order has a line X9 that must not appear in the copy, and a customer stopped after the bill was
// stored.
void TestAuxCommands::billCopyOfAStoppedCustomerOrAnOrder_data()
{
    QTest::addColumn<bool>("stopped");       // the bill's customer stopped since the bill was made
    QTest::addColumn<QString>("order");      // the bill's SOURCEID, an open order of its customer
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QStringList>("lines");  // TEMPPRODID of the new bill's lines
    QTest::addColumn<QString>("source");
    const QStringList copied = {QStringLiteral("P1"), QStringLiteral("P2")};
    QTest::newRow("order number: its lines replaced by the copied ones") << false << "O1" << QStringList() << copied << "O1";
    // The copy ends at the customer: the lines stay as loaded for the new bill, that is none.
    QTest::newRow("stopped customer") << true << "" << QStringList{QStringLiteral("客戶已列入停止往來..!")} << QStringList() << "";
}

// Follows a copy whose customer or order interferes. In both cases the new bill stays open in
// Insert under WAIT; what differs is how far the copying got, seen in SOURCEID, the line codes and
// the messages.
void TestAuxCommands::billCopyOfAStoppedCustomerOrAnOrder()
{
    QFETCH(bool, stopped);
    QFETCH(QString, order);
    QFETCH(QStringList, messages);
    QFETCH(QStringList, lines);
    QFETCH(QString, source);
    VB_REQUIRE_SCHEMA();
    // The bill is stored first and changed by SQL afterwards, because the customer must still be
    // active while the bill is entered. The refresh then brings the changed header into the
    // window, and the port is cleared so that only messages of the copy itself are compared.
    VB_CHECK({
        BillFixture f(m_db, QStringLiteral("copy-cases"));
        f.db().executeScript(QStringLiteral(
            "INSERT INTO EMPLOYEE (EMPLOYEE_ID, EMPLOYEE_NAME) VALUES ('E002', '王小明');"
            "INSERT INTO CUSTOMER (CUST_ID, CUST_NAME, STATE, U_DIS, TAX_KIND, PRICE_FLAG, SALES_ID) "
            "VALUES ('C001', '大華商行', 'False', 100, '0', '0', 'E002');"
            "INSERT INTO ORDER_MASTER (MASTERBILLID, CUST_ID) VALUES ('O1', 'C001');"
            "INSERT INTO ORDER_SUB (MASTERBILLID, KEYINTIME, TEMPPRODID, V_UNIT, V_QTY, B_PRICE, U_DIS, QTY, OUT_QTY) "
            "VALUES ('O1', '09:00:00 00', 'X9', '個', 5, 10, 100, 5, 0);"));
        vb::RecordSet &h = f.header();
        f.newBill();
        h[QStringLiteral("CUST_ID")].setValue(QStringLiteral("C001"));
        f.lines().disableControls();
        for (const char *product : {"P1", "P2"}) {
            // Both code fields are set by hand: PROD_ID as the product and TEMPPRODID because the
            // comparison at the end reads that field.
            f.lines().append();
            f.lines()[QStringLiteral("TEMPPRODID")].setValue(QString::fromLatin1(product));
            f.lines()[QStringLiteral("PROD_ID")].setValue(QString::fromLatin1(product));
            f.lines().post();
        }
        f.lines().enableControls();
        h.post();
        // The stored bill names the order (the window's import would have added its lines).
        if (!order.isEmpty())
            f.db().executeScript(QStringLiteral("UPDATE VENDRAL_MASTER SET SOURCEID = '%1' WHERE MASTERBILLID = '%2'")
                                     .arg(order, h[QStringLiteral("MASTERBILLID")].asString()));
        if (stopped)
            f.db().executeScript(QStringLiteral("UPDATE CUSTOMER SET STATE = 'True' WHERE CUST_ID = 'C001'"));
        h.refresh();
        f.port.clear();

        vb::guarded([&] { vb::bill::copyCurrentBill(*f.data); });
        QCOMPARE(f.port.texts(), messages);
        QCOMPARE(h.state(), DataSetState::Insert);
        QCOMPARE(h[QStringLiteral("MASTERBILLID")].asString(), QStringLiteral("WAIT"));
        QCOMPARE(h[QStringLiteral("SOURCEID")].asString(), source);
        QStringList codes;
        for (int row = 0; row < f.lines().viewRowCount(); ++row)
            codes << f.lines().viewValue(row, f.lines()[QStringLiteral("TEMPPRODID")].index()).toString();
        QCOMPARE(codes, lines);
    });
}

// The rows cross two questions: does the library load, and is there a file to read afterwards. A
// library without a dialog still allows the import, while one that does not load stops it even
// though a file is there.
void TestAuxCommands::terminalImport_data()
{
    QTest::addColumn<QString>("library");
    QTest::addColumn<bool>("fileBefore");      // temppdt.dat already there before the dialog
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("messages");
    // The last entry ends in two spaces, from the null quantity and the empty unit of the A9 row.
    const QStringList counted = {QStringLiteral("4710001 3 箱"), QStringLiteral("4710002 12 瓶"), QStringLiteral("A9  ")};
    const QString unable = QStringLiteral("Unable to Load DLL");
    QTest::newRow("dialog writes the file") << QStringLiteral(VB_TERMINAL_SHOWDLG) << false << counted << QStringList();
    QTest::newRow("no dialog, file there") << QStringLiteral(VB_TERMINAL_NODIALOG) << true << counted << QStringList();
    // Without a file the import ends quietly, with no lines and no message, as when a user closes
    // the dialog without fetching anything.
    QTest::newRow("no dialog, no file") << QStringLiteral(VB_TERMINAL_NODIALOG) << false << QStringList() << QStringList();
    // The file is put there in these three failing rows on purpose: the empty line list then
    // proves that it was not read, not merely that it was absent.
    QTest::newRow("no library set") << QString() << true << QStringList() << QStringList{unable};
    QTest::newRow("library missing") << QStringLiteral("/nonexistent/libterminal.so") << true << QStringList() << QStringList{unable};
    // The schema script is a file that exists but is no shared library, so this fails in loading
    // and not in finding it.
    QTest::newRow("not a library") << QStringLiteral(VB_SCHEMA_FILE) << true << QStringList() << QStringList{unable};
}

// Runs one import per row and checks messages, lines and the file. The lines set must be back in
// Browse, so no half-entered line is left behind.
void TestAuxCommands::terminalImport()
{
    QFETCH(QString, library);
    QFETCH(bool, fileBefore);
    QFETCH(QStringList, lines);
    QFETCH(QStringList, messages);
    VB_REQUIRE_SCHEMA();
    // Both environment variables must be set before the import, since ShowDlg reads them when it
    // is called and writes nothing if either is missing. The last check also fixes that the import
    // leaves temppdt.dat in place: it exists afterwards if it was there before or the dialog wrote
    // it.
    VB_CHECK({
        QTemporaryDir host;
        const vb::DataPacket packet = countedPacket({{QStringLiteral("4710001"), 3.0, QStringLiteral("箱")},
                                                     {QStringLiteral("4710002"), 12.0, QStringLiteral("瓶")},
                                                     {QStringLiteral("A9"), QVariant(), QString()}});
        if (fileBefore)
            vb::writeDataPacket(host.filePath(QStringLiteral("temppdt.dat")), packet);
        qputenv("VB_TERMINAL_FOLDER", QFile::encodeName(host.path()));
        qputenv("VB_TERMINAL_ROWS", vb::serializeDataPacket(packet));

        // Codes stay as counted: this lookup resolves none, so the lines show what the file held.
        vb::moduleState().PROD_CODE = 2;
        BillFixture f(m_db, QStringLiteral("terminal"));
        f.newBill();
        vb::guarded([&] { vb::bill::importTerminalFile(*f.data, library, host.path()); });
        QCOMPARE(f.port.texts(), messages);
        QCOMPARE(lineValues(f.lines()), lines);
        QCOMPARE(f.lines().state(), DataSetState::Browse);
        QCOMPARE(QFile::exists(host.filePath(QStringLiteral("temppdt.dat"))), fileBefore || library == QStringLiteral(VB_TERMINAL_SHOWDLG));
    });
}

void TestAuxCommands::terminalLibraryOthersMayChangeIsRefused_data()
{
    // The library is HOST/pdt/lib.so; what is changed, and what the message names ("" loads).
    QTest::addColumn<QString>("change");
    // HOST and UID in these texts are placeholders, filled in by the test once the temporary
    // folder and the second user are known.
    QTest::addColumn<QString>("problem");
    QTest::newRow("as installed") << "none" << "";
    QTest::newRow("group may write the file") << "file 664" << "HOST/pdt/lib.so 其他使用者也能寫入 (權限 664)";
    QTest::newRow("others may write the file") << "file 646" << "HOST/pdt/lib.so 其他使用者也能寫入 (權限 646)";
    // The rule reaches beyond the file: whoever may write a folder on the way to it can put
    // another file in its place, so the pdt folder and the store folder above it are checked as
    // well.
    QTest::newRow("others may write its folder") << "folder 777" << "HOST/pdt 其他使用者也能寫入 (權限 777)";
    QTest::newRow("others may write the store folder") << "store 777" << "HOST 其他使用者也能寫入 (權限 777)";
    QTest::newRow("the file is another user's") << "file owner" << "HOST/pdt/lib.so 屬於另一個使用者 (uid UID)";
    QTest::newRow("its folder is another user's") << "folder owner" << "HOST/pdt 屬於另一個使用者 (uid UID)";
    // The message names real.so and not lib.so, so the check has to look at the file a link leads
    // to.
    QTest::newRow("a link to another user's file") << "link" << "HOST/pdt/real.so 屬於另一個使用者 (uid UID)";
}

// Installs a loadable library with known owners and modes, spoils one thing as the row says, and
// expects the import to succeed only for the untouched installation.
void TestAuxCommands::terminalLibraryOthersMayChangeIsRefused()
{
    QFETCH(QString, change);
    QFETCH(QString, problem);
    VB_REQUIRE_SCHEMA();
    // Declared before the temporary folder, so it is destroyed after it: the second user still
    // exists while files owned by that user are removed. It stays null in the rows that only
    // change modes.
    std::unique_ptr<vb::test::OtherUser> other;
    // Only root may give a file to another user, so the three rows that do so are skipped without
    // it; the mode rows run for any user.
    if (change.endsWith(QLatin1String("owner")) || change == QLatin1String("link")) {
        if (::geteuid() != 0)
            QSKIP("needs root to make a second local user (useradd) for the test");
        other = std::make_unique<vb::test::OtherUser>();
        if (!other->problem().isEmpty())
            QSKIP(qPrintable(QStringLiteral("no second local user: ") + other->problem()));
    }
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    // Resolved first, because the expected messages are built from this path and would not match
    // if the system's temporary folder were itself reached through a link.
    const QString host = QFileInfo(temp.path()).canonicalFilePath();
    QVERIFY(QDir(host).mkdir(QStringLiteral("pdt")));
    const QString folder = host + QStringLiteral("/pdt");
    const QString real = folder + QStringLiteral("/real.so");
    const QString library = folder + QStringLiteral("/lib.so");
    // In the link row the library is copied to real.so and lib.so is left free, since QFile::link
    // does not replace an existing file.
    const QString target = change == QLatin1String("link") ? real : library;   // the file loaded
    QVERIFY(QFile::copy(QStringLiteral(VB_TERMINAL_NODIALOG), target));
    const auto mode = [](const QString &path, mode_t m) { return ::chmod(QFile::encodeName(path).constData(), m) == 0; };
    // Sets the starting modes explicitly: the copy takes over the permissions of its source, and
    // QTemporaryDir makes a folder only its owner can enter. Each row then differs from the
    // accepted state in one point.
    QVERIFY(mode(target, 0644));
    QVERIFY(mode(folder, 0755) && mode(host, 0755));
    // Dereferences the second user, so it may be called only in the rows that created one.
    const auto owner = [&](const QString &path) {
        return ::chown(QFile::encodeName(path).constData(), other->uid(), other->gid()) == 0;
    };
    if (change == QLatin1String("file 664"))
        QVERIFY(mode(library, 0664));
    else if (change == QLatin1String("file 646"))
        QVERIFY(mode(library, 0646));
    else if (change == QLatin1String("folder 777"))
        QVERIFY(mode(folder, 0777));
    else if (change == QLatin1String("store 777"))
        QVERIFY(mode(host, 0777));
    else if (change == QLatin1String("file owner"))
        QVERIFY(owner(library));
    else if (change == QLatin1String("folder owner"))
        QVERIFY(owner(folder));
    else if (change == QLatin1String("link"))
        QVERIFY(owner(real) && QFile::link(real, library));
    // UID is filled in before HOST, because the random part of the temporary folder's name could
    // itself contain those letters and would then be altered.
    if (other)
        problem.replace(QStringLiteral("UID"), QString::number(other->uid()));
    problem.replace(QStringLiteral("HOST"), host);

    // An empty problem means the library must load and no message appear. Otherwise the import
    // must fail with exactly one message, which names the resolved file first and then the file or
    // folder at fault; in the folder rows these two differ.
    VB_CHECK({
        BillFixture f(m_db, QStringLiteral("terminal-trust"));
        f.newBill();
        const bool imported = vb::guarded([&] { vb::bill::importTerminalFile(*f.data, library, host); });
        QCOMPARE(imported, problem.isEmpty());
        QCOMPARE(f.port.texts(), problem.isEmpty() ? QStringList()
                                                   : QStringList{QStringLiteral("盤點機程式庫 %1 未載入: %2...!").arg(target, problem)});
    });
}

// The same file is read twice, as it stays in the folder after the first import. The second run
// adds its row again and neither merges it into the first line nor replaces it.
void TestAuxCommands::terminalImportTwiceAddsTwice()
{
    VB_REQUIRE_SCHEMA();
    VB_CHECK({
        QTemporaryDir host;
        vb::writeDataPacket(host.filePath(QStringLiteral("temppdt.dat")),
                            countedPacket({{QStringLiteral("4710001"), 2.0, QStringLiteral("箱")}}));
        vb::moduleState().PROD_CODE = 2;
        BillFixture f(m_db, QStringLiteral("terminal-twice"));
        f.newBill();
        for (int i = 0; i < 2; ++i)
            vb::bill::importTerminalFile(*f.data, QStringLiteral(VB_TERMINAL_NODIALOG), host.path());
        QCOMPARE(lineValues(f.lines()), (QStringList{QStringLiteral("4710001 2 箱"), QStringLiteral("4710001 2 箱")}));
    });
}

// A counted quantity whose amount could not be rounded ends the import at its row, before that
// line holds it; the lines before it and the bill's totals stay right.
void TestAuxCommands::terminalImportRefusesAnAmountTooLarge()
{
    VB_REQUIRE_SCHEMA();
    // The helper objects must exist before the import, and units and menu before the two that take
    // them. The first row gives 3 × 44 = 132. The second is refused at 1e23, so its line stays in
    // Insert with quantity 1, and the third row is not reached. The total remains 132 and not 176,
    // because the unposted line does not count.
    VB_CHECK({
        QTemporaryDir host;
        vb::writeDataPacket(host.filePath(QStringLiteral("temppdt.dat")),
                            countedPacket({{QStringLiteral("P1"), 3.0, QStringLiteral("個")},
                                           {QStringLiteral("P1"), 1e23, QStringLiteral("個")},
                                           {QStringLiteral("P1"), 2.0, QStringLiteral("個")}}));
        vb::moduleState().PROD_CODE = 0;
        BillFixture f(m_db, QStringLiteral("terminal-range"));
        f.db().executeScript(QStringLiteral("INSERT INTO PRODUCT (PROD_ID, UNITNAME, IN_PACK, SALE_PRICE, PSALE_PRICE) "
                                            "VALUES ('P1', '個', '個', 44, 44)"));
        vb::lines::LineUnits units{f.lines()};
        vb::lines::UnitMenu menu{f.lines()};
        vb::lines::LinePosting posting{*f.data, units};
        vb::lines::ProductResolution resolution{*f.data, menu};
        f.newBill();
        f.header()["PRICE_FLAG"].setValue(QStringLiteral("0"));
        f.header()["TAX_KIND"].setValue(QStringLiteral("2"));
        f.port.clear();
        QVERIFY(!vb::guarded([&] { vb::bill::importTerminalFile(*f.data, QStringLiteral(VB_TERMINAL_NODIALOG), host.path()); }));
        QCOMPARE(f.port.texts(), QStringList{QStringLiteral("「數量」的內容「1e+23」使金額超出範圍..!")});
        QCOMPARE(lineValues(f.lines()), (QStringList{QStringLiteral("P1 3 個"), QStringLiteral("P1 1 個")}));
        QCOMPARE(f.lines().state(), DataSetState::Insert);
        QCOMPARE(f.header()["TOTAL_MONEY"].asFloat(), 132.0);
    });
}

// Pairs of a setting and the path expected for the host folder /store.
void TestAuxCommands::terminalLibraryPath_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("path");
    QTest::newRow("absolute") << "/opt/pdt/libpdt.so" << "/opt/pdt/libpdt.so";
    QTest::newRow("relative to the host") << "pdt/libpdt.so" << "/store/pdt/libpdt.so";
    // The folder is put in front even of a bare name, because the system's loader searches its own
    // library folders for a name without a slash and could find a different file.
    QTest::newRow("bare name stays in the host folder") << "libpdt.so" << "/store/libpdt.so";
    QTest::newRow("empty") << "" << "";
    // A setting of spaces alone counts as none, and does not become a path inside the host folder.
    QTest::newRow("blank") << "  " << "";
}

// Compares paths as text only; the test creates neither the folder nor the libraries.
void TestAuxCommands::terminalLibraryPath()
{
    QFETCH(QString, setting);
    QFETCH(QString, path);
    QCOMPARE(vb::bill::terminalLibraryPath(setting, QStringLiteral("/store")), path);
}

// Lines are entered as P1, P2 and so on, and the last one entered is current. That is why a
// confirmed delete leaves P1, and why the inserted empty line lands between P1 and P2.
void TestAuxCommands::gridMenu_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("linesBefore");
    QTest::addColumn<bool>("pending");     // the current line is a new one, not yet posted
    QTest::addColumn<bool>("yes");
    QTest::addColumn<QStringList>("linesAfter");
    QTest::addColumn<QStringList>("messages");
    const QString ask = QStringLiteral("確定刪除該筆資料.  Exit now?");
    const QStringList two = {QStringLiteral("P1"), QStringLiteral("P2")};
    QTest::newRow("delete, No") << "N2" << 2 << false << false << two << QStringList{ask};
    QTest::newRow("delete, Yes") << "N2" << 2 << false << true << QStringList{QStringLiteral("P1")} << QStringList{ask};
    // The pending P9 line is what gets deleted, so both posted lines stay. The question is asked
    // for it just as for a stored line.
    QTest::newRow("delete a new line, Yes") << "N2" << 2 << true << true << two << QStringList{ask};
    // The question comes before the check for an empty set, so two messages are expected, in this
    // order.
    QTest::newRow("delete on an empty bill") << "N2" << 0 << false << true << QStringList()
                                             << QStringList{ask, QStringLiteral("CDS_SaleSub：沒有資料，不能執行這個動作..!")};
    // Cancelling asks nothing, so the answer set for this row is not used.
    QTest::newRow("cancel a new line") << "N3" << 2 << true << false << two << QStringList();
    QTest::newRow("new line at the current one") << "N1" << 2 << false << false
                                                 << QStringList{QStringLiteral("P1"), QString(), QStringLiteral("P2")} << QStringList();
}

// Prepares the lines, runs one menu command and checks messages, products and state together, so
// that a right row list with a line left open still fails.
void TestAuxCommands::gridMenu()
{
    QFETCH(QString, command);
    QFETCH(int, linesBefore);
    QFETCH(bool, pending);
    QFETCH(bool, yes);
    QFETCH(QStringList, linesAfter);
    QFETCH(QStringList, messages);
    VB_REQUIRE_SCHEMA();
    // The answer has to be given to the port before the command runs, because the question is put
    // during the command. Afterwards only the insert command leaves the set in Insert; delete and
    // cancel must end in Browse, also when a pending line was thrown away or there was nothing to
    // delete.
    VB_CHECK({
        BillFixture f(m_db, QStringLiteral("gridmenu"));
        vb::RecordSet &lines = f.lines();
        f.newBill();
        for (int i = 1; i <= linesBefore; ++i)
            f.addLine(QStringLiteral("P%1").arg(i));
        if (pending) {
            // Left unposted on purpose: the commands then meet a line that exists only in the
            // window.
            lines.append();
            lines[QStringLiteral("PROD_ID")].setValue(QStringLiteral("P9"));
        }
        f.port.answer(yes);
        vb::lines::LineCommands menu(lines);
        vb::guarded([&] {
            // Anything other than N1 or N2 ends in N3Click, so a mistyped command in a new data
            // row would run that one without notice.
            if (command == QLatin1String("N1"))
                menu.N1Click();
            else if (command == QLatin1String("N2"))
                menu.N2Click();
            else
                menu.N3Click();
        });
        QCOMPARE(f.port.texts(), messages);
        QStringList products;
        for (int row = 0; row < lines.viewRowCount(); ++row)
            products << lines.viewValue(row, lines[QStringLiteral("PROD_ID")].index()).toString();
        QCOMPARE(products, linesAfter);
        QCOMPARE(lines.state(), command == QLatin1String("N1") ? DataSetState::Insert : DataSetState::Browse);
    });
}

// Starts the tests with a QCoreApplication, so no display is needed. The moc file is included
// after it because a class with Q_OBJECT that is defined in a .cpp file needs its generated code
// in the same unit.
QTEST_GUILESS_MAIN(TestAuxCommands)
#include "tst_auxcommands.moc"
