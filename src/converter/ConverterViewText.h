#pragma once

#include <QList>
#include <QString>

#include <optional>

// The converter window's words and numbers, kept out of the QML so that table tests
// can read them.
namespace ConverterViewText {

// "3 files", "1 file".
QString fileCount(int count);
// "· 2 skipped (not a format Zentrova Media converts)"; empty for none.
QString skippedCaption(int skipped);
// "Convert 3", or "Convert" when nothing waits.
QString convertTitle(int waiting);
// What closing the window asks while files wait and none converts: "3 files are
// waiting to be converted."; empty when none waits.
QString waitingQuestion(int waiting);
// "Save next to the originals" or "Save to ~/Movies".
QString folderLabel(const QString &folder, const QString &home);

// What the selected format cell says under its title: the size, and when known
// how it compares with the originals.
struct SizeLine
{
    enum class Look { plain, spinner };
    Look look = Look::plain;
    QString text;  // "about 120 MB", "110–140 MB", "at least 40 MB", "estimating…"
    QString comparison;  // "20% smaller", "same size", "25% bigger" or empty
    bool smaller = false;  // the comparison is a saving (shown in green)
};

// From the kind's estimated total (`bytes`, with its measured spread `low`..`high`
// when the model offers one), whether any estimate exists (`any`), whether more
// may still come (`pending`) and the originals' total. `soundOfVideo`: a video
// kind with an audio format chosen, whose missing estimate means no sound track.
SizeLine sizeLine(qint64 bytes, std::optional<qint64> low, std::optional<qint64> high, bool any, bool pending,
                  qint64 original, bool soundOfVideo);

// "20% smaller", "same size", "25% bigger".
QString comparison(qint64 bytes, qint64 original);

// A waiting row's status: "12 MB → MP4 (H.264), about 8 MB" and the like.
QString waitingLine(qint64 size, const QString &targetTitle, bool sized, std::optional<qint64> estimate,
                    bool estimating);

// "42 %" for a running row's progress.
QString percent(double progress);

// The first line of a failure, at most one line, for the row.
QString failureLine(const QString &message);

// One row of the queue as the clock sees it.
struct RowPace
{
    enum class State { waiting, running, finished };
    State state = State::waiting;
    double progress = 0;  // running: 0..1
    double elapsed = 0;  // running: seconds since its progress began; finished: how long it took
};

// Seconds until the whole queue has converted, from the running rows' speeds and,
// for the waiting ones, the average time a row has taken (or is taking); absent
// while nothing has measurable speed yet. `lanes`: rows converted at once.
std::optional<double> queueSecondsLeft(const QList<RowPace> &rows, int lanes);
// "about 3 min left", "less than a minute left", "about 1 h 5 min left".
QString timeLeft(double seconds);

}  // namespace ConverterViewText
