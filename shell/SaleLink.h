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
// the user's runtime folder (RuntimeFolder), named after the topic, the user and the host folder,
// so two users or two stores on one machine never meet.
QString linkSocketName(const QString &hostFolder, const QString &topic);

// Whether the program at the other end of a connected local socket runs as this user.
bool peerIsThisUser(qintptr descriptor);

// A value line on the link is a customer code or "close"; a longer line is no value.
inline constexpr qint64 MaxLinkLine = 4096;

// Publishes one text value. A client connects, writes the item's name and a newline, and then
// reads the current value and every later one, a line each. Only the same user can connect: a
// client of another user is dropped at once.
class LinkServer : public QObject
{
    Q_OBJECT

public:
    LinkServer(LinkAddress address, const QString &hostFolder, QObject *parent = nullptr);
    ~LinkServer() override;

    const LinkAddress &address() const { return m_address; }
    QString socketName() const { return m_socketName; }
    // Whether clients can reach this server: false while another live server of the same user
    // and store holds the name, or when the link is off (problem() says why).
    bool isListening() const;
    // Why the link is off, naming the folder or socket: a runtime folder that is not the user's
    // own, another user's socket in the link's place. Empty otherwise.
    QString problem() const { return m_problem; }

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
    QString m_problem;
    QLocalServer *m_server;
    QList<QPointer<QLocalSocket>> m_clients;
};

} // namespace vb
