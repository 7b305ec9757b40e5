/*
 * Drives a data window derived from TFormBaseData through its buttons, keys and bound edit, and
 * checks what each does to a record set. The usual path is to write a Power.dat with the wanted
 * rights into a temporary host folder, create the window so that it reads them, bind a set to
 * DataSource1 and then act. Results are read from the set's state, from the counters of the
 * derived window and from a recording message port that stands in for message boxes. The order
 * matters: the file must exist before createForm(), and steps that a missing right would refuse
 * must run before the set is bound.
 */
#include "frame/DBControls.h"
#include "frame/FrmBaseData.h"
#include "shell/HostFolder.h"
#include "shell/MessagePort.h"
#include "shell/data/DataPacket.h"
#include "support/Checks.h"
#include "support/MemorySource.h"

#include <QAction>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

using namespace vb;
using vb::test::MemorySource;

namespace {

// Tests compare the whole list of recorded texts with this one entry, so a refusal that is
// reported twice fails as well.
const QString kDenied = QStringLiteral("權限不足...!");
// The order is relied on: writePower() puts the columns in this order after Form_name, and the
// expected strings in lookup_data() list the six values in it.
const QStringList kRights = {QStringLiteral("S_INSERT"), QStringLiteral("S_DELETE"), QStringLiteral("S_EDIT"),
                             QStringLiteral("S_POST"), QStringLiteral("S_BROWSE"), QStringLiteral("S_PRINT")};
// The order is relied on here too. layout() pairs each name with a caption and a position by
// index, and enabledButtons() reports in this order, so the expected strings must follow it.
const QStringList kDataButtons = {QStringLiteral("dbSBtnNew1"), QStringLiteral("dbSBtnDelete1"),
                                  QStringLiteral("dbSBtnEdit"), QStringLiteral("dbSBtnSave"),
                                  QStringLiteral("dbSBtnCancel"), QStringLiteral("dbSBtnRefresh"),
                                  QStringLiteral("dbSBtnFirst"), QStringLiteral("dbSBtnPrior"),
                                  QStringLiteral("dbSBtnNext"), QStringLiteral("dbSBtnLast")};

// Power.dat with a row of other rights before the window's own, so the lookup must pick by name.
// Every right of formName is 1 unless rights says otherwise ("S_POST=0 S_EDIT="; nothing after
// '=' is an empty cell).
void writePower(const QString &folder, const QString &formName, const QString &rights)
{
    DataPacket p;
    p.fields.push_back({QStringLiteral("Form_name"), QStringLiteral("string.uni"), 40});
    for (const QString &r : kRights) {
        p.fields.push_back({r, QStringLiteral("i4")});
    }
    QVector<QVariant> other{QStringLiteral("FormOther")};
    QVector<QVariant> own{formName};
    // The other window gets 0 for every right and this one 1, so a lookup that took the first row
    // would refuse everything.
    for (int i = 0; i < kRights.size(); ++i) {
        other << 0;
        own << 1;
    }
    for (const QString &item : rights.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QString key = item.section(QLatin1Char('='), 0, 0);
        const QString value = item.section(QLatin1Char('='), 1);
        // Cell 0 holds the form name, hence the 1 added. For "S_EDIT=" the index is 2, so own[3]
        // becomes an empty cell, while "S_POST=0" puts 0 into own[4]. A key must be spelled as in
        // kRights: an unknown one gives index -1 and would overwrite the form name.
        own[1 + kRights.indexOf(key)] = value.isEmpty() ? QVariant() : QVariant(value.toInt());
    }
    p.rows << other << own;
    writeDataPacket(folder + QStringLiteral("/Power.dat"), p);
}

// Row i holds the code P1, P2 and so on with the quantities 1, 2 and so on, which is how the tests
// tell which record is current. With 0 rows the set is open but empty, which is a different case
// from a closed one. The set's name appears at the start of its own error messages.
std::unique_ptr<RecordSet> makeSet(int rows)
{
    auto set = std::make_unique<RecordSet>(QStringLiteral("CDS_Test"));
    set->addField(FieldDef::text(QStringLiteral("CODE"), 5));
    set->addField(FieldDef::number(QStringLiteral("QTY")));
    QVector<QVector<QVariant>> data;
    for (int i = 0; i < rows; ++i) {
        data.push_back({QStringLiteral("P%1").arg(i + 1), i + 1});
    }
    MemorySource src({{QStringLiteral("CODE"), ColumnType::Text, 5}, {QStringLiteral("QTY"), ColumnType::Number}}, data);
    set->openFrom(src);
    return set;
}

// Moves a set through steps before the window's rights are attached to it.
void apply(RecordSet &set, const QString &steps)
{
    // Steps run from left to right and an empty string runs none. "modify" writes to the current
    // record, so the callers put "edit" before it. A misspelt step ends the run through qFatal()
    // instead of quietly testing something else.
    for (const QString &s : steps.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (s == QLatin1String("next")) set.next();
        else if (s == QLatin1String("prior")) set.prior();
        else if (s == QLatin1String("last")) set.last();
        else if (s == QLatin1String("edit")) set.edit();
        else if (s == QLatin1String("insert")) set.insert();
        else if (s == QLatin1String("modify")) set[QStringLiteral("CODE")].setValue(QStringLiteral("NEW"));
        else if (s == QLatin1String("close")) set.close();
        else if (s == QLatin1String("readonly")) set.setReadOnly(true);
        else qFatal("unknown step %s", qPrintable(s));
    }
}

// The frame as a derived window uses it: a bound edit in the client area, search and print
// replaced, the fading recorded.
class TestForm : public TFormBaseData
{
public:
    TestForm()
    {
        // This is the name the rows in Power.dat are written for. Tests that write the row under
        // another spelling expect a window without rights.
        setObjectName(QStringLiteral("FormTest"));
        auto *label = new QLabel(QStringLiteral("代號"), ClientArea());
        edit = new DBEdit(ClientArea());
        edit->setGeometry(60, 10, 100, 22);
        // The edit takes its accessible name from this label, which layout() checks.
        edit->setLabel(label);
        edit->setDataSource(DataSource1);
        edit->setDataField(QStringLiteral("CODE"));
    }
    bool SpeedButton1Click() override
    {
        // The base method decides first: when it returns false the right was refused and the
        // search must not be counted. SpeedButton2Click() below does the same for printing, so the
        // two counters show commands that were really carried out.
        if (!TFormBaseData::SpeedButton1Click()) return false;
        ++searches;
        return true;
    }
    bool SpeedButton2Click() override
    {
        if (!TFormBaseData::SpeedButton2Click()) return false;
        ++prints;
        return true;
    }
    void setAlphaBlendValue(int value) override
    {
        // The values are kept instead of applied, so selfClosing() can compare the whole fade step
        // by step.
        alphas << value;   // the offscreen platform has no opacity
    }
    // Gives nullptr when no button has that name; layout() checks each name it asks for before
    // using the result.
    QToolButton *button(const QString &name) const { return findChild<QToolButton *>(name); }

    DBEdit *edit = nullptr;
    int searches = 0;
    int prints = 0;
    QList<int> alphas;
};

// What a command may have changed.
QString snapshot(const TestForm &form, const RecordSet &set)
{
    // The code is read only when there is a current record, because an empty or closed set has
    // none. The text is then empty and leaves two blanks in a row, as in "browse rec0 n0  s0 p0".
    // A new record looks the same there because its code is still empty: "insert rec2 n3  s0 p0".
    const QString code = set.isActive() && set.recNo() > 0 ? set[QStringLiteral("CODE")].asString() : QString();
    return QStringLiteral("%1 rec%2 n%3 %4 s%5 p%6")
        .arg(stateName(set.state()))
        .arg(set.recNo())
        .arg(set.recordCount())
        .arg(code)
        .arg(form.searches)
        .arg(form.prints);
}

QString enabledButtons(const TestForm &form)
{
    QStringList out;
    for (const QString &name : kDataButtons) {
        if (form.button(name)->isEnabled()) {
            // Cuts off the six characters of "dbSBtn", so "dbSBtnNew1" is reported as "New1".
            out << name.mid(6);
        }
    }
    return out.join(QLatin1Char(' '));
}

} // namespace

class tst_FormBaseData : public QObject
{
    Q_OBJECT

private:
    // A created window with the rights written and a set of rows bound after the steps.
    std::unique_ptr<TestForm> makeForm(const QString &rights, const QString &formName = QStringLiteral("FormTest"))
    {
        // The file has to be there before createForm(), which reads the rights from it. The window
        // keeps the name FormTest whatever formName says, so another formName leaves it without a
        // row of its own.
        writePower(m_dir->path(), formName, rights);
        auto form = std::make_unique<TestForm>();
        if (!form->createForm()) {
            // Callers check the result with QVERIFY, so a window that could not be created stops
            // the test before it is used.
            return nullptr;
        }
        return form;
    }
    // Key clicks and focus need an active window. The result is false if the window does not
    // become active in time, and callers verify it.
    bool showActive(TestForm &form)
    {
        form.show();
        form.activateWindow();
        return QTest::qWaitForWindowActive(&form);
    }

    // Replaced before each test and each data row. The old directory is deleted with its
    // Power.dat, so no rights are carried over from one row to the next.
    std::unique_ptr<QTemporaryDir> m_dir;
    RecordingMessagePort m_rec;

private slots:
    void initTestCase() { setMessagePort(&m_rec); }
    void cleanupTestCase()
    {
        // The port is a member of this object, so it is taken out of use before the object goes.
        setMessagePort(nullptr);
        setHostFolderOverride({});
    }
    // Qt Test calls this before each data row as well. Clearing the recorded messages here lets a
    // test compare the complete list instead of looking for new entries.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        setHostFolderOverride(m_dir->path());
        m_rec.clear();
    }

    void layout()
    {
        std::unique_ptr<TestForm> form;
        VB_CHECK(form = makeForm({}));
        QVERIFY(form);
        QVERIFY(showActive(*form));
        QCOMPARE(form->size(), QSize(792, 487));
        // The three parts fill the height without a gap: the client area starts at 53 and is 413
        // high, the status line starts at 466, and 466 + 21 gives 487. The client area keeps 11
        // pixels free on both sides, as 11 + 770 + 11 is 792.
        QCOMPARE(form->TopBar()->geometry(), QRect(0, 0, 792, 53));
        QCOMPARE(form->ClientArea()->geometry(), QRect(11, 53, 770, 413));
        QCOMPARE(form->StatusLine()->geometry(), QRect(0, 466, 792, 21));
        QCOMPARE(form->ClientArea()->frameShadow(), QFrame::Raised);
        QWidget *bar = form->button(QStringLiteral("dbSBtnNew1"))->parentWidget();
        QCOMPARE(bar->parentWidget(), form->TopBar());
        QCOMPARE(bar->geometry(), QRect(12, 4, 593, 47));

        // Names, captions and positions are three lists of 13 matched by index, so a button added
        // to one must be added at the same place in the others.
        const QStringList names = kDataButtons + QStringList{QStringLiteral("SpeedButton1"), QStringLiteral("SpeedButton2"),
                                                             QStringLiteral("SpeedButtonN")};
        const QStringList captions = {QStringLiteral("新增F5"), QStringLiteral("刪除F6"), QStringLiteral("修改F7"),
                                      QStringLiteral("儲存F8"), QStringLiteral("還原F9"), QStringLiteral("更新"),
                                      QStringLiteral("首筆"), QStringLiteral("前筆"), QStringLiteral("次筆"),
                                      QStringLiteral("末筆"), QStringLiteral("查詢F1"), QStringLiteral("列印F2"),
                                      QStringLiteral("關閉")};
        // The positions are written out because the spacing is not even. Next is 47 wide instead
        // of 45 and runs from 361 to 408, where Last begins; the final button ends at 589, inside
        // the bar's 593.
        const QList<int> xs = {3, 48, 93, 138, 183, 228, 273, 318, 361, 408, 453, 499, 544};
        QStringList hints;
        for (int i = 0; i < names.size(); ++i) {
            QToolButton *b = form->button(names[i]);
            QVERIFY2(b, qPrintable(names[i]));
            QCOMPARE(b->geometry(), QRect(xs[i], 1, names[i] == QLatin1String("dbSBtnNext") ? 47 : 45, 45));
            QCOMPARE(b->text(), captions[i]);
            QCOMPARE(b->accessibleName(), captions[i]);
            QCOMPARE(b->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
            QVERIFY(b->autoRaise());
            hints << b->toolTip();
        }
        QCOMPARE(hints.mid(6, 4), (QStringList{QStringLiteral("首筆記錄"), QStringLiteral("前筆記錄"),
                                               QStringLiteral("次筆記錄"), QStringLiteral("末筆記錄")}));
        // Joining all the hints gives the same text as joining the four of the moving buttons,
        // which is possible only if the other nine are empty.
        QCOMPARE(hints.join(QString()), hints.mid(6, 4).join(QString()));

        const QList<QPair<QString, QString>> actions = {{QStringLiteral("ActionNew"), QStringLiteral("F5")},
                                                        {QStringLiteral("ActionDelete"), QStringLiteral("F6")},
                                                        {QStringLiteral("ActionEdit"), QStringLiteral("F7")},
                                                        {QStringLiteral("ActionPost"), QStringLiteral("F8")},
                                                        {QStringLiteral("ActionCancel"), QStringLiteral("F9")},
                                                        {QStringLiteral("ActionSearch"), QStringLiteral("F1")},
                                                        {QStringLiteral("ActionPrint"), QStringLiteral("F2")}};
        // Gives for each action the index of the button with the same caption. The first five
        // match one to one, while search and print sit behind the ten data buttons at 10 and 11.
        const QList<int> withKeys = {0, 1, 2, 3, 4, 10, 11};
        for (int i = 0; i < actions.size(); ++i) {
            auto *a = form->ActionList1->findChild<QAction *>(actions[i].first);
            QVERIFY2(a, qPrintable(actions[i].first));
            QCOMPARE(a->shortcut(), QKeySequence(actions[i].second));
            QCOMPARE(a->text(), captions[withKeys[i]]);
        }
        QCOMPARE(form->edit->accessibleName(), QStringLiteral("代號"));
        // With S_BROWSE granted the window has no reason to close itself, so the timer must stand
        // still even though the window is already shown.
        QVERIFY(!form->Timer1->isActive());
        QCOMPARE(form->Timer1->interval(), 1000);
    }

    void buttonEnabling_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QString>("enabled");
        const QString browseAll = QStringLiteral("New1 Delete1 Edit Refresh First Prior Next Last");
        // -1 means that no set is bound at all, which must look the same as a closed set. 0 means
        // an open set without records, where a new record and a refresh are still possible.
        QTest::newRow("no set bound") << -1 << QString() << QString();
        QTest::newRow("closed") << 3 << QStringLiteral("close") << QString();
        QTest::newRow("empty") << 0 << QString() << QStringLiteral("New1 Refresh");
        QTest::newRow("first after opening") << 3 << QString() << QStringLiteral("New1 Delete1 Edit Refresh Next Last");
        QTest::newRow("middle") << 3 << QStringLiteral("next") << browseAll;
        // Back on record 1, First and Prior are still enabled: being on the first record is not
        // enough. The next row calls prior once more, finds nothing earlier, and only then do the
        // two go off.
        QTest::newRow("back to the first by prior") << 3 << QStringLiteral("next prior") << browseAll;
        QTest::newRow("prior finds no earlier record") << 3 << QStringLiteral("next prior prior")
                                                       << QStringLiteral("New1 Delete1 Edit Refresh Next Last");
        QTest::newRow("last") << 3 << QStringLiteral("last") << QStringLiteral("New1 Delete1 Edit Refresh First Prior");
        // With two records the first "next" reaches the last one and the second finds nothing
        // after it, which turns Next and Last off.
        QTest::newRow("next past the end") << 2 << QStringLiteral("next next")
                                           << QStringLiteral("New1 Delete1 Edit Refresh First Prior");
        QTest::newRow("editing") << 3 << QStringLiteral("next edit") << QStringLiteral("Save Cancel");
        QTest::newRow("inserting") << 3 << QStringLiteral("insert") << QStringLiteral("Save Cancel");
        QTest::newRow("inserting into an empty set") << 0 << QStringLiteral("insert") << QStringLiteral("Save Cancel");
        // Read-only takes away the three buttons that would change data and leaves refreshing and
        // moving as they are.
        QTest::newRow("read-only") << 3 << QStringLiteral("readonly next") << QStringLiteral("Refresh First Prior Next Last");
    }
    void buttonEnabling()
    {
        QFETCH(int, rows);
        QFETCH(QString, steps);
        QFETCH(QString, enabled);
        std::unique_ptr<TestForm> form;
        VB_CHECK(form = makeForm({}));
        QVERIFY(form);
        std::unique_ptr<RecordSet> set;
        // A set is made even for -1, so that the steps have something to run on; max() keeps the
        // row count from going negative.
        VB_CHECK(set = makeSet(std::max(rows, 0)));
        if (rows >= 0) {
            // Bound before the steps, unlike in rights() and keys(), because here the point is
            // that the buttons follow each change. That works because the file grants every right.
            form->DataSource1->setDataSet(set.get());
        }
        VB_CHECK(apply(*set, steps));   // the buttons follow the set's own changes
        QCOMPARE(enabledButtons(*form), enabled);
        // Search, print and close do not depend on the record, so they must be enabled in every
        // row, even with no set bound.
        for (const char *plain : {"SpeedButton1", "SpeedButton2", "SpeedButtonN"}) {
            QVERIFY(form->button(QString::fromLatin1(plain))->isEnabled());
        }
    }

    void rights_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("right");
        QTest::addColumn<QString>("cell");
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QString>("granted");
        struct Case { const char *button, *right, *steps, *granted; };
        // Each case starts where the command has a visible effect. Deleting record 2 of 3 leaves
        // two records with P3 moved up to place 2. First needs the "next" step because it is off
        // right after opening, and Prior starts from the last record to go from 3 to 2.
        const Case cases[] = {
            {"dbSBtnNew1", "S_INSERT", "next", "insert rec2 n3  s0 p0"},
            {"dbSBtnDelete1", "S_DELETE", "next", "browse rec2 n2 P3 s0 p0"},
            {"dbSBtnEdit", "S_EDIT", "next", "edit rec2 n3 P2 s0 p0"},
            {"dbSBtnSave", "S_POST", "next edit modify", "browse rec2 n3 NEW s0 p0"},
            {"dbSBtnFirst", "S_BROWSE", "next", "browse rec1 n3 P1 s0 p0"},
            {"dbSBtnPrior", "S_BROWSE", "last", "browse rec2 n3 P2 s0 p0"},
            {"dbSBtnNext", "S_BROWSE", "next", "browse rec3 n3 P3 s0 p0"},
            {"dbSBtnLast", "S_BROWSE", "next", "browse rec3 n3 P3 s0 p0"},
            {"SpeedButton1", "S_BROWSE", "", "browse rec1 n3 P1 s1 p0"},
            {"SpeedButton2", "S_PRINT", "", "browse rec1 n3 P1 s0 p1"},
        };
        for (const Case &c : cases) {
            // Only 1 grants a right. 0, 2 and an empty cell must all refuse, so a check for "not
            // zero" would fail here. Ten cases by four cells give 40 rows.
            for (const char *cell : {"1", "0", "2", ""}) {
                QTest::addRow("%s %s=%s", c.button, c.right, *cell ? cell : "empty")
                    << QString::fromLatin1(c.button) << QString::fromLatin1(c.right) << QString::fromLatin1(cell)
                    << QString::fromLatin1(c.steps) << QString::fromLatin1(c.granted);
            }
        }
    }
    void rights()
    {
        QFETCH(QString, button);
        QFETCH(QString, right);
        QFETCH(QString, cell);
        QFETCH(QString, steps);
        QFETCH(QString, granted);
        std::unique_ptr<TestForm> form;
        // An empty cell value makes the text "S_EDIT=", which writePower() turns into an empty
        // cell. The other five rights stay 1, so a refusal can come only from the right under
        // test.
        VB_CHECK(form = makeForm(right + QLatin1Char('=') + cell));
        QVERIFY(form);
        std::unique_ptr<RecordSet> set;
        // The steps run on the unbound set. Once bound, the window's rights would apply to them
        // too: the save case needs an edit and a change before its button is clicked.
        VB_CHECK(set = makeSet(3); apply(*set, steps));
        form->DataSource1->setDataSet(set.get());
        const QString before = snapshot(*form, *set);
        QToolButton *b = form->button(button);
        // A missing right does not grey the button out; the operator can click it and is told why
        // nothing happens.
        QVERIFY(b->isEnabled());
        b->click();
        if (cell == QLatin1String("1")) {
            QCOMPARE(m_rec.texts(), QStringList());
            QCOMPARE(snapshot(*form, *set), granted);
        } else {
            // A refusal is one warning and leaves the snapshot exactly as it was, so neither the
            // set nor the search and print counters may have moved.
            QCOMPARE(m_rec.texts(), QStringList{kDenied});
            QCOMPARE(m_rec.messages().first().kind, RecordingMessagePort::Message::Warning);
            QCOMPARE(snapshot(*form, *set), before);
        }
    }

    void keys_data()
    {
        QTest::addColumn<QString>("rights");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("steps");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("fromField");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QString>("after");
        const QStringList none;
        const QStringList denied{kDenied};
        // The new record is placed at 1, yet the count stays 3 because it is not saved. The code
        // is empty, hence the two blanks in the expected text.
        QTest::newRow("F5 starts a new record") << QString() << 3 << QString() << int(Qt::Key_F5) << false << none
                                                << "insert rec1 n3  s0 p0";
        QTest::newRow("F5 while editing a changed record saves it first")
            << QString() << 3 << "edit modify" << int(Qt::Key_F5) << false << none << "insert rec1 n3  s0 p0";
        // Starting a new record would first have to save the changed one. That is refused, so the
        // command stops there: the edit stays open with NEW in it, and there is one message.
        QTest::newRow("F5 while editing without S_POST keeps the edit")
            << "S_POST=0" << 3 << "edit modify" << int(Qt::Key_F5) << false << denied << "edit rec1 n3 NEW s0 p0";
        // Here F6 gives up the record being entered and returns to record 2 with all three still
        // there, whereas the next row, in an edit, really deletes: two records are left and P3 is
        // now at 2.
        QTest::newRow("F6 while inserting drops the new record")
            << QString() << 3 << "next insert" << int(Qt::Key_F6) << false << none << "browse rec2 n3 P2 s0 p0";
        QTest::newRow("F6 while editing deletes the record")
            << QString() << 3 << "next edit modify" << int(Qt::Key_F6) << false << none << "browse rec2 n2 P3 s0 p0";
        QTest::newRow("F6 on an empty set")
            << QString() << 0 << QString() << int(Qt::Key_F6) << false
            << QStringList{QStringLiteral("CDS_Test：沒有資料，不能執行這個動作..!")}
            << "browse rec0 n0  s0 p0";
        QTest::newRow("F7 while editing changes nothing")
            << QString() << 3 << "edit modify" << int(Qt::Key_F7) << false << none << "edit rec1 n3 NEW s0 p0";
        // With nothing to edit, F7 turns into a new record. It is then S_INSERT that counts, as
        // the next row shows by taking that right away.
        QTest::newRow("F7 on an empty set starts a new record")
            << QString() << 0 << QString() << int(Qt::Key_F7) << false << none << "insert rec1 n0  s0 p0";
        QTest::newRow("F7 on an empty set without S_INSERT")
            << "S_INSERT=0" << 0 << QString() << int(Qt::Key_F7) << false << denied << "browse rec0 n0  s0 p0";
        QTest::newRow("F7 from the bound field") << QString() << 3 << "next" << int(Qt::Key_F7) << true << none
                                                 << "edit rec2 n3 P2 s0 p0";
        // The right is checked before the state: this row gets the refusal, while the next one,
        // with the right granted, is told that the set is neither editing nor inserting.
        QTest::newRow("F8 while browsing without S_POST")
            << "S_POST=0" << 3 << QString() << int(Qt::Key_F8) << false << denied << "browse rec1 n3 P1 s0 p0";
        QTest::newRow("F8 while browsing")
            << QString() << 3 << QString() << int(Qt::Key_F8) << false
            << QStringList{QStringLiteral("CDS_Test：資料不在編輯或新增狀態..!")} << "browse rec1 n3 P1 s0 p0";
        QTest::newRow("F8 saves") << QString() << 3 << "last edit modify" << int(Qt::Key_F8) << true << none
                                  << "browse rec3 n3 NEW s0 p0";
        QTest::newRow("F9 while browsing changes nothing")
            << QString() << 3 << "next" << int(Qt::Key_F9) << false << none << "browse rec2 n3 P2 s0 p0";
        QTest::newRow("F9 drops the changes") << QString() << 3 << "edit modify" << int(Qt::Key_F9) << false << none
                                              << "browse rec1 n3 P1 s0 p0";
        // A QDialog normally closes on Escape. Here it must not, even when the key comes from the
        // field, or a half-finished edit would be lost. The visibility check at the end of keys()
        // covers this.
        QTest::newRow("Escape keeps the window and the edit")
            << QString() << 3 << "edit modify" << int(Qt::Key_Escape) << true << none << "edit rec1 n3 NEW s0 p0";
        QTest::newRow("F1 searches") << QString() << 3 << QString() << int(Qt::Key_F1) << true << none
                                     << "browse rec1 n3 P1 s1 p0";
        QTest::newRow("F2 without S_PRINT") << "S_PRINT=" << 3 << QString() << int(Qt::Key_F2) << false << denied
                                            << "browse rec1 n3 P1 s0 p0";
    }
    void keys()
    {
        QFETCH(QString, rights);
        QFETCH(int, rows);
        QFETCH(QString, steps);
        QFETCH(int, key);
        QFETCH(bool, fromField);
        QFETCH(QStringList, messages);
        QFETCH(QString, after);
        std::unique_ptr<TestForm> form;
        VB_CHECK(form = makeForm(rights));
        QVERIFY(form);
        std::unique_ptr<RecordSet> set;
        VB_CHECK(set = makeSet(rows); apply(*set, steps));
        form->DataSource1->setDataSet(set.get());
        QVERIFY(showActive(*form));
        // The key goes either to the window or to the bound edit. Sent to the edit, it must still
        // reach the window's command and not be used up by the field.
        QWidget *target = form.get();
        if (fromField) {
            form->edit->setFocus();
            // Focus arrives through the event loop, so the check is repeated until it holds or
            // times out.
            QTRY_VERIFY(form->edit->hasFocus());
            target = form->edit;
        }
        QTest::keyClick(target, Qt::Key(key));
        QCOMPARE(m_rec.texts(), messages);
        QCOMPARE(snapshot(*form, *set), after);
        QVERIFY(form->isVisible());
    }

    void lookup_data()
    {
        QTest::addColumn<QString>("powerName");
        QTest::addColumn<QString>("rights");
        QTest::addColumn<QString>("expected");   // the six rights in order
        QTest::newRow("all granted") << "FormTest" << QString() << "1 1 1 1 1 1";
        // An empty cell reads as 0 and other numbers come back unchanged, 2 and -1 included.
        // Deciding that only 1 grants is left to the caller. The two rights not named keep their
        // 1.
        QTest::newRow("values as they are") << "FormTest" << "S_INSERT=0 S_DELETE=2 S_EDIT= S_POST=-1" << "0 2 0 -1 1 1";
        // The name must match exactly. Another case or a trailing blank finds no row, and that
        // gives 0 for each right instead of an error.
        QTest::newRow("name differs in case") << "formtest" << QString() << "0 0 0 0 0 0";
        QTest::newRow("name with a trailing blank") << "FormTest " << QString() << "0 0 0 0 0 0";
    }
    void lookup()
    {
        QFETCH(QString, powerName);
        QFETCH(QString, rights);
        QFETCH(QString, expected);
        std::unique_ptr<TestForm> form;
        VB_CHECK(form = makeForm(rights, powerName));
        QVERIFY(form);
        QStringList values;
        VB_CHECK({
            for (const QString &r : kRights) {
                // The form name is passed in, so one window can ask for another's rights; the
                // check after the loop does this with FormOther.
                values << QString::number(form->GetPowerValue(QStringLiteral("FormTest"), r));
            }
            QCOMPARE(values.join(QLatin1Char(' ')), expected);
            QCOMPARE(form->GetPowerValue(QStringLiteral("FormOther"), QStringLiteral("S_INSERT")), 0);
        });
        // Neither a missing row nor an empty cell is worth a message to the operator when a right
        // is merely looked up.
        QCOMPARE(m_rec.texts(), QStringList());
    }

    void lookupErrors()
    {
        // Before the rights are read there is nothing to grant from.
        TestForm unread;
        QString error;
        // createForm() has not run on this window, and a lookup then raises an error instead of
        // answering 0. A failed read is different: selfClosing() expects 0 after it.
        VB_ERROR_TEXT(unread.GetPowerValue(QStringLiteral("FormTest"), QStringLiteral("S_EDIT")), error);
        QCOMPARE(error, QStringLiteral("Power.dat: 權限尚未讀取"));

        DataPacket p;
        // The file has one right column out of six. Creating the window still succeeds, and a
        // missing column shows up only when its right is asked for.
        p.fields = {{QStringLiteral("Form_name"), QStringLiteral("string.uni"), 40}, {QStringLiteral("S_EDIT"), QStringLiteral("i4")}};
        p.rows = {{QStringLiteral("FormTest"), 1}};
        VB_CHECK(writeDataPacket(m_dir->path() + QStringLiteral("/Power.dat"), p));
        TestForm form;
        QVERIFY(form.createForm());
        VB_CHECK(QCOMPARE(form.GetPowerValue(QStringLiteral("FormTest"), QStringLiteral("S_EDIT")), 1));
        VB_ERROR_TEXT(form.GetPowerValue(QStringLiteral("FormTest"), QStringLiteral("S_PRINT")), error);
        QVERIFY2(error.contains(QLatin1String("S_PRINT")), qPrintable(error));
        // A command whose right cannot be read is reported and not carried out.
        std::unique_ptr<RecordSet> set;
        VB_CHECK(set = makeSet(3));
        form.DataSource1->setDataSet(set.get());
        // The click must not let the error escape: it ends as one message that names the missing
        // column, and the set stays in browse.
        form.button(QStringLiteral("dbSBtnNew1"))->click();
        QCOMPARE(m_rec.texts().size(), 1);
        QVERIFY(m_rec.texts().first().contains(QLatin1String("S_INSERT")));
        QCOMPARE(set->state(), DataSetState::Browse);
        // The rights that are in the file still work.
        m_rec.clear();
        form.button(QStringLiteral("dbSBtnEdit"))->click();
        QCOMPARE(m_rec.texts(), QStringList());
        QCOMPARE(set->state(), DataSetState::Edit);
    }

    void rightsAsTheFileHoldsThem_data()
    {
        QTest::addColumn<QString>("type");    // of the S_INSERT column; "-": no such column
        QTest::addColumn<QString>("cell");    // "-" with type "string": no Form_name column
        QTest::addColumn<int>("right");
        QTest::addColumn<QString>("error");   // empty: the right reads as right
        QTest::newRow("text 1") << "string" << "1" << 1 << QString();
        QTest::newRow("text with blanks") << "string.uni" << " 1 " << 1 << QString();
        QTest::newRow("text 2") << "string" << "2" << 2 << QString();
        QTest::newRow("empty text") << "string" << "" << 0 << QString();
        QTest::newRow("text 1.0") << "string" << "1.0" << 1 << QString();
        // Cutting 1.5 down to a whole number would give 1 and so grant the right. A fraction must
        // read as 0, without an error.
        QTest::newRow("text fraction never grants") << "string" << "1.5" << 0 << QString();
        QTest::newRow("number 1") << "r8" << "1" << 1 << QString();
        // The same rule for a numeric column: 0.9 must not be rounded up to 1.
        QTest::newRow("number fraction") << "r8" << "0.9" << 0 << QString();
        QTest::newRow("yes") << "string" << "yes" << 0 << "Power.dat: 欄位 S_INSERT 的值 \"yes\" 不是整數 (FormTest)";
        // Number parsing in Qt accepts "nan" as a floating point value, so it needs its own row
        // next to "yes". Both must be reported with the column, the value and the form name.
        QTest::newRow("nan") << "string" << "nan" << 0 << "Power.dat: 欄位 S_INSERT 的值 \"nan\" 不是整數 (FormTest)";
        QTest::newRow("right column missing") << "-" << QString() << 0 << "Power.dat: 缺少欄位 S_INSERT";
        QTest::newRow("Form_name missing") << "string" << "-" << 0 << "Power.dat: 缺少欄位 Form_name";
    }
    void rightsAsTheFileHoldsThem()
    {
        QFETCH(QString, type);
        QFETCH(QString, cell);
        QFETCH(int, right);
        QFETCH(QString, error);
        DataPacket p;
        QVector<QVariant> row;
        // The field list and the row grow together, so each cell stays under its own column
        // whichever columns are left out.
        if (cell != u"-") {
            p.fields.push_back({QStringLiteral("Form_name"), QStringLiteral("string.uni"), 40});
            row << QStringLiteral("FormTest");
        }
        for (const QString &r : kRights) {
            // S_INSERT is written at its usual place but with the type and cell of the data row,
            // or not at all for "-". The other rights are plain 1, so an error can come only from
            // this column or from a missing Form_name.
            if (r != u"S_INSERT") {
                p.fields.push_back({r, QStringLiteral("i4")});
                row << 1;
            } else if (type != u"-") {
                p.fields.push_back({r, type});
                row << cell;
            }
        }
        p.rows = {row};
        VB_CHECK(writeDataPacket(m_dir->path() + QStringLiteral("/Power.dat"), p));
        TestForm form;
        QVERIFY(form.createForm());
        if (error.isEmpty()) {
            VB_CHECK(QCOMPARE(form.GetPowerValue(QStringLiteral("FormTest"), QStringLiteral("S_INSERT")), right));
            // Rows that expect a value end here; what follows is for rows that expect an error.
            return;
        }
        QString text;
        VB_ERROR_TEXT(form.GetPowerValue(QStringLiteral("FormTest"), QStringLiteral("S_INSERT")), text);
        QCOMPARE(text, error);
        // The operator reads the same words, and nothing starts.
        std::unique_ptr<RecordSet> set;
        VB_CHECK(set = makeSet(2));
        form.DataSource1->setDataSet(set.get());
        form.button(QStringLiteral("dbSBtnNew1"))->click();
        // The text must equal the one raised by the lookup and come exactly once, with nothing
        // added for the operator.
        QCOMPARE(m_rec.texts(), QStringList{error});
        QCOMPARE(set->state(), DataSetState::Browse);
        form.DataSource1->setDataSet(nullptr);
    }

    void selfClosing_data()
    {
        QTest::addColumn<QString>("power");     // "ok", "missing", "broken"
        QTest::addColumn<QString>("powerName");
        QTest::addColumn<QString>("rights");
        QTest::addColumn<bool>("closes");
        QTest::addColumn<QString>("createError");
        QTest::newRow("browse right") << "ok" << "FormTest" << QString() << false << QString();
        QTest::newRow("no browse right") << "ok" << "FormTest" << "S_BROWSE=0" << true << QString();
        // As with the commands, only 1 counts: a browse right of 2 closes the window just as 0, an
        // empty cell or a missing row does.
        QTest::newRow("browse right 2") << "ok" << "FormTest" << "S_BROWSE=2" << true << QString();
        QTest::newRow("browse cell empty") << "ok" << "FormTest" << "S_BROWSE=" << true << QString();
        QTest::newRow("no row for the window") << "ok" << "FORMTEST" << QString() << true << QString();
        QTest::newRow("Power.dat missing") << "missing" << QString() << QString() << true
                                           << "Power.dat: 找不到檔案";
        // Only the beginning of the message is compared, so this row leaves open how the parsing
        // error is worded after the file name.
        QTest::newRow("Power.dat broken") << "broken" << QString() << QString() << true << "Power.dat";
    }
    void selfClosing()
    {
        QFETCH(QString, power);
        QFETCH(QString, powerName);
        QFETCH(QString, rights);
        QFETCH(bool, closes);
        QFETCH(QString, createError);
        // For "missing" neither branch writes anything, and init() has just made an empty folder,
        // so there is no file to read.
        if (power == QLatin1String("ok")) {
            VB_CHECK(writePower(m_dir->path(), powerName, rights));
        } else if (power == QLatin1String("broken")) {
            QFile f(m_dir->path() + QStringLiteral("/Power.dat"));
            QVERIFY(f.open(QIODevice::WriteOnly));
            // The packet breaks off inside METADATA, so the file exists and opens but cannot be
            // parsed to its end.
            f.write("<DATAPACKET Version=\"2.0\"><METADATA>");
        }
        TestForm form;
        // False means that the rights could not be read. The window object is still usable, and
        // the test goes on to run it.
        QCOMPARE(form.createForm(), createError.isEmpty());
        if (!createError.isEmpty()) {
            QCOMPARE(m_rec.texts().size(), 1);
            QVERIFY2(m_rec.texts().first().startsWith(createError), qPrintable(m_rec.texts().first()));
            QCOMPARE(m_rec.messages().first().kind, RecordingMessagePort::Message::Error);
            m_rec.clear();
            // The window holds no rights, without a further error for each lookup.
            for (const QString &r : kRights) {
                // After a failed read each lookup gives 0, so the commands refuse in the usual
                // way, as the click below shows with the ordinary denial text.
                VB_CHECK(QCOMPARE(form.GetPowerValue(QStringLiteral("FormTest"), r), 0));
            }
            std::unique_ptr<RecordSet> set;
            VB_CHECK(set = makeSet(2));
            form.DataSource1->setDataSet(set.get());
            form.button(QStringLiteral("dbSBtnNew1"))->click();
            QCOMPARE(m_rec.texts(), QStringList{kDenied});
            QCOMPARE(set->state(), DataSetState::Browse);
            // The set ends with this block while the window goes on to exec(), so it is taken off
            // the source first.
            form.DataSource1->setDataSet(nullptr);
            m_rec.clear();
        }

        QSignalSpy finished(&form, &QDialog::finished);
        bool activeWhenShown = false;
        bool visibleWhenShown = false;
        // exec() does not return until the window closes, so the check is queued beforehand and
        // runs inside its event loop, once the window is shown. Both branches must lead to the end
        // of the dialog or the test would hang.
        QTimer::singleShot(0, &form, [&] {
            activeWhenShown = form.Timer1->isActive();
            visibleWhenShown = form.isVisible();
            if (activeWhenShown) {
                // The timer's own signal, without waiting the second.
                QMetaObject::invokeMethod(form.Timer1, "timeout");
            } else {
                // 7 is neither Rejected (0) nor Accepted (1), so finding it as the result shows
                // that this call ended the dialog and not the window itself.
                form.done(7);
            }
        });
        const int result = form.exec();
        QVERIFY(visibleWhenShown);
        QCOMPARE(activeWhenShown, closes);
        // Closing for lack of the browse right happens without a message; errors from the creation
        // were cleared above.
        QCOMPARE(m_rec.texts(), QStringList());
        if (!closes) {
            QCOMPARE(result, 7);
            QVERIFY(form.alphas.isEmpty());
            return;
        }
        QCOMPARE(result, int(QDialog::Rejected));
        // The window must finish once: a timer that kept running or a second close would add
        // another signal.
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.first().first().toInt(), int(QDialog::Rejected));
        QList<int> fade;
        // The fade runs 245, 235 and so on down to 5, which makes 25 values. The lists are
        // compared whole, so a skipped, repeated or extra step fails.
        for (int v = 245; v >= 5; v -= 10) {
            fade << v;
        }
        QCOMPARE(form.alphas, fade);
        QVERIFY(!form.Timer1->isActive());
        QVERIFY(form.isHidden());
    }

    void statusLine()
    {
        std::unique_ptr<TestForm> form;
        VB_CHECK(form = makeForm({}));
        QVERIFY(form);
        std::unique_ptr<RecordSet> set;
        VB_CHECK(set = makeSet(2));
        // Without a set there is no state to name, and the line is empty.
        QCOMPARE(form->StatusLine()->text(), QString());
        QStringList seen;
        form->DataSource1->setDataSet(set.get());
        seen << form->StatusLine()->text();
        form->button(QStringLiteral("dbSBtnEdit"))->click();
        seen << form->StatusLine()->text();
        form->button(QStringLiteral("dbSBtnCancel"))->click();
        seen << form->StatusLine()->text();
        form->button(QStringLiteral("dbSBtnNew1"))->click();
        seen << form->StatusLine()->text();
        // The set is closed in the middle of an insert. The line keeps its last text, which is why
        // the fourth and fifth expected entries are the same.
        set->close();
        seen << form->StatusLine()->text();
        QCOMPARE(seen, (QStringList{QStringLiteral("資料檢視狀態..."), QStringLiteral("資料編輯狀態..."),
                                    QStringLiteral("資料檢視狀態..."), QStringLiteral("資料新增狀態..."),
                                    QStringLiteral("資料新增狀態...")}));
        QCOMPARE(m_rec.texts(), QStringList());
    }

    void rightsFollowTheBoundSet()
    {
        std::unique_ptr<TestForm> form;
        VB_CHECK(form = makeForm(QStringLiteral("S_EDIT=0 S_DELETE=0")));
        QVERIFY(form);
        std::unique_ptr<RecordSet> first;
        VB_CHECK(first = makeSet(2));
        std::unique_ptr<RecordSet> second;
        VB_CHECK(second = makeSet(0));
        form->DataSource1->setDataSet(first.get());
        // The edit is started on the set directly and not through a button, and must still be
        // refused. guarded() returns false and the reason lands in the message port.
        QVERIFY(!guarded([&] { first->edit(); }));   // code is bound by the rights as well
        QCOMPARE(m_rec.texts(), QStringList{kDenied});
        // Binding another set has to do two things: put the rights on the new set and take them
        // off the old one, whose edit() works again below.
        form->DataSource1->setDataSet(second.get());
        QCOMPARE(enabledButtons(*form), QStringLiteral("New1 Refresh"));
        m_rec.clear();
        VB_CHECK(first->edit());   // no longer the window's set
        QCOMPARE(first->state(), DataSetState::Edit);
        // The insert and the post are allowed and the remove is refused, so the call fails at its
        // last step. The one saved record and the single message show that it got that far.
        QVERIFY(!guarded([&] { second->insert(); second->post(); second->remove(); }));
        QCOMPARE(m_rec.texts(), QStringList{kDenied});
        QCOMPARE(second->recordCount(), 1);
        // The sets outlive the window here. Its rule must go with it: the same remove that was
        // refused before now succeeds and empties the set.
        form.reset();
        VB_CHECK(second->remove());   // the rule left with the window
        QCOMPARE(second->recordCount(), 0);
    }

    void typing_data()
    {
        QTest::addColumn<QString>("rights");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QStringList>("messages");
        QTest::newRow("with S_EDIT") << QString() << 2 << "P1x" << "edit" << QStringList();
        // Without the right the keystroke is simply ignored: the text stays P1, the set stays in
        // browse, and no message interrupts the typing.
        QTest::newRow("without S_EDIT") << "S_EDIT=0" << 2 << "P1" << "browse" << QStringList();
        QTest::newRow("S_EDIT empty") << "S_EDIT=" << 2 << "P1" << "browse" << QStringList();
        // In an empty set typing starts a new record, so S_INSERT decides and the missing S_EDIT
        // does not matter. The next row turns this round and gets no text at all.
        QTest::newRow("empty set starts a new record") << "S_EDIT=0" << 0 << "x" << "insert" << QStringList();
        QTest::newRow("empty set without S_INSERT") << "S_INSERT=0" << 0 << "" << "browse" << QStringList();
    }
    void typing()
    {
        QFETCH(QString, rights);
        QFETCH(int, rows);
        QFETCH(QString, text);
        QFETCH(QString, state);
        QFETCH(QStringList, messages);
        std::unique_ptr<TestForm> form;
        VB_CHECK(form = makeForm(rights));
        QVERIFY(form);
        std::unique_ptr<RecordSet> set;
        VB_CHECK(set = makeSet(rows));
        form->DataSource1->setDataSet(set.get());
        QVERIFY(showActive(*form));
        form->edit->setFocus();
        QTRY_VERIFY(form->edit->hasFocus());
        // End puts the cursor behind the text and drops a selection left by taking the focus, so
        // the x is added to P1 and does not replace it.
        QTest::keyClick(form->edit, Qt::Key_End);
        QTest::keyClick(form->edit, 'x');
        QCOMPARE(form->edit->text(), text);
        QCOMPARE(stateName(set->state()), state);
        QCOMPARE(m_rec.texts(), messages);
    }

    void typedTextReachesTheField()
    {
        std::unique_ptr<TestForm> form;
        VB_CHECK(form = makeForm({}));
        QVERIFY(form);
        std::unique_ptr<RecordSet> set;
        VB_CHECK(set = makeSet(2));
        // The rule refuses a value by throwing. It sits on the field and not on the window, so the
        // test shows how an error from below reaches the operator.
        set->fieldByName(QStringLiteral("CODE")).setRule([](Field &f) {
            if (f.asString().contains(QLatin1Char('!'))) {
                throw VendralError(QStringLiteral("代號錯誤..!"));
            }
        });
        form->DataSource1->setDataSet(set.get());
        QVERIFY(showActive(*form));
        // The limit comes from the width of 5 that makeSet() gives the CODE field.
        QCOMPARE(form->edit->maxLength(), 5);
        form->edit->setFocus();
        QTRY_VERIFY(form->edit->hasFocus());

        // Refused by the field's rule: the field's value is shown again, the edit goes on.
        QTest::keyClicks(form->edit, QStringLiteral("!"));
        // Return hands the text to the field, and that is when the rule runs; typing the "!" alone
        // raises nothing.
        QTest::keyClick(form->edit, Qt::Key_Return);
        QCOMPARE(m_rec.texts(), QStringList{QStringLiteral("代號錯誤..!")});
        QCOMPARE(form->edit->text(), QStringLiteral("P1"));
        QCOMPARE(set->state(), DataSetState::Edit);
        m_rec.clear();

        // F8 while the text is still being typed saves what was typed.
        QTest::keyClick(form->edit, Qt::Key_Backspace);
        // Backspace turns P1 into P and the Z makes it PZ. The edit left open by the refusal
        // simply goes on.
        QTest::keyClicks(form->edit, QStringLiteral("Z"));
        // There is no Return and no change of focus before F8, so the field does not have the new
        // text yet. Saving must fetch it from the edit first, or P1 would be stored.
        QTest::keyClick(form->edit, Qt::Key_F8);
        QCOMPARE(m_rec.texts(), QStringList());
        QCOMPARE(set->state(), DataSetState::Browse);
        QCOMPARE(set->fieldByName(QStringLiteral("CODE")).asString(), QStringLiteral("PZ"));

        // The edit follows the current record.
        form->button(QStringLiteral("dbSBtnNext"))->click();
        // The edit has just been used for typing, and must still drop its own text and show P2
        // once the set moves on.
        QCOMPARE(form->edit->text(), QStringLiteral("P2"));
    }
};

QTEST_MAIN(tst_FormBaseData)
#include "tst_formbasedata.moc"
