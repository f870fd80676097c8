#include "app/DesktopAppearance.h"

#include "platform/AppearancePortal.h"
#include "ui/Appearance.h"

void followDesktopAppearance(QObject *owner)
{
    Appearance &appearance = Appearance::shared();
    auto *portal = new AppearancePortal(QDBusConnection::sessionBus(), owner);
    QObject::connect(portal, &AppearancePortal::changed, &appearance, [&appearance](AppearancePortal::Scheme scheme) {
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
    portal->read();
}
