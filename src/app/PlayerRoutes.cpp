#include "app/PlayerRoutes.h"

#include "app/ConverterRoutes.h"
#include "app/LibraryRoutes.h"
#include "app/ServerRoutes.h"
#include "app/SettingsRoutes.h"

#include "converter/ConverterModel.h"
#include "core/Preferences.h"
#include "core/WindowsSettings.h"
#include "engine/PlaybackTranscoder.h"
#include "library/RecentsHistory.h"
#include "log/Log.h"
#include "platform/MprisService.h"
#include "playback/MediaPlayerSettings.h"
#include "playback/PlayableFormats.h"
#include "playback/PlayerEngine.h"
#include "player/MediaPlayer.h"
#include "player/PlayerMpris.h"
#include "player/PlayerWindow.h"
#include "settings/SettingsWindow.h"
#include "shares/NetworkServers.h"
#include "shares/SftpClientListing.h"
#include "ui/AppCommands.h"
#include "ui/QmlWindows.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>
#include <QWindow>

#include <future>
#include <memory>

PlayerRoutes::PlayerRoutes()
{
    MediaPlayer::shared().setSettings(
        std::make_shared<MediaPlayerSettings>(Preferences::media(), WindowsSettings::shared()));
    MediaPlayer::shared().setWindowFactory(&PlayerWindow::make);
    // What the player lets go of goes into the watch history.
    static RecentsHistory history;
    PlayerHistory::set(&history);
    // Qt's own last-window quit would end a running conversion; decide here instead.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    QObject::connect(&MediaPlayer::shared(), &MediaPlayer::controllersChanged, qApp, [this] { quitWhenIdle(); });
    QObject::connect(&MediaPlayer::shared(), &MediaPlayer::panelsChanged, qApp, [this] { quitWhenIdle(); });
    QObject::connect(&ConverterModel::shared(), &ConverterModel::runningChanged, qApp, [this] { quitWhenIdle(); });
    LibraryRoutes::setUp(*this, [this] { quitWhenIdle(); });
    setUpCommands();
    SettingsRoutes::install([this] { quitWhenIdle(); });
    ConverterRoutes::setUp([this] { quitWhenIdle(); });
    publishToDesktop();
    // Loading the playback plugins off the main thread while the first window is
    // made roughly halves the wait for its first frame. Which formats must convert
    // is the player's to say; it is asked there too.
    auto answer = std::make_shared<std::promise<QStringList>>();
    PlaybackTranscoder::setUnsupported(answer->get_future().share());
    PlayerEngine::warmUp([answer] {
        const QStringList unplayable = PlayableFormats::unplayable(PlaybackTranscoder::candidates());
        Log::info(Log::Area::player,
                  QStringLiteral("Player: converts %1 files as they play")
                      .arg(unplayable.isEmpty() ? QStringLiteral("no") : unplayable.join(QStringLiteral(", "))));
        answer->set_value(unplayable);
    });
}

PlayerRoutes::~PlayerRoutes() = default;

void PlayerRoutes::startUpdates()
{
    SettingsRoutes::startUpdates();
}

void PlayerRoutes::showLibrary()
{
    LibraryRoutes::show();
}

// The application menu's and keys' commands, as far as their windows exist.
void PlayerRoutes::setUpCommands()
{
    AppCommands &commands = AppCommands::shared();
    commands.setAction(AppCommands::Command::ShowLibrary, [this] { showLibrary(); });
    commands.setAction(AppCommands::Command::OpenMedia, [] { PlayerWindow::chooseAndOpen(); });
    commands.setAction(AppCommands::Command::ShowSettings, [this] {
        const bool wasOpen = SettingsWindow::current();
        SettingsWindow::show();
        if (!wasOpen && SettingsWindow::current())
            QObject::connect(SettingsWindow::current(), &QObject::destroyed, qApp, [this] { quitWhenIdle(); });
    });
    ServerRoutes::setUp([this] { quitWhenIdle(); });
}

// Media keys and panels reach the player through MPRIS on the session bus, when
// there is one.
void PlayerRoutes::publishToDesktop()
{
    MprisService::Hooks hooks;
    hooks.open = [](const QUrl &url) { MediaPlayer::shared().open(url); };
    hooks.raise = [this] { raiseWindows(); };
    hooks.quit = [] {
        // Each window saves where it was, as when the user closes it.
        for (MediaPlayerController *controller : MediaPlayer::shared().controllers())
            controller->windowWillClose();
        // A remote Quit has nobody to answer a window's question: the loop ends, and
        // aboutToQuit stops and cleans up the converter's work.
        QCoreApplication::exit(0);
    };
    m_mpris = std::make_unique<MprisService>(std::move(hooks));
    if (m_mpris->start())
        m_mprisPlayer = std::make_unique<PlayerMpris>(MediaPlayer::shared(), *m_mpris, [this] { raiseWindows(); });
    else
        m_mpris.reset();
}

void PlayerRoutes::reconnectShares()
{
    static SftpClientListing sftp;
    NetworkServers &servers = NetworkServers::shared();
    servers.setSftpListing(&sftp);
    servers.reconnectSaved();
}

void PlayerRoutes::raiseWindows()
{
    // The window with the keyboard, else the newest one shown.
    QWindow *front = QGuiApplication::focusWindow();
    if (!front) {
        const QWindowList windows = QGuiApplication::topLevelWindows();
        for (auto it = windows.crbegin(); it != windows.crend() && !front; ++it)
            if ((*it)->isVisible() && (*it)->type() != Qt::ToolTip && (*it)->type() != Qt::Popup)
                front = *it;
    }
    QmlWindows::present(front);
}

void PlayerRoutes::openPlayer(const QUrl &url)
{
    MediaPlayer::shared().open(url);
}

void PlayerRoutes::convertFiles(const QList<QUrl> &urls)
{
    ConverterRoutes::convert(urls);
}

bool PlayerRoutes::hasVisibleWindows() const
{
    return !MediaPlayer::shared().controllers().isEmpty() || MediaPlayer::shared().hasPanels()
        || SettingsWindow::current() || ServerRoutes::windowsOpen() || SettingsRoutes::hasWindows()
        || ConverterRoutes::windowVisible() || LibraryRoutes::visible();
}

bool PlayerRoutes::keepsRunning() const
{
    return hasVisibleWindows() || ConverterModel::shared().isBusy();
}

void PlayerRoutes::quitWhenIdle() const
{
    // On the next turn: a window closing while another opens must not end the process.
    QTimer::singleShot(0, qApp, [this] {
        if (!keepsRunning())
            QCoreApplication::quit();
    });
}
