/*
 * Makes the shared Appearance follow the desktop's colour scheme. An AppearancePortal on the
 * session bus reports each scheme, which is logged and mapped one to one onto an Appearance wish.
 * The portal is parented to `owner`, so the watch lasts as long as that object.
 */
#include "app/DesktopAppearance.h"

#include "log/Log.h"
#include "platform/AppearancePortal.h"
#include "ui/Appearance.h"

void followDesktopAppearance(QObject *owner)
{
    Appearance &appearance = Appearance::shared();
    auto *portal = new AppearancePortal(QDBusConnection::sessionBus(), owner);
    // The connection's context is the shared Appearance, so the lambda, which holds it by
    // reference, is dropped if that object goes.
    QObject::connect(portal, &AppearancePortal::changed, &appearance, [&appearance](AppearancePortal::Scheme scheme) {
        Log::info(Log::Area::app, QStringLiteral("Appearance: the desktop asks for %1")
                                      .arg(scheme == AppearancePortal::Scheme::dark    ? QStringLiteral("dark")
                                           : scheme == AppearancePortal::Scheme::light ? QStringLiteral("light")
                                                                                       : QStringLiteral("no preference")));
        switch (scheme) {
        case AppearancePortal::Scheme::dark:
            appearance.setWish(Appearance::Wish::dark);
            break;
        case AppearancePortal::Scheme::light:
            appearance.setWish(Appearance::Wish::light);
            break;
        case AppearancePortal::Scheme::noPreference:
            appearance.setWish(Appearance::Wish::none);
            break;
        }
    });
    // Without live following, the single read below still sets the scheme once.
    if (!portal->following())
        Log::info(Log::Area::app, QStringLiteral("Appearance: changes of the desktop's colour scheme are not followed"));
    // The read comes after the connection, so any scheme it reports already reaches the handler.
    portal->read();
}
