/*
 * Turns a ConvertRequest into the ffmpeg output arguments for each target format, and gives
 * per-format audio bit rates for size estimates. The video builders share helpers that choose the
 * streams to map (the first video, all audio, subtitles where the container takes them) and carry
 * their titles. They then append an encoder chosen by the request's quality and encoder set. The
 * audio builders map only the first audio stream and keep a cover picture when the request has
 * one. Each builder returns its arguments in the order ffmpeg must read them.
 */
#include "engine/ConvertBuilders.h"

bool ConvertBuilders::isTextSubtitle(const FFmpeg::Stream &stream)
{
    // Only these codecs are carried as mov_text in MP4; a stream with no codec name is checked as
    // an empty string and counts as a picture subtitle.
    static const QStringList text {QStringLiteral("subrip"), QStringLiteral("srt"),    QStringLiteral("ass"),
                                   QStringLiteral("ssa"),    QStringLiteral("webvtt"), QStringLiteral("mov_text"),
                                   QStringLiteral("text")};
    return text.contains(stream.codecName.value_or(QString()));
}

namespace {

using ConvertBuilders::isTextSubtitle;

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

QList<FFmpeg::Stream> subtitlesOf(const R &r)
{
    // Without a probe nothing is known of the input, so no subtitle is mapped or named.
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
        // The loop stops at the first video stream because the builders map only 0:v:0, so its
        // output specifier is always v:0.
        if (s.codecType == QStringLiteral("video")) {
            mapped.append({QStringLiteral("v:0"), s});
            break;
        }
    }
    const QList<FFmpeg::Stream> audio = r.probe->audio();
    // Audio streams are numbered in the order audio() lists them; the a:N labels reach the right
    // streams only if that order matches the one "0:a?" gives the output.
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
        // Each text subtitle is mapped by its input index, which skips picture subtitles, while
        // `kept` counts only mapped ones: text at inputs 2 and 4 with PGS at 3 become s:0 and s:1.
        plan.maps << QStringLiteral("-map") << QStringLiteral("0:%1").arg(s.index);
        named.append({QStringLiteral("s:%1").arg(kept++), s});
    }
    // One codec option covers every mapped subtitle, since only text subtitles were mapped; with
    // none mapped, -sn shuts subtitles out explicitly.
    if (kept > 0)
        plan.after << QStringLiteral("-c:s") << QStringLiteral("mov_text");
    else
        plan.maps << QStringLiteral("-sn");
    for (const auto &[specifier, stream] : std::as_const(named)) {
        // A stream whose title is missing or empty gets no metadata option.
        if (const auto title = stream.title(); title && !title->isEmpty())
            plan.after << QStringLiteral("-metadata:s:") + specifier << QStringLiteral("handler_name=") + *title;
    }
    return plan;
}

// MKV carries every subtitle as it is, titles and languages with it; only MP4's
// mov_text has no place in MKV and becomes SubRip.
QStringList mkvStreams(const R &r)
{
    // Every subtitle is mapped in input order and copied, so subtitle i in subtitlesOf(r) becomes
    // output stream s:i.
    QStringList args {QStringLiteral("-map"), QStringLiteral("0:v:0"), QStringLiteral("-map"), QStringLiteral("0:a?"),
                      QStringLiteral("-map"), QStringLiteral("0:s?"),  QStringLiteral("-c:s"), QStringLiteral("copy")};
    const QList<FFmpeg::Stream> subtitles = subtitlesOf(r);
    for (qsizetype i = 0; i < subtitles.size(); ++i) {
        // The per-stream codec follows the general -c:s copy and overrides it for that one stream
        // only.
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
    // With a cover, the first video stream is copied and marked as an attached picture; otherwise
    // video is dropped.
    return r.cover ? keepCover : QStringList {noVideo};
}
}  // namespace

namespace ConvertBuilders {

// ---- one builder per video and audio target -----------------------------------------

QStringList mp4(const R &r)
{
    const StreamPlan streams = mp4Streams(r);
    // Maps come first and faststart last, with the subtitle codec and titles placed before the
    // video and audio encoders.
    return streams.maps + streams.after + h264Video(r) + faststart;
}

QStringList mp4Hevc(const R &r)
{
    const StreamPlan streams = mp4Streams(r);
    // The hvc1 tag is the HEVC sample entry that Apple players expect in MP4.
    return streams.maps + streams.after + r.encoders.videoEncoder(EncoderSet::Codec::hevc, r.qv())
        + QStringList {QStringLiteral("-tag:v"), QStringLiteral("hvc1")} + r.vf(QStringLiteral("format=yuv420p"), true)
        + r.encoders.audioEncoder(r.aacRate()) + faststart;
}

QStringList mp4Copy(const R &r)
{
    const StreamPlan streams = mp4Streams(r);
    // The blanket -c copy sits between the maps and `after`, so the later -c:s mov_text overrides
    // it for subtitles only.
    QStringList args = streams.maps + QStringList {QStringLiteral("-c"), QStringLiteral("copy")} + streams.after
        + faststart;
    const auto video = r.probe ? r.probe->video() : std::nullopt;
    // Copying keeps the source codec, so the hvc1 tag is added only for HEVC source video; without
    // a probe no tag is added.
    if (video && video->codecName == QStringLiteral("hevc"))
        args << QStringLiteral("-tag:v") << QStringLiteral("hvc1");
    return args;
}

QStringList movProres(const R &r)
{
    const StreamPlan streams = mp4Streams(r);
    // ProRes with 10-bit 4:2:2 pixels and 16-bit PCM sound, written to MOV with the same stream
    // plan as MP4.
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
    // mapVideo drops subtitles with -sn, so WebM carries none; -b:v 0 together with -crf makes
    // libvpx-vp9 encode for constant quality with no bit-rate target.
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
    // Xvid-tagged MPEG-4 Part 2 video with MP3 sound at a fixed 192k whatever the quality.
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
    // A positive maxSize sets the width whatever the quality: maxSize 800 gives scale=800:-2,
    // where -2 keeps the aspect ratio with an even height.
    const int width = r.options.maxSize >= 1 ? r.options.maxSize : r.byQuality("640", "480", "320").toInt();
    // The filter splits the scaled frames, builds a palette from one copy and applies it to the
    // other in a single pass; -an drops the sound and -loop 0 repeats forever.
    return {QStringLiteral("-an"), QStringLiteral("-vf"),
            QStringLiteral("fps=%1,scale=%2:-2:flags=lanczos,split[a][b];[a]palettegen=stats_mode=diff[p];"
                           "[b][p]paletteuse=dither=sierra2_4a")
                .arg(fps)
                .arg(width),
            QStringLiteral("-loop"), QStringLiteral("0")};
}

QStringList mp3(const R &r)
{
    // ID3v2.3 tags are requested only together with the copied cover picture.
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
    // WAV and AIFF take no picture and ignore quality; WAV's PCM is little-endian and AIFF's is
    // big-endian.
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

}  // namespace ConvertBuilders

namespace {

// ---- audio bit rates, for size estimates ---------------------------------------------

double byQuality(ConvertQuality quality, double best, double balanced, double small)
{
    // Balanced leaves the switch by break, as does any value outside the three cases, so both get
    // the middle rate.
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

}  // namespace

namespace ConvertBuilders {

// Each lossy rate matches the bit rate its builder passes to ffmpeg, for example 320, 192 or 128
// for MP3 as in mp3(); the pcm argument is unused.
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
    // Lossless formats are estimated at 60% of the PCM rate: a PCM rate of 1411.2 gives 846.72.
    return pcm * 0.6;
}

}  // namespace ConvertBuilders
