#include "platform/DesktopPortal.h"

#include "platform/GOwned.h"

#include <gio/gio.h>

namespace DesktopPortal {

namespace {

constexpr int timeoutMs = 1000;

// The session bus's address as clients find it, without GIO's fallback of starting
// a bus of its own (dbus-launch) where the session has none.
std::string sessionAddress()
{
    if (const char *address = g_getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address)
        return address;
    const char *runtime = g_getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime)
        return {};
    const std::string socket = std::string(runtime) + "/bus";
    return g_file_test(socket.c_str(), G_FILE_TEST_EXISTS) ? "unix:path=" + socket : std::string();
}

GDBusConnection *connect(const std::string &address)
{
    const auto flags = GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT
                                            | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    return g_dbus_connection_new_for_address_sync(address.c_str(), flags, nullptr, nullptr, nullptr);
}

}  // namespace

bool fileChooserAvailable(const std::string &address)
{
    const std::string where = address.empty() ? sessionAddress() : address;
    if (where.empty())
        return false;
    GOwned<GDBusConnection, g_object_unref> bus(connect(where));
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
