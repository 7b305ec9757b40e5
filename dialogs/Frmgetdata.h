#pragma once

#include "dialogs/SearchQuery.h"
#include "shell/data/DataSource.h"
#include "shell/data/RecordSet.h"

#include <QDialog>
#include <QPointer>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <optional>

class QButtonGroup;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QTableView;
class QToolButton;

namespace vb {

namespace db { class Connection; }
class DBSpeedButton;
class RecordSetModel;

// "資料查詢擷取": the operator browses a record set of the caller, or searches a table by one of
// its columns, and picks one row. Created for one use; the caller reads the pick before it goes.
class TFrmgetdata : public QDialog
{
    Q_OBJECT

public:
    explicit TFrmgetdata(QWidget *parent = nullptr);
    ~TFrmgetdata() override;

    // Set up by the caller between creating and Execute.
    DataSource *SearchSource = nullptr;   // the caller's data source, which the dialog re-points
    RecordSet *SearchDataSet = nullptr;   // shown on opening and after a reset
    QString TableName;                    // what a search queries
    db::Connection *Connection = nullptr; // where searches run; null: SearchDataSet's connection

    // Shows the dialog modally; true only when the operator confirmed.
    bool Execute();
    // The field of the picked row (the list's current row) by name, ignoring case; invalid when
    // there is no such field or no row.
    QVariant GetFieldValue(const QString &fieldName) const;

    // The search result.
    RecordSet CDS_Query{QStringLiteral("CDS_Query")};

    // The command handlers.
    void FormShow();            // the opening steps, once
    void SpeedButton1Click();   // search
    void SpeedButton2Click();   // reset
    // The chosen column list entry: the one whose label is the list's text, -1 when none.
    int chosenColumn() const;
    MatchMode matchMode() const;

    QComboBox *ComboBox1 = nullptr;
    QGroupBox *RadioGroup1 = nullptr;
    QLineEdit *Edit1 = nullptr;
    QTableView *DBGrid1 = nullptr;
    QToolButton *SpeedButton1 = nullptr;
    QToolButton *SpeedButton2 = nullptr;
    QPushButton *BTCMDOK = nullptr;
    QPushButton *BDCMDNOT = nullptr;

public slots:
    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *buildTopBand();
    QWidget *buildBottomBand();
    void bindList();
    void fitColumns();
    void showPickedRowInGrid(int row);
    void confirm();
    void leftMatchMode(QWidget *now);
    DataSource *source();

    QButtonGroup *m_modes = nullptr;
    QList<DBSpeedButton *> m_moveButtons;
    RecordSetModel *m_model = nullptr;
    QStringList m_fieldNames;   // beside the column list, at the same index: the field's name
    DataSource m_ownSource{QStringLiteral("DS_Getdata")};   // when the caller gives none
    bool m_picked = false;
    bool m_opened = false;
};

// The dialog of the current use.
extern QPointer<TFrmgetdata> Frmgetdata;

// A fresh dialog for one use, which Frmgetdata then refers to.
std::unique_ptr<TFrmgetdata> CreateSearchDialog(QWidget *parent = nullptr);

// The whole use as the window's commands make it: source shows set, searches query table; the
// value of the picked row's field, or nothing when the operator did not confirm.
std::optional<QVariant> searchAndPick(QWidget *parent, DataSource &source, RecordSet &set,
                                      const QString &tableName, const QString &fieldName);

} // namespace vb
