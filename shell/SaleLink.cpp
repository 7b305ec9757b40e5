/*
 * Serves one text value over a local socket to programs of the same user. The constructor derives
 * the socket name and tries to listen; accept() then ties each connection to readRequest(), which
 * checks a one-line request and adds the socket to m_clients. publish() stores the value before
 * sending it, so a client that subscribes later starts with the latest one.
 */
#include "shell/SaleLink.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QRegularExpression>

#include <unistd.h>

namespace vb {

namespace {

// A request line longer than this is no item name.
constexpr qint64 kMaxRequest = 1024;

QString runtimeFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // A variable that is set but names no folder counts as unset.
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir())
        return runtime;
    return QDir::tempPath();
}

QByteArray line(const QString &value)
{
    // A line break ends a value for the reader, so one inside the text would look like two values.
    // "a\r\nb" goes out as "a", two spaces, "b" and a newline.
    QString text = value;
    text.replace(QRegularExpression(QStringLiteral("[\\r\\n]")), QStringLiteral(" "));
    return text.toUtf8() + '\n';
}

} // namespace

LinkAddress LinkAddress::saleItem()
{
    const QString file = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    return {file.section(QLatin1Char('.'), 0, 0), QStringLiteral("DdeServerSale"), QStringLiteral("DdeServerSaleItem1")};
}

QString linkSocketName(const QString &hostFolder, const QString &topic)
{
    // Resolving links lets two paths to one folder give the same name. The canonical path is empty
    // for a folder that does not exist; the path is then hashed as given. Sixteen hex digits keep
    // the name short, as socket paths have a small length limit.
    const QString canonical = QFileInfo(hostFolder).canonicalFilePath();
    const QByteArray folderHash = QCryptographicHash::hash((canonical.isEmpty() ? hostFolder : canonical).toUtf8(),
                                                           QCryptographicHash::Sha256).toHex().left(16);
    QString safeTopic = topic;
    safeTopic.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_]")), QStringLiteral("_"));
    return QDir(runtimeFolder()).filePath(QStringLiteral("vendral-%1-%2-%3")
                                              .arg(safeTopic)
                                              .arg(::getuid())
                                              .arg(QString::fromLatin1(folderHash)));
}

LinkServer::LinkServer(LinkAddress address, const QString &hostFolder, QObject *parent)
    : QObject(parent),
      m_address(std::move(address)),
      m_socketName(linkSocketName(hostFolder, m_address.topic)),
      m_server(new QLocalServer(this))
{
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &LinkServer::accept);
    listen();
}

LinkServer::~LinkServer()
{
    // The sockets are children of this object and outlive the member m_clients. Cutting the
    // subscribers' signals here keeps their handlers away from the list once it is gone.
    for (const auto &client : std::as_const(m_clients)) {
        if (client)
            client->disconnect(this);
    }
}

bool LinkServer::isListening() const
{
    return m_server->isListening();
}

void LinkServer::listen()
{
    // A live server of the same store and user keeps its name (listening with access options
    // would replace its socket file); a file left by a program that ended answers nobody.
    if (QFileInfo::exists(m_socketName) || QFileInfo(m_socketName).isSymLink()) {
        QLocalSocket probe;
        probe.connectToServer(m_socketName);
        // This object then never listens, since only the constructor calls listen(); publish()
        // still keeps the value.
        if (probe.waitForConnected(500))
            return;
        QLocalServer::removeServer(m_socketName);
    }
    m_server->listen(m_socketName);
}

void LinkServer::accept()
{
    // Takes every waiting connection; a later signal that finds none left does nothing.
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readRequest(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // The QPointer is already null when destroyed is emitted, so the !p test is what drops the
        // entry.
        connect(socket, &QObject::destroyed, this, [this, socket] {
            m_clients.removeIf([socket](const QPointer<QLocalSocket> &p) { return !p || p == socket; });
        });
    }
}

void LinkServer::readRequest(QLocalSocket *socket)
{
    if (m_clients.contains(socket)) {
        socket->readAll();   // a subscribed client has nothing more to say
        return;
    }
    // Nothing is consumed until the newline arrives, so a request sent in pieces gathers in the
    // socket's buffer. More than 1024 bytes without a newline ends the connection.
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > kMaxRequest)
            socket->abort();
        return;
    }
    const QString item = QString::fromUtf8(socket->readLine(kMaxRequest)).trimmed();
    if (item.compare(m_address.item, Qt::CaseInsensitive) != 0) {
        socket->disconnectFromServer();
        return;
    }
    m_clients.append(socket);
    // Before the first publish() this is an empty line.
    socket->write(line(m_value));
}

void LinkServer::publish(const QString &value)
{
    m_value = value;
    const QByteArray text = line(value);
    // A closing socket stays in the list until it is destroyed, hence the state test.
    for (const auto &client : std::as_const(m_clients)) {
        if (client && client->state() == QLocalSocket::ConnectedState)
            client->write(text);
    }
}

} // namespace vb
