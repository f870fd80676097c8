// GIO's headers use "signals" as a field name: include them before Qt's macros.
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include "platform/DefaultApps.h"
#include "platform/GOwned.h"

namespace DefaultApps {

namespace {
using AppInfo = GOwned<GAppInfo, g_object_unref>;
}  // namespace

QString defaultFor(const QString &mimeType)
{
    const QByteArray type = mimeType.toUtf8();
    // FALSE does not require the handler to accept URIs; the wrapper unrefs the GAppInfo when it
    // leaves scope.
    AppInfo app(g_app_info_get_default_for_type(type.constData(), FALSE));
    if (!app)
        return {};
    const char *id = g_app_info_get_id(app.get());
    // An application info without an id gives an empty string, the same as no default at all.
    return id ? QString::fromUtf8(id) : QString();
}

bool setDefault(const QString &desktopId, const QString &mimeType, QString *error)
{
    const QByteArray id = desktopId.toUtf8();
    // g_desktop_app_info_new gives null when no desktop file with that id is found, which is the
    // not-installed case.
    AppInfo app(G_APP_INFO(g_desktop_app_info_new(id.constData())));
    if (!app) {
        if (error)
            *error = QStringLiteral("no desktop entry %1 is installed").arg(desktopId);
        return false;
    }
    GError *raw = nullptr;
    const QByteArray type = mimeType.toUtf8();
    const bool done = g_app_info_set_as_default_for_type(app.get(), type.constData(), &raw);
    // Owned right after the call so the GError is freed on every return path; on success it stays
    // null.
    GOwned<GError, g_error_free> failure(raw);
    if (!done && error)
        *error = failure ? QString::fromUtf8(failure->message) : QStringLiteral("refused");
    return done;
}

void resetAssociations(const QString &mimeType)
{
    const QByteArray type = mimeType.toUtf8();
    // Nothing is returned, so a failure here goes unseen by the caller.
    g_app_info_reset_type_associations(type.constData());
}

}  // namespace DefaultApps
