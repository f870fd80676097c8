/*
 * Wires the network servers' windows into the application: library callbacks for the editor and
 * browser windows, a list model for the Settings tab, and the Connect to Server command's action.
 */
#include "app/ServerRoutes.h"

#include "app/LibraryRoutes.h"
#include "player/MediaPlayer.h"
#include "servers/ServerListModel.h"
#include "servers/ServerWindows.h"
#include "settings/SettingsWindow.h"
#include "shares/NetworkServers.h"
#include "ui/AppCommands.h"

#include <QUrl>

using namespace Qt::StringLiterals;

namespace ServerRoutes {

void setUp(std::function<void()> windowClosed)
{
    ServerWindows::Library library;
    library.show = [] { AppCommands::shared().run(AppCommands::Command::ShowLibrary); };
    library.showFolder = [](const QString &folder) { LibraryRoutes::showFolder(folder); };
    library.play = [](const QString &file) { MediaPlayer::shared().open(QUrl::fromLocalFile(file)); };
    library.windowClosed = std::move(windowClosed);
    // These statics are built on the first call only and live for the process, so a later call's
    // windowClosed never reaches them.
    static ServerWindows windows(NetworkServers::shared(), std::move(library));
    static ServerListModel rows(NetworkServers::shared(), windows);

    ServerWindows::registerTypes();
    SettingsWindow::setSection(SettingsWindow::Tab::Servers,
                               QUrl(u"qrc:/qt/qml/ZentrovaMedia/Servers/NetworkServersSection.qml"_s),
                               {{u"servers"_s, QVariant::fromValue(&rows)}});
    // The lambda uses the static windows directly, so it needs no capture and stays valid after
    // setUp returns.
    AppCommands::shared().setAction(AppCommands::Command::ConnectToServer, [] { windows.editServer(std::nullopt); });
}

bool windowsOpen()
{
    return ServerWindows::anyOpen();
}

}  // namespace ServerRoutes
