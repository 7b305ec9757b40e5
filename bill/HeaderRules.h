#pragma once

#include "bill/BillSave.h"
#include "bill/HeaderScreen.h"
#include "shell/data/RecordSet.h"

#include <QByteArray>
#include <QHash>
#include <memory>

namespace vb::bill {

class BillData;

// The header's life in the window: a new bill's defaults, the settled-bill check before an edit,
// the posting check that numbers the bill and completes its lines, the save after every posting,
// the delete, and the undo of line changes on cancel. Talks to the screen only through
// HeaderScreen.
class HeaderRules
{
public:
    explicit HeaderRules(BillData &data);
    ~HeaderRules();
    HeaderRules(const HeaderRules &) = delete;
    HeaderRules &operator=(const HeaderRules &) = delete;

    // The screen the rules talk to; null: the header's own values (no window).
    void setScreen(HeaderScreen *screen);
    HeaderScreen &screen() const { return m_screen ? *m_screen : *m_headless; }

    void CDS_SaleMasterBILL_DATEValidate(Field &field);
    void CDS_SaleMasterNewRecord();
    void CDS_SaleMasterAfterInsert();
    void CDS_SaleMasterBeforeEdit();
    void CDS_SaleMasterBeforePost();
    void CDS_SaleMasterAfterPost();
    void CDS_SaleMasterBeforeCancel();
    void CDS_SaleMasterAfterCancel();
    void CDS_SaleMasterBeforeDelete();
    // Writes the current header and its lines as a whole; throws when nothing was written.
    void SaveBill();

private:
    void rememberLoadedBill();
    void takeLoadedBill();
    const QByteArray &loadedBill();
    void completeLines();
    void keepUnsaved();
    void holdStoredLines();

    BillData &m_data;
    HeaderScreen *m_screen = nullptr;
    std::unique_ptr<HeadlessScreen> m_headless;
    std::unique_ptr<BillSaver> m_saver;
    QByteArray m_loaded;                       // the current bill as stored when it was loaded
    bool m_loadedDue = false;                  // a browsed bill's digest, taken when it first changes
    QHash<QString, QByteArray> m_written;      // bills this window saved, as it wrote them
    RecordSet::Bookmark m_unsaved = 0;         // a posted bill whose save failed
    DataSetState m_cancelling = DataSetState::Browse;
    bool m_resuming = false;                   // the rules themselves put the bill back in edit
    // A save lost its connection: the server may still hold that transaction's row locks.
    bool m_lostWhileSaving = false;
};

} // namespace vb::bill
