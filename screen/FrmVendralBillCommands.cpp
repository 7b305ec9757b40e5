// The bill window's commands that reach beyond entering one bill.
#include "screen/FrmVendralBill.h"

#include "bill/BillCopy.h"
#include "bill/TerminalImport.h"
#include "dialogs/Frmgetdata.h"
#include "dialogs/GetdataMuti.h"
#include "shell/HostFolder.h"
#include "shell/MessagePort.h"
#include "shell/ModuleState.h"

#include <QMenu>
#include <QPushButton>
#include <QTableView>

namespace vb {

// Runs after buildScreen, because it connects controls and named actions that exist only then.
// Actions looked up by name are skipped silently when not found, so a renamed one loses its
// handler without an error.
void TFormVendralBill::connectAuxiliaryCommands()
{
    connect(m_copyButton, &QPushButton::clicked, this, [this] { guarded([this] { bsSkinButton2Click(); }); });
    connect(m_terminalButton, &QPushButton::clicked, this, [this] { guarded([this] { bsSkinButton1Click(); }); });

    m_gridMenu = new QMenu(m_grid);
    m_gridMenu->setObjectName(QStringLiteral("GridMenu"));
    const struct { const char *name; const char *caption; void (TFormVendralBill::*handler)(); } entries[] = {
        {"N1", "新增明細", &TFormVendralBill::N1Click},
        {"N2", "刪除明細", &TFormVendralBill::N2Click},
        {"N3", "取消編輯", &TFormVendralBill::N3Click},
    };
    for (const auto &entry : entries) {
        QAction *action = m_gridMenu->addAction(QString::fromUtf8(entry.caption));
        action->setObjectName(QString::fromLatin1(entry.name));
        // Copied out because the lambda outlives the local table it comes from.
        const auto handler = entry.handler;
        connect(action, &QAction::triggered, this, [this, handler] { guarded([this, handler] { (this->*handler)(); }); });
    }
    if (auto *projectPick = findChild<QAction *>(QStringLiteral("PROJ_IDButton"))) {
        connect(projectPick, &QAction::triggered, this, [this] { guarded([this] { bsSkinDBEdit13ButtonClick(); }); });
    }
    for (const auto &[name, handler] : {std::pair{"MenuItem1", &TFormVendralBill::MenuItem1Click},
                                        std::pair{"MenuItem2", &TFormVendralBill::MenuItem2Click}}) {
        if (auto *entry = findChild<QAction *>(QString::fromLatin1(name))) {
            connect(entry, &QAction::triggered, this, [this, handler = handler] { guarded([this, handler] { (this->*handler)(); }); });
        }
    }
    m_grid->setContextMenuPolicy(Qt::CustomContextMenu);
    // The position is in the viewport's coordinates, so it is mapped from the viewport; mapping
    // from the grid would put the menu off by the height of the column titles.
    connect(m_grid, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { m_gridMenu->popup(m_grid->viewport()->mapToGlobal(at)); });
}

void TFormVendralBill::bsSkinButton2Click()
{
    // DataSource1StateChange keeps this button disabled unless the header is browsing, so a click
    // cannot start a copy in the middle of an edit.
    bill::copyCurrentBill(*m_data);
}

void TFormVendralBill::bsSkinButton1Click()
{
    const QString folder = hostFolder();
    bill::importTerminalFile(*m_data, bill::terminalLibraryPath(moduleState().terminalLibrary, folder), folder);
}

void TFormVendralBill::bsSkinDBEdit13ButtonClick()
{
    // The dialog and its own query are gone before the code is assigned, whatever the
    // assignment does; a header that is browsing refuses it with the set's own error.
    const auto picked = searchAndPick(this, m_data->DS_Search, m_data->CDS_PROJ, QStringLiteral("PROJ_ITEM"),
                                      QStringLiteral("PROJ_ID"));
    if (picked)
        m_data->CDS_SaleMaster[QStringLiteral("PROJ_ID")].setValue(*picked);
}

// The dialog returns either a list of codes or one single code. A list adds a line per code, while
// the single code goes into the current line; a cancelled dialog changes nothing.
void TFormVendralBill::MenuItem1Click()
{
    const ProductPick pick = pickProducts(m_data->SQLConnection1, codeKind(), this);
    if (!pick.picked)
        return;
    RecordSet &lines = m_data->CDS_SaleSub;
    if (!pick.codes.isEmpty()) {
        // Each append posts the line before it; the last one stays open for its quantity.
        for (const QString &code : pick.codes) {
            // With the codes A, B and C, the second append posts A, the third posts B, and C is
            // left in an unposted line.
            lines.append();
            lines[QStringLiteral("TEMPPRODID")].setValue(code);
        }
        return;
    }
    lines.edit();   // on a bill without lines: a new line
    lines[QStringLiteral("TEMPPRODID")].setValue(pick.code);
}

void TFormVendralBill::MenuItem2Click()
{
    RecordSet &saleCodes = m_data->CDS_ProdSale;
    // Opened at the first use and left open for later ones.
    if (!saleCodes.isActive())
        saleCodes.open();
    const auto picked = searchAndPick(this, m_data->DS_Search, saleCodes, QStringLiteral("PROD_SALE"),
                                      QStringLiteral("SAL_BARCODE"));
    if (!picked)
        return;
    RecordSet &lines = m_data->CDS_SaleSub;
    // The picked code replaces that of the current line; edit() comes first because a browsing set
    // refuses the assignment.
    lines.edit();
    lines[QStringLiteral("TEMPPRODID")].setValue(picked->toString());
}

// The window has its own methods for the line commands so that the menu table can hold pointers to
// members of one class.
void TFormVendralBill::N1Click()
{
    m_lineCommands.N1Click();
}

void TFormVendralBill::N2Click()
{
    m_lineCommands.N2Click();
}

void TFormVendralBill::N3Click()
{
    m_lineCommands.N3Click();
}

} // namespace vb
