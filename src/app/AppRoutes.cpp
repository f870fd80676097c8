/*
 * Gives the placeholder routes their bodies: each subsystem that does not exist yet logs one info
 * line naming itself. prunePlayback is the exception and does its real work through
 * PlaybackTranscoder.
 */
#include "app/AppRoutes.h"

#include "engine/PlaybackTranscoder.h"
#include "log/Log.h"

namespace {
void note(const QString &what)
{
    Log::info(Log::Area::app, what + QStringLiteral(": not available in this build"));
}
}  // namespace

void LoggingRoutes::startUpdates()
{
    note(QStringLiteral("Updates"));
}
void LoggingRoutes::reconnectShares()
{
    note(QStringLiteral("Network shares"));
}
// Real in every build: day-old playback scratch folders go, windows or not.
void LoggingRoutes::prunePlayback()
{
    PlaybackTranscoder::prune();
}
void LoggingRoutes::showLibrary()
{
    note(QStringLiteral("Media library"));
}
void LoggingRoutes::openPlayer(const QUrl &url)
{
    note(QStringLiteral("Player for ") + url.toLocalFile());
}

void LoggingRoutes::convertFiles(const QList<QUrl> &urls)
{
    // Only the count is logged, so an empty list gives "Converter for 0 files".
    note(QStringLiteral("Converter for %1 files").arg(urls.size()));
}
