/*
 * One Desktop object, parented to the GUI application, owns the desktop-facing helpers: idle and
 * suspend inhibitors, screen-awake watching of players, a suspend hold while converting, notices,
 * queue progress, a launcher entry and a tray made on demand. QueueProgress changes drive both the
 * launcher's progress and the tray. Focus changes also re-check the tray, and the player's
 * controllers are watched again whenever they change.
 */
#include "app/DesktopRoutes.h"

#include "app/ConversionHold.h"
#include "app/ConversionNotices.h"
#include "app/ConverterTray.h"
#include "app/QueueProgress.h"
#include "app/ScreenAwake.h"
#include "converter/ConverterModel.h"
#include "converter/ConverterWindow.h"
#include "platform/DesktopInhibitor.h"
#include "platform/DesktopNotifications.h"
#include "platform/FileManager.h"
#include "platform/LauncherEntry.h"
#include "player/MediaPlayer.h"
#include "ui/QmlWindows.h"

#include <QGuiApplication>
#include <QQuickWindow>

namespace DesktopRoutes {

namespace {

bool converterInFront()
{
    const ConverterWindow *converter = ConverterWindow::current();
    const QQuickWindow *window = converter ? converter->window() : nullptr;
    // All of these must hold, so a converter window that is minimized or merely visible but
    // inactive does not count as in front.
    return window && window->isVisible() && window->isActive() && !(window->windowStates() & Qt::WindowMinimized);
}

// Lives as long as the application; going, it lets go of what it holds.
class Desktop : public QObject
{
public:
    // The initialisation order relies on declaration order: m_awake and m_hold take m_idle and
    // m_suspend, and m_notices takes m_notifications, all of which are declared earlier and so are
    // built first.
    Desktop(std::function<bool()> windowsOpen, QObject *parent)
        : QObject(parent),
          m_windowsOpen(std::move(windowsOpen)),
          m_idle(DesktopInhibitor::What::idle),
          m_suspend(DesktopInhibitor::What::suspend),
          m_awake(m_idle),
          m_hold(ConverterModel::shared(), m_suspend),
          m_notices(ConverterModel::shared(), m_notifications,
                    {&converterInFront, [](const QString &path) { FileManager::showItem(path); },
                     [] { ConverterWindow::show(); }}),
          m_progress(ConverterModel::shared())
    {
        // One progress change updates both the launcher icon and the tray.
        connect(&m_progress, &QueueProgress::changed, this, [this] {
            m_launcher.setProgress(m_progress.fraction());
            updateTray();
        });
        // A focus change can mean a window opened or closed, which decides whether the tray is
        // wanted.
        connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, &Desktop::updateTray);
        MediaPlayer &player = MediaPlayer::shared();
        connect(&player, &MediaPlayer::controllersChanged, this, [this, &player] { follow(player); });
        // Controllers that already exist are watched now; later ones are caught by the signal
        // above.
        follow(player);
    }

private:
    // While the queue runs with no window open; made on first need.
    void updateTray()
    {
        const std::optional<double> fraction = m_progress.fraction();
        // For example, a fraction of 0.4 with no window open shows the tray. No fraction (nothing
        // running) or any open window hides it.
        const bool wanted = fraction && !m_windowsOpen();
        if (!wanted) {
            if (m_tray)
                m_tray->hide();
            return;
        }
        // The tray is made on first need and then kept, so hiding it only clears its tooltip.
        if (!m_tray) {
            m_tray = std::make_unique<ConverterTray>(
                QmlWindows::engine(),
                ConverterTray::Hooks {[] { ConverterWindow::show(); }, [] { ConverterModel::shared().cancelAll(); }});
        }
        // The file count shown is the queue's left() value, and the percentage comes from the same
        // fraction.
        m_tray->show(ConverterTray::text(m_progress.left(), *fraction));
    }

    void follow(const MediaPlayer &player)
    {
        for (const MediaPlayerController *controller : player.controllers())
            m_awake.watch(controller->model());
    }

    std::function<bool()> m_windowsOpen;
    DesktopInhibitor m_idle;
    DesktopInhibitor m_suspend;
    DesktopNotifications m_notifications;
    ScreenAwake m_awake;
    ConversionHold m_hold;
    ConversionNotices m_notices;
    QueueProgress m_progress;
    LauncherEntry m_launcher;
    std::unique_ptr<ConverterTray> m_tray;
};

}  // namespace

void setUp(std::function<bool()> windowsOpen)
{
    // No pointer is kept: the object lives and is deleted as a child of the GUI application.
    new Desktop(std::move(windowsOpen), qGuiApp);
}

}  // namespace DesktopRoutes
