/*
 * Finds output targets by id in the table from all(), lists the ones offered for each input kind,
 * assembles ffmpeg's command line for one target, and reports which subtitle streams a target
 * drops. targets() keeps the id order given per kind, so the first entry is the default choice.
 * ffmpegArguments builds a ConvertRequest from the options and probe and passes it to the target's
 * builder function. leftOut compares that builder's address against known builders to decide what
 * the output container can carry.
 */
#include "engine/ConvertTarget.h"

#include "engine/ConvertBuilders.h"

#include <algorithm>

using namespace ConvertBuilders;

namespace {

// Order matters: the first id of each list is the default that ConverterSettings::choice falls
// back to.
QStringList idsFor(ConvertKind kind)
{
    switch (kind) {
    case ConvertKind::video:
        return {QStringLiteral("mp4"),       QStringLiteral("mp4-hevc"),   QStringLiteral("mp4-copy"),
                QStringLiteral("mp4-part2"), QStringLiteral("mov-prores"), QStringLiteral("mkv"),
                QStringLiteral("webm"),      QStringLiteral("avi"),        QStringLiteral("gif"),
                QStringLiteral("mp3"),       QStringLiteral("m4a"),        QStringLiteral("flac"),
                QStringLiteral("wav")};
    case ConvertKind::audio:
        return {QStringLiteral("mp3"), QStringLiteral("m4a"),  QStringLiteral("alac"), QStringLiteral("flac"),
                QStringLiteral("wav"), QStringLiteral("aiff"), QStringLiteral("opus")};
    case ConvertKind::image:
        return {QStringLiteral("jpeg"), QStringLiteral("png"), QStringLiteral("heic"),      QStringLiteral("tiff"),
                QStringLiteral("bmp"),  QStringLiteral("ico"), QStringLiteral("gif-still"), QStringLiteral("pdf")};
    case ConvertKind::pdf:
        return {QStringLiteral("pdf-png"), QStringLiteral("pdf-jpeg"), QStringLiteral("pdf-docx"),
                QStringLiteral("pdf-txt")};
    case ConvertKind::document:
        return {QStringLiteral("doc-pdf"), QStringLiteral("docx"), QStringLiteral("doc"), QStringLiteral("odt"),
                QStringLiteral("rtf"),     QStringLiteral("html"), QStringLiteral("txt")};
    }
    return {};
}

}  // namespace

QList<ConvertTarget> ConvertTarget::targets(ConvertKind kind)
{
    QList<ConvertTarget> result;
    const QStringList ids = idsFor(kind);
    for (const QString &id : ids) {
        // An id absent from all() is skipped, so the returned list can be shorter than the id
        // list.
        if (const auto target = byID(id))
            result << *target;
    }
    return result;
}

std::optional<ConvertTarget> ConvertTarget::byID(const QString &id)
{
    for (const ConvertTarget &target : all()) {
        if (target.id == id)
            return target;
    }
    return std::nullopt;
}

QStringList ConvertTarget::ffmpegArguments(const QString &input, const QString &output, ConvertKind kind,
                                           const std::optional<FFmpeg::Probe> &probe, const ConvertOptions &options,
                                           const EncoderSet &encoders) const
{
    ConvertRequest request {options, encoders, probe};
    // Cover art is flagged only for audio inputs whose probe reports one; with no probe the flag
    // stays false.
    request.cover = kind == ConvertKind::audio && probe && probe->hasCoverArt();
    QStringList args;
    // Device options go before "-i" so they apply to the whole run, not to the output.
    if (deviceEncoder)
        args << encoders.inputOptions();
    args << QStringLiteral("-i") << input;
    // Without a builder the arguments are only the input and the output, leaving ffmpeg to choose
    // codecs from the output's extension.
    if (ffmpegOptions)
        args << ffmpegOptions(request);
    return args << output;
}

QString ConvertTarget::leftOut(const FFmpeg::Probe &probe) const
{
    const QList<FFmpeg::Stream> subtitles = probe.subtitles();
    // Nothing to report for non-video outputs or inputs without subtitles, and MKV is treated as
    // keeping every subtitle stream.
    if (output != ConvertKind::video || subtitles.isEmpty() || ffmpegOptions == &mkv)
        return {};
    // These builders are treated as keeping text subtitles only; any other video target drops
    // every subtitle stream.
    const bool textOnly = ffmpegOptions == &mp4 || ffmpegOptions == &mp4Hevc || ffmpegOptions == &mp4Copy
        || ffmpegOptions == &mp4Part2 || ffmpegOptions == &movProres;
    if (!textOnly)
        return QStringLiteral("Subtitles left out: ") + title + QStringLiteral(" can't carry them.");
    // Counts subtitle streams that are not text: two picture tracks give "2 subtitle tracks made
    // of pictures were left out: ...", one gives the singular sentence.
    const auto pictures = std::count_if(subtitles.cbegin(), subtitles.cend(),
                                        [](const FFmpeg::Stream &s) { return !isTextSubtitle(s); });
    if (pictures == 0)
        return {};
    return (pictures == 1 ? QStringLiteral("A subtitle track made of pictures was")
                          : QStringLiteral("%1 subtitle tracks made of pictures were").arg(pictures))
        + QStringLiteral(" left out: ") + title + QStringLiteral(" carries only text subtitles.");
}
