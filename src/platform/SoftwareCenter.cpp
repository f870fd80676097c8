// GIO's headers use "signals" as a field name: include them before Qt's macros.
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include "platform/DefaultApps.h"
#include "platform/GOwned.h"
#include "platform/SoftwareCenter.h"

namespace SoftwareCenter {

namespace {
using AppInfo = GOwned<GAppInfo, g_object_unref>;
// MIME-style type under which a handler for appstream: links is registered.
const QString appStreamScheme = QStringLiteral("x-scheme-handler/appstream");

// True when GIO finds a desktop entry with this id; the AppInfo wrapper frees the created object
// at once.
bool installed(const QString &desktopId)
{
    const QByteArray id = desktopId.toUtf8();
    return AppInfo(G_APP_INFO(g_desktop_app_info_new(id.constData()))) != nullptr;
}
}  // namespace

QStringList knownCenters()
{
    return {QStringLiteral("org.gnome.Software.desktop"), QStringLiteral("org.kde.discover.desktop"),
            QStringLiteral("io.elementary.appcenter.desktop")};
}

QString available()
{
    // A registered appstream: handler is returned even when it is none of the known centres.
    const QString handler = DefaultApps::defaultFor(appStreamScheme);
    if (!handler.isEmpty())
        return handler;
    for (const QString &center : knownCenters())
        if (installed(center))
            return center;
    return {};
}

bool open(const QString &appStreamId)
{
    GError *raw = nullptr;
    // The link route is tried only when a handler exists; a failed launch frees its error and
    // falls through to the known centres.
    if (!DefaultApps::defaultFor(appStreamScheme).isEmpty()) {
        const QByteArray link = (QStringLiteral("appstream://") + appStreamId).toUtf8();
        if (g_app_info_launch_default_for_uri(link.constData(), nullptr, &raw))
            return true;
        GOwned<GError, g_error_free> ignored(raw);
        raw = nullptr;
    }
    // Centres are tried in knownCenters() order: one not installed is skipped, one that fails to
    // start has its error freed and the next is tried.
    for (const QString &center : knownCenters()) {
        const QByteArray id = center.toUtf8();
        AppInfo app(G_APP_INFO(g_desktop_app_info_new(id.constData())));
        if (!app)
            continue;
        const bool started = g_app_info_launch(app.get(), nullptr, nullptr, &raw);
        GOwned<GError, g_error_free> failure(raw);
        // Reset so the next launch gets a null GError pointer, as GLib requires for a fresh error.
        raw = nullptr;
        if (started)
            return true;
    }
    return false;
}

}  // namespace SoftwareCenter
