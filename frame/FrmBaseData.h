#pragma once

#include "frame/DBSpeedButton.h"
#include "shell/data/DataSource.h"
#include "shell/data/RecordSet.h"

#include <QDialog>
#include <QPointer>
#include <QVector>
#include <functional>

class QAction;
class QFrame;
class QLabel;
class QTimer;

namespace vb {

// The generic master-record window: the record toolbar with its function keys, button enabling
// from the bound set, the status line, the operator rights from Power.dat and the self-closing
// of a window opened without the browse right. A derived window fills ClientArea(), binds
// DataSource1 to its set, runs createForm() once it is built, and supplies search and print.
class TFormBaseData : public QDialog
{
    Q_OBJECT

public:
    explicit TFormBaseData(QWidget *parent = nullptr);
    ~TFormBaseData() override;

    QWidget *TopBar() const { return m_topBar; }
    QFrame *ClientArea() const { return m_clientArea; }
    QLabel *StatusLine() const { return m_statusLine; }

    // Runs FormCreate; an error is shown and stops the remaining creation steps.
    bool createForm();

    // Creation step: reads the rights. A derived window runs this first, then its own steps.
    virtual void FormCreate();
    // The browse-right test when the window is first shown.
    virtual void FormShow();
    virtual void DataSource1StateChange();

    // The command handlers: each returns whether its check passed (a refusal was reported).
    virtual bool dbSBtnNew1Click();
    virtual bool dbSBtnDelete1Click();
    virtual bool dbSBtnEditClick();
    virtual bool dbSBtnSaveClick();
    virtual bool dbSBtnCancelClick();
    virtual bool dbSBtnRefreshClick();
    virtual bool dbSBtnFirstClick();
    virtual bool dbSBtnPriorClick();
    virtual bool dbSBtnNextClick();
    virtual bool dbSBtnLastClick();
    virtual bool SpeedButton1Click();   // search: a derived window runs this check first
    virtual bool SpeedButton2Click();   // print: likewise
    virtual void SpeedButtonNClick();   // closes the window (rejected)

    // The right of a window: exact Form_name match; only 1 grants, an empty cell and a missing row
    // give 0. Throws VendralError when the rights are not loaded or the column is missing.
    int GetPowerValue(const QString &formName, const QString &key);

    // Runs before every toolbar command and its key, closing excepted (a reconnect after a lost
    // database connection); when it throws, its error is shown and the command does not run.
    void setBeforeCommand(std::function<void()> step) { m_beforeCommand = std::move(step); }

    DataSource *DataSource1;
    RecordSet *CDS_Power;
    QTimer *Timer1;
    QObject *ActionList1;

public slots:
    void Timer1Timer();

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    // The window's opacity, 0 (clear) to 255 (opaque).
    virtual void setAlphaBlendValue(int value);

private:
    struct Command;
    static const Command s_commands[];

    void buildLayout();
    void buildCommands();
    void runCommand(const Command &command, QAbstractButton *button);
    // Warns and aborts silently unless the window holds the right.
    void requireRight(const QString &key, bool quiet = false);
    bool checkRight(const QString &key);
    void followDataSet();

    QWidget *m_topBar = nullptr;
    QFrame *m_buttonBar = nullptr;
    QFrame *m_clientArea = nullptr;
    QLabel *m_statusLine = nullptr;
    QPointer<RecordSet> m_guarded;      // the set carrying the rights rule
    bool m_rightsUnreadable = false;    // Power.dat failed: the window holds no rights
    bool m_shown = false;
    std::function<void()> m_beforeCommand;
};

} // namespace vb
