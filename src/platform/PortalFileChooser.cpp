/*
 * Opens the desktop portal's file chooser through a direct D-Bus call and turns its Response
 * signal into chosen() or unavailable(). open() raises a generation counter, builds a handle token
 * from the object's address and that generation, and records the request path the portal will use
 * before the call is sent. onResponse() matches incoming Response signals against that path. The
 * call's reply only confirms or corrects the path, or clears it and emits unavailable() on error.
 * Replies for an older generation are dropped, so only the latest request is answered.
 */
#include "platform/PortalFileChooser.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFile>

namespace {

const QString kPortal = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");
// The user takes their time in the dialog; the call itself only opens it.
constexpr int callTimeoutMs = 5000;

// The request path is the caller's unique bus name with its leading colon removed and dots turned
// into underscores, then the token: ":1.42" with token "t" gives ".../request/1_42/t".
QString requestPath(const QDBusConnection &bus, const QString &token)
{
    QString sender = bus.baseService();
    sender.remove(0, 1).replace(QLatin1Char('.'), QLatin1Char('_'));
    return kPortalPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
}

}  // namespace

PortalFileChooser::PortalFileChooser(QObject *parent) : PortalFileChooser(QDBusConnection::sessionBus(), parent) {}

PortalFileChooser::PortalFileChooser(const QDBusConnection &bus, QObject *parent) : QObject(parent), m_bus(bus)
{
    // Response is subscribed from any sender and path because the request object does not exist
    // until the call is made; onResponse() filters by path.
    m_bus.connect(QString(), QString(), kRequest, QStringLiteral("Response"), this,
                  SLOT(onResponse(uint, QVariantMap, QDBusMessage)));
}

void PortalFileChooser::open(const Request &request)
{
    // Every open() gets a new generation, so a late reply to an earlier call cannot touch the
    // current request's state.
    const quint64 generation = ++m_generation;
    // The object's address keeps tokens of two choosers on one connection apart; the generation
    // keeps successive tokens of one chooser apart.
    const QString token = QStringLiteral("zm_choose_%1_%2").arg(quintptr(this)).arg(generation);
    QVariantMap options {{QStringLiteral("handle_token"), token},
                         {QStringLiteral("multiple"), request.multiple},
                         {QStringLiteral("directory"), request.folders}};
    if (!request.acceptLabel.isEmpty())
        options.insert(QStringLiteral("accept_label"), request.acceptLabel);
    if (!request.startFolder.isEmpty())  // a byte string with its terminating zero
        options.insert(QStringLiteral("current_folder"), QFile::encodeName(request.startFolder).append('\0'));
    QDBusMessage call = QDBusMessage::createMethodCall(
        kPortal, kPortalPath, QStringLiteral("org.freedesktop.portal.FileChooser"), QStringLiteral("OpenFile"));
    // The empty string is the parent window identifier.
    call << QString() << request.title << options;
    // The answer may come before the call's reply: the path is known beforehand.
    m_handle = requestPath(m_bus, token);
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, callTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
        // A reply for a superseded open() is ignored; the deleteLater above still frees its
        // watcher.
        if (generation != m_generation)
            return;
        // After an error no portal will answer, so the handle is cleared first; a stray Response
        // can then not emit chosen() after unavailable().
        if (reply.isError()) {
            m_handle.clear();
            emit unavailable();
        } else if (reply.value().path() != m_handle && !m_handle.isEmpty()) {
            m_handle = reply.value().path();  // an older portal names the request itself
        }
    });
}

void PortalFileChooser::onResponse(uint code, const QVariantMap &results, const QDBusMessage &message)
{
    if (m_handle.isEmpty() || message.path() != m_handle)
        return;
    // Clearing first means each request is answered at most once.
    m_handle.clear();
    QList<QUrl> urls;
    // Only code 0 is success; any other code yields an empty list, which chosen() reports as a
    // cancel.
    if (code == 0) {
        for (const QString &uri : results.value(QStringLiteral("uris")).toStringList())
            urls << QUrl(uri);
    }
    emit chosen(urls);
}
