#include "platform/DesktopPortal.h"

#include "platform/GOwned.h"

#include <gio/gio.h>

namespace DesktopPortal {

namespace {

constexpr int timeoutMs = 1000;

GDBusConnection *connect(const std::string &address)
{
    if (address.empty())
        return g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    const auto flags = GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT
                                            | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    return g_dbus_connection_new_for_address_sync(address.c_str(), flags, nullptr, nullptr, nullptr);
}

}  // namespace

bool fileChooserAvailable(const std::string &address)
{
    GOwned<GDBusConnection, g_object_unref> bus(connect(address));
    if (!bus)
        return false;
    // Reading the interface's version starts the portal if the bus can activate it,
    // and fails when no backend provides a file chooser.
    GOwned<GVariant, g_variant_unref> reply(
        g_dbus_connection_call_sync(bus.get(), "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                                    "org.freedesktop.DBus.Properties", "Get",
                                    g_variant_new("(ss)", "org.freedesktop.portal.FileChooser", "version"),
                                    G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, timeoutMs, nullptr, nullptr));
    return reply != nullptr;
}

}  // namespace DesktopPortal
