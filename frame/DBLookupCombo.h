#pragma once

#include "frame/DBControls.h"

#include <QPointer>
#include <functional>

class QTableView;

namespace vb {

class RecordSetModel;

// A bound box with a drop-down button whose list shows the rows of a lookup set (its key and a
// name); a choice puts the key into the field. The code can also be typed. The lookup set is
// opened by whoever is told before the first drop-down (setBeforeDropDown).
class DBLookupCombo : public DBEdit
{
    Q_OBJECT

public:
    explicit DBLookupCombo(QWidget *parent = nullptr);
    ~DBLookupCombo() override;

    // The lookup rows, the field holding the key, and the fields the list shows.
    void setLookup(DataSource *source, const QString &keyField, const QStringList &listFields);
    void setBeforeDropDown(std::function<void()> step) { m_beforeDropDown = std::move(step); }

    void dropDown();
    void closeUp();
    QTableView *list() const { return m_list; }
    bool isDroppedDown() const;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void choose(int row);

    DataSource *m_lookup = nullptr;
    QString m_keyField;
    QStringList m_listFields;
    RecordSetModel *m_model = nullptr;
    QTableView *m_list = nullptr;
    std::function<void()> m_beforeDropDown;
};

} // namespace vb
