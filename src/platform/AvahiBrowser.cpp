#include "platform/AvahiBrowser.h"

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/error.h>
#include <avahi-common/thread-watch.h>

#include <QPointer>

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
    // Declared first, destroyed last: the poll thread stops before the client goes.
    std::unique_ptr<AvahiThreadedPoll, PollFree> poll;
    std::unique_ptr<AvahiClient, ClientFree> client;

    ~Session()
    {
        if (poll)
            avahi_threaded_poll_stop(poll.get());
        client.reset();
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
    static void browsed(AvahiServiceBrowser *, AvahiIfIndex interface, AvahiProtocol protocol, AvahiBrowserEvent event,
                        const char *name, const char *type, const char *domain, AvahiLookupResultFlags, void *data)
    {
        auto *session = static_cast<Session *>(data);
        if (event != AVAHI_BROWSER_NEW)
            return;
        // IPv4 required: the address must be one every client can mount.
        avahi_service_resolver_new(session->client.get(), interface, protocol, name, type, domain, AVAHI_PROTO_INET,
                                   AvahiLookupFlags(0), resolved, session);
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
    session->poll.reset(avahi_threaded_poll_new());
    if (!session->poll)
        return false;
    int error = 0;
    session->client.reset(
        avahi_client_new(avahi_threaded_poll_get(session->poll.get()), AvahiClientFlags(0), nullptr, nullptr, &error));
    if (!session->client)
        return false;  // no daemon: no discovery, and nothing to tell the user
    for (const QString &type : types) {
        const QByteArray name = type.toUtf8();
        avahi_service_browser_new(session->client.get(), AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, name.constData(), nullptr,
                                  AvahiLookupFlags(0), Session::browsed, session.get());
    }
    if (avahi_threaded_poll_start(session->poll.get()) < 0)
        return false;
    m_session = std::move(session);
    return true;
}
