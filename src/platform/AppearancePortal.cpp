/*
 * Tracks the desktop's colour-scheme preference through the portal's Settings interface on D-Bus.
 * The constructor subscribes to SettingChanged, and read sends an asynchronous Read with a
 * two-second limit. Both kinds of answer reach take, which strips variant wrapping, maps the
 * number to a Scheme, stores it and emits changed. A failed read emits unavailable and leaves the
 * stored scheme as it was.
 */
#include "platform/AppearancePortal.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace {

const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
const QString path = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settings = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearance = QStringLiteral("org.freedesktop.appearance");
const QString colorScheme = QStringLiteral("color-scheme");
constexpr int answerWithinMs = 2000;

// Read wraps the value in one variant more than the signal does; unwrap all.
QVariant unwrapped(QVariant value)
{
    // Strips nested variant layers. A value still in marshalled QDBusArgument form is unpacked and
    // unwrapped again.
    while (value.canConvert<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    if (value.canConvert<QDBusArgument>()) {
        const auto argument = value.value<QDBusArgument>();
        if (argument.currentType() == QDBusArgument::VariantType)
            return unwrapped(qdbus_cast<QDBusVariant>(argument).variant());
    }
    return value;
}

}  // namespace

AppearancePortal::AppearancePortal(const QDBusConnection &bus, QObject *parent)
    : QObject(parent)
    , m_bus(bus)
{
    // connect's result is kept, so following() reports whether live changes will arrive.
    m_following = m_bus.connect(service, path, settings, QStringLiteral("SettingChanged"), this,
                                SLOT(onSettingChanged(QDBusMessage)));
}

void AppearancePortal::read()
{
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, settings, QStringLiteral("Read"));
    call << appearance << colorScheme;
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, answerWithinMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *done) {
        // deleteLater frees the watcher only after this slot returns, so reading the reply from it
        // here stays valid.
        done->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *done;
        if (reply.isError()) {
            emit unavailable();
            return;
        }
        take(reply.value().variant());
    });
}

void AppearancePortal::onSettingChanged(const QDBusMessage &message)
{
    const QVariantList args = message.arguments();
    // Only the colour-scheme key of the appearance namespace is taken. Every other setting change
    // is ignored.
    if (args.size() == 3 && args[0].toString() == appearance && args[1].toString() == colorScheme)
        take(args[2]);
}

void AppearancePortal::take(const QVariant &value)
{
    bool ok = false;
    const uint number = unwrapped(value).toUInt(&ok);
    // Anything non-numeric or above 2 becomes noPreference. For example, 1 gives dark and 7 gives
    // noPreference. changed is emitted even when the value is the same as before.
    const Scheme scheme = !ok || number > 2 ? Scheme::noPreference : static_cast<Scheme>(number);
    m_scheme = scheme;
    emit changed(scheme);
}
