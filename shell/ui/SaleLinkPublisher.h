#pragma once

#include "shell/SaleLink.h"

#include <QObject>

namespace vb::ui {

// Publishing a value on the link item: the link server tells every viewer, and the clipboard
// takes the value as plain text with the "Link" format (service, topic, item, each ended by NUL),
// the way a viewer pastes a link.
class SaleLinkPublisher : public QObject
{
    Q_OBJECT

public:
    explicit SaleLinkPublisher(const QString &hostFolder, QObject *parent = nullptr);

    void publish(const QString &value);
    LinkServer &server() { return m_server; }

    static QString linkFormat() { return QStringLiteral("Link"); }
    static QByteArray linkData(const LinkAddress &address);

private:
    LinkServer m_server;
};

} // namespace vb::ui
