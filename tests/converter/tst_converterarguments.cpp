/*
 * Checks the ffmpeg argument lists that Converting::ffmpegArguments builds for each conversion
 * target, encoder set, quality and size cap, and checks the note each target gives about subtitles
 * it drops. A table of rows pairs each set of inputs with the exact list of words ffmpeg should
 * receive. Fixture probes are ffprobe-style JSON decoded by FFmpeg::Probe::decode, so no media is
 * needed for those rows. A separate data-driven test really runs ffmpeg on small generated files
 * in a temporary directory and probes the output for the codecs and picture heights each target
 * should produce.
 */
#include "converter/Converting.h"
#include "engine/ConvertTypes.h"
#include "engine/EncoderSet.h"
#include "engine/FFmpeg.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace TestSupport;

namespace {

// Both paths contain a space, so they can't be written inside the space-separated expected
// strings; the rows use the IN and OUT placeholders, and words() puts these paths back in their
// place.
const QString in = QStringLiteral("/m/in put.mkv");
const QString out = QStringLiteral("/o/out file.ext");

// Probes of the shapes the builder looks at, as ffprobe would write them.
std::optional<FFmpeg::Probe> probeNamed(const QString &name)
{
    // Each named fixture is inline JSON in ffprobe's shape; any name not listed below, including
    // the empty string the table uses for "no probe", returns std::nullopt, so the builder runs
    // without stream information.
    QByteArray json;
    if (name == QLatin1String("h264"))
        json = R"({"streams":[{"index":0,"codec_type":"video","codec_name":"h264","avg_frame_rate":"25/1"},
                   {"index":1,"codec_type":"audio","codec_name":"aac","channels":2,"sample_rate":"48000"}],
                   "format":{"duration":"10.0"}})";
    else if (name == QLatin1String("hevc"))
        json = R"({"streams":[{"index":0,"codec_type":"video","codec_name":"hevc","avg_frame_rate":"25/1"}],
                   "format":{"duration":"10.0"}})";
    else if (name == QLatin1String("cover"))
        json = R"({"streams":[{"index":0,"codec_type":"audio","codec_name":"mp3"},
                   {"index":1,"codec_type":"video","codec_name":"mjpeg","disposition":{"attached_pic":1}}],
                   "format":{"duration":"180.0"}})";
    else if (name == QLatin1String("subtitled"))  // named tracks, SubRip, a picture (PGS) track, mov_text
        json = R"({"streams":[{"index":0,"codec_type":"video","codec_name":"h264","tags":{"title":"Main"}},
                   {"index":1,"codec_type":"audio","codec_name":"aac","tags":{"title":"Director","language":"eng"}},
                   {"index":2,"codec_type":"subtitle","codec_name":"subrip","tags":{"title":"Deutsch"}},
                   {"index":3,"codec_type":"subtitle","codec_name":"hdmv_pgs_subtitle"},
                   {"index":4,"codec_type":"subtitle","codec_name":"mov_text"}],
                   "format":{"duration":"10.0"}})";
    else if (name == QLatin1String("song"))
        json = R"({"streams":[{"index":0,"codec_type":"audio","codec_name":"mp3"}],"format":{"duration":"180.0"}})";
    else
        return std::nullopt;
    // A fixture that fails to decode stops the whole test run through qFatal instead of failing a
    // single row, since every row that uses it would be meaningless.
    auto probe = FFmpeg::Probe::decode(json);
    if (!probe)
        qFatal("fixture probe %s does not decode", qPrintable(name));
    return probe;
}

// Expected lists are written as words; IN and OUT stand for the two paths.
QStringList words(const QString &text)
{
    // SkipEmptyParts drops the empty pieces that doubled spaces would leave where adjacent string
    // literals are joined; the placeholders are swapped only after splitting, so the spaces inside
    // the real paths survive.
    QStringList list = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (QString &w : list) {
        if (w == QLatin1String("IN"))
            w = in;
        else if (w == QLatin1String("OUT"))
            w = out;
    }
    return list;
}

// Maps a row's set name to an encoder set: "linux" gives the software set, "vaapi" gives the VAAPI
// set on the render node that the vaapi rows expect after -vaapi_device, and every other name,
// such as "mac", falls through to the macOS set.
EncoderSet setNamed(const QString &name)
{
    if (name == QLatin1String("linux"))
        return EncoderSet::software();
    if (name == QLatin1String("vaapi"))
        return EncoderSet::vaapi(QStringLiteral("/dev/dri/renderD128"));
    return EncoderSet::macOS();
}

// Begins with ":-2" so that it completes the scale filter which each prefix ends with; for example
// "fps=12,scale=480" plus this chain reads scale=480:-2, with the split feeding one copy to
// palettegen and the other copy, together with the palette, to paletteuse.
const QString gifChain = QStringLiteral(
    ":-2:flags=lanczos,split[a][b];[a]palettegen=stats_mode=diff[p];[b][p]paletteuse=dither=sierra2_4a");

}  // namespace

// Qt Test object whose private slots run as test functions; each slot ending in _data supplies
// rows to the slot of the same name without the suffix.
class TestConverterArguments : public QObject
{
    Q_OBJECT

private slots:
    void table_data();
    void table();
    void defaultSetIsThisRunsSet();
    void leftOut_data();
    void leftOut();
    void realConversion_data();
    void realConversion();

private:
    // Shared by every realConversion row: the generated media is written once and reused, and
    // QTemporaryDir removes the directory when the test object is destroyed.
    QTemporaryDir m_dir;
};

void TestConverterArguments::table_data()
{
    // Column order here must match the order in which values are streamed into each newRow below.
    QTest::addColumn<QString>("set");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("quality");
    QTest::addColumn<int>("maxSize");
    QTest::addColumn<QString>("probe");
    QTest::addColumn<QString>("expected");

    // The quality picks frame rate and width: best uses 15 fps at 640, balanced 12 fps at 480,
    // small 10 fps at 320, and a nonzero maxSize replaces the width, as the 720 row shows with
    // scale=720.
    const QString gifB = QStringLiteral("fps=12,scale=480") + gifChain;
    const QString gif720 = QStringLiteral("fps=12,scale=720") + gifChain;
    const QString gifBest = QStringLiteral("fps=15,scale=640") + gifChain;
    const QString gifSmall = QStringLiteral("fps=10,scale=320") + gifChain;

    // The expected list is a QString, not a C string, because the gif rows build it at run time by
    // concatenating the filter chains above; the other fields are plain literals converted with
    // fromLatin1.
    struct Row
    {
        const char *name, *set, *target, *kind, *quality;
        int maxSize;
        const char *probe;
        QString expected;
    };
    // Rows group by encoder set. Among the expectations: mp4-copy adds -tag:v hvc1 only when the
    // probe shows an hevc source; mp4 with the subtitled probe maps only the text tracks 2 and 4
    // and leaves out the picture track 3; mkv copies all subtitles but converts the mov_text track
    // with -c:s:2 srt; mp3 keeps the cover only when the kind is audio; picture, document and pdf
    // targets get just -i IN OUT.
    const Row rows[] = {
        // As first written, with the original hardware encoders.
        {"mac mp4 balanced", "mac", "mp4", "video", "balanced", 0, "h264",
         "-i IN -map 0:v:0 -map 0:a? -sn -c:v h264_videotoolbox -q:v 60 -profile:v high -vf format=yuv420p "
         "-c:a aac_at -b:a 192k -movflags +faststart OUT"},
        {"mac mp4 best 720", "mac", "mp4", "video", "best", 720, "",
         "-i IN -map 0:v:0 -map 0:a? -sn -c:v h264_videotoolbox -q:v 75 -profile:v high "
         "-vf scale=-2:'min(720,ih)',format=yuv420p -c:a aac_at -b:a 256k -movflags +faststart OUT"},
        {"mac mkv small", "mac", "mkv", "video", "small", 0, "",
         "-i IN -map 0:v:0 -map 0:a? -map 0:s? -c:s copy -c:v h264_videotoolbox -q:v 45 -profile:v high "
         "-vf format=yuv420p -c:a aac_at -b:a 128k OUT"},
        {"mac mp4-hevc balanced 1080", "mac", "mp4-hevc", "video", "balanced", 1080, "",
         "-i IN -map 0:v:0 -map 0:a? -sn -c:v hevc_videotoolbox -q:v 60 -tag:v hvc1 "
         "-vf scale=-2:'min(1080,ih)',format=yuv420p -c:a aac_at -b:a 192k -movflags +faststart OUT"},
        {"mac mp4-copy hevc source", "mac", "mp4-copy", "video", "balanced", 720, "hevc",
         "-i IN -map 0:v:0 -map 0:a? -sn -c copy -movflags +faststart -tag:v hvc1 OUT"},
        {"mac mp4-copy h264 source", "mac", "mp4-copy", "video", "balanced", 0, "h264",
         "-i IN -map 0:v:0 -map 0:a? -sn -c copy -movflags +faststart OUT"},
        {"mac mp4-copy no probe", "mac", "mp4-copy", "video", "best", 0, "",
         "-i IN -map 0:v:0 -map 0:a? -sn -c copy -movflags +faststart OUT"},
        {"mac mov-prores small", "mac", "mov-prores", "video", "small", 0, "",
         "-i IN -map 0:v:0 -map 0:a? -sn -c:v prores_ks -profile:v 1 -vf format=yuv422p10le -c:a pcm_s16le OUT"},
        {"mac mov-prores best 480", "mac", "mov-prores", "video", "best", 480, "",
         "-i IN -map 0:v:0 -map 0:a? -sn -c:v prores_ks -profile:v 3 -vf scale=-2:'min(480,ih)',format=yuv422p10le "
         "-c:a pcm_s16le OUT"},
        {"mac webm best 1080", "mac", "webm", "video", "best", 1080, "",
         "-i IN -map 0:v:0 -map 0:a? -sn -c:v libvpx-vp9 -crf 24 -b:v 0 -row-mt 1 -deadline good -cpu-used 4 "
         "-vf scale=-2:'min(1080,ih)' -c:a libopus -b:a 128k OUT"},
        {"mac webm small", "mac", "webm", "video", "small", 0, "",
         "-i IN -map 0:v:0 -map 0:a? -sn -c:v libvpx-vp9 -crf 40 -b:v 0 -row-mt 1 -deadline good -cpu-used 4 "
         "-c:a libopus -b:a 96k OUT"},
        {"mac webm balanced", "mac", "webm", "video", "balanced", 0, "",
         "-i IN -map 0:v:0 -map 0:a? -sn -c:v libvpx-vp9 -crf 32 -b:v 0 -row-mt 1 -deadline good -cpu-used 4 "
         "-c:a libopus -b:a 128k OUT"},
        {"mac mp4-part2 balanced", "mac", "mp4-part2", "video", "balanced", 0, "",
         "-i IN -map 0:v:0 -map 0:a? -sn -c:v mpeg4 -tag:v mp4v -q:v 4 -vf format=yuv420p -c:a aac_at -b:a 192k "
         "-movflags +faststart OUT"},
        {"mac avi best", "mac", "avi", "video", "best", 0, "",
         "-i IN -map 0:v:0 -map 0:a? -sn -c:v mpeg4 -vtag xvid -q:v 2 -c:a libmp3lame -b:a 192k OUT"},
        {"mac avi small 720", "mac", "avi", "video", "small", 720, "",
         "-i IN -map 0:v:0 -map 0:a? -sn -c:v mpeg4 -vtag xvid -q:v 7 -vf scale=-2:'min(720,ih)' -c:a libmp3lame "
         "-b:a 192k OUT"},
        {"mac gif balanced", "mac", "gif", "video", "balanced", 0, "", "-i IN -an -vf " + gifB + " -loop 0 OUT"},
        {"mac gif balanced 720", "mac", "gif", "video", "balanced", 720, "",
         "-i IN -an -vf " + gif720 + " -loop 0 OUT"},
        {"mac gif best", "mac", "gif", "video", "best", 0, "", "-i IN -an -vf " + gifBest + " -loop 0 OUT"},
        {"mac gif small", "mac", "gif", "video", "small", 0, "", "-i IN -an -vf " + gifSmall + " -loop 0 OUT"},
        {"mac mp3 song with cover", "mac", "mp3", "audio", "balanced", 0, "cover",
         "-i IN -map 0:a:0 -map 0:v:0 -c:v copy -disposition:v:0 attached_pic -id3v2_version 3 -c:a libmp3lame "
         "-b:a 192k OUT"},
        {"mac mp3 from video with cover", "mac", "mp3", "video", "best", 0, "cover",
         "-i IN -map 0:a:0 -vn -c:a libmp3lame -b:a 320k OUT"},
        {"mac mp3 small no probe", "mac", "mp3", "audio", "small", 0, "",
         "-i IN -map 0:a:0 -vn -c:a libmp3lame -b:a 128k OUT"},
        {"mac m4a song without cover", "mac", "m4a", "audio", "balanced", 0, "song",
         "-i IN -map 0:a:0 -vn -c:a aac_at -b:a 192k OUT"},
        {"mac m4a song with cover", "mac", "m4a", "audio", "best", 0, "cover",
         "-i IN -map 0:a:0 -map 0:v:0 -c:v copy -disposition:v:0 attached_pic -c:a aac_at -b:a 256k OUT"},
        {"mac alac with cover", "mac", "alac", "audio", "balanced", 0, "cover",
         "-i IN -map 0:a:0 -map 0:v:0 -c:v copy -disposition:v:0 attached_pic -c:a alac OUT"},
        {"mac alac without cover", "mac", "alac", "audio", "balanced", 0, "song", "-i IN -map 0:a:0 -vn -c:a alac OUT"},
        {"mac flac with cover", "mac", "flac", "audio", "small", 0, "cover",
         "-i IN -map 0:a:0 -map 0:v:0 -c:v copy -disposition:v:0 attached_pic -c:a flac OUT"},
        {"mac flac from video", "mac", "flac", "video", "small", 0, "h264", "-i IN -map 0:a:0 -vn -c:a flac OUT"},
        {"mac wav with cover", "mac", "wav", "audio", "best", 0, "cover", "-i IN -map 0:a:0 -vn -c:a pcm_s16le OUT"},
        {"mac aiff", "mac", "aiff", "audio", "balanced", 0, "song", "-i IN -map 0:a:0 -vn -c:a pcm_s16be OUT"},
        {"mac opus best", "mac", "opus", "audio", "best", 0, "", "-i IN -map 0:a:0 -vn -c:a libopus -b:a 192k OUT"},
        {"mac opus balanced", "mac", "opus", "audio", "balanced", 0, "",
         "-i IN -map 0:a:0 -vn -c:a libopus -b:a 128k OUT"},
        {"mac opus small", "mac", "opus", "audio", "small", 0, "", "-i IN -map 0:a:0 -vn -c:a libopus -b:a 96k OUT"},
        {"mac picture target", "mac", "jpeg", "image", "balanced", 1080, "", "-i IN OUT"},
        {"mac document target", "mac", "doc-pdf", "document", "best", 0, "", "-i IN OUT"},

        // This system's software set: x264/x265 with a CRF, ffmpeg's own AAC encoder.
        {"linux mp4 balanced", "linux", "mp4", "video", "balanced", 0, "h264",
         "-i IN -map 0:v:0 -map 0:a? -sn -c:v libx264 -preset veryfast -crf 23 -profile:v high -vf format=yuv420p "
         "-c:a aac -b:a 192k -movflags +faststart OUT"},
        {"linux mp4 best 720", "linux", "mp4", "video", "best", 720, "",
         "-i IN -map 0:v:0 -map 0:a? -sn -c:v libx264 -preset veryfast -crf 20 -profile:v high "
         "-vf scale=-2:'min(720,ih)',format=yuv420p -c:a aac -b:a 256k -movflags +faststart OUT"},
        {"linux mkv small", "linux", "mkv", "video", "small", 0, "",
         "-i IN -map 0:v:0 -map 0:a? -map 0:s? -c:s copy -c:v libx264 -preset veryfast -crf 28 -profile:v high "
         "-vf format=yuv420p -c:a aac -b:a 128k OUT"},
        {"linux mp4-hevc balanced 1080", "linux", "mp4-hevc", "video", "balanced", 1080, "",
         "-i IN -map 0:v:0 -map 0:a? -sn -c:v libx265 -preset veryfast -crf 28 -tag:v hvc1 "
         "-vf scale=-2:'min(1080,ih)',format=yuv420p -c:a aac -b:a 192k -movflags +faststart OUT"},
        {"linux mp4 subtitled", "linux", "mp4", "video", "balanced", 0, "subtitled",
         "-i IN -map 0:v:0 -map 0:a? -map 0:2 -map 0:4 -c:s mov_text -metadata:s:v:0 handler_name=Main "
         "-metadata:s:a:0 handler_name=Director -metadata:s:s:0 handler_name=Deutsch -c:v libx264 -preset veryfast "
         "-crf 23 -profile:v high -vf format=yuv420p -c:a aac -b:a 192k -movflags +faststart OUT"},
        {"linux mp4-copy subtitled", "linux", "mp4-copy", "video", "balanced", 0, "subtitled",
         "-i IN -map 0:v:0 -map 0:a? -map 0:2 -map 0:4 -c copy -c:s mov_text -metadata:s:v:0 handler_name=Main "
         "-metadata:s:a:0 handler_name=Director -metadata:s:s:0 handler_name=Deutsch -movflags +faststart OUT"},
        {"linux mkv subtitled", "linux", "mkv", "video", "small", 0, "subtitled",
         "-i IN -map 0:v:0 -map 0:a? -map 0:s? -c:s copy -c:s:2 srt -c:v libx264 -preset veryfast -crf 28 "
         "-profile:v high -vf format=yuv420p -c:a aac -b:a 128k OUT"},
        {"linux webm subtitled", "linux", "webm", "video", "best", 0, "subtitled",
         "-i IN -map 0:v:0 -map 0:a? -sn -c:v libvpx-vp9 -crf 24 -b:v 0 -row-mt 1 -deadline good -cpu-used 4 "
         "-c:a libopus -b:a 128k OUT"},
        {"linux mp4-copy hevc source", "linux", "mp4-copy", "video", "balanced", 0, "hevc",
         "-i IN -map 0:v:0 -map 0:a? -sn -c copy -movflags +faststart -tag:v hvc1 OUT"},
        {"linux mov-prores balanced", "linux", "mov-prores", "video", "balanced", 0, "",
         "-i IN -map 0:v:0 -map 0:a? -sn -c:v prores_ks -profile:v 2 -vf format=yuv422p10le -c:a pcm_s16le OUT"},
        {"linux webm best 1080", "linux", "webm", "video", "best", 1080, "",
         "-i IN -map 0:v:0 -map 0:a? -sn -c:v libvpx-vp9 -crf 24 -b:v 0 -row-mt 1 -deadline good -cpu-used 4 "
         "-vf scale=-2:'min(1080,ih)' -c:a libopus -b:a 128k OUT"},
        {"linux mp4-part2 small", "linux", "mp4-part2", "video", "small", 0, "",
         "-i IN -map 0:v:0 -map 0:a? -sn -c:v mpeg4 -tag:v mp4v -q:v 7 -vf format=yuv420p -c:a aac -b:a 128k "
         "-movflags +faststart OUT"},
        {"linux avi balanced", "linux", "avi", "video", "balanced", 0, "",
         "-i IN -map 0:v:0 -map 0:a? -sn -c:v mpeg4 -vtag xvid -q:v 4 -c:a libmp3lame -b:a 192k OUT"},
        {"linux gif balanced", "linux", "gif", "video", "balanced", 0, "", "-i IN -an -vf " + gifB + " -loop 0 OUT"},
        {"linux mp3 with cover", "linux", "mp3", "audio", "balanced", 0, "cover",
         "-i IN -map 0:a:0 -map 0:v:0 -c:v copy -disposition:v:0 attached_pic -id3v2_version 3 -c:a libmp3lame "
         "-b:a 192k OUT"},
        {"linux m4a without cover", "linux", "m4a", "audio", "small", 0, "song",
         "-i IN -map 0:a:0 -vn -c:a aac -b:a 128k OUT"},
        {"linux m4a with cover", "linux", "m4a", "audio", "best", 0, "cover",
         "-i IN -map 0:a:0 -map 0:v:0 -c:v copy -disposition:v:0 attached_pic -c:a aac -b:a 256k OUT"},
        {"linux m4a from video", "linux", "m4a", "video", "balanced", 0, "h264",
         "-i IN -map 0:a:0 -vn -c:a aac -b:a 192k OUT"},
        {"linux alac", "linux", "alac", "audio", "balanced", 0, "song", "-i IN -map 0:a:0 -vn -c:a alac OUT"},
        {"linux flac", "linux", "flac", "audio", "balanced", 0, "", "-i IN -map 0:a:0 -vn -c:a flac OUT"},
        {"linux wav", "linux", "wav", "video", "balanced", 0, "h264", "-i IN -map 0:a:0 -vn -c:a pcm_s16le OUT"},
        {"linux aiff", "linux", "aiff", "audio", "balanced", 0, "", "-i IN -map 0:a:0 -vn -c:a pcm_s16be OUT"},
        {"linux opus", "linux", "opus", "audio", "small", 0, "", "-i IN -map 0:a:0 -vn -c:a libopus -b:a 96k OUT"},
        {"linux pdf target", "linux", "pdf-png", "pdf", "balanced", 0, "", "-i IN OUT"},

        // VAAPI: the device goes before the input, frames are uploaded as NV12.
        {"vaapi mp4 balanced 720", "vaapi", "mp4", "video", "balanced", 720, "",
         "-vaapi_device /dev/dri/renderD128 -i IN -map 0:v:0 -map 0:a? -sn -c:v h264_vaapi -qp 23 -profile:v high "
         "-vf scale=-2:'min(720,ih)',format=nv12,hwupload -c:a aac -b:a 192k -movflags +faststart OUT"},
        {"vaapi mp4-hevc best", "vaapi", "mp4-hevc", "video", "best", 0, "",
         "-vaapi_device /dev/dri/renderD128 -i IN -map 0:v:0 -map 0:a? -sn -c:v hevc_vaapi -qp 20 -tag:v hvc1 "
         "-vf format=nv12,hwupload -c:a aac -b:a 256k -movflags +faststart OUT"},
        {"vaapi webm needs no device", "vaapi", "webm", "video", "small", 0, "",
         "-i IN -map 0:v:0 -map 0:a? -sn -c:v libvpx-vp9 -crf 40 -b:v 0 -row-mt 1 -deadline good -cpu-used 4 "
         "-c:a libopus -b:a 96k OUT"},
        {"vaapi m4a", "vaapi", "m4a", "audio", "balanced", 0, "", "-i IN -map 0:a:0 -vn -c:a aac -b:a 192k OUT"},
    };
    // The row name is the data tag that QTest reports on failure and that realConversion uses to
    // name its output files.
    for (const Row &r : rows) {
        QTest::newRow(r.name) << QString::fromLatin1(r.set) << QString::fromLatin1(r.target)
                              << QString::fromLatin1(r.kind) << QString::fromLatin1(r.quality) << r.maxSize
                              << QString::fromLatin1(r.probe) << r.expected;
    }
}

// Builds the options from the row's quality and size cap, resolves the named probe and encoder
// set, and compares the whole argument list word for word, so any reordering of flags in the
// builder fails the row.
void TestConverterArguments::table()
{
    QFETCH(QString, set);
    QFETCH(QString, target);
    QFETCH(QString, kind);
    QFETCH(QString, quality);
    QFETCH(int, maxSize);
    QFETCH(QString, probe);
    QFETCH(QString, expected);
    // An unknown target ID gives an empty result, and QVERIFY then ends this row before it is
    // dereferenced.
    const auto t = ConvertTarget::byID(target);
    QVERIFY(t);
    const ConvertOptions options {*ConvertQuality::fromRawValue(quality), maxSize};
    // An empty probe column reaches the builder as std::nullopt; for example "mac mp4-copy no
    // probe" then gets no -tag:v hvc1, because the builder can't see an hevc stream.
    const QStringList args = Converting::ffmpegArguments(in, out, *t, *ConvertKind::fromRawValue(kind),
                                                         probeNamed(probe), options, setNamed(set));
    QCOMPARE(args, words(expected));
}

// Leaving out the encoder-set argument must give the same list as passing EncoderSet::current()
// explicitly. The second check requires that the running system's set is not the macOS set, so the
// mac rows in the table are reached only through setNamed.
void TestConverterArguments::defaultSetIsThisRunsSet()
{
    const ConvertTarget mp4 = *ConvertTarget::byID(QStringLiteral("mp4"));
    QCOMPARE(Converting::ffmpegArguments(in, out, mp4, ConvertKind::video, std::nullopt, {}),
             Converting::ffmpegArguments(in, out, mp4, ConvertKind::video, std::nullopt, {}, EncoderSet::current()));
    QVERIFY(EncoderSet::current().kind() != EncoderSet::Kind::macOS);
}

// Each video and audio target really converts with this system's encoders: the
// output decodes and carries the codecs the target promises.
void TestConverterArguments::leftOut_data()
{
    // Each row names a target, a fixture probe and the note that the target's leftOut should
    // return; an empty note means nothing is reported, either because nothing is dropped, as with
    // mkv or avi, or because the target reports nothing here, as with gif and mp3.
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("probe");
    QTest::addColumn<QString>("note");
    QTest::newRow("mkv keeps all") << "mkv"
                                   << "subtitled"
                                   << "";
    QTest::newRow("mp4 leaves the picture track")
        << "mp4"
        << "subtitled"
        << "A subtitle track made of pictures was left out: MP4 (H.264) carries only text subtitles.";
    QTest::newRow("webm leaves all") << "webm"
                                     << "subtitled"
                                     << "Subtitles left out: WebM (VP9) can't carry them.";
    QTest::newRow("animated GIF: a picture, nothing to say") << "gif"
                                                             << "subtitled"
                                                             << "";
    QTest::newRow("nothing to leave") << "avi"
                                      << "h264"
                                      << "";
    QTest::newRow("sound only") << "mp3"
                                << "subtitled"
                                << "";
}

// The note depends only on the target and the probe's streams; with the subtitled fixture, mp4
// loses only the PGS track while webm loses every subtitle.
void TestConverterArguments::leftOut()
{
    QFETCH(QString, target);
    QFETCH(QString, probe);
    QFETCH(QString, note);
    QCOMPARE(ConvertTarget::byID(target)->leftOut(*probeNamed(probe)), note);
}

void TestConverterArguments::realConversion_data()
{
    // An empty videoCodec or audioCodec means no such stream is expected, and a height of 0 means
    // no picture at all, as for the sound-only outputs from the clip.
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("source");
    QTest::addColumn<int>("maxSize");
    QTest::addColumn<QString>("videoCodec");
    QTest::addColumn<QString>("audioCodec");
    QTest::addColumn<int>("height");
    // The clip is 320x240, so with no size cap the output keeps 240 lines; a cap of 120 gives 120
    // lines through scale=-2:'min(120,ih)'.
    QTest::newRow("mp4") << "mp4"
                         << "clip.mkv" << 0 << "h264"
                         << "aac" << 240;
    QTest::newRow("mp4 at 120 lines") << "mp4"
                                      << "clip.mkv" << 120 << "h264"
                                      << "aac" << 120;
    QTest::newRow("mp4-hevc") << "mp4-hevc"
                              << "clip.mkv" << 0 << "hevc"
                              << "aac" << 240;
    QTest::newRow("mp4-copy") << "mp4-copy"
                              << "clip.mkv" << 0 << "h264"
                              << "aac" << 240;
    QTest::newRow("mov-prores") << "mov-prores"
                                << "clip.mkv" << 0 << "prores"
                                << "pcm_s16le" << 240;
    QTest::newRow("mkv") << "mkv"
                         << "clip.mkv" << 0 << "h264"
                         << "aac" << 240;
    QTest::newRow("webm") << "webm"
                          << "clip.mkv" << 0 << "vp9"
                          << "opus" << 240;
    QTest::newRow("mp4-part2") << "mp4-part2"
                               << "clip.mkv" << 0 << "mpeg4"
                               << "aac" << 240;
    QTest::newRow("avi") << "avi"
                         << "clip.mkv" << 0 << "mpeg4"
                         << "mp3" << 240;
    // For gif the cap sets the width: 160 wide on a 320x240 source keeps the 4:3 shape and gives
    // 120 lines, and no audio stream is expected because the gif arguments use -an.
    QTest::newRow("gif") << "gif"
                         << "clip.mkv" << 160 << "gif"
                         << "" << 120;
    QTest::newRow("mp3 from video") << "mp3"
                                    << "clip.mkv" << 0 << ""
                                    << "mp3" << 0;
    QTest::newRow("m4a from video") << "m4a"
                                    << "clip.mkv" << 0 << ""
                                    << "aac" << 0;
    QTest::newRow("flac from video") << "flac"
                                     << "clip.mkv" << 0 << ""
                                     << "flac" << 0;
    QTest::newRow("wav from video") << "wav"
                                    << "clip.mkv" << 0 << ""
                                    << "pcm_s16le" << 0;
    // The song carries a 64x64 cover, so targets that keep artwork report mjpeg at 64 lines
    // through the attached-picture check in realConversion, while aiff and opus expect no picture.
    QTest::newRow("mp3 keeps cover") << "mp3"
                                     << "song.mp3" << 0 << "mjpeg"
                                     << "mp3" << 64;
    QTest::newRow("m4a keeps cover") << "m4a"
                                     << "song.mp3" << 0 << "mjpeg"
                                     << "aac" << 64;
    QTest::newRow("alac") << "alac"
                          << "song.mp3" << 0 << "mjpeg"
                          << "alac" << 64;
    QTest::newRow("flac keeps cover") << "flac"
                                      << "song.mp3" << 0 << "mjpeg"
                                      << "flac" << 64;
    QTest::newRow("aiff") << "aiff"
                          << "song.mp3" << 0 << ""
                          << "pcm_s16be" << 0;
    QTest::newRow("opus") << "opus"
                          << "song.mp3" << 0 << ""
                          << "opus" << 0;
}

// Generates the fixtures on first use, converts the row's source with the same builder the table
// checks, then probes the result for codecs, picture height and duration.
void TestConverterArguments::realConversion()
{
    QFETCH(QString, target);
    QFETCH(QString, source);
    QFETCH(int, maxSize);
    QFETCH(QString, videoCodec);
    QFETCH(QString, audioCodec);
    QFETCH(int, height);
    // The temporary directory can fail to be created; every path below depends on it.
    QVERIFY(m_dir.isValid());
    const QString clip = m_dir.filePath(QStringLiteral("clip.mkv"));
    const QString song = m_dir.filePath(QStringLiteral("song.mp3"));
    // The clip doubles as a marker: the first row to run builds all three files, and later rows
    // find the clip and skip this block. Each makeMedia call must return a non-empty result for
    // the row to go on.
    if (!QFile::exists(clip)) {
        // A one-second 320x240 test pattern at 25 fps with a sine tone, encoded as H.264 and AAC;
        // -shortest ends the file at the shorter input.
        QVERIFY(!makeMedia(clip,
                           {"-f", "lavfi", "-i", "testsrc=d=1:s=320x240:r=25", "-f", "lavfi", "-i", "sine=d=1", "-c:v",
                            "libx264", "-c:a", "aac", "-shortest"})
                     .isEmpty());
        // A single 64x64 frame used only as the song's cover art.
        QVERIFY(!makeMedia(m_dir.filePath(QStringLiteral("cover.jpg")),
                           {"-f", "lavfi", "-i", "color=blue:s=64x64", "-frames:v", "1"})
                     .isEmpty());
        // The song has an MP3 audio stream plus the cover copied in as an attached picture with
        // ID3v2.3 tags, the same shape as the "cover" fixture probe.
        QVERIFY(!makeMedia(song,
                           {"-f", "lavfi", "-i", "sine=d=1", "-i", m_dir.filePath(QStringLiteral("cover.jpg")), "-map",
                            "0:a", "-map", "1:v", "-c:a", "libmp3lame", "-c:v", "copy", "-disposition:v:0",
                            "attached_pic", "-id3v2_version", "3"})
                     .isEmpty());
    }
    const QString input = m_dir.filePath(source);
    // Probing the real file gives the builder the same kind of input the table rows fake with JSON
    // fixtures.
    const std::optional<FFmpeg::Probe> probe = FFmpeg::probeNow(input);
    QVERIFY(probe);
    const ConvertTarget t = *ConvertTarget::byID(target);
    // The kind comes from the input file itself, so clip.mkv and song.mp3 can lead the builder
    // down different branches for the same target.
    const ConvertKind kind = *ConvertKind::of(input);
    // The data tag with spaces turned into hyphens keeps one output file per row; for example "mp3
    // keeps cover" becomes out-mp3-keeps-cover. followed by the target's extension.
    const QString output = m_dir.filePath(
        QStringLiteral("out-")
        + QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-')) + QLatin1Char('.')
        + t.ext);
    // Every real conversion uses the small quality, with FFmpeg::Job::prefix() placed before the
    // builder's arguments.
    const QStringList args = FFmpeg::Job::prefix()
        + Converting::ffmpegArguments(input, output, t, kind, probe, ConvertOptions {ConvertQuality::small, maxSize});
    QByteArray log;
    // ffmpeg must exit with 0; its output is captured in log so that a later probe failure can
    // show it.
    QCOMPARE(run(FFmpeg::ffmpeg(), args, &log), 0);

    const auto result = FFmpeg::probeNow(output);
    // If the output can't be probed, the captured ffmpeg log becomes the failure message.
    QVERIFY2(result, log.constData());
    const auto video = result->video();
    const QList<FFmpeg::Stream> audio = result->audio();
    QString gotVideo = video ? video->codecName.value_or(QString()) : QString();
    int gotHeight = video ? video->height.value_or(0) : 0;
    // An attached picture overrides the main video stream, so a kept cover is reported by its
    // codec and height, for example mjpeg at 64.
    for (const FFmpeg::Stream &s : result->streams) {  // kept artwork is an attached picture
        if (s.isAttachedPicture()) {
            gotVideo = s.codecName.value_or(QString());
            gotHeight = s.height.value_or(0);
        }
    }
    QCOMPARE(gotVideo, videoCodec);
    QCOMPARE(gotHeight, height);
    // Only the first audio stream is compared; an output with no audio compares as the empty
    // string, which matches the gif row.
    QCOMPARE(audio.isEmpty() ? QString() : audio.first().codecName.value_or(QString()), audioCodec);
    // The sources last one second, so more than half a second shows that the output was not cut
    // short.
    QVERIFY(result->duration() > 0.5);
}

// Runs the tests without a GUI application object; the .moc include is needed because the Q_OBJECT
// class is declared in this source file.
QTEST_GUILESS_MAIN(TestConverterArguments)
#include "tst_converterarguments.moc"
