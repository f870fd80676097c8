/*
 * Handles the application's launch and open requests and hands them on to AppRoutes. At launch it
 * logs a line, schedules deferred work and, on the next event-loop turn, shows the library unless
 * files were opened meanwhile. m_openedFiles, set by openFiles or convertFiles, is the state that
 * decides this, and openedFilesChanged announces its first change.
 */
#include "app/MediaAppDelegate.h"

#include "app/AppRoutes.h"
#include "core/MediaApp.h"
#include "log/LaunchTrace.h"
#include "log/Log.h"
#include "media/MediaFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QTimer>

namespace {

QString prettySystemName()
{
    QFile release(QStringLiteral("/etc/os-release"));
    if (release.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : release.readAll().split('\n')) {
            if (!line.startsWith("PRETTY_NAME="))
                continue;
            // "PRETTY_NAME=" is 12 characters, so mid(12) is the value. A leading quote drops the
            // first and last characters, so "My System 1" in quotes becomes My System 1.
            QString value = QString::fromUtf8(line.mid(12)).trimmed();
            if (value.size() >= 2 && (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\'')))
                value = value.mid(1, value.size() - 2);
            if (!value.isEmpty())
                return value;
        }
    }
    // This fallback is used when the file can't be opened or has no non-empty PRETTY_NAME.
    return QSysInfo::prettyProductName();
}

}  // namespace

MediaAppDelegate::MediaAppDelegate(AppRoutes &routes, QObject *parent) : QObject(parent), m_routes(routes) {}

QString MediaAppDelegate::launchLine()
{
    QString version = MediaApp::version();
    // An empty version is printed as "?".
    if (version.isEmpty())
        version = QStringLiteral("?");
    return QStringLiteral("Launched ") + MediaApp::name() + QLatin1Char(' ') + version + QStringLiteral(" on ")
        + prettySystemName() + QLatin1Char(' ') + QSysInfo::kernelVersion();
}

void MediaAppDelegate::applicationDidFinishLaunching()
{
    Log::info(Log::Area::app, launchLine());
    LaunchTrace::mark("launch line logged");
    m_routes.startUpdates();
    m_routes.reconnectShares();
    m_routes.prunePlayback();
    // The decision waits for the next event-loop turn, so files handed over in the same launch can
    // set m_openedFiles first. launchFinished is emitted either way.
    QTimer::singleShot(0, this, [this] {
        if (!m_openedFiles)
            m_routes.showLibrary();
        emit launchFinished();
    });
}

void MediaAppDelegate::openFiles(const QList<QUrl> &urls)
{
    for (const QUrl &url : urls) {
        // A missing file would still pass the classifier by its extension.
        if (!url.isLocalFile() || !QFileInfo(url.toLocalFile()).isFile() || !MediaFile::kind(url))
            continue;
        // Only the first accepted file flips the flag and emits; every accepted file opens its own
        // player.
        if (!m_openedFiles) {
            m_openedFiles = true;
            emit openedFilesChanged();
        }
        m_routes.openPlayer(url);
    }
}

bool MediaAppDelegate::reopen()
{
    // Always returns true. If windows are shown they are raised, otherwise the library is shown.
    if (m_routes.hasVisibleWindows())
        m_routes.raiseWindows();
    else
        m_routes.showLibrary();
    return true;
}

void MediaAppDelegate::convertFiles(const QList<QUrl> &urls)
{
    // The converter's window shows whatever came: the launch shows nothing else.
    if (!m_openedFiles) {
        m_openedFiles = true;
        emit openedFilesChanged();
    }
    // Even a list with no local files counts as opened, so the launch does not show the library.
    m_routes.convertFiles(urls);
}
