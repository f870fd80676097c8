/*
 * Builds small media files for the engine tests from ffmpeg-style argument lists: generated lavfi
 * inputs (a moving test pattern, a sine tone, a red square) followed by codec and stream options,
 * passed to TestSupport::makeMedia with a path in the caller's folder. Some builders first write a
 * subtitle file that becomes an extra input. damagedMkv and truncatedMp4 make a good file, then
 * write a broken copy: one overwritten with seeded noise past byte 800, the other cut in half.
 * Every builder returns the new file's path, or an empty string when a step fails.
 */
#include "support/EngineMedia.h"

#include "support/TestSupport.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTime>

namespace EngineMedia {

namespace {

QString at(const QString &dir, const QString &name)
{
    // Joins with a single slash and does not trim one already there: "/tmp/x" and "a.mkv" give
    // "/tmp/x/a.mkv".
    return dir + QLatin1Char('/') + name;
}

QString secondsText(double seconds)
{
    // QString::number keeps at most six significant digits and drops trailing zeros: 2.5 gives
    // "2.5" and 4.0 gives "4".
    return QString::number(seconds);
}

QStringList testVideo(double seconds, const QString &size = QStringLiteral("320x240"))
{
    // Each generated input counts as one ffmpeg input, so its index in a later "-map" follows the
    // order the lists are joined. At 25 frames a second, 2 seconds is 50 frames.
    return {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
            QStringLiteral("testsrc2=size=%1:rate=25:duration=%2").arg(size, secondsText(seconds))};
}

QStringList testAudio(double seconds)
{
    return {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
            QStringLiteral("sine=frequency=440:sample_rate=48000:duration=%1").arg(secondsText(seconds))};
}

QStringList coverPicture()
{
    // At the colour source's default 25 frames a second, 0.04 s is a single frame, which is enough
    // for a still picture.
    return {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
            QStringLiteral("color=c=red:size=64x64:duration=0.04")};
}

}  // namespace

QString h264AacMkv(const QString &dir, double seconds, const QString &size, const QString &name)
{
    // The subtitle file sits next to the output and is named after it, so two calls with different
    // names do not overwrite each other's cues.
    const QString srt = at(dir, name + QStringLiteral(".srt"));
    QFile file(srt);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    // One cue, "Hello", covering the first second.
    file.write("1\n00:00:00,000 --> 00:00:01,000\nHello\n\n");
    file.close();
    QStringList args = testVideo(seconds, size) + testAudio(seconds);
    // Inputs are 0 video, 1 audio and 2 subtitles, each mapped. "-g 50" puts a keyframe every 50
    // frames, which is every 2 seconds at 25 fps. The audio track is tagged French with the title
    // "Commentary", and the subtitles are tagged English.
    args << QStringLiteral("-i") << srt << QStringLiteral("-map") << QStringLiteral("0") << QStringLiteral("-map")
         << QStringLiteral("1") << QStringLiteral("-map") << QStringLiteral("2") << QStringLiteral("-c:v")
         << QStringLiteral("libx264") << QStringLiteral("-preset") << QStringLiteral("ultrafast")
         << QStringLiteral("-g") << QStringLiteral("50") << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p")
         << QStringLiteral("-c:a") << QStringLiteral("aac") << QStringLiteral("-c:s") << QStringLiteral("srt")
         << QStringLiteral("-metadata:s:s:0") << QStringLiteral("language=eng") << QStringLiteral("-metadata:s:a:0")
         << QStringLiteral("language=fra") << QStringLiteral("-metadata:s:a:0") << QStringLiteral("title=Commentary");
    return TestSupport::makeMedia(at(dir, name), args);
}

QString hevcMkv(const QString &dir, double seconds)
{
    QStringList args = testVideo(seconds) + testAudio(seconds);
    args << QStringLiteral("-c:v") << QStringLiteral("libx265") << QStringLiteral("-preset")
         << QStringLiteral("ultrafast") << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p")
         << QStringLiteral("-x265-params") << QStringLiteral("log-level=error") << QStringLiteral("-c:a")
         << QStringLiteral("aac");
    return TestSupport::makeMedia(at(dir, QStringLiteral("hevc.mkv")), args);
}

QString mpeg4Mp3Avi(const QString &dir, double seconds, const QString &name)
{
    QStringList args = testVideo(seconds) + testAudio(seconds);
    args << QStringLiteral("-c:v") << QStringLiteral("mpeg4") << QStringLiteral("-c:a") << QStringLiteral("libmp3lame");
    return TestSupport::makeMedia(at(dir, name), args);
}

QString vp9OpusWebm(const QString &dir, double seconds, const QString &size, const QString &name)
{
    QStringList args = testVideo(seconds, size) + testAudio(seconds);
    // These speed settings favour fast encoding over quality; "-b:v 2M" sets the target bitrate.
    args << QStringLiteral("-c:v") << QStringLiteral("libvpx-vp9") << QStringLiteral("-deadline")
         << QStringLiteral("realtime") << QStringLiteral("-cpu-used") << QStringLiteral("8")
         << QStringLiteral("-row-mt") << QStringLiteral("1") << QStringLiteral("-b:v") << QStringLiteral("2M")
         << QStringLiteral("-c:a") << QStringLiteral("libopus");
    return TestSupport::makeMedia(at(dir, name), args);
}

QString opusFile(const QString &dir, double seconds)
{
    QStringList args = testAudio(seconds);
    args << QStringLiteral("-c:a") << QStringLiteral("libopus");
    return TestSupport::makeMedia(at(dir, QStringLiteral("voice.opus")), args);
}

QString coverArtMp3(const QString &dir)
{
    // Input 0 is the tone and input 1 the picture. The picture is stored as MJPEG with the
    // attached_pic disposition, so it is the file's cover art rather than a played video track.
    QStringList args = testAudio(2) + coverPicture();
    args << QStringLiteral("-map") << QStringLiteral("0") << QStringLiteral("-map") << QStringLiteral("1")
         << QStringLiteral("-c:a") << QStringLiteral("libmp3lame") << QStringLiteral("-c:v") << QStringLiteral("mjpeg")
         << QStringLiteral("-disposition:v") << QStringLiteral("attached_pic");
    return TestSupport::makeMedia(at(dir, QStringLiteral("song.mp3")), args);
}

QString coverArtMp4(const QString &dir)
{
    QStringList args = testVideo(2) + testAudio(2) + coverPicture();
    // This produces two video streams: v:0 is the test pattern in H.264, and v:1 is the red
    // picture in MJPEG, marked as attached cover art.
    args << QStringLiteral("-map") << QStringLiteral("0:v") << QStringLiteral("-map") << QStringLiteral("1:a")
         << QStringLiteral("-map") << QStringLiteral("2:v") << QStringLiteral("-c:v:0") << QStringLiteral("libx264")
         << QStringLiteral("-preset") << QStringLiteral("ultrafast") << QStringLiteral("-pix_fmt")
         << QStringLiteral("yuv420p") << QStringLiteral("-c:v:1") << QStringLiteral("mjpeg")
         << QStringLiteral("-disposition:v:1") << QStringLiteral("attached_pic") << QStringLiteral("-c:a")
         << QStringLiteral("aac");
    return TestSupport::makeMedia(at(dir, QStringLiteral("covered.mp4")), args);
}

QString damagedMkv(const QString &dir)
{
    QStringList args = testVideo(4) + testAudio(4);
    args << QStringLiteral("-c:v") << QStringLiteral("mpeg4") << QStringLiteral("-c:a") << QStringLiteral("libmp3lame");
    // The intact source stays on disk beside the damaged copy.
    const QString good = TestSupport::makeMedia(at(dir, QStringLiteral("intact.mkv")), args);
    if (good.isEmpty())
        return {};
    QFile in(good);
    if (!in.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = in.readAll();
    // A file of 800 bytes or less is refused, because nothing past the kept start would be left to
    // overwrite.
    if (bytes.size() <= 800)
        return {};
    // Keeps the first 800 bytes as written and replaces the rest with noise of the same length, so
    // the size is unchanged. The one-argument call uses noise's default seed, so every run gives
    // the same damage.
    bytes.replace(800, bytes.size() - 800, noise(bytes.size() - 800));
    const QString path = at(dir, QStringLiteral("damaged.mkv"));
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
        return {};
    return path;
}

QString textNamedMkv(const QString &dir)
{
    const QString path = at(dir, QStringLiteral("notes.mkv"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    // Plain text with a video extension: the name says Matroska, but the bytes do not.
    file.write("These are meeting notes, not a film.\nSecond line.\n");
    return path;
}

QString twoAudioTracksMkv(const QString &dir, const QString &video, double seconds, const QString &words,
                          const QString &name)
{
    QFile cue(at(dir, QStringLiteral("cue.txt")));
    if (!cue.open(QIODevice::WriteOnly))
        return {};
    // Formats the length as an SRT end time: 2.5 seconds becomes 2500 ms, which gives
    // "00:00:02,500".
    const QString end = QTime(0, 0).addMSecs(qRound(seconds * 1000)).toString(QStringLiteral("hh:mm:ss,zzz"));
    // A single cue with `words` as its text spans the whole clip.
    cue.write(QStringLiteral("1\n00:00:00,000 --> %1\n%2\n").arg(end, words).toUtf8());
    cue.close();
    const QString d = QString::number(seconds);
    // Inputs are 0 the caller's lavfi video expression, 1 a sine at lavfi's default frequency, 2 a
    // 600 Hz sine, and 3 the cue file. The first audio track is tagged English. The second is
    // tagged French with the title "Commentary".
    return TestSupport::makeMedia(at(dir, name),
                                  {"-f",
                                   "lavfi",
                                   "-i",
                                   video,
                                   "-f",
                                   "lavfi",
                                   "-i",
                                   "sine=d=" + d,
                                   "-f",
                                   "lavfi",
                                   "-i",
                                   "sine=frequency=600:d=" + d,
                                   "-f",
                                   "srt",
                                   "-i",
                                   cue.fileName(),
                                   "-map",
                                   "0",
                                   "-map",
                                   "1",
                                   "-map",
                                   "2",
                                   "-map",
                                   "3",
                                   "-c:v",
                                   "libx264",
                                   "-preset",
                                   "ultrafast",
                                   "-c:a",
                                   "aac",
                                   "-c:s",
                                   "srt",
                                   "-metadata:s:a:0",
                                   "language=eng",
                                   "-metadata:s:a:1",
                                   "language=fra",
                                   "-metadata:s:a:1",
                                   "title=Commentary",
                                   "-metadata:s:s:0",
                                   "language=eng"});
}

QString truncatedMp4(const QString &dir)
{
    // Video only, 4 seconds, H.264.
    QStringList args = testVideo(4);
    args << QStringLiteral("-c:v") << QStringLiteral("libx264") << QStringLiteral("-preset")
         << QStringLiteral("ultrafast");
    const QString whole = TestSupport::makeMedia(at(dir, QStringLiteral("whole.mp4")), args);
    QFile in(whole);
    if (whole.isEmpty() || !in.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = in.readAll();
    const QString path = at(dir, QStringLiteral("cut.mp4"));
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return {};
    // Writes the first half, rounded down: a 10001-byte file gives 5000 bytes.
    out.write(bytes.left(bytes.size() / 2));
    return path;
}

QByteArray noise(qsizetype count, quint32 seed)
{
    // A fixed seed makes the generator repeat, so equal seeds and counts give identical bytes.
    QRandomGenerator generator(seed);
    // Leaving the bytes uninitialised is fine because the loop below assigns every one of them.
    QByteArray bytes(count, Qt::Uninitialized);
    // bounded(256) yields 0 to 255, one full byte per draw.
    for (qsizetype i = 0; i < count; ++i)
        bytes[i] = char(generator.bounded(256));
    return bytes;
}

}  // namespace EngineMedia
