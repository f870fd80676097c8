/*
 * Shows a tray icon with a two-item menu through a QML component compiled from an inline source.
 * This object is passed in as the required "tray" property, so the QML reads shown and tooltip and
 * calls showConverter and stopAll back, which forward to the hooks. The tooltip alone drives
 * visibility: any non-empty tooltip shows the icon and an empty one hides it.
 */
#include "app/ConverterTray.h"

#include "core/MediaApp.h"
#include "log/Log.h"

#include <QQmlComponent>
#include <QQmlEngine>

#include <cmath>

namespace {

// The platform's tray icon and its native menu, as Qt's labs platform module offers
// them to a QGuiApplication (its widget tray would need a QApplication).
const QByteArray kTray = R"(
import QtQuick
import Qt.labs.platform as Platform

Platform.SystemTrayIcon {
    required property QtObject tray
    required property string iconName
    visible: tray.shown
    tooltip: tray.tooltip
    icon.name: iconName
    onActivated: tray.showConverter()
    menu: Platform.Menu {
        Platform.MenuItem { text: "Show Converter"; onTriggered: tray.showConverter() }
        Platform.MenuItem { text: "Stop All"; onTriggered: tray.stopAll() }
    }
}
)";

}  // namespace

ConverterTray::ConverterTray(QQmlEngine &engine, Hooks hooks, QObject *parent)
    : QObject(parent), m_hooks(std::move(hooks))
{
    QQmlComponent component(&engine);
    // The qrc URL only names the inline data, for error strings and relative lookups; the
    // component is built from kTray.
    component.setData(kTray, QUrl(QStringLiteral("qrc:/zentrova/ConverterTray.qml")));
    // The unique_ptr owns the created icon. If creation fails, m_icon stays null: the error is
    // logged, no icon ever appears, and show still updates the properties.
    m_icon.reset(component.createWithInitialProperties(
        {{QStringLiteral("tray"), QVariant::fromValue<QObject *>(this)},
         {QStringLiteral("iconName"), MediaApp::desktopEntry()}}));
    if (!m_icon)
        Log::warning(Log::Area::app, QStringLiteral("No tray icon: ") + component.errorString());
}

ConverterTray::~ConverterTray() = default;

void ConverterTray::show(const QString &tooltip)
{
    // An unchanged tooltip emits nothing. Otherwise shownChanged fires only when the tooltip
    // switches between empty and non-empty, so going from 40 % to 41 % emits tooltipChanged alone.
    if (tooltip == m_tooltip)
        return;
    const bool wasShown = shown();
    m_tooltip = tooltip;
    emit tooltipChanged();
    if (wasShown != shown())
        emit shownChanged();
}

bool ConverterTray::available() const
{
    // Reads the QML icon's "available" property; without an icon the answer is false.
    return m_icon && m_icon->property("available").toBool();
}

QString ConverterTray::text(int files, double fraction)
{
    const QString what = files == 1 ? QStringLiteral("Converting 1 file") : QStringLiteral("Converting %1 files").arg(files);
    // The percentage is floored, so a fraction of 0.999 shows "99 %". One file gets the singular
    // wording.
    return what + QStringLiteral(" — %1 %").arg(int(std::floor(fraction * 100)));
}

void ConverterTray::showConverter()
{
    if (m_hooks.showConverter)
        m_hooks.showConverter();
}

void ConverterTray::stopAll()
{
    if (m_hooks.stopAll)
        m_hooks.stopAll();
}
