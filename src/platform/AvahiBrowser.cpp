#include "platform/AvahiBrowser.h"

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/error.h>
#include <avahi-common/thread-watch.h>

#include <QPointer>
#include <QStringList>

namespace {

struct PollFree
{
    void operator()(AvahiThreadedPoll *poll) const
    {
        avahi_threaded_poll_stop(poll);
        avahi_threaded_poll_free(poll);
    }
};
struct ClientFree
{
    // Frees the browsers and resolvers made with it as well.
    void operator()(AvahiClient *client) const { avahi_client_free(client); }
};

}  // namespace

struct AvahiBrowser::Session
{
    QPointer<AvahiBrowser> owner;
    QStringList types;
    // Declared first, destroyed last: the poll thread stops before the client goes.
    std::unique_ptr<AvahiThreadedPoll, PollFree> poll;
    std::unique_ptr<AvahiClient, ClientFree> client;
    bool browsing = false;  // the browsers of this client exist

    ~Session()
    {
        if (poll)
            avahi_threaded_poll_stop(poll.get());
        client.reset();
    }

    // A client that waits for the daemon when there is none yet.
    bool connect()
    {
        int error = 0;
        client.reset(avahi_client_new(avahi_threaded_poll_get(poll.get()), AVAHI_CLIENT_NO_FAIL, clientChanged, this,
                                      &error));
        return client != nullptr;
    }

    // On the poll thread, or within avahi_client_new.
    static void clientChanged(AvahiClient *client, AvahiClientState state, void *data)
    {
        auto *session = static_cast<Session *>(data);
        if (state == AVAHI_CLIENT_S_RUNNING && !session->browsing) {
            session->browsing = true;
            for (const QString &type : std::as_const(session->types)) {
                const QByteArray name = type.toUtf8();
                avahi_service_browser_new(client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, name.constData(), nullptr,
                                          AvahiLookupFlags(0), browsed, session);
            }
        } else if (state == AVAHI_CLIENT_FAILURE && avahi_client_errno(client) == AVAHI_ERR_DISCONNECTED) {
            // The daemon went away (a restart): this client is done; a new one waits
            // for the daemon to come back and browses again then.
            session->browsing = false;
            session->connect();
        }
    }

    // On the poll thread.
    static void resolved(AvahiServiceResolver *resolver, AvahiIfIndex, AvahiProtocol, AvahiResolverEvent event,
                         const char *name, const char *type, const char *, const char *, const AvahiAddress *address,
                         uint16_t port, AvahiStringList *, AvahiLookupResultFlags flags, void *data)
    {
        auto *session = static_cast<Session *>(data);
        if (event == AVAHI_RESOLVER_FOUND && address && address->proto == AVAHI_PROTO_INET) {
            char text[AVAHI_ADDRESS_STR_MAX] = {};
            avahi_address_snprint(text, sizeof text, address);
            Service service {QString::fromUtf8(name), QString::fromUtf8(type), QString::fromLatin1(text), int(port),
                             (flags & AVAHI_LOOKUP_RESULT_LOCAL) != 0};
            QPointer<AvahiBrowser> owner = session->owner;
            QMetaObject::invokeMethod(
                owner,
                [owner, service] {
                    if (owner)
                        emit owner->resolved(service);
                },
                Qt::QueuedConnection);
        }
        avahi_service_resolver_free(resolver);
    }

    // On the poll thread. Services that go away stay found: nothing to do then.
    static void browsed(AvahiServiceBrowser *browser, AvahiIfIndex interface, AvahiProtocol protocol,
                        AvahiBrowserEvent event, const char *name, const char *type, const char *domain,
                        AvahiLookupResultFlags, void *data)
    {
        if (event != AVAHI_BROWSER_NEW)
            return;
        // IPv4 required: the address must be one every client can mount.
        avahi_service_resolver_new(avahi_service_browser_get_client(browser), interface, protocol, name, type, domain,
                                   AVAHI_PROTO_INET, AvahiLookupFlags(0), resolved, data);
    }
};

AvahiBrowser::AvahiBrowser(QObject *parent) : ServiceBrowser(parent) {}

AvahiBrowser::~AvahiBrowser() = default;

bool AvahiBrowser::start(const QStringList &types)
{
    if (m_session)
        return true;
    auto session = std::make_unique<Session>();
    session->owner = this;
    session->types = types;
    session->poll.reset(avahi_threaded_poll_new());
    if (!session->poll)
        return false;
    // Without a system bus there is no daemon to wait for.
    if (!session->connect())
        return false;
    if (avahi_threaded_poll_start(session->poll.get()) < 0)
        return false;
    m_session = std::move(session);
    return true;
}
