/*
 * Selects the portal platform theme for Qt's dialogs when no theme was set and the portal offers a
 * file chooser.
 */
#include "app/DesktopChooser.h"

#include "platform/DesktopPortal.h"

#include <QByteArray>
#include <QtGlobal>

void useDesktopFileChooser()
{
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORMTHEME"))
        return;
    if (DesktopPortal::fileChooserAvailable())
        qputenv("QT_QPA_PLATFORMTHEME", "xdgdesktopportal");
}
