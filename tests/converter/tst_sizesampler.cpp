// Sampled size estimates that share work between formats, against real conversions.
// The suite's ffmpeg is a wrapper noting each run, so what was encoded is seen.
#include "converter/Converting.h"
#include "converter/SizeSampler.h"
#include "engine/ConvertTypes.h"
#include "engine/FFmpeg.h"
#include "engine/LongJob.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTest>
#include <QThread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace TestSupport;

// Registers the sampler's keyframe record with the meta-type system, so a hash of them can be a
// QTest data column in keyframeSurplus_data.
Q_DECLARE_METATYPE(SizeSampler::FirstKeyframe)
using FirstKeyframes = QHash<int, SizeSampler::FirstKeyframe>;

namespace {

// Looks up each ID in order and dereferences the result unchecked, so every ID passed in must name
// a known target.
QList<ConvertTarget> targets(const QStringList &ids)
{
    QList<ConvertTarget> list;
    for (const QString &id : ids)
        list << *ConvertTarget::byID(id);
    return list;
}

}  // namespace

// Holds the temporary directory with the fake tools directory, the run log and the generated 30 s
// film; realSize caches whole conversions per target ID so a target is converted at most once per
// suite.
class TestSizeSampler : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void sliceLengthAndMargin_data();
    void sliceLengthAndMargin();
    void keyframeSurplus_data();
    void keyframeSurplus();
    void sliceRate_data();
    void sliceRate();
    void slicesKeepTheirCost_data();
    void slicesKeepTheirCost();
    void sampleSource_data();
    void sampleSource();
    void extrapolateSpread_data();
    void extrapolateSpread();
    void rewrapArguments();
    void pictureArguments();
    void mkvRewrapsTheMp4Sample();
    void aviTakesThePart2Picture();
    void estimatesMatchRealConversions_data();
    void estimatesMatchRealConversions();
    void stalledInputEnds_data();
    void stalledInputEnds();

private:
    // Paths inside the suite's temporary directory.
    QString media(const QString &name) const { return m_dir.filePath(name); }
    // Each non-empty log line is the argument list of one ffmpeg invocation, written by the
    // wrapper script.
    QStringList runs() const;
    qint64 realSize(const ConvertTarget &target);
    // Counts estimate temporary files in the redirected TMPDIR; tests compare it before and after
    // measuring to show the sampler removes its slices.
    qsizetype leftovers() const;

    QTemporaryDir m_dir;
    // File the ffmpeg wrapper appends each command line to; init deletes it before every test.
    QString m_log;
    // Whole-conversion sizes keyed by target ID; 0 records a run that did not exit with 0.
    QHash<QString, qint64> m_real;
};

void TestSizeSampler::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Before the first FFmpeg call: the tools' place is read once.
    const QString resources = media(QStringLiteral("resources"));
    QVERIFY(QDir().mkpath(resources + QStringLiteral("/ffmpeg")));
    // Prefers the ffmpeg in the directory the environment variable named at startup, falling back
    // to one on PATH when canonicalFilePath finds no file there.
    const QString from = qEnvironmentVariable("ZENTROVA_MEDIA_RESOURCES") + QStringLiteral("/ffmpeg/");
    QString real = QFileInfo(from + QStringLiteral("ffmpeg")).canonicalFilePath();
    if (real.isEmpty())
        real = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    QVERIFY(!real.isEmpty());
    m_log = media(QStringLiteral("runs.txt"));
    QFile wrapper(resources + QStringLiteral("/ffmpeg/ffmpeg"));
    QVERIFY(wrapper.open(QIODevice::WriteOnly));
    // The wrapper logs its arguments on one line, then execs the real binary with them unchanged,
    // so the sizes measured are those of the real tool.
    wrapper.write(QStringLiteral("#!/bin/sh\necho \"$*\" >> '%1'\nexec '%2' \"$@\"\n").arg(m_log, real).toUtf8());
    wrapper.close();
    // Without the owner execute bit the sampler could not launch the wrapper.
    QVERIFY(wrapper.setPermissions(wrapper.permissions() | QFileDevice::ExeOwner));
    QString probe = QFileInfo(from + QStringLiteral("ffprobe")).canonicalFilePath();
    if (probe.isEmpty())
        probe = QStandardPaths::findExecutable(QStringLiteral("ffprobe"));
    // ffprobe is linked rather than wrapped, so probing adds no lines to the run log.
    QVERIFY(QFile::link(probe, resources + QStringLiteral("/ffmpeg/ffprobe")));
    // Points the code under test at the wrapper directory; TMPDIR is redirected so leftovers()
    // sees the sampler's temporary files.
    qputenv("ZENTROVA_MEDIA_RESOURCES", QFile::encodeName(resources));
    QVERIFY(QDir().mkpath(media(QStringLiteral("tmp"))));
    qputenv("TMPDIR", QFile::encodeName(media(QStringLiteral("tmp"))));
    // Fails early if FFmpeg resolved its tools anywhere other than the wrapper.
    QCOMPARE(FFmpeg::ffmpeg(), resources + QStringLiteral("/ffmpeg/ffmpeg"));

    // Thirty seconds (three slices) of a textured picture, sound and SubRip subtitles.
    QFile srt(media(QStringLiteral("lines.srt")));
    QVERIFY(srt.open(QIODevice::WriteOnly));
    // Cue i runs from second i to i + 0.8, so i = 7 writes 00:00:07,000 --> 00:00:07,800; thirty
    // cues cover the whole film.
    for (int i = 0; i < 30; ++i)
        srt.write(QStringLiteral("%1\n00:00:%2,000 --> 00:00:%2,800\nLine %1\n\n")
                      .arg(i + 1)
                      .arg(i, 2, 10, QChar('0'))
                      .toUtf8());
    srt.close();
    // makeMedia returns an empty string on success; the three maps keep the video, audio and
    // subtitle streams, so rewrapped samples have subtitles to carry.
    QVERIFY(!makeMedia(media(QStringLiteral("film.mkv")), {"-f",      "lavfi",
                                                           "-i",      "testsrc2=d=30:s=256x144:r=25",
                                                           "-f",      "lavfi",
                                                           "-i",      "sine=d=30",
                                                           "-i",      media(QStringLiteral("lines.srt")),
                                                           "-map",    "0",
                                                           "-map",    "1",
                                                           "-map",    "2",
                                                           "-c:v",    "libx264",
                                                           "-preset", "ultrafast",
                                                           "-c:a",    "aac",
                                                           "-c:s",    "srt"})
                 .isEmpty());
}

void TestSizeSampler::init()
{
    // Each test then reads only the runs it caused itself.
    QFile::remove(m_log);
}

QStringList TestSizeSampler::runs() const
{
    QFile log(m_log);
    // A missing log means no ffmpeg has run yet, so the list is empty.
    if (!log.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The size of the film converted whole to `target`, as the queue would run it.
qint64 TestSizeSampler::realSize(const ConvertTarget &target)
{
    // Converting the film whole is slow, so each target's size is computed once and reused.
    if (!m_real.contains(target.id)) {
        const QString input = media(QStringLiteral("film.mkv"));
        const QString output = media(QStringLiteral("real.") + target.ext);
        // The queue's own arguments: the job prefix plus Converting's video arguments for a
        // freshly probed input.
        const QStringList args = FFmpeg::Job::prefix()
            + Converting::ffmpegArguments(input, output, target, ConvertKind::video, FFmpeg::probeNow(input), {});
        // Ten-minute limit for the whole conversion.
        m_real.insert(target.id, run(FFmpeg::ffmpeg(), args, nullptr, 600000) == 0 ? QFileInfo(output).size() : 0);
        QFile::remove(output);
    }
    return m_real.value(target.id);
}

qsizetype TestSizeSampler::leftovers() const
{
    // Only files named converter-estimate-* in the redirected temp directory count.
    return QDir(media(QStringLiteral("tmp"))).entryList({QStringLiteral("converter-estimate-*")}, QDir::Files).size();
}

void TestSizeSampler::sliceLengthAndMargin_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<double>("length");
    QTest::addColumn<double>("margin");
    QTest::newRow("fast encoder") << "mp4" << 2.5 << 0.15;
    QTest::newRow("VP9, its own shorter slices") << "webm" << 1.0 << 0.20;
    QTest::newRow("slow HEVC") << "mp4-hevc" << 2.0 << 0.20;
    // Every ProRes frame is a keyframe, in a slice as in the whole file.
    QTest::newRow("intra-only") << "mov-prores" << 0.5 << 0.0;
}

void TestSizeSampler::sliceLengthAndMargin()
{
    QFETCH(QString, id);
    QFETCH(double, length);
    QFETCH(double, margin);
    const ConvertTarget t = *ConvertTarget::byID(id);
    // Without a duration, sliceLength gives the target's own length.
    QCOMPARE(SizeSampler::sliceLength(t), length);
    QCOMPARE(SizeSampler::margin(t), margin);
    // Three 1000-byte slices of `length` seconds extrapolated to 100 s: for mp4's 2.5 s that is
    // 100 * 1000 / 2.5 = 40000 bytes.
    const SizeSampler::Estimate e = SizeSampler::extrapolate({1000, 1000, 1000}, length, 100, false);
    QCOMPARE(e.bytes, qint64(100 * 1000 / length));
}

namespace {

// ffmpeg's per-frame statistics line for output `out`, stream 0, as version 2 writes it.
QByteArray frame(int out, int n, int size, char type)
{
    // Fields are padded to fixed widths: frame(0, 3, 1200, 'P') gives "out=  0 st=  0 frame=
    // 3 ... f_size=    1200 ... type= P".
    return QStringLiteral("out= %1 st=  0 frame= %2 q= 23.0 f_size= %3 s_size=  1kB time= 0.033 br= 1.0kbits/s "
                          "avg_br= 1.0kbits/s type= %4\n")
        .arg(out, 2)
        .arg(n, 6)
        .arg(size, 7)
        .arg(QLatin1Char(type))
        .toLatin1();
}

QByteArray frames(int out, const QList<std::pair<int, char>> &list)
{
    QByteArray text;
    // Frame numbers count from 0 in list order.
    for (qsizetype i = 0; i < list.size(); ++i)
        text += frame(out, int(i), list.at(i).first, list.at(i).second);
    return text;
}

}  // namespace

void TestSizeSampler::keyframeSurplus_data()
{
    QTest::addColumn<QByteArray>("vstats");
    QTest::addColumn<FirstKeyframes>("expected");
    using H = FirstKeyframes;
    // The surplus is the first frame's size less the mean of the others, 13000 − (1000 + 1200 +
    // 800) / 3 = 12000, with all 4 frames counted.
    QTest::newRow("a lone first keyframe: its excess over the rest")
        << frames(0, {{13000, 'I'}, {1000, 'P'}, {1200, 'P'}, {800, 'P'}}) << H {{0, {12000, 4}}};
    QTest::newRow("keyframes further on: the whole file has as many")
        << frames(0, {{13000, 'I'}, {1000, 'P'}, {9000, 'I'}, {800, 'P'}}) << H {{0, {0, 4}}};
    QTest::newRow("a first frame no bigger than the rest") << frames(0, {{900, 'I'}, {1000, 'P'}, {1100, 'B'}})
                                                           << H {{0, {0, 3}}};
    // With untyped frames the first is still taken as the keyframe: 5000 − 1000 = 4000.
    QTest::newRow("frame types not told (GIF)") << frames(0, {{5000, '?'}, {1000, '?'}, {1000, '?'}})
                                                << H {{0, {4000, 3}}};
    QTest::newRow("one frame only") << frames(0, {{5000, 'I'}}) << H {{0, {0, 1}}};
    // Each out= index gets its own entry, so output 1 gives 300 − 100 = 200.
    QTest::newRow("two outputs of one run") << frames(0, {{5000, 'I'}, {1000, 'P'}}) + frames(1, {{300, 'I'}, {100, 'P'}})
                                            << H {{0, {4000, 2}}, {1, {200, 2}}};
    QTest::newRow("nothing written") << QByteArray() << H {};
    // A truncated last line is ignored; the two complete frames still count.
    QTest::newRow("a line cut short") << frames(0, {{5000, 'I'}, {1000, 'P'}}) + "out=  0 st=  0 frame= 2 q= 2"
                                      << H {{0, {4000, 2}}};
}

void TestSizeSampler::keyframeSurplus()
{
    QFETCH(QByteArray, vstats);
    QFETCH(FirstKeyframes, expected);
    QCOMPARE(SizeSampler::keyframeSurplus(vstats), expected);
}

void TestSizeSampler::sliceRate_data()
{
    QTest::addColumn<qint64>("surplus");
    QTest::addColumn<int>("frames");
    QTest::addColumn<int>("interval");
    QTest::addColumn<qint64>("expected");
    // With no later keyframe the whole surplus leaves the 10,000-byte slice: 10000 − 4000 = 6000.
    QTest::newRow("no keyframe after the first: all of it out") << qint64(4000) << 30 << 0 << qint64(6000);
    // The 30-frame slice is 30/120 of the keyframe interval, so a quarter of the surplus is kept:
    // 6000 + 4000 / 4 = 7000.
    QTest::newRow("a keyframe every 120 frames: a quarter of it stays") << qint64(4000) << 30 << 120 << qint64(7000);
    // 300 frames exceed the 250-frame interval, so all 10000 bytes stay.
    QTest::newRow("a slice longer than the interval keeps it") << qint64(4000) << 300 << 250 << qint64(10000);
    QTest::newRow("no surplus") << qint64(0) << 30 << 0 << qint64(10000);
}

// A 10,000-byte slice.
void TestSizeSampler::sliceRate()
{
    QFETCH(qint64, surplus);
    QFETCH(int, frames);
    QFETCH(int, interval);
    QFETCH(qint64, expected);
    // The surplus and frame count form the FirstKeyframe record, and the interval is passed after
    // it.
    QCOMPARE(SizeSampler::sliceRate(10000, {surplus, frames}, interval), expected);
}

void TestSizeSampler::slicesKeepTheirCost_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<double>("duration");
    QTest::addColumn<double>("length");
    QTest::addColumn<bool>("whole");
    QTest::newRow("fast, long: its own 2.5 s") << "mp4" << 600.0 << 2.5 << false;
    QTest::newRow("fast, 62.5 s: 2.5 s is 12 %") << "mp4" << 62.5 << 2.5 << false;
    // 12 % of 30 s is 3.6 s; split over three slices that is 1.2 s each.
    QTest::newRow("fast, 30 s: shortened to 12 %") << "mp4" << 30.0 << 1.2 << false;
    // 12 % of 12 s gives 0.48 s per slice, below mp4's shortest slice of 1 s, so 1 s is used.
    QTest::newRow("fast, 12 s: the shortest, 1 s") << "mp4" << 12.0 << 1.0 << false;
    // Three 1 s slices would be half of 6 s, not less than half, so the whole file is measured
    // instead.
    QTest::newRow("fast, 6 s: whole") << "mp4" << 6.0 << 1.0 << true;
    QTest::newRow("VP9, 12 s: 0.48 s is 12 %") << "webm" << 12.0 << 0.48 << false;
    QTest::newRow("HEVC, 12 s: the shortest, 0.8 s") << "mp4-hevc" << 12.0 << 0.8 << false;
    QTest::newRow("ProRes, 12.5 s: its own 0.5 s") << "mov-prores" << 12.5 << 0.5 << false;
    // Three 0.2 s slices make 0.6 s, more than half of 1 s, so the whole file is measured.
    QTest::newRow("ProRes, 1 s: whole") << "mov-prores" << 1.0 << 0.2 << true;
}

// Slices cost at most 12 % of the conversion when the source is long enough for its
// shortest slices, and less than half of it otherwise, or are the whole file.
void TestSizeSampler::slicesKeepTheirCost()
{
    QFETCH(QString, id);
    QFETCH(double, duration);
    QFETCH(double, length);
    QFETCH(bool, whole);
    const ConvertTarget t = *ConvertTarget::byID(id);
    const double got = SizeSampler::sliceLength(t, duration);
    // Compared with a tolerance, since figures such as 0.12 * 30 / 3 need not be exact in doubles;
    // the value is printed on failure.
    QVERIFY2(qAbs(got - length) < 1e-9, qPrintable(QString::number(got)));
    const QList<double> starts = SizeSampler::sliceStarts(duration, got);
    // An empty list of starts means the whole file is measured.
    QCOMPARE(starts.isEmpty(), whole);
    if (whole)
        return;
    QCOMPARE(starts.size(), 3);
    QVERIFY(3 * got < duration * SizeSampler::wholeFileShare);
    // The 12 % bound applies only when 12 % of the source can hold three shortest slices; below
    // that, only the under-half bound holds.
    if (duration * SizeSampler::costShare >= 3 * SizeSampler::sliceLength(t) * SizeSampler::shortestShare)
        QVERIFY(3 * got <= duration * SizeSampler::costShare + 1e-9);
    // The last slice must end within the source.
    QVERIFY(starts.last() + got <= duration);
}

void TestSizeSampler::sampleSource_data()
{
    QTest::addColumn<QString>("measured");
    QTest::addColumn<QStringList>("with");
    QTest::addColumn<QString>("source");
    QTest::newRow("mkv beside mp4 rewraps it") << "mkv" << QStringList {"mp4", "mkv", "webm"} << "mp4";
    QTest::newRow("mkv alone encodes") << "mkv" << QStringList {"mkv"} << "";
    // mp4-part2 and avi are present, but no H.264 mp4, so mkv has no sample to rewrap.
    QTest::newRow("mkv beside other encoders encodes") << "mkv" << QStringList {"mkv", "mp4-part2", "avi"} << "";
    QTest::newRow("mp4 encodes its own") << "mp4" << QStringList {"mp4", "mkv"} << "";
    QTest::newRow("HEVC in mp4 is not H.264") << "mp4-hevc" << QStringList {"mp4", "mkv", "mp4-hevc"} << "";
    QTest::newRow("avi beside mp4-part2 takes its picture")
        << "avi" << QStringList {"mp4-part2", "avi", "gif"} << "mp4-part2";
    QTest::newRow("avi alone encodes") << "avi" << QStringList {"mp4", "avi"} << "";
}

void TestSizeSampler::sampleSource()
{
    QFETCH(QString, measured);
    QFETCH(QStringList, with);
    QFETCH(QString, source);
    const auto got = SizeSampler::sampleSource(*ConvertTarget::byID(measured), targets(with));
    // A null result means the target encodes its own sample.
    QCOMPARE(got ? got->id : QString(), source);
}

void TestSizeSampler::extrapolateSpread_data()
{
    QTest::addColumn<QList<qint64>>("sizes");
    QTest::addColumn<double>("margin");
    QTest::addColumn<bool>("whole");
    QTest::addColumn<QList<qint64>>("expected");  // bytes, low, high
    using L = QList<qint64>;
    QTest::newRow("slices agree") << L {100, 100, 100} << 0.0 << false << L {1000, 1000, 1000};
    QTest::newRow("slices agree: one figure, whatever the margin")
        << L {100, 100, 100} << 0.15 << false << L {1000, 1000, 1000};
    // 96 and 104 lie within a tenth of each other, so a single figure is given despite the margin.
    QTest::newRow("slices within a tenth of each other agree") << L {96, 100, 104} << 0.15 << false
                                                               << L {1000, 1000, 1000};
    // Low and high are the smallest and largest slice scaled to 10 s, 60 × 10 and 140 × 10,
    // already wider than 15 %.
    QTest::newRow("slices differ beyond the margin") << L {60, 100, 140} << 0.15 << false << L {1000, 600, 1400};
    // 880..1120 is only ±12 %, so it is widened to 1000 ± 15 %, which is 850..1150.
    QTest::newRow("slices differ within the margin") << L {88, 100, 112} << 0.15 << false << L {1000, 850, 1150};
    QTest::newRow("slices differ, no margin") << L {88, 100, 112} << 0.0 << false << L {1000, 880, 1120};
    QTest::newRow("whole file is exact") << L {1234} << 0.15 << true << L {1234, 1234, 1234};
}

// Ten seconds of source from three 1 s slices: slices that disagree give a range that
// spans them and at least the margin either way; slices that agree give none.
void TestSizeSampler::extrapolateSpread()
{
    QFETCH(QList<qint64>, sizes);
    QFETCH(double, margin);
    QFETCH(bool, whole);
    QFETCH(QList<qint64>, expected);
    // Arguments: slice sizes, slice length 1 s, source length 10 s, whole-file flag, margin.
    const SizeSampler::Estimate e = SizeSampler::extrapolate(sizes, 1, 10, whole, margin);
    QCOMPARE((QList<qint64> {e.bytes, e.low, e.high}), expected);
}

void TestSizeSampler::pictureArguments()
{
    // The target's own AVI arguments; only their sound options and output are expected to reappear
    // below, with the input and video mapping replaced.
    const QStringList own {"-i",    "/in.mkv", "-map", "0:v:0", "-map", "0:a?",       "-sn",  "-c:v", "mpeg4",
                           "-vtag", "xvid",    "-q:v", "4",     "-c:a", "libmp3lame", "-b:a", "192k", "/t/o.avi"};
    // The sample's picture as it is; the sound of the same slice encoded as the target's own.
    QCOMPARE(
        SizeSampler::pictureArguments("/t/s.mp4", "/in.mkv", "/t/o.avi", 12.5, 5, own),
        QStringList({"-hide_banner", "-nostdin", "-y",    "-loglevel", "error",      "-i",   "/t/s.mp4", "-ss",
                     "12.500",       "-t",       "5.000", "-i",        "/in.mkv",    "-map", "0:v",      "-map",
                     "1:a?",         "-c:v",     "copy",  "-c:a",      "libmp3lame", "-b:a", "192k",     "/t/o.avi"}));
    // A start of −1 measures the whole sample, so there is no -ss or -t, and the target's -an is
    // carried through before the output.
    const QStringList silent = SizeSampler::pictureArguments("/t/s.mp4", "/in.mkv", "/t/o.gif", -1, 5,
                                                             {"-i", "/in.mkv", "-an", "-c:v", "x", "/t/o.gif"});
    QVERIFY(!silent.contains(QStringLiteral("-ss")) && !silent.contains(QStringLiteral("-t")));
    QCOMPARE(silent.mid(silent.size() - 2), QStringList({"-an", "/t/o.gif"}));
}

void TestSizeSampler::rewrapArguments()
{
    // Start 12.5 and length 5 become -ss 12.500 -t 5.000, applied only to the second input, the
    // source.
    const QStringList slice = SizeSampler::rewrapArguments("/t/s.mp4", "/in.mkv", "/t/o.mkv", 12.5, 5);
    // The sample's picture and sound as they are; the same slice's subtitles from the source.
    QCOMPARE(slice,
             QStringList({"-hide_banner", "-nostdin", "-y",    "-loglevel", "error",   "-i",      "/t/s.mp4", "-ss",
                          "12.500",       "-t",       "5.000", "-i",        "/in.mkv", "-map",    "0:v",      "-map",
                          "0:a?",         "-map",     "1:s?",  "-c",        "copy",    "/t/o.mkv"}));
    // A start of −1 rewraps the whole sample, with both inputs still given.
    const QStringList whole = SizeSampler::rewrapArguments("/t/s.mp4", "/in.mkv", "/t/o.mkv", -1, 5);
    QVERIFY(!whole.contains(QStringLiteral("-ss")) && !whole.contains(QStringLiteral("-t")));
    QCOMPARE(whole.count(QStringLiteral("-i")), 2);
}

// MKV and MP4 carry the same H.264 and AAC: measured together, H.264 is encoded once
// per slice and the MKV estimate is that sample rewrapped, the size MKV's own encode
// would give.
void TestSizeSampler::mkvRewrapsTheMp4Sample()
{
    const QString input = media(QStringLiteral("film.mkv"));
    const auto probe = FFmpeg::probeNow(input);
    QVERIFY(probe);
    const qsizetype before = leftovers();
    // At normal priority (the last argument) throughout: on a loaded machine the
    // background one would starve the suite past its time limit.
    const auto both = SizeSampler::measureAll(input, probe->duration(), targets({"mp4", "mkv"}), probe, {}, 0);
    const QStringList shared = runs();
    // The 30 s film gives three slices, so H.264 is encoded once per slice and never again for
    // mkv.
    QCOMPARE(shared.join(' ').count(QStringLiteral("libx264")), 3);
    // mkv's three slices are stream copies of mp4's samples.
    QCOMPARE(shared.filter(QStringLiteral(" -c copy ")).size(), 3);
    QVERIFY(both.value("mp4") && both.value("mkv"));

    QFile::remove(m_log);
    const auto alone = SizeSampler::measureAll(input, probe->duration(), targets({"mkv"}), probe, {}, 0);
    // Measured alone, mkv encodes its own three H.264 slices.
    QCOMPARE(runs().join(' ').count(QStringLiteral("libx264")), 3);
    QVERIFY(alone.value("mkv"));
    // Rewrapped and self-encoded mkv estimates must agree within 2 %.
    const double ratio = double(both.value("mkv")->bytes) / double(alone.value("mkv")->bytes);
    QVERIFY2(qAbs(ratio - 1) < 0.02, qPrintable(QString::number(ratio)));
    // No slice files are left in TMPDIR.
    QCOMPARE(leftovers(), before);
}

// AVI and MPEG-4 Part 2 in MP4 encode the same picture: measured together, MPEG-4 is
// encoded once per slice and AVI's estimate is that picture with its own MP3 sound,
// the size its own encode would give.
void TestSizeSampler::aviTakesThePart2Picture()
{
    const QString input = media(QStringLiteral("film.mkv"));
    const auto probe = FFmpeg::probeNow(input);
    QVERIFY(probe);
    const qsizetype before = leftovers();
    const auto both = SizeSampler::measureAll(input, probe->duration(), targets({"mp4-part2", "avi"}), probe, {}, 0);
    const QStringList shared = runs();
    // MPEG-4 Part 2 is encoded once per slice only, shared with AVI.
    QCOMPARE(shared.join(' ').count(QStringLiteral("-c:v mpeg4")), 3);
    // Each picture run copies the shared video and encodes the sound with libmp3lame, once per
    // slice.
    const QStringList pictures = shared.filter(QStringLiteral(" -c:v copy -c:a libmp3lame "));
    QCOMPARE(pictures.size(), 3);
    QVERIFY(both.value("mp4-part2") && both.value("avi"));

    QFile::remove(m_log);
    const auto alone = SizeSampler::measureAll(input, probe->duration(), targets({"avi"}), probe, {}, 0);
    QCOMPARE(runs().join(' ').count(QStringLiteral("-c:v mpeg4")), 3);
    QVERIFY(alone.value("avi"));
    const double ratio = double(both.value("avi")->bytes) / double(alone.value("avi")->bytes);
    QVERIFY2(qAbs(ratio - 1) < 0.02, qPrintable(QString::number(ratio)));
    QCOMPARE(leftovers(), before);
}

void TestSizeSampler::estimatesMatchRealConversions_data()
{
    QTest::addColumn<QStringList>("together");
    QTest::addColumn<QString>("checked");
    QTest::newRow("mkv rewrapped from mp4") << QStringList {"mp4", "mkv"} << "mkv";
    QTest::newRow("mp4 beside mkv") << QStringList {"mp4", "mkv"} << "mp4";
    QTest::newRow("mkv alone") << QStringList {"mkv"} << "mkv";
    // ProRes is intra-only, so a few frames already give its rate.
    QTest::newRow("prores from a few frames") << QStringList {"mov-prores"} << "mov-prores";
}

// Within a quarter of the real file, and the real file within the stated range
// widened by the same quarter.
void TestSizeSampler::estimatesMatchRealConversions()
{
    QFETCH(QStringList, together);
    QFETCH(QString, checked);
    const QString input = media(QStringLiteral("film.mkv"));
    const auto probe = FFmpeg::probeNow(input);
    QVERIFY(probe);
    // The trailing 0 keeps normal priority; value() gives nullopt when the target got no estimate.
    const auto estimate = SizeSampler::measureAll(input, probe->duration(), targets(together), probe, {}, 0)
                              .value(checked);
    QVERIFY(estimate);
    const ConvertTarget t = *ConvertTarget::byID(checked);
    const QString output = media(QStringLiteral("real.") + t.ext);
    // The real whole conversion, with the queue's arguments, must exit with 0.
    QCOMPARE(
        run(FFmpeg::ffmpeg(),
            FFmpeg::Job::prefix() + Converting::ffmpegArguments(input, output, t, ConvertKind::video, probe, {})),
        0);
    const double real = double(QFileInfo(output).size());
    QFile::remove(output);
    const QString figures = QStringLiteral("estimate %1 (%2..%3), real %4")
                                .arg(estimate->bytes)
                                .arg(estimate->low)
                                .arg(estimate->high)
                                .arg(qint64(real));
    // An estimate of 1000 passes for a real size strictly between 800 and about 1333.
    QVERIFY2(qAbs(double(estimate->bytes) / real - 1) < 0.25, qPrintable(figures));
    // With low 900 and high 1100, the real size must lie within 675..1375.
    QVERIFY2(double(estimate->low) * 0.75 <= real && real <= double(estimate->high) * 1.25, qPrintable(figures));
    // Logged on success too, so the figures show in the test output.
    qInfo("%s: %s", qPrintable(checked), qPrintable(figures));
}

void TestSizeSampler::stalledInputEnds_data()
{
    QTest::addColumn<bool>("stop");  // stopped by the caller, or left to the stall limit
    QTest::newRow("an input that never answers is given up") << false;
    QTest::newRow("a stop ends the wait at once") << true;
}

// A named pipe nobody writes to stands for a share that stopped answering: ffmpeg
// waits on it for good, using no processor time.
void TestSizeSampler::stalledInputEnds()
{
    QFETCH(bool, stop);
    const QString fifo = media(QStringLiteral("stalled.mkv"));
    QFile::remove(fifo);
    // Opening the pipe for reading blocks until a writer appears, and none does.
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Probed from the real film, since probing the pipe would block; its duration and streams
    // drive the sampling.
    const auto probe = FFmpeg::probeNow(media(QStringLiteral("film.mkv")));
    QVERIFY(probe);
    const qsizetype before = leftovers();
    JobControl control;
    std::optional<QHash<QString, std::optional<SizeSampler::Estimate>>> result;
    // Stopping rows get a ten-minute stall limit so only the stop can end the wait; the other row
    // relies on a 1.5 s limit.
    const int stallMs = stop ? 10 * 60 * 1000 : 1500;
    // measureAll blocks, so it runs on its own thread; result is set only if it returns.
    std::unique_ptr<QThread> worker(QThread::create([&] {
        result = SizeSampler::measureAll(fifo, probe->duration(), targets({"mp4"}), probe, {}, 0, &control, stallMs);
    }));
    worker->start();
    if (stop) {
        // Whatever waits on the pipe then (the keyframe probe, or ffmpeg) is ended.
        QTest::qWait(1000);
        control.requestStop();
    } else {
        // The keyframe probe given up at the stall limit, ffmpeg started, blocked on the pipe.
        QTRY_VERIFY_WITH_TIMEOUT(runs().size() == 1, 30000);
    }
    // Thirty seconds for the sampler to react to the stall or the stop and return.
    const bool ended = worker->wait(30000);
    if (!ended) {
        // Let the pipe answer (end of file) so the stuck run ends before the test does.
        const int end = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
        if (end >= 0)
            ::close(end);
        // Waits without a limit, so the thread does not outlive the locals it captured by
        // reference.
        worker->wait();
    }
    QVERIFY(ended);
    QVERIFY(result);
    // A stalled or stopped input leaves the target without an estimate.
    QCOMPARE(result->value(QStringLiteral("mp4")), std::nullopt);
    // Temporary slices are removed even when a measurement is abandoned.
    QCOMPARE(leftovers(), before);
}

QTEST_GUILESS_MAIN(TestSizeSampler)
#include "tst_sizesampler.moc"
