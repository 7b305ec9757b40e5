/*
 * Runs a window over one data source: a table of commands becomes toolbar buttons and shortcuts,
 * and both lead to runCommand. There a handler checks the right, typed input is committed where
 * needed, and the button's operation runs on the bound set. The rights are also hung on the set
 * itself as an operation guard, which followDataSet moves when a state change brings another set.
 * Rights are looked up by GetPowerValue in the table that FormCreate loads, so FormCreate has to
 * run before the window is shown. Without the browse right, FormShow starts a timer that closes
 * the window.
 */
#include "frame/FrmBaseData.h"

#include "frame/DBControls.h"
#include "shell/HostFolder.h"
#include "shell/MessagePort.h"
#include "shell/Text.h"

#include <QAction>
#include <QDir>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QShowEvent>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <cmath>
#include <optional>
#include <utility>

namespace vb {

namespace {

const QString kDenied = QStringLiteral("權限不足...!");
const QString kFormName = QStringLiteral("Form_name");
const QString kPowerFile = QStringLiteral("Power.dat");

using R = DBSpeedButton;
// Lies outside DBSpeedButton::Kind, whose values start at 0, so the two cannot clash in the kind
// column.
constexpr int kPlain = -1;   // not a data-aware button

} // namespace

// One toolbar command: its button, key and right check.
struct TFormBaseData::Command
{
    const char *name;
    // Caption and hint are decoded as UTF-8, name and action as Latin-1, so only the former may
    // hold Chinese text.
    const char *caption;
    int x;
    int width;
    int kind;                       // DBSpeedButton::Kind, or kPlain
    DBSpeedButton::Reasons reasons;
    bool (TFormBaseData::*handler)();   // null: the close button
    int key;                        // 0: no function key
    // Read only when key is set; rows without a key leave it null.
    const char *action;
    const char *hint;
    QStyle::StandardPixmap icon;
};

// The reasons decide which buttons are live together. While the set is editing, only save and
// cancel remain of the data-aware buttons, since the others carry drEditing. On an open, writable,
// empty set that is not editing, only new and refresh remain.
const TFormBaseData::Command TFormBaseData::s_commands[] = {
    {"dbSBtnNew1", "新增F5", 3, 45, R::nbInsert, R::drReadonly | R::drEditing,
     &TFormBaseData::dbSBtnNew1Click, Qt::Key_F5, "ActionNew", nullptr, QStyle::SP_FileIcon},
    {"dbSBtnDelete1", "刪除F6", 48, 45, R::nbDelete, R::drReadonly | R::drEditing | R::drEmpty,
     &TFormBaseData::dbSBtnDelete1Click, Qt::Key_F6, "ActionDelete", nullptr, QStyle::SP_TrashIcon},
    {"dbSBtnEdit", "修改F7", 93, 45, R::nbEdit, R::drReadonly | R::drEditing | R::drEmpty,
     &TFormBaseData::dbSBtnEditClick, Qt::Key_F7, "ActionEdit", nullptr, QStyle::SP_FileDialogDetailedView},
    {"dbSBtnSave", "儲存F8", 138, 45, R::nbPost, R::drNotEditing,
     &TFormBaseData::dbSBtnSaveClick, Qt::Key_F8, "ActionPost", nullptr, QStyle::SP_DialogSaveButton},
    {"dbSBtnCancel", "還原F9", 183, 45, R::nbCancel, R::drNotEditing,
     &TFormBaseData::dbSBtnCancelClick, Qt::Key_F9, "ActionCancel", nullptr, QStyle::SP_DialogResetButton},
    {"dbSBtnRefresh", "更新", 228, 45, R::nbRefresh, R::drEditing,
     &TFormBaseData::dbSBtnRefreshClick, 0, nullptr, nullptr, QStyle::SP_BrowserReload},
    {"dbSBtnFirst", "首筆", 273, 45, R::nbFirst, R::drBOF | R::drEditing | R::drEmpty,
     &TFormBaseData::dbSBtnFirstClick, 0, nullptr, "首筆記錄", QStyle::SP_MediaSkipBackward},
    {"dbSBtnPrior", "前筆", 318, 45, R::nbPrior, R::drBOF | R::drEditing | R::drEmpty,
     &TFormBaseData::dbSBtnPriorClick, 0, nullptr, "前筆記錄", QStyle::SP_MediaSeekBackward},
    {"dbSBtnNext", "次筆", 361, 47, R::nbNext, R::drEOF | R::drEditing | R::drEmpty,
     &TFormBaseData::dbSBtnNextClick, 0, nullptr, "次筆記錄", QStyle::SP_MediaSeekForward},
    {"dbSBtnLast", "末筆", 408, 45, R::nbLast, R::drEOF | R::drEditing | R::drEmpty,
     &TFormBaseData::dbSBtnLastClick, 0, nullptr, "末筆記錄", QStyle::SP_MediaSkipForward},
    {"SpeedButton1", "查詢F1", 453, 45, kPlain, {},
     &TFormBaseData::SpeedButton1Click, Qt::Key_F1, "ActionSearch", nullptr, QStyle::SP_FileDialogContentsView},
    {"SpeedButton2", "列印F2", 499, 45, kPlain, {},
     &TFormBaseData::SpeedButton2Click, Qt::Key_F2, "ActionPrint", nullptr, QStyle::SP_DriveFDIcon},
    {"SpeedButtonN", "關閉", 544, 45, kPlain, {}, nullptr, 0, nullptr, nullptr, QStyle::SP_DialogCloseButton},
};

TFormBaseData::TFormBaseData(QWidget *parent)
    : QDialog(parent),
      DataSource1(new DataSource(QStringLiteral("DataSource1"), this)),
      CDS_Power(new RecordSet(QStringLiteral("CDS_Power"), this)),
      Timer1(new QTimer(this)),
      ActionList1(new QObject(this))
{
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, &TFormBaseData::Timer1Timer);
    ActionList1->setObjectName(QStringLiteral("ActionList1"));

    // The buttons are children of the bar that buildLayout creates, so these two calls must keep
    // their order.
    buildLayout();
    buildCommands();

    // The guard moves to the present set before the overridable handler runs, so code in an
    // override already meets the rights rule.
    connect(DataSource1, &DataSource::stateChange, this, [this] {
        followDataSet();
        guarded([this] { DataSource1StateChange(); });
    });
}

TFormBaseData::~TFormBaseData()
{
    // The guard holds a pointer to this window and the set may outlive it, so it is taken off
    // here. If the set went first, m_guarded is already null.
    if (m_guarded) {
        m_guarded->setOperationGuard({});
    }
}

void TFormBaseData::buildLayout()
{
    resize(792, 487);
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        // Uses the window's own rectangle, so the resize has to come first.
        move(screen->availableGeometry().center() - rect().center());
    }

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // The button bar sits at a fixed place; a derived window adds its own controls beside it.
    m_topBar = new QWidget(this);
    m_topBar->setObjectName(QStringLiteral("bsSkinPanel1"));
    m_topBar->setFixedHeight(53);
    m_buttonBar = new QFrame(m_topBar);
    m_buttonBar->setObjectName(QStringLiteral("ButtonBar"));
    m_buttonBar->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    m_buttonBar->setGeometry(12, 4, 593, 47);
    outer->addWidget(m_topBar);

    auto *middle = new QHBoxLayout;
    middle->setContentsMargins(11, 0, 11, 0);
    middle->setSpacing(0);
    m_clientArea = new QFrame(this);
    m_clientArea->setObjectName(QStringLiteral("ClientArea"));
    m_clientArea->setFrameStyle(QFrame::Panel | QFrame::Raised);
    middle->addWidget(m_clientArea);
    // The stretch of 1 gives the client area the spare height; the bar and the status line are
    // fixed.
    outer->addLayout(middle, 1);

    m_statusLine = new QLabel(this);
    m_statusLine->setObjectName(QStringLiteral("StatusLine"));
    m_statusLine->setFixedHeight(21);
    m_statusLine->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    outer->addWidget(m_statusLine);
}

void TFormBaseData::buildCommands()
{
    for (const Command &c : s_commands) {
        QToolButton *button = nullptr;
        if (c.kind == kPlain) {
            button = new QToolButton(m_buttonBar);
        } else {
            auto *db = new DBSpeedButton(DBSpeedButton::Kind(c.kind), c.reasons, m_buttonBar);
            db->setDataSource(DataSource1);
            button = db;
        }
        const QString caption = QString::fromUtf8(c.caption);
        button->setObjectName(QString::fromLatin1(c.name));
        button->setText(caption);
        button->setAccessibleName(caption);
        button->setIcon(style()->standardIcon(c.icon));
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setAutoRaise(true);
        // Speed buttons never take the focus from the field being typed in.
        button->setFocusPolicy(Qt::NoFocus);
        // In the 47 pixel high bar, a 45 pixel button at y 1 leaves one pixel above and below.
        button->setGeometry(c.x, 1, c.width, 45);
        if (c.hint) {
            button->setToolTip(QString::fromUtf8(c.hint));
        }
        // c refers to a row of a static table, not to a loop copy, so the lambda may keep the
        // reference.
        connect(button, &QToolButton::clicked, this, [this, &c, button] { runCommand(c, button); });

        if (c.key) {
            // The key runs the command even while the button is disabled.
            auto *action = new QAction(caption, ActionList1);
            action->setObjectName(QString::fromLatin1(c.action));
            action->setShortcut(QKeySequence(c.key));
            action->setShortcutContext(Qt::WindowShortcut);
            // Being a child of ActionList1 gives the action an owner only; its shortcut works
            // because it is added to the window.
            addAction(action);
            connect(action, &QAction::triggered, this, [this, &c, button] { runCommand(c, button); });
        }
    }
}

// Each stage can stop the ones after it. F8, for example, runs the step before commands, then the
// S_POST check, then commits the typed input, and only then posts.
void TFormBaseData::runCommand(const Command &command, QAbstractButton *button)
{
    // Closing is handled ahead of the step before commands, so a connection that cannot be
    // restored does not keep the window open.
    if (!command.handler) {
        guarded([this] { SpeedButtonNClick(); });
        return;
    }
    // Null for the plain buttons, whose command ends with the handler.
    auto *db = qobject_cast<DBSpeedButton *>(button);
    // A connection lost earlier is attached again first. While that fails only cancel still
    // runs, so the operator can always drop the record being entered.
    const bool ready = !m_beforeCommand || guarded(m_beforeCommand);
    if (!ready && !(db && db->kind() == DBSpeedButton::nbCancel)) {
        return;
    }
    // Stays false when the handler throws, so an error there counts as a refusal.
    bool passed = false;
    guarded([&] { passed = (this->*command.handler)(); });
    if (!passed || !db) {
        return;
    }
    // What was typed belongs to the pending record unless the operation drops it.
    const bool drops = db->kind() == DBSpeedButton::nbCancel || db->kind() == DBSpeedButton::nbDelete;
    // A false result keeps the operation from running on a record that has not taken in the typed
    // text.
    if (!drops && !commitPendingInput(this, DataSource1)) {
        return;
    }
    guarded([db] { db->execute(); });
}

bool TFormBaseData::createForm()
{
    // FormCreate is virtual and would not reach a derived override from this class's constructor,
    // so it is run by a separate call after construction.
    return guarded([this] { FormCreate(); });
}

void TFormBaseData::FormCreate()
{
    // Reset first, so a repeated call can recover from an earlier failed read.
    m_rightsUnreadable = false;
    CDS_Power->close();
    CDS_Power->clearFields();
    try {
        CDS_Power->loadFromFile(QDir(hostFolder()).filePath(kPowerFile));
    } catch (...) {
        // Without a readable rights file the window holds no rights at all.
        m_rightsUnreadable = true;
        // Closing leaves no partly read rows in use. The error then goes on to the caller, which
        // also stops a derived FormCreate that ran this step first.
        CDS_Power->close();
        throw;
    }
}

void TFormBaseData::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!m_shown) {
        // Set before the test, so a window hidden and shown again is not tested twice, even when
        // FormShow threw.
        m_shown = true;
        guarded([this] { FormShow(); });
    }
}

void TFormBaseData::keyPressEvent(QKeyEvent *event)
{
    // A dialog closes on Escape; this window closes only by its close commands, so a stray
    // Escape in a field cannot drop the record being typed.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TFormBaseData::FormShow()
{
    int browse = 0;
    // A lookup that fails counts as no browse right: the window must not stay open unchecked.
    guarded([&] { browse = GetPowerValue(objectName(), QStringLiteral("S_BROWSE")); });
    // Only exactly 1 keeps the window open. The close is left to the timer, 1000 ms later, instead
    // of being done inside the show event.
    if (browse != 1) {
        Timer1->start();
    }
}

void TFormBaseData::Timer1Timer()
{
    // The timer would fire again every second, and the close must run once.
    Timer1->stop();
    int alpha = 255;
    // Runs 25 times, setting 245, 235 and so on down to 5: 15 still passes the test, 5 does not.
    while (alpha > 10) {
        alpha -= 10;
        setAlphaBlendValue(alpha);
    }
    hide();
    guarded([this] { SpeedButtonNClick(); });
}

void TFormBaseData::setAlphaBlendValue(int value)
{
    // Qt takes opacity from 0.0 to 1.0, so 255 becomes 1.0 and 5 about 0.02.
    setWindowOpacity(value / 255.0);
}

void TFormBaseData::DataSource1StateChange()
{
    switch (DataSource1->state()) {
    case DataSetState::Browse: m_statusLine->setText(QStringLiteral("資料檢視狀態...")); break;
    case DataSetState::Edit: m_statusLine->setText(QStringLiteral("資料編輯狀態...")); break;
    case DataSetState::Insert: m_statusLine->setText(QStringLiteral("資料新增狀態...")); break;
    // Other states leave the previous text standing.
    default: break;
    }
}

void TFormBaseData::followDataSet()
{
    RecordSet *set = DataSource1->dataSet();
    // A state change of the same set ends here, with its guard left in place.
    if (set == m_guarded) {
        return;
    }
    if (m_guarded) {
        // The former set may live on, and would otherwise keep asking this window for rights.
        m_guarded->setOperationGuard({});
    }
    m_guarded = set;
    if (!set) {
        return;
    }
    // Rights bind the operations themselves, whatever starts them (a key, a typed field, code).
    set->setOperationGuard([this, set](Operation op) {
        // Read when the operation starts, not when the guard is set, because startEditQuietly
        // turns it on only around its own edit call.
        const bool quiet = set->quietRefusal();
        // The guard returns nothing; a refusal is the exception that requireRight throws.
        switch (op) {
        case Operation::Edit: requireRight(QStringLiteral("S_EDIT"), quiet); break;
        case Operation::Insert: requireRight(QStringLiteral("S_INSERT"), quiet); break;
        case Operation::Post: requireRight(QStringLiteral("S_POST"), quiet); break;
        case Operation::Delete: requireRight(QStringLiteral("S_DELETE"), quiet); break;
        }
    });
}

int TFormBaseData::GetPowerValue(const QString &formName, const QString &key)
{
    if (m_rightsUnreadable) {
        return 0;   // the read error was shown once, at creation
    }
    // Unlike a failed read, which gives 0, asking before the rights were loaded is reported as an
    // error.
    if (!CDS_Power->isActive()) {
        throw VendralError(QStringLiteral("%1: 權限尚未讀取").arg(kPowerFile));
    }
    // The file is another module's: what is wrong in it is said with the file and the column.
    const Field *right = CDS_Power->findField(key);
    const Field *name = CDS_Power->findField(kFormName);
    // Both columns are checked before the row is searched, so a missing column is an error even
    // for a window that has no row.
    for (const auto &[field, column] : {std::pair{right, key}, std::pair{name, kFormName}}) {
        if (!field) {
            throw VendralError(QStringLiteral("%1: 缺少欄位 %2").arg(kPowerFile, column));
        }
    }
    // Moves CDS_Power to the window's row; the field fetched above is read only after that.
    if (!CDS_Power->locate(name->name(), formName)) {
        return 0;
    }
    const QVariant v = right->value();
    // Blank text counts as an empty cell and gives 0, instead of failing as a bad number below.
    if (!v.isValid() || v.isNull() || (v.typeId() == QMetaType::QString && v.toString().trimmed().isEmpty())) {
        return 0;
    }
    bool ok = false;
    double number = v.toDouble(&ok);
    // For text, the result of numberFromText replaces both ok and number from the QVariant
    // conversion; text it cannot read ends in the error below.
    if (v.typeId() == QMetaType::QString) {
        const std::optional<double> parsed = numberFromText(v.toString());
        ok = parsed.has_value();
        number = parsed.value_or(0);
    }
    if (!ok) {
        throw VendralError(QStringLiteral("%1: 欄位 %2 的值 \"%3\" 不是整數 (%4)")
                               .arg(kPowerFile, right->name(), v.toString(), formName));
    }
    // The cast to int alone would turn 1.5 into 1 and grant the right. NaN is caught here too, as
    // it is unequal to everything.
    if (number != std::trunc(number)) {
        return 0;   // a fraction never grants
    }
    // Casting a double beyond the range of int is undefined, so it is clamped first: 3000000000
    // becomes 2147483647, which still does not grant.
    return int(std::clamp(number, double(INT_MIN), double(INT_MAX)));
}

void TFormBaseData::requireRight(const QString &key, bool quiet)
{
    if (GetPowerValue(objectName(), key) != 1) {
        if (!quiet) {
            messages().warn(kDenied);
        }
        // Thrown in the quiet case as well: quiet drops only the message, and the operation is
        // still stopped.
        throw Abort();
    }
}

bool TFormBaseData::checkRight(const QString &key)
{
    // Turns the exception into false for the click handlers. quiet keeps its default here, so a
    // refusal is announced.
    return guarded([&] { requireRight(key); });
}

// The handlers only check; runCommand starts the operation afterwards. For insert, delete, edit
// and post, the set's guard asks for the same right, which also covers operations started without
// the toolbar.
bool TFormBaseData::dbSBtnNew1Click() { return checkRight(QStringLiteral("S_INSERT")); }
bool TFormBaseData::dbSBtnDelete1Click() { return checkRight(QStringLiteral("S_DELETE")); }
bool TFormBaseData::dbSBtnEditClick() { return checkRight(QStringLiteral("S_EDIT")); }
bool TFormBaseData::dbSBtnSaveClick() { return checkRight(QStringLiteral("S_POST")); }
// Cancel and refresh ask for no right, and the guard has no case for them either.
bool TFormBaseData::dbSBtnCancelClick() { return true; }
bool TFormBaseData::dbSBtnRefreshClick() { return true; }
bool TFormBaseData::dbSBtnFirstClick() { return checkRight(QStringLiteral("S_BROWSE")); }
bool TFormBaseData::dbSBtnPriorClick() { return checkRight(QStringLiteral("S_BROWSE")); }
bool TFormBaseData::dbSBtnNextClick() { return checkRight(QStringLiteral("S_BROWSE")); }
bool TFormBaseData::dbSBtnLastClick() { return checkRight(QStringLiteral("S_BROWSE")); }
// Search and print have no set operation behind them, so in this class the command is over once
// the check is made.
bool TFormBaseData::SpeedButton1Click() { return checkRight(QStringLiteral("S_BROWSE")); }
bool TFormBaseData::SpeedButton2Click() { return checkRight(QStringLiteral("S_PRINT")); }

void TFormBaseData::SpeedButtonNClick()
{
    // Hides the dialog with the Rejected result, which also ends a modal exec().
    reject();
}

} // namespace vb
