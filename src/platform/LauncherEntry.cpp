/*
 * Shows the application's progress on its launcher icon by sending Unity's LauncherEntry Update
 * signal from a fixed object path. It also answers Query on that exported object with the same
 * state. setProgress clamps the value, drops changes within the same whole percent, stores it and
 * signals. properties() turns the stored value into the progress and progress-visible pair that
 * both the signal and Query carry.
 */
#include "platform/LauncherEntry.h"

#include "core/MediaApp.h"

#include <QDBusMessage>

#include <cmath>

LauncherEntry::LauncherEntry(QObject *parent) : LauncherEntry(QDBusConnection::sessionBus(), parent) {}

LauncherEntry::LauncherEntry(const QDBusConnection &bus, QObject *parent) : QObject(parent), m_bus(bus)
{
    // The result is kept so that the destructor unregisters only what was registered.
    m_registered = m_bus.registerObject(QString::fromLatin1(path), this, QDBusConnection::ExportAllSlots);
}

LauncherEntry::~LauncherEntry()
{
    setProgress(std::nullopt);  // a bar left behind would stay on the icon
    if (m_registered)
        m_bus.unregisterObject(QString::fromLatin1(path));
}

QString LauncherEntry::appUri()
{
    return QStringLiteral("application://") + MediaApp::desktopEntry() + QStringLiteral(".desktop");
}

void LauncherEntry::setProgress(std::optional<double> progress)
{
    if (progress)
        progress = std::clamp(*progress, 0.0, 1.0);
    // Whole percents are compared: 0.421 then 0.428 both floor to 42 and send nothing, while a
    // change between a value and none always sends.
    const bool same = progress.has_value() == m_progress.has_value()
        && (!progress || std::floor(*progress * 100) == std::floor(*m_progress * 100));
    if (same)
        return;
    m_progress = progress;
    QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(path),
                                                     QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                                     QStringLiteral("Update"));
    signal << appUri() << properties();
    m_bus.send(signal);
}

QString LauncherEntry::Query(QVariantMap &properties) const
{
    properties = this->properties();
    return appUri();
}

QVariantMap LauncherEntry::properties() const
{
    return {{QStringLiteral("progress"), m_progress.value_or(0.0)},
            {QStringLiteral("progress-visible"), m_progress.has_value()}};
}
