#include "engine/ConvertTarget.h"

#include "engine/ConvertOptions.h"
#include "engine/EncoderSet.h"
#include "engine/FFmpeg.h"

// The pieces every builder draws on, derived once from the request.
struct ConvertRequest
{
    const ConvertOptions &options;
    const EncoderSet &encoders;
    const std::optional<FFmpeg::Probe> &probe;
    bool cover = false;  // an audio input's cover picture, kept where the format allows

    static QString byQuality(ConvertQuality quality, const char *best, const char *balanced, const char *small)
    {
        switch (quality) {
        case ConvertQuality::best:
            return QString::fromLatin1(best);
        case ConvertQuality::balanced:
            break;
        case ConvertQuality::small:
            return QString::fromLatin1(small);
        }
        return QString::fromLatin1(balanced);
    }
    QString byQuality(const char *best, const char *balanced, const char *small) const
    {
        return byQuality(options.quality, best, balanced, small);
    }

    QString scale() const
    {
        if (options.maxSize < 1)
            return {};
        return QStringLiteral("scale=-2:'min(%1,ih)'").arg(options.maxSize);
    }
    QString aacRate() const { return byQuality("256k", "192k", "128k"); }
    int qv() const { return byQuality("75", "60", "45").toInt(); }
    QString mq() const { return byQuality("2", "4", "7"); }

    // "-vf" with the scale first, then `base`; nothing when both are absent.
    // `hardware` lets the encoder set adapt the chain to its encoder.
    QStringList vf(const QString &base, bool hardware = false) const
    {
        QStringList pieces;
        if (const QString s = scale(); !s.isEmpty())
            pieces << s;
        if (!base.isEmpty())
            pieces << base;
        if (pieces.isEmpty())
            return {};
        const QString chain = pieces.join(QLatin1Char(','));
        return {QStringLiteral("-vf"), hardware ? encoders.videoFilter(chain) : chain};
    }
};

namespace {

using R = ConvertRequest;

const QString cv = QStringLiteral("-c:v");
const QString ca = QStringLiteral("-c:a");
const QString ba = QStringLiteral("-b:a");
const QString noVideo = QStringLiteral("-vn");
const QStringList mapVideo {QStringLiteral("-map"), QStringLiteral("0:v:0"), QStringLiteral("-map"),
                            QStringLiteral("0:a?"), QStringLiteral("-sn")};
const QStringList keepCover {QStringLiteral("-map"),
                             QStringLiteral("0:v:0"),
                             QStringLiteral("-c:v"),
                             QStringLiteral("copy"),
                             QStringLiteral("-disposition:v:0"),
                             QStringLiteral("attached_pic")};
const QStringList faststart {QStringLiteral("-movflags"), QStringLiteral("+faststart")};
const QStringList firstAudio {QStringLiteral("-map"), QStringLiteral("0:a:0")};

// ---- subtitles and stream names ----------------------------------------------------

bool isTextSubtitle(const FFmpeg::Stream &stream)
{
    static const QStringList text {QStringLiteral("subrip"), QStringLiteral("srt"),    QStringLiteral("ass"),
                                   QStringLiteral("ssa"),    QStringLiteral("webvtt"), QStringLiteral("mov_text"),
                                   QStringLiteral("text")};
    return text.contains(stream.codecName.value_or(QString()));
}

QList<FFmpeg::Stream> subtitlesOf(const R &r)
{
    return r.probe ? r.probe->subtitles() : QList<FFmpeg::Stream> {};
}

// The first video stream ("0:v:0", cover art included) and every audio stream, as
// the video targets map them.
QList<std::pair<QString, FFmpeg::Stream>> mappedPictureAndSound(const R &r)
{
    QList<std::pair<QString, FFmpeg::Stream>> mapped;
    if (!r.probe)
        return mapped;
    for (const FFmpeg::Stream &s : r.probe->streams) {
        if (s.codecType == QStringLiteral("video")) {
            mapped.append({QStringLiteral("v:0"), s});
            break;
        }
    }
    const QList<FFmpeg::Stream> audio = r.probe->audio();
    for (qsizetype i = 0; i < audio.size(); ++i)
        mapped.append({QStringLiteral("a:%1").arg(i), audio.at(i)});
    return mapped;
}

// MP4 and MOV: the picture, all sound and the text subtitles as mov_text (picture
// subtitles such as PGS have no place there). ffmpeg keeps languages on its own but
// writes a stream's title into these files only as its handler name, so titles go
// there explicitly. `maps` go before the codec options, `after` after them, so a
// target's own "-c copy" does not take the subtitles too.
struct StreamPlan
{
    QStringList maps;
    QStringList after;
};

StreamPlan mp4Streams(const R &r)
{
    StreamPlan plan {{QStringLiteral("-map"), QStringLiteral("0:v:0"), QStringLiteral("-map"), QStringLiteral("0:a?")},
                     {}};
    QList<std::pair<QString, FFmpeg::Stream>> named = mappedPictureAndSound(r);
    int kept = 0;
    for (const FFmpeg::Stream &s : subtitlesOf(r)) {
        if (!isTextSubtitle(s))
            continue;
        plan.maps << QStringLiteral("-map") << QStringLiteral("0:%1").arg(s.index);
        named.append({QStringLiteral("s:%1").arg(kept++), s});
    }
    if (kept > 0)
        plan.after << QStringLiteral("-c:s") << QStringLiteral("mov_text");
    else
        plan.maps << QStringLiteral("-sn");
    for (const auto &[specifier, stream] : std::as_const(named)) {
        if (const auto title = stream.title(); title && !title->isEmpty())
            plan.after << QStringLiteral("-metadata:s:") + specifier << QStringLiteral("handler_name=") + *title;
    }
    return plan;
}

// MKV carries every subtitle as it is, titles and languages with it; only MP4's
// mov_text has no place in MKV and becomes SubRip.
QStringList mkvStreams(const R &r)
{
    QStringList args {QStringLiteral("-map"), QStringLiteral("0:v:0"), QStringLiteral("-map"), QStringLiteral("0:a?"),
                      QStringLiteral("-map"), QStringLiteral("0:s?"),  QStringLiteral("-c:s"), QStringLiteral("copy")};
    const QList<FFmpeg::Stream> subtitles = subtitlesOf(r);
    for (qsizetype i = 0; i < subtitles.size(); ++i) {
        if (subtitles.at(i).codecName == QStringLiteral("mov_text"))
            args << QStringLiteral("-c:s:%1").arg(i) << QStringLiteral("srt");
    }
    return args;
}

// ---- video encoders --------------------------------------------------------------------

QStringList h264Video(const R &r)
{
    QStringList args = r.encoders.videoEncoder(EncoderSet::Codec::h264, r.qv());
    args << QStringLiteral("-profile:v") << QStringLiteral("high") << r.vf(QStringLiteral("format=yuv420p"), true);
    return args << r.encoders.audioEncoder(r.aacRate());
}

QStringList pictureOrNone(const R &r)
{
    return r.cover ? keepCover : QStringList {noVideo};
}

// ---- one builder per video and audio target -----------------------------------------

QStringList mp4(const R &r)
{
    const StreamPlan streams = mp4Streams(r);
    return streams.maps + streams.after + h264Video(r) + faststart;
}

QStringList mp4Hevc(const R &r)
{
    const StreamPlan streams = mp4Streams(r);
    return streams.maps + streams.after + r.encoders.videoEncoder(EncoderSet::Codec::hevc, r.qv())
        + QStringList {QStringLiteral("-tag:v"), QStringLiteral("hvc1")} + r.vf(QStringLiteral("format=yuv420p"), true)
        + r.encoders.audioEncoder(r.aacRate()) + faststart;
}

QStringList mp4Copy(const R &r)
{
    const StreamPlan streams = mp4Streams(r);
    QStringList args = streams.maps + QStringList {QStringLiteral("-c"), QStringLiteral("copy")} + streams.after
        + faststart;
    const auto video = r.probe ? r.probe->video() : std::nullopt;
    if (video && video->codecName == QStringLiteral("hevc"))
        args << QStringLiteral("-tag:v") << QStringLiteral("hvc1");
    return args;
}

QStringList movProres(const R &r)
{
    const StreamPlan streams = mp4Streams(r);
    return streams.maps + streams.after
        + QStringList {cv, QStringLiteral("prores_ks"), QStringLiteral("-profile:v"), r.byQuality("3", "2", "1")}
    + r.vf(QStringLiteral("format=yuv422p10le")) + QStringList {ca, QStringLiteral("pcm_s16le")};
}

QStringList mkv(const R &r)
{
    return mkvStreams(r) + h264Video(r);
}

QStringList webm(const R &r)
{
    return mapVideo
        + QStringList {cv,
                       QStringLiteral("libvpx-vp9"),
                       QStringLiteral("-crf"),
                       r.byQuality("24", "32", "40"),
                       QStringLiteral("-b:v"),
                       QStringLiteral("0"),
                       QStringLiteral("-row-mt"),
                       QStringLiteral("1"),
                       QStringLiteral("-deadline"),
                       QStringLiteral("good"),
                       QStringLiteral("-cpu-used"),
                       QStringLiteral("4")}
    + r.vf({}) + QStringList {ca, QStringLiteral("libopus"), ba, r.byQuality("128k", "128k", "96k")};
}

QStringList mp4Part2(const R &r)
{
    const StreamPlan streams = mp4Streams(r);
    return streams.maps + streams.after + QStringList {cv,
                                                       QStringLiteral("mpeg4"),
                                                       QStringLiteral("-tag:v"),
                                                       QStringLiteral("mp4v"),
                                                       QStringLiteral("-q:v"),
                                                       r.mq()}
    + r.vf(QStringLiteral("format=yuv420p")) + r.encoders.audioEncoder(r.aacRate()) + faststart;
}

QStringList avi(const R &r)
{
    return mapVideo + QStringList {cv,
                                   QStringLiteral("mpeg4"),
                                   QStringLiteral("-vtag"),
                                   QStringLiteral("xvid"),
                                   QStringLiteral("-q:v"),
                                   r.mq()}
    + r.vf({}) + QStringList {ca, QStringLiteral("libmp3lame"), ba, QStringLiteral("192k")};
}

QStringList gif(const R &r)
{
    const int fps = r.byQuality("15", "12", "10").toInt();
    const int width = r.options.maxSize >= 1 ? r.options.maxSize : r.byQuality("640", "480", "320").toInt();
    return {QStringLiteral("-an"), QStringLiteral("-vf"),
            QStringLiteral("fps=%1,scale=%2:-2:flags=lanczos,split[a][b];[a]palettegen=stats_mode=diff[p];"
                           "[b][p]paletteuse=dither=sierra2_4a")
                .arg(fps)
                .arg(width),
            QStringLiteral("-loop"), QStringLiteral("0")};
}

QStringList mp3(const R &r)
{
    const QStringList picture = r.cover
        ? keepCover + QStringList {QStringLiteral("-id3v2_version"), QStringLiteral("3")}
        : QStringList {noVideo};
    return firstAudio + picture
        + QStringList {ca, QStringLiteral("libmp3lame"), ba, r.byQuality("320k", "192k", "128k")};
}

QStringList m4a(const R &r)
{
    return firstAudio + pictureOrNone(r) + r.encoders.audioEncoder(r.aacRate());
}

QStringList alac(const R &r)
{
    return firstAudio + pictureOrNone(r) + QStringList {ca, QStringLiteral("alac")};
}

QStringList flac(const R &r)
{
    return firstAudio + pictureOrNone(r) + QStringList {ca, QStringLiteral("flac")};
}

QStringList wav(const R &)
{
    return firstAudio + QStringList {noVideo, ca, QStringLiteral("pcm_s16le")};
}

QStringList aiff(const R &)
{
    return firstAudio + QStringList {noVideo, ca, QStringLiteral("pcm_s16be")};
}

QStringList opus(const R &r)
{
    return firstAudio + QStringList {noVideo, ca, QStringLiteral("libopus"), ba, r.byQuality("192k", "128k", "96k")};
}

// ---- audio bit rates, for size estimates ---------------------------------------------

double byQuality(ConvertQuality quality, double best, double balanced, double small)
{
    switch (quality) {
    case ConvertQuality::best:
        return best;
    case ConvertQuality::balanced:
        break;
    case ConvertQuality::small:
        return small;
    }
    return balanced;
}

double mp3Rate(ConvertQuality q, double)
{
    return byQuality(q, 320, 192, 128);
}
double aacRate(ConvertQuality q, double)
{
    return byQuality(q, 256, 192, 128);
}
double opusRate(ConvertQuality q, double)
{
    return byQuality(q, 192, 128, 96);
}
double pcmRate(ConvertQuality, double pcm)
{
    return pcm;
}
double losslessRate(ConvertQuality, double pcm)
{
    return pcm * 0.6;
}

// ---- the table ------------------------------------------------------------------------

QList<ConvertTarget> makeAll()
{
    const auto text = [](const char *s) { return QString::fromUtf8(s); };
    using K = ConvertKind;
    // By name: a flag set in the wrong place would pass unnoticed among a row of them.
    return {
        {.id = text("mp4"),
         .title = text("MP4 (H.264)"),
         .detail = text("Plays everywhere: Mac, Windows, phones, TVs, the web."),
         .ext = text("mp4"),
         .output = K::video,
         .ffmpegOptions = mp4,
         .deviceEncoder = true,
         .sampled = true},
        {.id = text("mp4-hevc"),
         .title = text("MP4 (HEVC / H.265)"),
         .detail = text("About half the size of H.264 at the same quality. Newer devices."),
         .ext = text("mp4"),
         .output = K::video,
         .ffmpegOptions = mp4Hevc,
         .deviceEncoder = true,
         .sampled = true,
         .slowEncoder = true},
        {.id = text("mp4-copy"),
         .title = text("MP4 (rewrap, no re-encode)"),
         .detail = text(
             "Moves the video and sound into MP4 without touching them. Fast and lossless, but only works if they're "
             "already H.264/HEVC + AAC/MP3/AC-3."),
         .ext = text("mp4"),
         .output = K::video,
         .ffmpegOptions = mp4Copy,
         .rewrap = true},
        {.id = text("mov-prores"),
         .title = text("MOV (ProRes 422)"),
         .detail = text("For editing in Final Cut, Premiere or DaVinci Resolve. Large files."),
         .ext = text("mov"),
         .output = K::video,
         .ffmpegOptions = movProres,
         .sampled = true,
         .slowEncoder = true,
         .intraOnly = true},
        {.id = text("mkv"),
         .title = text("MKV (H.264)"),
         .detail = text("Keeps every audio track and subtitle."),
         .ext = text("mkv"),
         .output = K::video,
         .ffmpegOptions = mkv,
         .deviceEncoder = true,
         .sampled = true,
         .samplesFrom = text("mp4")},
        {.id = text("webm"),
         .title = text("WebM (VP9)"),
         .detail = text("For websites. Slower to convert."),
         .ext = text("webm"),
         .output = K::video,
         .ffmpegOptions = webm,
         .sampled = true,
         .slowEncoder = true,
         .sampleSeconds = 1.0},
        {.id = text("mp4-part2"),
         .title = text("MP4 (MPEG-4 Part 2)"),
         .detail = text("For old players, TVs, car screens and phones that can't play H.264. Bigger files."),
         .ext = text("mp4"),
         .output = K::video,
         .ffmpegOptions = mp4Part2,
         .sampled = true},
        {.id = text("avi"),
         .title = text("AVI (MPEG-4)"),
         .detail = text("For old players, TVs and car screens."),
         .ext = text("avi"),
         .output = K::video,
         .ffmpegOptions = avi,
         .sampled = true,
         .picturesFrom = text("mp4-part2")},
        {.id = text("gif"),
         .title = text("Animated GIF"),
         .detail = text("Short silent clips for chats and web pages."),
         .ext = text("gif"),
         .output = K::image,
         .ffmpegOptions = gif,
         .sampled = true},
        {.id = text("mp3"),
         .title = text("MP3"),
         .detail = text("Plays on everything."),
         .ext = text("mp3"),
         .output = K::audio,
         .ffmpegOptions = mp3,
         .audioKilobits = mp3Rate},
        {.id = text("m4a"),
         .title = text("M4A (AAC)"),
         .detail = text("Apple Music's format. Smaller than MP3 at the same quality."),
         .ext = text("m4a"),
         .output = K::audio,
         .ffmpegOptions = m4a,
         .audioKilobits = aacRate},
        {.id = text("alac"),
         .title = text("M4A (Apple Lossless)"),
         .detail = text("CD quality, for Apple devices."),
         .ext = text("m4a"),
         .output = K::audio,
         .ffmpegOptions = alac,
         .audioKilobits = losslessRate},
        {.id = text("flac"),
         .title = text("FLAC"),
         .detail = text("Lossless, open format."),
         .ext = text("flac"),
         .output = K::audio,
         .ffmpegOptions = flac,
         .audioKilobits = losslessRate},
        {.id = text("wav"),
         .title = text("WAV"),
         .detail = text("Uncompressed. For editing and Windows."),
         .ext = text("wav"),
         .output = K::audio,
         .ffmpegOptions = wav,
         .audioKilobits = pcmRate},
        {.id = text("aiff"),
         .title = text("AIFF"),
         .detail = text("Uncompressed, Apple's format."),
         .ext = text("aiff"),
         .output = K::audio,
         .ffmpegOptions = aiff,
         .audioKilobits = pcmRate},
        {.id = text("opus"),
         .title = text("Opus"),
         .detail = text("Best quality at small sizes. Newer players."),
         .ext = text("opus"),
         .output = K::audio,
         .ffmpegOptions = opus,
         .audioKilobits = opusRate},
        {.id = text("jpeg"),
         .title = text("JPEG"),
         .detail = text("Photos. Small files, plays everywhere."),
         .ext = text("jpg"),
         .output = K::image},
        {.id = text("png"),
         .title = text("PNG"),
         .detail = text("Screenshots and graphics. Lossless, keeps transparency."),
         .ext = text("png"),
         .output = K::image},
        {.id = text("heic"),
         .title = text("HEIC"),
         .detail = text("iPhone's format. Half the size of JPEG."),
         .ext = text("heic"),
         .output = K::image},
        {.id = text("tiff"),
         .title = text("TIFF"),
         .detail = text("Lossless, for print and editing."),
         .ext = text("tiff"),
         .output = K::image},
        {.id = text("bmp"),
         .title = text("BMP"),
         .detail = text("Windows bitmap."),
         .ext = text("bmp"),
         .output = K::image},
        {.id = text("ico"),
         .title = text("ICO (Windows icon)"),
         .detail = text("Up to 256 × 256."),
         .ext = text("ico"),
         .output = K::image},
        {.id = text("gif-still"),
         .title = text("GIF"),
         .detail = text("Simple graphics, 256 colours."),
         .ext = text("gif"),
         .output = K::image},
        {.id = text("pdf"),
         .title = text("PDF"),
         .detail = text("Prints and opens anywhere."),
         .ext = text("pdf"),
         .output = K::pdf},
        {.id = text("pdf-png"),
         .title = text("PNG pictures (one per page)"),
         .detail = text("Each page as a picture, in a folder."),
         .ext = text("png"),
         .output = K::image,
         .pageFolder = true},
        {.id = text("pdf-jpeg"),
         .title = text("JPEG pictures (one per page)"),
         .detail = text("Each page as a picture, in a folder."),
         .ext = text("jpg"),
         .output = K::image,
         .pageFolder = true},
        {.id = text("pdf-docx"),
         .title = text("Word (.docx), text only"),
         .detail = text("The PDF's text and basic formatting. Layout and pictures aren't kept."),
         .ext = text("docx"),
         .output = K::document},
        {.id = text("pdf-txt"),
         .title = text("Plain text"),
         .detail = text("Just the words."),
         .ext = text("txt"),
         .output = K::document},
        {.id = text("doc-pdf"),
         .title = text("PDF"),
         .detail = text("Prints and opens anywhere."),
         .ext = text("pdf"),
         .output = K::pdf},
        {.id = text("docx"),
         .title = text("Word (.docx)"),
         .detail = text("Microsoft Word, Pages, Google Docs."),
         .ext = text("docx"),
         .output = K::document},
        {.id = text("doc"),
         .title = text("Word 97–2003 (.doc)"),
         .detail = text("For old versions of Word."),
         .ext = text("doc"),
         .output = K::document},
        {.id = text("odt"),
         .title = text("OpenDocument (.odt)"),
         .detail = text("LibreOffice and OpenOffice."),
         .ext = text("odt"),
         .output = K::document},
        {.id = text("rtf"),
         .title = text("Rich Text (.rtf)"),
         .detail = text("Opens in every word processor."),
         .ext = text("rtf"),
         .output = K::document},
        {.id = text("html"),
         .title = text("Web page (.html)"),
         .detail = text("Opens in any browser."),
         .ext = text("html"),
         .output = K::document},
        {.id = text("txt"),
         .title = text("Plain text (.txt)"),
         .detail = text("Just the words."),
         .ext = text("txt"),
         .output = K::document},
    };
}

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

const QList<ConvertTarget> &ConvertTarget::all()
{
    static const QList<ConvertTarget> table = makeAll();
    return table;
}

QList<ConvertTarget> ConvertTarget::targets(ConvertKind kind)
{
    QList<ConvertTarget> result;
    const QStringList ids = idsFor(kind);
    for (const QString &id : ids) {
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
    request.cover = kind == ConvertKind::audio && probe && probe->hasCoverArt();
    QStringList args;
    if (deviceEncoder)
        args << encoders.inputOptions();
    args << QStringLiteral("-i") << input;
    if (ffmpegOptions)
        args << ffmpegOptions(request);
    return args << output;
}

QString ConvertTarget::leftOut(const FFmpeg::Probe &probe) const
{
    const QList<FFmpeg::Stream> subtitles = probe.subtitles();
    if (output != ConvertKind::video || subtitles.isEmpty() || ffmpegOptions == &mkv)
        return {};
    const bool textOnly = ffmpegOptions == &mp4 || ffmpegOptions == &mp4Hevc || ffmpegOptions == &mp4Copy
        || ffmpegOptions == &mp4Part2 || ffmpegOptions == &movProres;
    if (!textOnly)
        return QStringLiteral("Subtitles left out: ") + title + QStringLiteral(" can't carry them.");
    const auto pictures = std::count_if(subtitles.cbegin(), subtitles.cend(),
                                        [](const FFmpeg::Stream &s) { return !isTextSubtitle(s); });
    if (pictures == 0)
        return {};
    return (pictures == 1 ? QStringLiteral("A subtitle track made of pictures was")
                          : QStringLiteral("%1 subtitle tracks made of pictures were").arg(pictures))
        + QStringLiteral(" left out: ") + title + QStringLiteral(" carries only text subtitles.");
}
