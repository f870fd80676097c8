/*
 * Presents the media library window and links it to the other routes. setUp stores the
 * windows-changed callback and gives the library a convert hook that goes through AppRoutes.
 * present makes the window on first use; that first use is also when the mounted shares are
 * installed, their store is attached after the first frame, and the callback is tied to the
 * window's visibility.
 */
#include "app/LibraryRoutes.h"

#include "app/AppRoutes.h"
#include "app/MountedShares.h"
#include "library/MediaLibraryWindow.h"
#include "shares/NetworkServers.h"
#include "ui/QmlWindows.h"

#include <QCoreApplication>

namespace {

std::function<void()> &windowsChanged()
{
    // The callback lives in a function-local static so that the visibility lambda below, which
    // captures nothing, can reach it.
    static std::function<void()> notify;
    return notify;
}

}  // namespace

void LibraryRoutes::setUp(AppRoutes &routes, std::function<void()> changed)
{
    windowsChanged() = std::move(changed);
    LibraryController::Hooks hooks;
    // `routes` is captured by reference, so it must outlive the library window's hooks.
    hooks.convert = [&routes](const QUrl &file) { routes.convertFiles({file}); };
    MediaLibraryWindow::setHooks(std::move(hooks));
}

namespace {

void present(const std::optional<QUrl> &folder)
{
    // `made` records whether the window existed before this call. Only the first call sets up
    // shares and connects visibility, so the callback is never connected twice.
    const bool made = MediaLibraryWindow::current();
    if (!made) {
        // The network store (GVfs, Avahi, logind) is made once the library is on
        // screen; until then the sidebar lists no share.
        static MountedShares shares;
        // The static MountedShares stays empty until attach runs after the first frame.
        LibraryShares::set(&shares);
        QmlWindows::afterFirstFrame([] { shares.attach(NetworkServers::shared()); });
    }
    MediaLibraryWindow::show(folder);
    // Checking current() again covers a show that made no window.
    if (!made && MediaLibraryWindow::current())
        QObject::connect(MediaLibraryWindow::current(), &MediaLibraryWindow::visibleChanged, qApp, [] {
            if (windowsChanged())
                windowsChanged()();
        });
}

}  // namespace

void LibraryRoutes::show()
{
    present(std::nullopt);
}

void LibraryRoutes::showFolder(const QString &folder)
{
    present(QUrl::fromLocalFile(folder));
}

void LibraryRoutes::showHidden()
{
    present(std::nullopt);
    // openHidden needs the window, so present runs first.
    MediaLibraryWindow::openHidden();
}

bool LibraryRoutes::visible()
{
    return MediaLibraryWindow::isVisible();
}
