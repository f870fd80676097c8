#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// One timed line of subtitles: plain text (rows split by '\n'), seconds.
struct SubtitleCue
{
    double start = 0;
    double end = 0;
    QString text;
};

// Subtitle files beside a video (SRT, WebVTT, ASS/SSA), read into cues. They come
// from anywhere, so reading is defensive: a file too large, in a shape we don't
// know or with no cue that parses is refused as a whole; odd cues are skipped.
class SubtitleFile
{
public:
    // A real subtitle file of a feature film is well under 1 MB; anything far past
    // that is not one, and would only cost memory and time on the main thread.
    static constexpr qint64 maxBytes = 8 * 1024 * 1024;
    static constexpr int maxCues = 100000;

    struct Found
    {
        QString path;
        QString language;  // from "name.<lang>.srt"; empty without one
    };

    // Files named like the video beside it: "name.srt", "name.ass", "name.ssa",
    // "name.vtt" and "name.<lang>.<ext>", in a stable order (plain name first).
    static QList<Found> besides(const QString &mediaPath);

    // The cues of the file, sorted by start; none when refused.
    static std::optional<QList<SubtitleCue>> read(const QString &path);
    // The same for bytes already read.
    static std::optional<QList<SubtitleCue>> parse(const QByteArray &bytes);

    // Text of unknown encoding: UTF-8 or UTF-16 when marked or valid, otherwise
    // Windows-1252 (which reads Latin-1 text the same, and the quotes and dashes
    // Windows editors write as well).
    static QString decode(const QByteArray &bytes);

    // The text shown of a cue written with simple markup (<i>, {\an8}, &amp;).
    static QString plainText(const QString &markup);

    // The cues at `seconds`, joined by a line break; empty when none.
    static QString textAt(const QList<SubtitleCue> &cues, double seconds);
};
