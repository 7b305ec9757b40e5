#pragma once

#include <QTimer>
#include <QWidget>
#include <memory>

class QLabel;
class QLocalSocket;
class QTableWidget;

namespace vb::db { class Connection; }

namespace vb::halvice {

// The sales-history viewer: follows the bill window's link item and lists what the current
// customer paid before (STORY_SAL with product names, newest first, prices as the bill window
// shows them); closes on "close". It follows only a bill window of its own user, and drops a
// link that sends a line longer than a value can be.
class HistoryWindow : public QWidget
{
    Q_OBJECT

public:
    explicit HistoryWindow(const QString &storeFolder, QWidget *parent = nullptr);
    ~HistoryWindow() override;

    // Shows the history of one customer; an empty code shows none.
    void showCustomer(const QString &customerId);

signals:
    // After a customer's history is shown: its code and the number of rows.
    void customerShown(const QString &customerId, int rows);

private:
    void connectToLink();
    void readValues();
    // Drops the connection and says why; the next try comes as after a lost window.
    void refuseLink(const QString &why);
    db::Connection &connection();

    QString m_storeFolder;
    QString m_priceFormat;
    QLocalSocket *m_link;
    QTimer m_retry;
    std::unique_ptr<db::Connection> m_connection;
    QLabel *m_customer;
    QLabel *m_status;
    QTableWidget *m_table;
};

} // namespace vb::halvice
