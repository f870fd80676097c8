/*
 * Turns counts, paths, sizes, progress and timings into the converter window's words. Each
 * function is self-contained and keeps no state. sizeLine builds on comparison for its saving or
 * growth. queueSecondsLeft estimates the queue's remaining seconds, and timeLeft turns such
 * seconds into words.
 */
#include "converter/ConverterViewText.h"

#include "core/MediaApp.h"
#include "platform/ByteCount.h"

#include <cmath>

namespace ConverterViewText {

QString fileCount(int count)
{
    return QString::number(count) + (count == 1 ? QStringLiteral(" file") : QStringLiteral(" files"));
}

QString skippedCaption(int skipped)
{
    if (skipped < 1)
        return {};
    return QStringLiteral("· %1 skipped (not a format %2 converts)").arg(skipped).arg(MediaApp::name());
}

QString convertTitle(int waiting)
{
    return waiting > 0 ? QStringLiteral("Convert %1").arg(waiting) : QStringLiteral("Convert");
}

QString waitingQuestion(int waiting)
{
    if (waiting < 1)
        return {};
    return waiting == 1 ? QStringLiteral("1 file is waiting to be converted.")
                        : QStringLiteral("%1 files are waiting to be converted.").arg(waiting);
}

QString folderLabel(const QString &folder, const QString &home)
{
    if (folder.isEmpty())
        return QStringLiteral("Save next to the originals");
    QString shown = folder;
    // The home folder matches only as a whole path component, so "/home/al2/x" keeps its full path
    // when home is "/home/al". With home "/home/al", "/home/al/Movies" becomes "~/Movies".
    if (!home.isEmpty() && (folder == home || folder.startsWith(home + QLatin1Char('/'))))
        shown = QLatin1Char('~') + folder.mid(home.size());
    return QStringLiteral("Save to ") + shown;
}

QString comparison(qint64 bytes, qint64 original)
{
    const double r = double(bytes) / double(original);
    // The ratio is rounded to whole percents, and a band of ±0.5% reads as "same size". For
    // example, 80 bytes against 100 gives r = 0.8, which becomes "20% smaller".
    if (r < 0.995)
        return QStringLiteral("%1% smaller").arg(std::lround((1 - r) * 100));
    if (r > 1.005)
        return QStringLiteral("%1% bigger").arg(std::lround((r - 1) * 100));
    return QStringLiteral("same size");
}

SizeLine sizeLine(qint64 bytes, std::optional<qint64> low, std::optional<qint64> high, bool any, bool pending,
                  qint64 original, bool soundOfVideo)
{
    SizeLine line;
    // With no estimate at all, the line shows a spinner while estimates may still come, and
    // otherwise says why there is none.
    if (!any) {
        if (pending) {
            line.look = SizeLine::Look::spinner;
            line.text = QStringLiteral("estimating…");
        } else {
            line.text = soundOfVideo ? QStringLiteral("no sound to save") : QStringLiteral("can't tell");
        }
        return line;
    }
    // While more may still come, the sum so far is only a lower bound, so no range or comparison
    // is shown.
    if (pending) {
        line.text = QStringLiteral("at least ") + ByteCount::text(bytes);
        return line;
    }
    // A spread is shown only when its ends read differently.
    const QString from = low ? ByteCount::text(*low) : QString();
    const QString to = high ? ByteCount::text(*high) : QString();
    if (low && high && from != to) {
        // The unit is everything after the first space. When both ends share it, the lower end
        // drops it: "110 MB" and "140 MB" read "110–140 MB", while "900 KB" and "1.2 MB" keep both
        // units.
        const QString unit = to.section(QLatin1Char(' '), 1);
        const bool sameUnit = from.section(QLatin1Char(' '), 1) == unit;
        line.text = (sameUnit ? from.section(QLatin1Char(' '), 0, 0) : from) + QStringLiteral("–") + to;
    } else {
        line.text = QStringLiteral("about ") + ByteCount::text(bytes);
    }
    if (original > 0) {
        line.comparison = comparison(bytes, original);
        // The green saving flag follows the comparison's own wording, so the two always agree.
        line.smaller = line.comparison.endsWith(QLatin1String("smaller"));
    }
    return line;
}

QString waitingLine(qint64 size, const QString &targetTitle, bool sized, std::optional<qint64> estimate,
                    bool estimating)
{
    QString line = ByteCount::text(size) + QStringLiteral(" → ")
        + (targetTitle.isEmpty() ? QStringLiteral("?") : targetTitle);
    // Without sizing, a row shows only its size and target.
    if (!sized)
        return line;
    if (estimate)
        line += QStringLiteral(", about ") + ByteCount::text(*estimate);
    else if (estimating)
        line += QStringLiteral(" · estimating size…");
    return line;
}

QString percent(double progress)
{
    // Progress is clamped and then truncated rather than rounded, so 0.999 reads "99 %" and never
    // "100 %" before the row finishes.
    return QString::number(int(std::clamp(progress, 0.0, 1.0) * 100)) + QStringLiteral(" %");
}

QString failureLine(const QString &message)
{
    // The first line with any visible text is returned, trimmed. A message that is empty or all
    // blank gets the generic sentence.
    const QStringList lines = message.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        if (!line.trimmed().isEmpty())
            return line.trimmed();
    }
    return QStringLiteral("The conversion failed.");
}

std::optional<double> queueSecondsLeft(const QList<RowPace> &rows, int lanes)
{
    double running = 0;  // seconds of work left in the running rows
    double perRow = 0;  // seconds a whole row takes, summed over the rows that tell
    int measured = 0;
    int waiting = 0;
    int left = 0;  // rows not finished
    for (const RowPace &row : rows) {
        switch (row.state) {
        case RowPace::State::waiting:
            ++waiting;
            ++left;
            break;
        case RowPace::State::running:
            ++left;
            // The first percent tells no speed yet: such a row counts as a whole one.
            if (row.progress >= 0.01 && row.elapsed > 0) {
                const double whole = row.elapsed / row.progress;
                running += whole * (1 - row.progress);
                perRow += whole;
                ++measured;
            } else {
                ++waiting;
            }
            break;
        case RowPace::State::finished:
            if (row.elapsed > 0) {
                perRow += row.elapsed;
                ++measured;
            }
            break;
        }
    }
    if (left == 0)
        return 0.0;
    if (measured == 0)
        return std::nullopt;
    const double work = running + waiting * (perRow / measured);
    // The lane count is capped by the unfinished rows and is at least 1. For example, one running
    // row with 90 s left and whole 120, one finished in 60 s, and two waiting give an average of
    // 90 and work of 90 + 180 = 270. With 2 lanes and 3 rows left, that is 135 s.
    const int parallel = std::max(1, std::min(lanes, left));
    return work / parallel;
}

QString timeLeft(double seconds)
{
    if (seconds < 60)
        return QStringLiteral("less than a minute left");
    // Minutes are rounded, so 3590 s becomes 60 min and reads "about 1 h 0 min left".
    const long minutes = std::lround(seconds / 60);
    if (minutes < 60)
        return QStringLiteral("about %1 min left").arg(minutes);
    return QStringLiteral("about %1 h %2 min left").arg(minutes / 60).arg(minutes % 60);
}

}  // namespace ConverterViewText
