/*
 * Sends a value to the link server, then puts it on the clipboard as text and link data.
 */
#include "shell/ui/SaleLinkPublisher.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace vb::ui {

SaleLinkPublisher::SaleLinkPublisher(const QString &hostFolder, QObject *parent)
    : QObject(parent), m_server(LinkAddress::saleItem(), hostFolder)
{
}

QByteArray SaleLinkPublisher::linkData(const LinkAddress &address)
{
    QByteArray data;
    // The last part gets its NUL too: three parts always give three terminators, even when one is
    // empty.
    for (const QString &part : {address.service, address.topic, address.item})
        data += part.toUtf8() + '\0';
    return data;
}

void SaleLinkPublisher::publish(const QString &value)
{
    m_server.publish(value);
    if (QClipboard *clipboard = QGuiApplication::clipboard()) {
        auto *data = new QMimeData;
        data->setText(value);
        data->setData(linkFormat(), linkData(m_server.address()));
        // The clipboard takes ownership of data.
        clipboard->setMimeData(data);
    }
}

} // namespace vb::ui
