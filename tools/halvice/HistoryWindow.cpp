/*
 * Keeps a local socket open to the bill window and fills a table from the database for the
 * customer codes that arrive on it. connectToLink() starts an attempt; once connected, the window
 * writes one request line, and readValues() turns the lines received into showCustomer() calls or,
 * for "close", into closing the window. Lost, failed and refused links all end in the same
 * single-shot timer, which calls connectToLink() again. The database connection is independent of
 * the link: it is opened for the first non-empty customer code and dropped after a database error.
 */
#include "HistoryWindow.h"

#include "bill/BillLayout.h"
#include "shell/DisplayFormat.h"
#include "shell/Errors.h"
#include "shell/ModuleState.h"
#include "shell/RuntimeFolder.h"
#include "shell/SaleLink.h"
#include "shell/Settings.h"
#include "shell/data/RecordSet.h"
#include "shell/db/Connection.h"
#include "shell/db/Query.h"

#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLocalSocket>
#include <QTableWidget>
#include <QVBoxLayout>

namespace vb::halvice {

namespace {

// Both ends must agree on this address: the topic goes into the socket name in connectToLink(),
// and the item is the request line sent once the link is up.
const LinkAddress &saleLink()
{
    static const LinkAddress address{QString(), QStringLiteral("DdeServerSale"), QStringLiteral("DdeServerSaleItem1")};
    return address;
}

// The item has no parent here; the table takes ownership when setItem() receives it. Leaving out
// ItemIsEditable keeps the cell read-only while it can still be selected.
QTableWidgetItem *cell(const QString &text, Qt::Alignment align = Qt::AlignLeft)
{
    auto *item = new QTableWidgetItem(text);
    item->setTextAlignment(align | Qt::AlignVCenter);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return item;
}

// Prices as the bill window shows its line prices: the store's price decimals, or the line
// price's own format when the setting selects none. Orvane.dat that cannot be read shows them
// in that format too; the viewer is no place to report the store's settings.
QString priceFormat(const QString &storeFolder)
{
    ModuleState state;
    try {
        readSystemParameters(state, QDir(storeFolder).filePath(QStringLiteral("Orvane.dat")));
    } catch (const VendralError &) {
    }
    const QString chosen = formatForDecimals(state.PRICE_DOT);
    if (!chosen.isEmpty())
        return chosen;
    // This record set stays empty. It is declared only so that the V_PRICE field definition, and
    // with it the display format, can be asked for.
    RecordSet lines;
    bill::declareSubFields(lines);
    return lines.fieldByName(QStringLiteral("V_PRICE")).displayFormat();
}

} // namespace

HistoryWindow::HistoryWindow(const QString &storeFolder, QWidget *parent)
    : QWidget(parent),
      m_storeFolder(storeFolder),
      m_priceFormat(priceFormat(storeFolder)),
      m_link(new QLocalSocket(this)),
      m_customer(new QLabel(this)),
      m_status(new QLabel(this)),
      m_table(new QTableWidget(0, 5, this))
{
    setObjectName(QStringLiteral("FormHalvice"));
    setWindowTitle(QStringLiteral("歷史售價"));
    m_customer->setObjectName(QStringLiteral("Customer"));
    m_status->setObjectName(QStringLiteral("Status"));
    m_table->setObjectName(QStringLiteral("History"));
    m_table->setAccessibleName(QStringLiteral("歷史售價"));
    m_table->setHorizontalHeaderLabels({QStringLiteral("產品代號"), QStringLiteral("品名"), QStringLiteral("售價"),
                                        QStringLiteral("日期"), QStringLiteral("單據編號")});
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    // Column widths follow the font through the width of one digit: 14 digits hold a 13-digit sale
    // code, and 12 hold a date written yyyy/MM/dd. The name column takes the remaining width.
    const int digit = fontMetrics().horizontalAdvance(QLatin1Char('0'));
    m_table->setColumnWidth(0, 14 * digit);
    m_table->setColumnWidth(2, 10 * digit);
    m_table->setColumnWidth(3, 12 * digit);
    m_table->setColumnWidth(4, 15 * digit);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_customer);
    layout->addWidget(m_table, 1);
    layout->addWidget(m_status);
    resize(640, 360);
    // Puts the heading into its "no customer" state without touching the database, as an empty
    // code returns before connection() is called.
    showCustomer(QString());

    connect(m_link, &QLocalSocket::connected, this, [this] {
        // Only a bill window of this user: another user's program in the link's place is refused.
        if (!peerIsThisUser(m_link->socketDescriptor())) {
            refuseLink(QStringLiteral("連結的另一端不是本使用者的程式, 已拒絕"));
            return;
        }
        m_status->setText(QStringLiteral("已連結單據視窗"));
        // The request ends with a newline because the link is line based; readValues() splits the
        // replies the same way.
        m_link->write(saleLink().item.toUtf8() + '\n');
    });
    connect(m_link, &QLocalSocket::readyRead, this, &HistoryWindow::readValues);
    // The bill window may not be up yet, or be gone: keep asking.
    connect(m_link, &QLocalSocket::disconnected, this, [this] { m_retry.start(); });
    // A failed attempt and a lost link may both be reported for one event. Starting a running
    // single-shot timer only restarts it, so just one new attempt follows.
    connect(m_link, &QLocalSocket::errorOccurred, this, [this] {
        m_status->setText(QStringLiteral("等待單據視窗..."));
        m_retry.start();
    });
    m_retry.setSingleShot(true);
    m_retry.setInterval(1000);
    connect(&m_retry, &QTimer::timeout, this, &HistoryWindow::connectToLink);
    // The first attempt comes after all the connect() calls, so a signal raised during it already
    // finds its handler.
    connectToLink();
}

HistoryWindow::~HistoryWindow()
{
    // The socket is a child and goes after the members: its farewell "disconnected" must not
    // start the retry timer that is already gone.
    m_link->disconnect(this);
    delete m_link;
}

void HistoryWindow::connectToLink()
{
    // A local socket that is still connecting or connected refuses connectToServer(), so what is
    // left of the previous attempt is dropped first.
    if (m_link->state() != QLocalSocket::UnconnectedState)
        m_link->abort();
    // The folder is looked up anew on each attempt, so a problem that has been put right is
    // noticed within one retry interval.
    const RuntimeFolder folder = RuntimeFolder::forThisUser();
    if (!folder.problem.isEmpty()) {
        m_status->setText(QStringLiteral("無法連結單據視窗: %1").arg(folder.problem));
        m_retry.start();
        return;
    }
    m_link->connectToServer(linkSocketName(m_storeFolder, saleLink().topic));
}

void HistoryWindow::refuseLink(const QString &why)
{
    // The reason is written after abort(), so a handler that runs during the abort cannot replace
    // it with its own status text.
    m_link->abort();
    m_status->setText(why);
    m_retry.start();
}

void HistoryWindow::readValues()
{
    // Without a newline the data would pile up in the socket buffer. Exactly MaxLinkLine bytes are
    // still accepted here, because the newline may be the next byte.
    if (!m_link->canReadLine() && m_link->bytesAvailable() > MaxLinkLine) {
        refuseLink(QStringLiteral("單據視窗送來的資料過長 (超過 %1 位元組), 已中斷連結").arg(MaxLinkLine));
        return;
    }
    // One readyRead may bring several lines. They are shown in order, so the last customer code is
    // the one that stays on screen.
    while (m_link->canReadLine()) {
        // The extra byte is for the newline: a value of MaxLinkLine bytes still passes, while a
        // longer one comes back cut off and without its newline.
        const QByteArray line = m_link->readLine(MaxLinkLine + 1);
        if (!line.endsWith('\n')) {
            refuseLink(QStringLiteral("單據視窗送來的資料過長 (超過 %1 位元組), 已中斷連結").arg(MaxLinkLine));
            return;
        }
        // Trimming removes the newline, so a blank line becomes an empty code and clears the
        // display.
        const QString value = QString::fromUtf8(line).trimmed();
        if (value == QLatin1String("close")) {
            close();
            return;
        }
        showCustomer(value);
    }
}

db::Connection &HistoryWindow::connection()
{
    if (!m_connection) {
        auto settings = db::ConnectionSettings::fromIniFile(
            QDir(m_storeFolder).filePath(QStringLiteral("Connections.ini")), m_storeFolder);
        auto connection = std::make_unique<db::Connection>(settings);
        connection->open();
        // The member is set only after open() succeeded. A failed open therefore leaves it null,
        // and the next customer code tries again from the settings file.
        m_connection = std::move(connection);
    }
    return *m_connection;
}

// Clears the table first, so rows of the previous customer cannot stay under the new heading. The
// history query uses a LEFT JOIN to keep rows whose code is not a product; for those, COALESCE
// takes the name from PROD_SALE, and FIRST 1 holds that subquery to the single value it may
// return.
void HistoryWindow::showCustomer(const QString &customerId)
{
    m_table->setRowCount(0);
    if (customerId.isEmpty()) {
        m_customer->setText(QStringLiteral("客戶: (無)"));
        emit customerShown(customerId, 0);
        return;
    }
    try {
        db::Query query(connection());
        query.setSql(QStringLiteral("SELECT CUST_NAME FROM CUSTOMER WHERE CUST_ID = :CUST_ID"));
        query.setParam(QStringLiteral("CUST_ID"), customerId);
        query.open();
        const QString name = query.next() ? query.value(0).toString() : QStringLiteral("(查無此客戶)");
        m_customer->setText(QStringLiteral("客戶: %1  %2").arg(customerId, name));
        query.close();

        // A history row names a product code or a sale code.
        query.setSql(QStringLiteral(
            "SELECT S.PROD_ID, COALESCE(P.PROD_NAME, (SELECT FIRST 1 A.SAL_NAME FROM PROD_SALE A "
            "WHERE A.SAL_BARCODE = S.PROD_ID)), S.U_PRICE, S.BILL_DATE, S.MASTERBILLID "
            "FROM STORY_SAL S LEFT JOIN PRODUCT P ON P.PROD_ID = S.PROD_ID "
            "WHERE S.CUST_ID = :CUST_ID ORDER BY S.BILL_DATE DESC, S.PROD_ID"));
        query.setParam(QStringLiteral("CUST_ID"), customerId);
        query.open();
        while (query.next()) {
            const int row = m_table->rowCount();
            m_table->insertRow(row);
            m_table->setItem(row, 0, cell(query.value(0).toString()));
            m_table->setItem(row, 1, cell(query.value(1).toString()));
            m_table->setItem(row, 2, cell(query.value(2).isNull() ? QString()
                                                                  : formatNumber(query.value(2).toDouble(), m_priceFormat),
                                          Qt::AlignRight));
            m_table->setItem(row, 3, cell(query.value(3).toString()));
            m_table->setItem(row, 4, cell(query.value(4).toString()));
        }
        m_status->setText(QStringLiteral("共 %1 筆").arg(m_table->rowCount()));
    } catch (const VendralError &e) {
        m_customer->setText(QStringLiteral("客戶: %1").arg(customerId));
        m_status->setText(e.text());
        // The query has already been destroyed when this handler runs, so the connection can go.
        // The next customer code opens a new one, which lets the viewer recover after the database
        // was away.
        m_connection.reset();
    }
    // Also sent after a failure, with the number of rows filled in before it.
    emit customerShown(customerId, m_table->rowCount());
}

} // namespace vb::halvice
