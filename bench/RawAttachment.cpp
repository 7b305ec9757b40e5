/*
 * Opens a Firebird attachment in the constructor and ends it in the destructor, which also drops
 * the provider.
 */
#include "RawAttachment.h"

namespace vb::bench {

using namespace Firebird;

RawAttachment::RawAttachment(const QString &database, const QString &user, const QString &password)
{
    IXpbBuilder *dpb = master->getUtilInterface()->getXpbBuilder(&status, IXpbBuilder::DPB, nullptr, 0);
    dpb->insertString(&status, isc_dpb_user_name, user.isEmpty() ? "SYSDBA" : user.toUtf8().constData());
    // Without a password the parameter block carries no password entry at all, not an empty one.
    if (!password.isEmpty())
        dpb->insertString(&status, isc_dpb_password, password.toUtf8().constData());
    dpb->insertString(&status, isc_dpb_lc_ctype, "UTF8");
    attachment = provider->attachDatabase(&status, database.toUtf8().constData(), dpb->getBufferLength(&status),
                                          dpb->getBuffer(&status));
    dpb->dispose();
}

RawAttachment::~RawAttachment()
{
    // A destructor must not throw, so a failed detach is swallowed and the provider is still
    // released.
    try {
        if (attachment)
            attachment->detach(&status);
    } catch (...) {
    }
    provider->release();
}

} // namespace vb::bench
