// GIO's headers use "signals" as a field name: include them before Qt's macros.
#include <gio/gio.h>

#include "platform/SystemWake.h"

#include <QDBusConnection>

struct SystemWake::Monitor
{
    GNetworkMonitor *monitor = nullptr;  // GIO's own, not ours to free
    gulong handler = 0;
    bool available = true;
};

SystemWake::SystemWake(bool watch, QObject *parent) : QObject(parent), m_monitor(std::make_unique<Monitor>())
{
    if (!watch)
        return;
    QDBusConnection::systemBus().connect(QStringLiteral("org.freedesktop.login1"),
                                         QStringLiteral("/org/freedesktop/login1"),
                                         QStringLiteral("org.freedesktop.login1.Manager"),
                                         QStringLiteral("PrepareForSleep"), this, SLOT(onPrepareForSleep(bool)));
    m_monitor->monitor = g_network_monitor_get_default();
    m_monitor->available = g_network_monitor_get_network_available(m_monitor->monitor);
    auto changed = +[](GNetworkMonitor *, gboolean available, gpointer data) {
        auto *self = static_cast<SystemWake *>(data);
        // Only the step from no network to some: a change of route is no return.
        const bool returned = available && !self->m_monitor->available;
        self->m_monitor->available = available;
        if (returned)
            emit self->networkReturned();
    };
    m_monitor->handler = g_signal_connect(m_monitor->monitor, "network-changed", G_CALLBACK(changed), this);
}

SystemWake::~SystemWake()
{
    if (m_monitor->handler)
        g_signal_handler_disconnect(m_monitor->monitor, m_monitor->handler);
}

void SystemWake::onPrepareForSleep(bool sleeping)
{
    if (!sleeping)
        emit resumed();
}
