/*
 * Drives the single-pick search dialog through its own controls and checks what it shows, returns
 * and saves. Caller plays the window that opens the dialog: it fills PROJ_ITEM in a fresh database
 * copy, opens a record set on it, and lends that set and a data source to the dialog. execute()
 * then runs a test's steps inside the modal loop and returns whether a row was picked. The steps
 * copy what they see into locals, and the comparisons follow once the loop has ended. A Caller has
 * to be declared before its dialogs, because they hold plain pointers into it.
 */
#include "dialogs/Frmgetdata.h"
#include "shell/HostFolder.h"
#include "shell/MessagePort.h"
#include "shell/data/RecordSet.h"
#include "shell/db/Query.h"
#include "support/Checks.h"
#include "support/TestDatabase.h"
#include "support/TestFiles.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <functional>

using vb::TFrmgetdata;
using vb::test::TestDatabase;

namespace {

// The names are picked to tell the match rules apart. P02 and P03 contain the wildcard characters
// themselves, P04 has an ordinary letter in the same place, P05 differs from P01 only in letter
// case, P06 has a null name that no pattern matches, and P07 is outside ASCII. Changing a name
// changes the expected codes in search_data().
const std::pair<const char *, const char *> Projects[] = {
    {"P01", "AB"}, {"P02", "A%B"}, {"P03", "A_B"}, {"P04", "AXB"}, {"P05", "ab"}, {"P06", nullptr}, {"P07", "生鮮蔬菜"},
};

// Records every text and, like a real box, takes the focus from the dialog until it is closed.
class FocusTakingPort : public vb::RecordingMessagePort
{
public:
    // Only warnings open a box here. messagesDoNotRepeatTheOpening() depends on that box: it makes
    // the dialog lose and regain activation, which a port that merely records would not do.
    void warn(const QString &text) override
    {
        RecordingMessagePort::warn(text);
        QMessageBox box(QMessageBox::Warning, QString(), text, QMessageBox::Ok);
        // The timer is armed before exec(), because exec() blocks until the box closes. With the
        // box as context object, the timer cannot fire on a box that is already gone.
        QTimer::singleShot(50, &box, &QMessageBox::accept);
        box.exec();
    }
};

// The caller's side: a record set of projects on its own copy of the schema, a data source
// of its own, and a host folder for Search.ini.
struct Caller
{
    // The rows go in before the record set is opened, so its SELECT finds all seven. The host
    // folder override and the message port are process-wide settings that refer to this object,
    // and the destructor takes both back.
    explicit Caller(TestDatabase &db, const QString &name) : connection(db.openFreshCopy(name))
    {
        vb::setHostFolderOverride(host.path());
        for (const auto &[id, projectName] : Projects) {
            vb::db::Query q(*connection);
            q.setSql(QStringLiteral("INSERT INTO PROJ_ITEM (PROJ_ID, PROJ_NAME, REMARK) VALUES (:ID, :NAME, :REMARK)"));
            q.setParam(QStringLiteral("ID"), QString::fromUtf8(id));
            // An empty QVariant binds SQL NULL, which differs from an empty string: P06 must stay
            // out of even the searches with empty text.
            q.setParam(QStringLiteral("NAME"), projectName ? QVariant(QString::fromUtf8(projectName)) : QVariant());
            q.setParam(QStringLiteral("REMARK"), QStringLiteral("備註") + QString::fromUtf8(id));
            q.exec();
        }
        // The order of these fields is the order of the dialog's column list, and the tests
        // address columns by that index: 0 PROJ_ID, 1 PROJ_NAME, 2 RECID, 3 REMARK.
        projects.addField(vb::FieldDef::text(QStringLiteral("PROJ_ID"), 20, QStringLiteral("專案代號")));
        projects.addField(vb::FieldDef::text(QStringLiteral("PROJ_NAME"), 100, QStringLiteral("專案名稱")));
        vb::FieldDef recid = vb::FieldDef::integer(QStringLiteral("RECID"), QStringLiteral("序"));
        // RECID has no column in PROJ_ITEM; its value is the row number set by the handler below.
        // A search on it therefore reaches the database as an unknown column, which
        // computedColumnGivesTheDatabaseError() uses.
        recid.role = vb::FieldRole::Calculated;
        projects.addField(recid);
        projects.addField(vb::FieldDef::text(QStringLiteral("REMARK"), 100, QStringLiteral("備註")));
        projects.onCalcFields.add([](vb::RecordSet &set) { set[QStringLiteral("RECID")].setValue(set.recNo()); });
        projects.setConnection(connection.get());
        projects.setCommandText(QStringLiteral("SELECT * FROM PROJ_ITEM ORDER BY PROJ_ID"));
        projects.open();
        vb::setMessagePort(&port);
    }
    // This body runs before the members are destroyed, so the global port pointer is cleared while
    // the port still exists and the next test does not inherit the temporary folder.
    ~Caller()
    {
        vb::setMessagePort(nullptr);
        vb::setHostFolderOverride(QString());
    }

    // Lends the set and the source to a new dialog, which the returned pointer owns. A search
    // redirects the source to the dialog's own CDS_Query, so the source is pointed back at
    // projects here for each new dialog.
    std::unique_ptr<TFrmgetdata> dialog(QWidget *parent = nullptr)
    {
        auto d = vb::CreateSearchDialog(parent);
        source.setDataSet(&projects);
        d->SearchSource = &source;
        d->TableName = QStringLiteral("PROJ_ITEM");
        d->SearchDataSet = &projects;
        return d;
    }

    // Returns the whole file, so the comparisons also cover the order of sections, blank lines and
    // line ends, not just the values.
    QString searchIni() const { return QString::fromUtf8(vb::test::readTestFile(host.filePath(QStringLiteral("Search.ini")))); }

    // Members are destroyed in reverse order, so the record set goes before the connection it
    // reads from. Keep the connection declared above it.
    QTemporaryDir host;
    std::unique_ptr<vb::db::Connection> connection;
    vb::RecordSet projects{QStringLiteral("CDS_PROJ")};
    vb::DataSource source{QStringLiteral("DS_Search")};
    FocusTakingPort port;
};

// Runs Execute with the operator's steps inside its modal loop; a dialog the steps leave open is
// closed afterwards, and said so in leftOpen.
bool execute(TFrmgetdata &dialog, const std::function<void()> &steps, bool *leftOpen = nullptr)
{
    bool open = false;
    // Execute() blocks, so the steps are queued first and run once its loop handles events. The
    // captured references stay valid because this function does not return before the loop ends.
    QTimer::singleShot(0, &dialog, [&] {
        // Focus, shortcuts and key presses need an active window. If the window does not become
        // active, the steps are skipped and the dialog is still closed below, so the test fails on
        // its values instead of hanging.
        if (QTest::qWaitForWindowActive(&dialog))
            steps();
        // Still visible means that none of the steps closed the dialog. Rejecting it makes
        // Execute() return false, so a test that only looks at the controls ends as a cancel.
        open = dialog.isVisible();
        if (open)
            dialog.done(QDialog::Rejected);
    });
    const bool picked = dialog.Execute();
    if (leftOpen)
        *leftOpen = open;
    return picked;
}

// Reads column 0, which is PROJ_ID both in the caller's set and in a search result. Sorting makes
// the outcome independent of the order in which the database returns the rows.
QStringList idsShown(const TFrmgetdata &dialog)
{
    QStringList ids;
    const QAbstractItemModel *model = dialog.DBGrid1->model();
    for (int r = 0; r < model->rowCount(); ++r)
        ids << model->index(r, 0).data().toString();
    ids.sort();
    return ids;
}

// Sets the three search choices without starting a search. Modes are 0 exact, 1 prefix and 2
// contains, and each button is found by its object name, such as RadioGroup1_2 for mode 2.
// setChecked() moves no focus, so it does not set off the search that leaving the mode group
// makes.
void choose(TFrmgetdata &dialog, int column, int mode, const QString &text)
{
    dialog.ComboBox1->setCurrentIndex(column);
    dialog.RadioGroup1->findChild<QRadioButton *>(QStringLiteral("RadioGroup1_%1").arg(mode))->setChecked(true);
    dialog.Edit1->setText(text);
}

} // namespace

class tst_Getdata : public QObject
{
    Q_OBJECT

private slots:
    void freshWorkstation();
    void controls();
    void savedChoicesSharedByEveryCaller();
    void search_data();
    void search();
    void searchKeysAndReset();
    void leavingTheMatchModeSearches();
    void messagesDoNotRepeatTheOpening();
    void computedColumnGivesTheDatabaseError();
    void closing_data();
    void closing();
    void confirmWithoutSearchAndEscAfterConfirm();

private:
    // Shared by all tests, each of which works on its own copy. The data-driven tests ask for the
    // same copy name once per row, so they rely on getting it back empty; leftover rows would show
    // the codes twice.
    TestDatabase m_db;
};

// The temporary folder holds no Search.ini, so the dialog has to fall back on the first column,
// exact mode and no text. The start values of the locals (-2, -1, "-") differ from what is
// expected, so skipped steps cannot pass unnoticed.
void tst_Getdata::freshWorkstation()
{
    VB_REQUIRE_SCHEMA();
    VB_CHECK({
        Caller caller(m_db, QStringLiteral("fresh"));
        auto dialog = caller.dialog();
        int count = 0;
        int chosen = -2;
        int mode = -1;
        QString text = QStringLiteral("-");
        execute(*dialog, [&] {
            // Copied out rather than compared here: a failing QCOMPARE returns from the function
            // it stands in, which would be this lambda and not the test.
            count = dialog->ComboBox1->count();
            chosen = dialog->chosenColumn();
            mode = int(dialog->matchMode());
            text = dialog->Edit1->text();
        });
        QCOMPARE(count, 4);   // the computed field is offered as well
        QCOMPARE(chosen, 0);
        QCOMPARE(mode, 0);
        QCOMPARE(text, QString());
        // The first close creates the file.
        QCOMPARE(caller.searchIni(), QStringLiteral("[SAL_BILL]\nCombo=0\nRadio=0\nEdit=\n"));
    });
}

void tst_Getdata::controls()
{
    VB_REQUIRE_SCHEMA();
    VB_CHECK({
        Caller caller(m_db, QStringLiteral("controls"));
        QDialog parent;
        parent.show();
        auto dialog = caller.dialog(&parent);
        QStringList focusChain;
        QStringList labels;
        QStringList headers;
        bool modal = false;
        execute(*dialog, [&] {
            // Can only be seen from inside the loop, as the dialog stops being the active modal
            // widget once Execute() returns.
            modal = QApplication::activeModalWidget() == dialog.get();
            for (int i = 0; i < dialog->ComboBox1->count(); ++i)
                labels << dialog->ComboBox1->itemText(i);
            for (int c = 0; c < dialog->DBGrid1->model()->columnCount(); ++c)
                headers << dialog->DBGrid1->model()->headerData(c, Qt::Horizontal).toString();
            dialog->ComboBox1->setFocus();
            // The focused control is noted before each Tab. Of the three radio buttons only the
            // checked one, RadioGroup1_0, is a tab stop. Tabbing out of it could start a search,
            // but the text is empty here, so the shown set stays as it was.
            for (int i = 0; i < 4; ++i) {
                focusChain << QApplication::focusWidget()->objectName();
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            }
        });
        QCOMPARE(dialog->windowTitle(), QStringLiteral("資料查詢擷取"));
        QCOMPARE(dialog->parentWidget(), &parent);
        QVERIFY(modal);
        QCOMPARE(labels, (QStringList{"專案代號", "專案名稱", "序", "備註"}));
        QCOMPARE(headers, labels);
        QCOMPARE(focusChain, (QStringList{"ComboBox1", "Edit1", "RadioGroup1_0", "DBGrid1"}));

        // Every control is named for assistive tools by its caption or its label.
        auto *label = dialog->findChild<QLabel *>(QStringLiteral("Label1"));
        QCOMPARE(label->text(), QStringLiteral("搜尋欄位選擇"));
        QCOMPARE(label->buddy(), dialog->ComboBox1);
        QCOMPARE(dialog->ComboBox1->accessibleName(), label->text());
        QStringList captions;
        for (QAbstractButton *button : dialog->findChildren<QAbstractButton *>()) {
            if (dialog->DBGrid1->isAncestorOf(button))
                continue;   // the grid's own corner button
            QVERIFY2(!button->accessibleName().isEmpty(), qPrintable(button->objectName()));
            // Caption and tool tip are joined with a bar, so one sorted list checks both for all
            // buttons and also fails when a button is added or lost.
            captions << button->text() + u'|' + button->toolTip();
        }
        captions.sort();
        QCOMPARE(captions, (QStringList{"其中有|", "前筆|前筆記錄", "取消&C|", "字首|", "完全|", "末筆|末筆記錄",
                                        "條件重設|重設條件", "次筆|次筆記錄", "確定&Y|", "開始尋找|", "首筆|首筆記錄"}));
        for (QWidget *w : {static_cast<QWidget *>(dialog->RadioGroup1), static_cast<QWidget *>(dialog->Edit1),
                           static_cast<QWidget *>(dialog->DBGrid1)})
            QVERIFY2(!w->accessibleName().isEmpty(), qPrintable(w->objectName()));
        // The move buttons follow the shown set: on the first row only the forward ones work.
        QVERIFY(!dialog->findChild<QToolButton *>(QStringLiteral("dbSBtn首筆"))->isEnabled());
        QVERIFY(dialog->findChild<QToolButton *>(QStringLiteral("dbSBtn末筆"))->isEnabled());
    });
}

// The dialog stores its choices in the one section SAL_BILL, whichever table is searched, and
// stores the column as an index. Index 2 saved from the project search (序) thus opens the bill
// search on SALES_ID, its own third field. The section VENDRAL_PROD belongs to someone else and
// has to survive the saving unchanged.
void tst_Getdata::savedChoicesSharedByEveryCaller()
{
    VB_REQUIRE_SCHEMA();
    VB_CHECK({
        Caller caller(m_db, QStringLiteral("shared"));
        QVERIFY(vb::test::writeTestFile(caller.host.filePath(QStringLiteral("Search.ini")),
                                        "[VENDRAL_PROD]\nCombo=5\nRadio=1\nEdit=prod\n"));
        // The project search: the third column, prefix, a text.
        auto projectSearch = caller.dialog();
        execute(*projectSearch, [&] {
            choose(*projectSearch, 2, 1, QStringLiteral("A"));
            // Closed by the cancel button on purpose: the choices are saved on a cancel as well as
            // on a pick.
            QTest::mouseClick(projectSearch->BDCMDNOT, Qt::LeftButton);
        });
        QCOMPARE(caller.searchIni(), QStringLiteral("[VENDRAL_PROD]\nCombo=5\nRadio=1\nEdit=prod\n\n"
                                                    "[SAL_BILL]\nCombo=2\nRadio=1\nEdit=A\n"));

        // The bill search next time opens on its own third column.
        vb::RecordSet bills(QStringLiteral("CDS_SaleMaster"));
        for (const char *name : {"MASTERBILLID", "BILL_DATE", "SALES_ID", "CUST_ID"})
            bills.addField(vb::FieldDef::text(QString::fromLatin1(name), 20, QStringLiteral("欄") + QString::fromLatin1(name)));
        bills.setConnection(caller.connection.get());
        bills.setCommandText(QStringLiteral("SELECT * FROM VENDRAL_MASTER"));
        bills.open();
        auto billSearch = vb::CreateSearchDialog();
        caller.source.setDataSet(&bills);
        billSearch->SearchSource = &caller.source;
        billSearch->TableName = QStringLiteral("VENDRAL_MASTER");
        billSearch->SearchDataSet = &bills;
        QString column;
        int mode = -1;
        QString text;
        execute(*billSearch, [&] {
            column = billSearch->ComboBox1->currentText();
            mode = int(billSearch->matchMode());
            text = billSearch->Edit1->text();
        });
        QCOMPARE(column, QStringLiteral("欄SALES_ID"));
        QCOMPARE(mode, 1);
        QCOMPARE(text, QStringLiteral("A"));

        // An index beyond the list chooses nothing; a mode beyond the three is the last one.
        QVERIFY(vb::test::writeTestFile(caller.host.filePath(QStringLiteral("Search.ini")),
                                        "[SAL_BILL]\nCombo=4\nRadio=9\nEdit=x\n"));
        auto again = caller.dialog();
        int chosen = 0;
        execute(*again, [&] {
            // Combo=4 is the first index past the four columns 0 to 3, so nothing is chosen and -1
            // is written back. Radio=9 is brought down to 2, and that corrected value is saved
            // too.
            chosen = again->chosenColumn();
            column = again->ComboBox1->currentText();
            mode = int(again->matchMode());
        });
        QCOMPARE(chosen, -1);
        QCOMPARE(column, QString());
        QCOMPARE(mode, 2);
        QCOMPARE(caller.searchIni(), QStringLiteral("[SAL_BILL]\nCombo=-1\nRadio=2\nEdit=x\n"));
    });
}

// The modes behave like LIKE patterns: exact uses the text as typed, prefix adds % after it, and
// contains puts % on both sides. Wildcards in the text keep their meaning. The expected codes must
// be listed in ascending order with single spaces, since idsShown() sorts them and search() joins
// them that way.
void tst_Getdata::search_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("ids");

    const QString named = QStringLiteral("P01 P02 P03 P04 P05 P07");   // every project with a name
    QTest::newRow("exact") << 1 << 0 << "AB" << "P01";
    // % also matches nothing, so AB is found along with A%B, A_B and AXB. The lower-case ab is
    // not.
    QTest::newRow("exact, % is a wildcard") << 1 << 0 << "A%B" << "P01 P02 P03 P04";
    // _ stands for exactly one character, so AB, with nothing between its letters, drops out.
    QTest::newRow("exact, _ is a wildcard") << 1 << 0 << "A_B" << "P02 P03 P04";
    // P06 appears here because its code is not null, only its name.
    QTest::newRow("exact, _ on the code") << 0 << 0 << "P0_" << "P01 P02 P03 P04 P05 P06 P07";
    QTest::newRow("prefix, letter case counts") << 1 << 1 << "ab" << "P05";
    // Works as A_%: an A and at least one more character. AB therefore matches, unlike in the
    // exact case above.
    QTest::newRow("prefix, _ is a wildcard") << 1 << 1 << "A_" << "P01 P02 P03 P04";
    QTest::newRow("prefix, % is a wildcard") << 1 << 1 << "%B" << "P01 P02 P03 P04";
    // The pattern shrinks to a lone %, which matches any name except null, so P06 is missing.
    QTest::newRow("prefix, empty text: every name not null") << 1 << 1 << "" << named;
    QTest::newRow("contains") << 1 << 2 << "蔬" << "P07";
    QTest::newRow("contains, empty text: every name not null") << 1 << 2 << "" << named;
    // Works as %_%, at least one character. No name in the table is an empty string, so this gives
    // the same codes as the empty text.
    QTest::newRow("contains, _ is a wildcard") << 1 << 2 << "_" << named;
    QTest::newRow("contains, % is a wildcard") << 1 << 2 << "A%B" << "P01 P02 P03 P04";
}

void tst_Getdata::search()
{
    VB_REQUIRE_SCHEMA();
    QFETCH(int, column);
    QFETCH(int, mode);
    QFETCH(QString, text);
    QFETCH(QString, ids);
    VB_CHECK({
        Caller caller(m_db, QStringLiteral("search"));
        auto dialog = caller.dialog();
        QString shown;
        bool result = false;
        execute(*dialog, [&] {
            choose(*dialog, column, mode, text);
            // The button searches even when the text is empty, and two of the data rows need that.
            // Enter in the text box does not, as searchKeysAndReset() shows.
            QTest::mouseClick(dialog->SpeedButton1, Qt::LeftButton);
            shown = idsShown(*dialog).join(u' ');
            // A hit is shown by pointing the caller's source at the dialog's own query set; the
            // caller's record set is left alone.
            result = caller.source.dataSet() == &dialog->CDS_Query;
        });
        QCOMPARE(caller.port.texts(), QStringList());
        QVERIFY(result);
        QCOMPARE(shown, ids);
    });
}

// Goes through one sequence on a single dialog: Enter without text, Enter with text, reset, then
// Enter in the column list. Each stage starts from what the last one left, so the order matters.
void tst_Getdata::searchKeysAndReset()
{
    VB_REQUIRE_SCHEMA();
    VB_CHECK({
        Caller caller(m_db, QStringLiteral("keys"));
        auto dialog = caller.dialog();
        QString afterEmptyEnter, afterEnter, afterReset;
        QStringList headers;
        QString resetText = QStringLiteral("-");
        int resetColumn = -1;
        int resetMode = -1;
        QWidget *focusAfterComboEnter = nullptr;
        bool open = false;
        execute(*dialog, [&] {
            choose(*dialog, 1, 1, QString());
            QTest::keyClick(dialog->Edit1, Qt::Key_Return);   // no text: no search
            afterEmptyEnter = idsShown(*dialog).join(u' ');
            dialog->Edit1->setText(QStringLiteral("A"));
            QTest::keyClick(dialog->Edit1, Qt::Key_Return);
            afterEnter = idsShown(*dialog).join(u' ');
            // Read while the search result is on show. That set has the columns of the table
            // itself, so RECID is gone, while CHG_DATE and CHG_USER, for which the caller defined
            // no fields, appear under their raw names.
            for (int c = 0; c < dialog->DBGrid1->model()->columnCount(); ++c)
                headers << dialog->DBGrid1->model()->headerData(c, Qt::Horizontal).toString();
            // Reset hands the source back to the caller's set and empties the text, but keeps
            // column 1 and mode 1 as chosen.
            QTest::mouseClick(dialog->SpeedButton2, Qt::LeftButton);
            afterReset = idsShown(*dialog).join(u' ');
            resetText = dialog->Edit1->text();
            resetColumn = dialog->chosenColumn();
            resetMode = int(dialog->matchMode());
            // Enter in the column list goes on to the list and closes nothing.
            dialog->ComboBox1->setFocus();
            QTest::keyClick(dialog->ComboBox1, Qt::Key_Return);
            focusAfterComboEnter = QApplication::focusWidget();
            open = dialog->isVisible();
        });
        QCOMPARE(caller.port.texts(), QStringList());
        QCOMPARE(afterEmptyEnter, QStringLiteral("P01 P02 P03 P04 P05 P06 P07"));   // still the caller's set
        QCOMPARE(afterEnter, QStringLiteral("P01 P02 P03 P04"));
        // The result's columns carry the titles of the fields of the same name.
        QCOMPARE(headers, (QStringList{"專案代號", "專案名稱", "備註", "CHG_DATE", "CHG_USER"}));
        QCOMPARE(afterReset, QStringLiteral("P01 P02 P03 P04 P05 P06 P07"));
        QCOMPARE(caller.source.dataSet(), &caller.projects);
        QCOMPARE(resetText, QString());
        QCOMPARE(resetColumn, 1);
        QCOMPARE(resetMode, 1);
        QCOMPARE(focusAfterComboEnter, dialog->DBGrid1);
        QVERIFY(open);
    });
}

// Tab out of the mode group searches only when there is text. The empty case comes first, while
// the caller's seven rows are still shown, so an unwanted search would be visible: an exact search
// for an empty text finds none of these names.
void tst_Getdata::leavingTheMatchModeSearches()
{
    VB_REQUIRE_SCHEMA();
    VB_CHECK({
        Caller caller(m_db, QStringLiteral("leave"));
        auto dialog = caller.dialog();
        QString withoutText, withText;
        execute(*dialog, [&] {
            choose(*dialog, 1, 0, QString());
            auto *exact = dialog->RadioGroup1->findChild<QRadioButton *>(QStringLiteral("RadioGroup1_0"));
            exact->setFocus();
            QTest::keyClick(exact, Qt::Key_Tab);
            withoutText = idsShown(*dialog).join(u' ');
            dialog->Edit1->setText(QStringLiteral("A_B"));
            exact->setFocus();
            QTest::keyClick(exact, Qt::Key_Tab);
            withText = idsShown(*dialog).join(u' ');
        });
        QCOMPARE(caller.port.texts(), QStringList());
        QCOMPARE(withoutText, QStringLiteral("P01 P02 P03 P04 P05 P06 P07"));
        QCOMPARE(withText, QStringLiteral("P02 P03 P04"));
    });
}

void tst_Getdata::messagesDoNotRepeatTheOpening()
{
    VB_REQUIRE_SCHEMA();
    VB_CHECK({
        Caller caller(m_db, QStringLiteral("messages"));
        auto dialog = caller.dialog();
        int countAfterFirst = 0, countAfterSecond = 0;
        QString comboText, editText;
        QString shownAfterNothingFound;
        execute(*dialog, [&] {
            // The column list is editable. Text that names no column leaves nothing chosen, so the
            // search stops with a warning before it reaches the database.
            dialog->ComboBox1->setEditText(QStringLiteral("不是欄位"));
            dialog->Edit1->setText(QStringLiteral("AB"));
            QTest::mouseClick(dialog->SpeedButton1, Qt::LeftButton);
            // Taken after the warning box has closed and the dialog is active again. If the
            // opening ran a second time, it could fill the list again, giving 8 entries instead of
            // 4, or overwrite what was typed.
            countAfterFirst = dialog->ComboBox1->count();
            comboText = dialog->ComboBox1->currentText();
            choose(*dialog, 1, 0, QStringLiteral("zzz"));
            QTest::keyClick(dialog->Edit1, Qt::Key_Return);
            countAfterSecond = dialog->ComboBox1->count();
            editText = dialog->Edit1->text();
            // A search that finds nothing leaves the list that was shown before, here the caller's
            // seven rows.
            shownAfterNothingFound = idsShown(*dialog).join(u' ');
        });
        QCOMPARE(caller.port.texts(), (QStringList{"請選擇查詢條件!", "找不到該條件資料!"}));
        QCOMPARE(countAfterFirst, 4);
        QCOMPARE(comboText, QStringLiteral("不是欄位"));
        QCOMPARE(countAfterSecond, 4);
        QCOMPARE(editText, QStringLiteral("zzz"));
        QCOMPARE(shownAfterNothingFound, QStringLiteral("P01 P02 P03 P04 P05 P06 P07"));
    });
}

// What a failed search leaves on show depends on what came before. The first failure keeps the
// caller's set, because the source has not been moved yet; after the successful search for P01 the
// source is on the query set, and the second failure leaves that one empty.
void tst_Getdata::computedColumnGivesTheDatabaseError()
{
    VB_REQUIRE_SCHEMA();
    VB_CHECK({
        Caller caller(m_db, QStringLiteral("computed"));
        auto dialog = caller.dialog();
        QString first, afterSearch, second;
        execute(*dialog, [&] {
            choose(*dialog, 2, 2, QStringLiteral("1"));   // 序, computed
            QTest::mouseClick(dialog->SpeedButton1, Qt::LeftButton);
            first = idsShown(*dialog).join(u' ');
            choose(*dialog, 0, 0, QStringLiteral("P01"));
            QTest::mouseClick(dialog->SpeedButton1, Qt::LeftButton);
            afterSearch = idsShown(*dialog).join(u' ');
            choose(*dialog, 2, 2, QStringLiteral("1"));
            QTest::mouseClick(dialog->SpeedButton1, Qt::LeftButton);
            second = idsShown(*dialog).join(u' ');
        });
        const QList<vb::RecordingMessagePort::Message> &shown = caller.port.messages();
        QCOMPARE(shown.size(), 2);
        for (const auto &message : shown) {
            QCOMPARE(message.kind, vb::RecordingMessagePort::Message::Error);
            QVERIFY2(message.text.contains(QStringLiteral("Column unknown")) && message.text.contains(QStringLiteral("RECID")),
                     qPrintable(message.text));
        }
        QCOMPARE(first, QStringLiteral("P01 P02 P03 P04 P05 P06 P07"));   // the caller's set
        QCOMPARE(afterSearch, QStringLiteral("P01"));
        QCOMPARE(second, QString());   // after an earlier search: nothing
    });
}

// The words in the first column are matched by the chain of comparisons in closing(). A word not
// listed there ends up in the last branch and closes the window, so a new way needs its own branch
// as well.
void tst_Getdata::closing_data()
{
    QTest::addColumn<QString>("way");
    QTest::addColumn<bool>("picked");

    QTest::newRow("確定 button") << "ok" << true;
    QTest::newRow("Alt+Y") << "alt+y" << true;
    QTest::newRow("Enter in the list") << "list enter" << true;
    QTest::newRow("取消 button") << "cancel" << false;
    QTest::newRow("Alt+C") << "alt+c" << false;
    QTest::newRow("Esc in the column list") << "combo esc" << false;
    QTest::newRow("the window's close control") << "close" << false;
}

void tst_Getdata::closing()
{
    VB_REQUIRE_SCHEMA();
    QFETCH(QString, way);
    QFETCH(bool, picked);
    VB_CHECK({
        Caller caller(m_db, QStringLiteral("closing"));
        auto dialog = caller.dialog();
        bool leftOpen = true;
        const bool result = execute(*dialog, [&] {
            // The remark of each project begins with this text, so the search finds all seven and
            // the current row is P01. The field value can still be read after closing, even after
            // a cancel, because the dialog object lives on; only the returned result differs.
            choose(*dialog, 3, 2, QStringLiteral("備註"));
            QTest::mouseClick(dialog->SpeedButton1, Qt::LeftButton);
            if (way == u"ok") {
                QTest::mouseClick(dialog->BTCMDOK, Qt::LeftButton);
            } else if (way == u"alt+y") {
                QTest::keyClick(dialog->Edit1, Qt::Key_Y, Qt::AltModifier);
            } else if (way == u"list enter") {
                dialog->DBGrid1->setFocus();
                // Moves to the second row before confirming, so this way must return P02, while
                // the others stay on P01.
                QTest::keyClick(dialog->DBGrid1, Qt::Key_Down);
                QTest::keyClick(dialog->DBGrid1, Qt::Key_Return);
            } else if (way == u"cancel") {
                QTest::mouseClick(dialog->BDCMDNOT, Qt::LeftButton);
            } else if (way == u"alt+c") {
                QTest::keyClick(dialog->Edit1, Qt::Key_C, Qt::AltModifier);
            } else if (way == u"combo esc") {
                QTest::keyClick(dialog->Edit1, Qt::Key_Escape);   // anywhere else Esc closes nothing
                if (dialog->isVisible())
                    QTest::keyClick(dialog->ComboBox1, Qt::Key_Escape);
            } else {
                dialog->close();
            }
            // A mnemonic presses its button the way a click does, a moment later.
            (void)QTest::qWaitFor([&] { return !dialog->isVisible(); }, 2000);
        }, &leftOpen);
        QVERIFY(!leftOpen);
        QCOMPARE(result, picked);
        QCOMPARE(caller.port.texts(), QStringList());
        // The pick is the list's current row: the search result.
        QCOMPARE(dialog->GetFieldValue(QStringLiteral("proj_id")).toString(),
                 way == u"list enter" ? QStringLiteral("P02") : QStringLiteral("P01"));
        QCOMPARE(caller.searchIni(), QStringLiteral("[SAL_BILL]\nCombo=3\nRadio=2\nEdit=備註\n"));
    });
}

// Without a search the pick comes from the caller's own set at its current row. moveTo() counts
// from zero, so 2 is the third project, P03 with the name A_B. Field names are matched regardless
// of case, and an unknown name gives an invalid value.
void tst_Getdata::confirmWithoutSearchAndEscAfterConfirm()
{
    VB_REQUIRE_SCHEMA();
    VB_CHECK({
        Caller caller(m_db, QStringLiteral("confirm"));
        caller.projects.moveTo(2);
        auto first = caller.dialog();
        QVERIFY(execute(*first, [&] { QTest::mouseClick(first->BTCMDOK, Qt::LeftButton); }));
        QCOMPARE(first->GetFieldValue(QStringLiteral("PROJ_ID")).toString(), QStringLiteral("P03"));
        QCOMPARE(first->GetFieldValue(QStringLiteral("Proj_Name")).toString(), QStringLiteral("A_B"));
        QVERIFY(!first->GetFieldValue(QStringLiteral("NO_SUCH_FIELD")).isValid());
        first.reset();

        auto second = caller.dialog();
        bool leftOpen = true;
        QVERIFY(!execute(*second, [&] { QTest::keyClick(second->ComboBox1, Qt::Key_Escape); }, &leftOpen));
        QVERIFY(!leftOpen);

        // The whole use as the window's commands make it.
        std::optional<QVariant> picked;
        QTimer::singleShot(0, [&] {
            // The dialog does not exist yet when this timer is set, so it is reached through the
            // global pointer, which searchAndPick() sets for the length of the call and clears
            // afterwards.
            if (QTest::qWaitForWindowActive(vb::Frmgetdata))
                QTest::keyClick(vb::Frmgetdata->DBGrid1, Qt::Key_Return);
        });
        picked = vb::searchAndPick(nullptr, caller.source, caller.projects, QStringLiteral("PROJ_ITEM"),
                                   QStringLiteral("PROJ_NAME"));
        QVERIFY(picked.has_value());
        QCOMPARE(picked->toString(), QStringLiteral("A_B"));
        QVERIFY(!vb::Frmgetdata);
        QCOMPARE(caller.port.texts(), QStringList());
    });
}

// Creates the QApplication that widgets need. The moc output is included below because the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(tst_Getdata)
#include "tst_getdata.moc"
