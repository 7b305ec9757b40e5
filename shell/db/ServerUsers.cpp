/*
 * Classifies failed connections by the codes in their error and asks a Firebird server whether it
 * knows a user. The lookup attaches to the service manager, starts a display-user action for the
 * one name, then queries the answer into a fixed buffer. That buffer holds tagged items, which a
 * small parser walks until it meets the name. The calls share no state; the whole exchange runs
 * inside fbCall, which supplies the status object each step reports to.
 */
#include "shell/db/ServerUsers.h"

#include "shell/db/Firebird.h"

#include <ibase.h>
#include <iberror.h>

namespace vb::db {

namespace {

// The items of isc_info_svc_get_users: strings carry a two-byte length, numbers four bytes.
bool listHoldsUser(const unsigned char *p, const unsigned char *end, const QString &user)
{
    // Every known tag must advance p by its exact payload, or the next byte read as a tag would be
    // data.
    while (p < end) {
        const unsigned char tag = *p++;
        switch (tag) {
        case isc_spb_sec_username:
        case isc_spb_sec_groupname:
        case isc_spb_sec_firstname:
        case isc_spb_sec_middlename:
        case isc_spb_sec_lastname: {
            if (end - p < 2)
                return false;
            // Low byte first: bytes 44 and 1 give 44 + 256 = 300.
            const int length = p[0] | (p[1] << 8);
            p += 2;
            if (end - p < length)
                return false;
            // The other strings are stepped over, so a first name equal to the user does not count
            // as a match.
            if (tag == isc_spb_sec_username
                && QString::fromUtf8(reinterpret_cast<const char *>(p), length).compare(user, Qt::CaseInsensitive) == 0)
                return true;
            p += length;
            break;
        }
        case isc_spb_sec_userid:
        case isc_spb_sec_groupid:
        case isc_spb_sec_admin:
            p += 4;
            break;
        default:
            return false;   // nothing else is listed for a user
        }
    }
    return false;
}

} // namespace

bool isLoginRefusal(const DbError &error) { return error.hasGdsCode(isc_login); }

bool isDatabaseFileRefusal(const DbError &error)
{
    // An error carrying both codes counts as a login refusal, so the two tests never both hold.
    return error.hasGdsCode(isc_io_error) && !isLoginRefusal(error);
}

bool serverHasUser(const ConnectionSettings &admin, const QString &user)
{
    const ServerAddress server = admin.serverAddress();
    // Host db1 and port 3050 give "db1/3050:service_mgr".
    const QByteArray manager = QStringLiteral("%1/%2:service_mgr").arg(server.host, server.port).toUtf8();
    const QByteArray name = user.toUtf8();
    return fbCall([&](Firebird::ThrowStatusWrapper *status) {
        Firebird::IUtil *util = fbMaster()->getUtilInterface();
        Firebird::IXpbBuilder *login = util->getXpbBuilder(status, Firebird::IXpbBuilder::SPB_ATTACH, nullptr, 0);
        struct Dispose { Firebird::IXpbBuilder *b; ~Dispose() { b->dispose(); } } loginGuard{login};
        login->insertString(status, isc_spb_user_name, admin.user.toUtf8().constData());
        login->insertString(status, isc_spb_password, admin.password.toUtf8().constData());
        login->insertInt(status, isc_spb_connect_timeout, admin.connectTimeout);
        Firebird::IProvider *provider = fbMaster()->getDispatcher();
        struct Release { Firebird::IProvider *p; ~Release() { p->release(); } } providerGuard{provider};
        Firebird::IService *service = provider->attachServiceManager(
            status, manager.constData(), login->getBufferLength(status), login->getBuffer(status));
        // The guards unwind in reverse order, so the service is detached before its provider is
        // released. Detaching uses its own non-throwing status, since this may run while an
        // exception is propagating; a failed detach leaves the reference to be released here.
        struct Detach
        {
            Firebird::IService *s;
            ~Detach()
            {
                Firebird::CheckStatusWrapper quiet(fbMaster()->getStatus());
                s->detach(&quiet);
                if (quiet.getState() & Firebird::IStatus::STATE_ERRORS)
                    s->release();
                quiet.dispose();
            }
        } serviceGuard{service};

        Firebird::IXpbBuilder *request = util->getXpbBuilder(status, Firebird::IXpbBuilder::SPB_START, nullptr, 0);
        struct Dispose requestGuard{request};
        request->insertTag(status, isc_action_svc_display_user);
        request->insertString(status, isc_spb_sec_username, name.constData());
        service->start(status, request->getBufferLength(status), request->getBuffer(status));

        // One user's record fits; a longer answer would be a list, which this request never gets.
        const unsigned char items[] = {isc_info_svc_get_users};
        unsigned char answer[4096] = {};
        service->query(status, 0, nullptr, sizeof items, items, sizeof answer, answer);
        if (answer[0] != isc_info_svc_get_users)
            return false;
        const int length = answer[1] | (answer[2] << 8);
        const unsigned char *begin = answer + 3;
        // The reported length is capped at the 4093 bytes left after the three-byte header.
        return listHoldsUser(begin, begin + qMin<int>(length, int(sizeof answer) - 3), user);
    });
}

} // namespace vb::db
