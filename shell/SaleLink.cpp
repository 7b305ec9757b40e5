#include "shell/SaleLink.h"

#include "shell/RuntimeFolder.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QRegularExpression>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vb {

namespace {

// A request line longer than this is no item name.
constexpr qint64 kMaxRequest = 1024;

// A file in the link's place that this user did not make is no server of this user's.
QString foreignSocket(const QString &path)
{
    struct stat info{};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    if (info.st_uid != ::getuid())
        return QStringLiteral("歷史售價連結關閉: %1 不是本使用者的連結 (擁有者 uid %2)...!").arg(path).arg(info.st_uid);
    return {};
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

bool peerIsThisUser(qintptr descriptor)
{
    struct ucred peer{};
    socklen_t size = sizeof peer;
    return descriptor >= 0 && ::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0
        && size == sizeof peer && peer.uid == ::getuid();
}

QString linkSocketName(const QString &hostFolder, const QString &topic)
{
    const QString canonical = QFileInfo(hostFolder).canonicalFilePath();
    const QByteArray folderHash = QCryptographicHash::hash((canonical.isEmpty() ? hostFolder : canonical).toUtf8(),
                                                           QCryptographicHash::Sha256).toHex().left(16);
    QString safeTopic = topic;
    safeTopic.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_]")), QStringLiteral("_"));
    return QDir(RuntimeFolder::forThisUser().path).filePath(QStringLiteral("vendral-%1-%2-%3")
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
    const RuntimeFolder folder = RuntimeFolder::forThisUser();
    if (!folder.problem.isEmpty()) {
        m_problem = QStringLiteral("歷史售價連結關閉: %1...!").arg(folder.problem);
        return;
    }
    // Another user's socket in the link's place is never taken for this user's own, nor removed.
    m_problem = foreignSocket(m_socketName);
    if (!m_problem.isEmpty())
        return;
    // A live server of the same store and user keeps its name (listening with access options
    // would replace its socket file); a file left by a program that ended answers nobody.
    if (QFileInfo::exists(m_socketName) || QFileInfo(m_socketName).isSymLink()) {
        QLocalSocket probe;
        probe.connectToServer(m_socketName);
        if (probe.waitForConnected(500)) {
            if (!peerIsThisUser(probe.socketDescriptor()))
                m_problem = QStringLiteral("歷史售價連結關閉: %1 由另一個使用者的程式提供...!").arg(m_socketName);
            return;
        }
        QLocalServer::removeServer(m_socketName);
    }
    if (!m_server->listen(m_socketName))
        m_problem = QStringLiteral("歷史售價連結關閉: 無法建立 %1 (%2)...!").arg(m_socketName, m_server->errorString());
}

void LinkServer::accept()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        // The socket file's mode keeps other users out where the system honours it; this holds
        // where it does not.
        if (!peerIsThisUser(socket->socketDescriptor())) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readRequest(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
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
    for (const auto &client : std::as_const(m_clients)) {
        // Out at once: "close" comes just before the window, and this server with it, goes away.
        if (client && client->state() == QLocalSocket::ConnectedState) {
            client->write(text);
            client->flush();
        }
    }
}

} // namespace vb
