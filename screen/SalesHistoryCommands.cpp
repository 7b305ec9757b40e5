// The bill window's commands that reach the sibling programs: print and the sales-history link.
#include "screen/FrmVendralBill.h"

#include "shell/HostFolder.h"
#include "shell/MessagePort.h"
#include "shell/SiblingPrograms.h"
#include "shell/ui/SaleLinkPublisher.h"

#include <QAction>
#include <QEvent>
#include <QMouseEvent>
#include <QToolButton>
#include <utility>

namespace vb {

bool TFormVendralBill::SpeedButton2Click()
{
    if (!TFormBaseData::SpeedButton2Click())
        return false;
    RecordSet &set = m_data->CDS_SaleMaster;
    // An empty header list prints no number: the report program is still asked, with an empty one.
    const QString billId = set.isActive() && !set.isEmpty() ? set[QStringLiteral("MASTERBILLID")].asString()
                                                                    : QString();
    printBill(objectName(), billId);
    return true;
}

void TFormVendralBill::N4Click()
{
    // A viewer started now could not follow this window: say why instead.
    const QString linkOff = m_saleLink->server().problem();
    if (!linkOff.isEmpty()) {
        messages().warn(linkOff);
        return;
    }
    showSalesHistory();
}

void TFormVendralBill::publishCustomer()
{
    RecordSet &set = m_data->CDS_SaleMaster;
    m_saleLink->publish(set.isActive() && !set.isEmpty() ? set[QStringLiteral("CUST_ID")].asString() : QString());
}

void TFormVendralBill::wireSalesHistory()
{
    m_saleLink = new ui::SaleLinkPublisher(hostFolder(), this);

    if (auto *history = findChild<QAction *>(QStringLiteral("N4")))
        connect(history, &QAction::triggered, this, [this] { guarded([this] { N4Click(); }); });

    // Once the change is through: a posted line changes several header fields, and looking for
    // the viewer's window is a question to the display server.
    connect(DataSource1, &DataSource::dataChange, this, [this](const Field *) {
        if (m_customerPending)
            return;
        m_customerPending = true;
        QMetaObject::invokeMethod(this, [this] {
            if (!std::exchange(m_customerPending, false))
                return;   // "close" went out meanwhile
            guarded([this] {
                if (salesHistoryViewerOpen())
                    publishCustomer();
            });
        }, Qt::QueuedConnection);
    });

    // The free area of the top bar is the panel itself and the button bar's frame between buttons.
    TopBar()->setMouseTracking(true);
    TopBar()->installEventFilter(this);
    if (auto *buttonBar = TopBar()->findChild<QWidget *>(QStringLiteral("ButtonBar"))) {
        buttonBar->setMouseTracking(true);
        buttonBar->installEventFilter(this);
    }
    if (auto *close = TopBar()->findChild<QWidget *>(QStringLiteral("SpeedButtonN")))
        close->installEventFilter(this);
}

bool TFormVendralBill::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseMove && watched->isWidgetType()
        && (watched == TopBar() || watched->objectName() == QLatin1String("ButtonBar"))) {
        guarded([this] { publishCustomer(); });
    } else if (event->type() == QEvent::MouseButtonPress && watched->objectName() == QLatin1String("SpeedButtonN")) {
        // Before the click closes the window: the viewer closes with it.
        m_customerPending = false;   // nothing after "close"
        guarded([this] {
            if (salesHistoryViewerOpen())
                m_saleLink->publish(QStringLiteral("close"));
        });
    }
    return TFormBaseData::eventFilter(watched, event);
}

} // namespace vb
