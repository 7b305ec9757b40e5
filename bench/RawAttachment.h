#pragma once

#include <firebird/Interface.h>

#include <QString>

namespace vb::bench {

// One attachment through Firebird's interface alone, client character set UTF8; the embedded
// engine's user is SYSDBA unless one is given. Detaches when it goes.
struct RawAttachment
{
    RawAttachment(const QString &database, const QString &user, const QString &password);
    ~RawAttachment();
    RawAttachment(const RawAttachment &) = delete;
    RawAttachment &operator=(const RawAttachment &) = delete;

    Firebird::IMaster *master = Firebird::fb_get_master_interface();
    Firebird::ThrowStatusWrapper status{master->getStatus()};
    Firebird::IProvider *provider = master->getDispatcher();
    Firebird::IAttachment *attachment = nullptr;
};

} // namespace vb::bench
