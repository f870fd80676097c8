#include "app/PlayerRoutes.h"

#include "app/AboutAndQuit.h"
#include "app/ConverterRoutes.h"
#include "app/DesktopRoutes.h"
#include "app/LibraryRoutes.h"
#include "app/ServerRoutes.h"
#include "app/SettingsRoutes.h"

#include "converter/ConverterModel.h"
#include "core/Preferences.h"
#include "core/WindowsSettings.h"
#include "engine/EncoderSet.h"
#include "engine/PlaybackTranscoder.h"
#include "library/RecentsHistory.h"
#include "log/LaunchTrace.h"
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
#include "ui/AppCommands.h"
#include "ui/QmlWindows.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>
#include <QWindow>

#include <future>
#include <memory>
#include <utility>

namespace {

// Which formats must convert is the player's to say; it is asked in the warm-up.
std::shared_ptr<std::promise<QStringList>> formatsAnswer()
{
    static const auto answer = std::make_shared<std::promise<QStringList>>();
    return answer;
}

// Loading the playback plugins off the main thread while the first player window is
// made roughly halves the wait for its first frame; a launch without one (the library)
// does it after its first frame.
void warmUpPlayback()
{
    static bool started = false;
    if (std::exchange(started, true))
        return;
    PlayerEngine::warmUp([answer = formatsAnswer()] {
        const QStringList unplayable = PlayableFormats::unplayable(PlaybackTranscoder::candidates());
        Log::info(Log::Area::app,
                  QStringLiteral("Player: converts %1 files as they play")
                      .arg(unplayable.isEmpty() ? QStringLiteral("no") : unplayable.join(QStringLiteral(", "))));
        answer->set_value(unplayable);
        LaunchTrace::mark("formats to convert worked out (warm-up)");
    });
}

}  // namespace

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
    DesktopRoutes::setUp([this] { return hasVisibleWindows(); });
    publishToDesktop();  // about 1 ms: the bus is already connected for the appearance
    // Asked now, so that what is listed meanwhile waits for the answer (off the main thread).
    PlaybackTranscoder::setUnsupported(formatsAnswer()->get_future().share());
    // The shares' store (GVfs, Avahi, logind) and the encoders' probe (ffmpeg runs) wait
    // until the first picture is on screen: it needs neither.
    QmlWindows::afterFirstFrame([this] {
        setUpServers();
        EncoderSet::prepare();  // probing a render node takes seconds: never on a window's thread
        warmUpPlayback();
    });
}

PlayerRoutes::~PlayerRoutes() = default;

void PlayerRoutes::startUpdates()
{
    QmlWindows::afterFirstFrame([] { SettingsRoutes::startUpdates(); });
}

void PlayerRoutes::prunePlayback()
{
    QmlWindows::afterFirstFrame([] { PlaybackTranscoder::prune(); });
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
        setUpServers();  // the Servers tab
        const bool wasOpen = SettingsWindow::current();
        SettingsWindow::show();
        if (!wasOpen && SettingsWindow::current())
            QObject::connect(SettingsWindow::current(), &QObject::destroyed, qApp, [this] { quitWhenIdle(); });
    });
    // Asked before the launch's deferred work: the routes are made, then asked again
    // (outside this action, which they replace).
    commands.setAction(AppCommands::Command::ConnectToServer, [this] {
        QTimer::singleShot(0, qApp, [this] {
            setUpServers();
            AppCommands::shared().run(AppCommands::Command::ConnectToServer);
        });
    });
    AboutAndQuit::setUp();
}

// The network store (GVfs, Avahi, logind) and the windows over it, made once: after
// the first picture, or sooner when a command needs them.
void PlayerRoutes::setUpServers()
{
    if (std::exchange(m_serversReady, true))
        return;
    ServerRoutes::setUp([this] { quitWhenIdle(); });
}

// Media keys and panels reach the player through MPRIS on the session bus, when
// there is one.
void PlayerRoutes::publishToDesktop()
{
    MprisService::Hooks hooks;
    hooks.open = [](const QUrl &url) { MediaPlayer::shared().open(url); };
    hooks.raise = [this] { raiseWindows(); };
    hooks.quit = &AboutAndQuit::quitNow;
    m_mpris = std::make_unique<MprisService>(std::move(hooks));
    if (m_mpris->start())
        m_mprisPlayer = std::make_unique<PlayerMpris>(MediaPlayer::shared(), *m_mpris, [this] { raiseWindows(); });
    else
        m_mpris.reset();
}

void PlayerRoutes::reconnectShares()
{
    QmlWindows::afterFirstFrame([] { NetworkServers::shared().reconnectSaved(); });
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
    warmUpPlayback();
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
