/*
 * Puts the Player and Updates sections into the Settings window and gives Check for Updates its
 * action, with its allowed state following MediaUpdates::canCheck. Both a manual check and an
 * automatic one that finds an update go through showUpdatesDialog. That function reports the
 * dialog's closing through the hook that install stores.
 */
#include "app/SettingsRoutes.h"

#include "app/LibraryRoutes.h"
#include "core/Preferences.h"
#include "core/WindowsSettings.h"
#include "library/MediaMarks.h"
#include "playback/MediaDefaults.h"
#include "playback/MediaPlayerSettings.h"
#include "settings/MediaPlayerSection.h"
#include "settings/MediaUpdates.h"
#include "settings/SettingsWindow.h"
#include "settings/UpdatesWindow.h"
#include "ui/AppCommands.h"

#include <QCoreApplication>

namespace SettingsRoutes {

namespace {

std::function<void()> &closedHook()
{
    // Kept in a function-local static so install can set it before any dialog exists and
    // showUpdatesDialog can read it later.
    static std::function<void()> hook;
    return hook;
}

void showUpdatesDialog()
{
    const bool wasOpen = UpdatesWindow::current();
    UpdatesWindow::show(MediaUpdates::shared());
    // The closing hook is connected only when this call made the dialog appear, so showing an open
    // dialog again adds no second connection; qApp as the context keeps the connection alive after
    // this returns.
    if (!wasOpen && UpdatesWindow::current())
        QObject::connect(UpdatesWindow::current(), &QObject::destroyed, qApp, [] {
            if (closedHook())
                closedHook()();
        });
}

void installPlayerSection()
{
    // Reads its stores on every call, so a second instance over them is the same.
    static MediaPlayerSettings player(Preferences::media(), WindowsSettings::shared());
    MediaPlayerSection::setHiddenRoute([] { LibraryRoutes::showHidden(); });
    static MediaPlayerSection section(MediaDefaults::shared(), MediaMarks::shared(), player, WindowsSettings::shared());
    SettingsWindow::setSection(SettingsWindow::Tab::Player,
                               QUrl(QStringLiteral("qrc:/qt/qml/ZentrovaMedia/Settings/MediaPlayerSectionView.qml")),
                               {{QStringLiteral("section"), QVariant::fromValue(&section)},
                                {QStringLiteral("commands"), QVariant::fromValue(&AppCommands::shared())}});
}

void installUpdates()
{
    MediaUpdates &updates = MediaUpdates::shared();
    SettingsWindow::setSection(SettingsWindow::Tab::Updates,
                               QUrl(QStringLiteral("qrc:/qt/qml/ZentrovaMedia/Settings/MediaUpdatesSectionView.qml")),
                               {{QStringLiteral("updates"), QVariant::fromValue(&updates)},
                                {QStringLiteral("commands"), QVariant::fromValue(&AppCommands::shared())}});
    AppCommands &commands = AppCommands::shared();
    commands.setAction(AppCommands::Command::CheckForUpdates, [&updates] {
        updates.check();
        showUpdatesDialog();
    });
    // Set once from the current state, then kept in step by the connection below.
    commands.setAllowed(AppCommands::Command::CheckForUpdates, updates.canCheck());
    QObject::connect(&updates, &MediaUpdates::canCheckChanged, qApp, [&updates] {
        AppCommands::shared().setAllowed(AppCommands::Command::CheckForUpdates, updates.canCheck());
    });
    // An automatic check speaks only when it has something to offer.
    QObject::connect(&updates, &MediaUpdates::updateFoundAutomatically, qApp, [] { showUpdatesDialog(); });
}

}  // namespace

void install(std::function<void()> windowClosed)
{
    // Stored before the sections are installed, so it is in place before any dialog can call it.
    closedHook() = std::move(windowClosed);
    installPlayerSection();
    installUpdates();
}

void startUpdates()
{
    MediaUpdates::shared().start();
}

bool hasWindows()
{
    // The current dialog's pointer converts to true only while one exists.
    return UpdatesWindow::current();
}

}  // namespace SettingsRoutes
