#pragma once

#include "frame/DataLink.h"

#include <QToolButton>

namespace vb {

// A toolbar button bound to a data source: it performs one record-set operation and disables
// itself while any of its reasons holds for the bound set.
class DBSpeedButton : public QToolButton
{
    Q_OBJECT

public:
    enum Kind { nbInsert, nbDelete, nbEdit, nbPost, nbCancel, nbRefresh, nbFirst, nbPrior, nbNext, nbLast };
    enum Reason {
        drBOF = 0x01,
        drEOF = 0x02,
        drReadonly = 0x04,
        drNotEditing = 0x08,
        drEditing = 0x10,
        drEmpty = 0x20,
    };
    Q_DECLARE_FLAGS(Reasons, Reason)

    DBSpeedButton(Kind kind, Reasons reasons, QWidget *parent = nullptr);

    Kind kind() const { return m_kind; }
    Reasons disableReasons() const { return m_reasons; }
    void setDisableReasons(Reasons reasons);

    void setDataSource(DataSource *source);
    DataSource *dataSource() const { return m_link.dataSource(); }
    RecordSet *dataSet() const { return m_link.dataSet(); }

    static bool holds(Reason reason, const RecordSet &set);
    // Enabled exactly when a set is open and none of the button's reasons holds.
    void updateEnabled();
    // The button's operation on the bound set; nothing when no set is open. Throws what the set throws.
    void execute();

private:
    Kind m_kind;
    Reasons m_reasons;
    DataLink m_link;
};

} // namespace vb

Q_DECLARE_OPERATORS_FOR_FLAGS(vb::DBSpeedButton::Reasons)
