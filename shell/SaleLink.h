#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class QLocalServer;
class QLocalSocket;

namespace vb {

// The address of the value the bill window publishes for the sales-history viewer.
struct LinkAddress
{
    QString service;   // the host program's file name before its first "."
    QString topic;
    QString item;

    // The bill window's item: the host program as service, "DdeServerSale", "DdeServerSaleItem1".
    static LinkAddress saleItem();
};

// The local socket through which programs of one store and one user follow the link: a file in
// the user's runtime folder (or the temporary folder), named after the topic, the user and the
// host folder, so two users or two stores on one machine never meet.
QString linkSocketName(const QString &hostFolder, const QString &topic);

// Publishes one text value. A client connects, writes the item's name and a newline, and then
// reads the current value and every later one, a line each. Only the same user can connect.
class LinkServer : public QObject
{
    Q_OBJECT

public:
    LinkServer(LinkAddress address, const QString &hostFolder, QObject *parent = nullptr);
    ~LinkServer() override;

    const LinkAddress &address() const { return m_address; }
    QString socketName() const { return m_socketName; }
    // Whether clients can reach this server: false while another live server of the same user
    // and store holds the name.
    bool isListening() const;

    QString value() const { return m_value; }
    // The value becomes text (line breaks turn into spaces) and goes to every client.
    void publish(const QString &value);

    int clientCount() const { return int(m_clients.size()); }

private:
    void listen();
    void accept();
    void readRequest(QLocalSocket *socket);

    LinkAddress m_address;
    QString m_socketName;
    QString m_value;
    QLocalServer *m_server;
    QList<QPointer<QLocalSocket>> m_clients;
};

} // namespace vb
