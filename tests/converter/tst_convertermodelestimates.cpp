/*
 * Tests how the converter predicts output sizes. Audio targets and rewraps get a size worked out
 * from the probe or the source size. Video targets are measured by SizeSampler, which encodes a
 * few short slices starting on source keyframes (or the whole file when it is short) and scales
 * their sizes up to the full duration with a low/high range. Pure helpers are checked against
 * worked numbers, while measure and measureAll run ffmpeg on real media and are compared with real
 * encodes. The ConverterModel tests then follow which format is measured and when, how results are
 * cached under sampleKey, and how a conversion or a changed setting stops a measurement.
 */
#include "converter/ConverterModelFixture.h"
#include "converter/Converting.h"
#include "converter/SizeSampler.h"

#include <QSignalSpy>
#include <QTest>

using namespace TestSupport;

// Size estimates: computed sizes, sampled slices and the format grid's measurements.
class TestConverterModelEstimates : public QObject, private ConverterModelFixture
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void calculatedSizes_data();
    void calculatedSizes();
    void needsSample_data();
    void needsSample();
    void sliceStarts_data();
    void sliceStarts();
    void sliceArguments();
    void measureWholeFileIsExact();
    void measureSlicesLeavesNothing();
    void slicesStartOnKeyframes();
    void measureFailsWithoutFile();
    void extrapolate_data();
    void extrapolate();
    void measureAllShareOneRun();
    void measureAllKeepsWhatWorks();
    void spreadFollowsTheSlices();
    void everyFormatFastOnesFirst();
    void measureNextRulesAndCache();
    void noSamplingDuringConversions();
    void supersededEstimateStops_data();
    void supersededEstimateStops();
    void noDurationNoEstimate();
};

void TestConverterModelEstimates::initTestCase()
{
    QVERIFY(makeHome());
    // thirty.mkv has a keyframe every 10 s, varied.mkv has a grainy middle, and dump.m2ts probes
    // with zero duration; later tests depend on each of these.
    QVERIFY(makeMediaFiles({"clip.mkv", "thirty.mkv", "silent.mkv", "varied.mkv", "song.mp3", "dump.m2ts"}));
}

void TestConverterModelEstimates::init()
{
    QVERIFY(makeWork());
}

void TestConverterModelEstimates::cleanup()
{
    dropWork();
}

void TestConverterModelEstimates::calculatedSizes_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QByteArray>("probe");
    QTest::addColumn<qint64>("sourceSize");
    QTest::addColumn<QString>("quality");
    QTest::addColumn<qint64>("expected");  // -1: absent
    const QByteArray mp3 = R"({"streams":[{"index":0,"codec_type":"audio","channels":2,"sample_rate":"44100"}],
                               "format":{"duration":"180"}})";
    const QByteArray stereo60 = R"({"streams":[{"index":0,"codec_type":"audio","channels":2,"sample_rate":"44100"}],
                                    "format":{"duration":"60"}})";
    const QByteArray bare = R"({"streams":[{"index":0,"codec_type":"audio"}],"format":{"duration":"10"}})";
    const QByteArray mono0 = R"({"streams":[{"index":0,"codec_type":"audio","channels":0,"sample_rate":"x"}],
                                 "format":{"duration":"10"}})";
    const QByteArray noAudio = R"({"streams":[{"index":0,"codec_type":"video"}],"format":{"duration":"10"}})";
    const QByteArray noDuration = R"({"streams":[{"index":0,"codec_type":"audio"}]})";
    // Lossy audio size is duration × bitrate in kbit/s × 125 bytes per kbit. Balanced m4a is 192
    // kbit/s, so 180 × 192 × 125 = 4320000.
    QTest::newRow("3 min mp3 to m4a balanced") << "m4a" << mp3 << qint64(0) << "balanced" << qint64(4320000);
    QTest::newRow("m4a best") << "m4a" << mp3 << qint64(0) << "best" << qint64(180 * 256 * 125);
    QTest::newRow("mp3 small") << "mp3" << mp3 << qint64(0) << "small" << qint64(180 * 128 * 125);
    QTest::newRow("mp3 best") << "mp3" << mp3 << qint64(0) << "best" << qint64(180 * 320 * 125);
    QTest::newRow("opus balanced") << "opus" << mp3 << qint64(0) << "balanced" << qint64(180 * 128 * 125);
    // Uncompressed PCM uses two bytes per sample: 60 s × 44100 Hz × 2 channels × 2 bytes =
    // 10584000, whatever the quality.
    QTest::newRow("60 s stereo to wav") << "wav" << stereo60 << qint64(0) << "small" << qint64(10584000);
    QTest::newRow("60 s stereo to aiff") << "aiff" << stereo60 << qint64(0) << "best" << qint64(10584000);
    // Lossless targets are taken as 0.6 of PCM: 10584000 × 0.6 = 6350400.
    QTest::newRow("60 s stereo to flac") << "flac" << stereo60 << qint64(0) << "balanced" << qint64(6350400);
    QTest::newRow("alac like flac") << "alac" << stereo60 << qint64(0) << "balanced" << qint64(6350400);
    // With channels and rate missing, the defaults give 10 s × 44100 × 2 × 2 = 1764000.
    QTest::newRow("defaults: 2 ch, 44.1 kHz") << "wav" << bare << qint64(0) << "balanced" << qint64(1764000);
    // Zero channels is raised to one and the unreadable rate falls back to 44100 Hz: 10 × 44100 ×
    // 1 × 2 = 882000.
    QTest::newRow("at least one channel, unreadable rate")
        << "wav" << mono0 << qint64(0) << "balanced" << qint64(882000);
    // A rewrap copies the streams, so the estimate is the source size itself and needs no probe.
    QTest::newRow("rewrap keeps the size")
        << "mp4-copy" << QByteArray() << qint64(700000000) << "small" << qint64(700000000);
    // The cases from here on give no computed size: missing audio, duration or probe, and video or
    // picture targets, which are sampled or not estimated at all.
    QTest::newRow("no audio stream") << "mp3" << noAudio << qint64(5) << "balanced" << qint64(-1);
    QTest::newRow("no duration") << "mp3" << noDuration << qint64(5) << "balanced" << qint64(-1);
    QTest::newRow("no probe") << "mp3" << QByteArray() << qint64(5) << "balanced" << qint64(-1);
    QTest::newRow("video target") << "mp4" << mp3 << qint64(5) << "balanced" << qint64(-1);
    QTest::newRow("picture target") << "jpeg" << mp3 << qint64(5) << "balanced" << qint64(-1);
}

void TestConverterModelEstimates::calculatedSizes()
{
    QFETCH(QString, target);
    QFETCH(QByteArray, probe);
    QFETCH(qint64, sourceSize);
    QFETCH(QString, quality);
    QFETCH(qint64, expected);
    // An empty probe column stands for no probe at all; any other JSON must parse, or the row
    // would test the wrong case.
    const auto p = probe.isEmpty() ? std::nullopt : probeJson(probe);
    QVERIFY(probe.isEmpty() || p);
    const auto size = Converting::calculatedSize(*ConvertTarget::byID(target), p, sourceSize,
                                                 ConvertOptions {*ConvertQuality::fromRawValue(quality), 0});
    QCOMPARE(size.value_or(-1), expected);
}

void TestConverterModelEstimates::needsSample_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("needs");
    for (const char *id : {"mp4", "mp4-hevc", "mov-prores", "mkv", "webm", "mp4-part2", "avi", "gif"})
        QTest::newRow(id) << QString::fromLatin1(id) << true;
    for (const char *id : {"mp4-copy", "mp3", "wav", "jpeg", "gif-still", "pdf", "pdf-png", "docx"})
        QTest::newRow(id) << QString::fromLatin1(id) << false;
}

void TestConverterModelEstimates::needsSample()
{
    QFETCH(QString, target);
    QFETCH(bool, needs);
    QCOMPARE(Converting::needsSample(*ConvertTarget::byID(target)), needs);
}

void TestConverterModelEstimates::sliceStarts_data()
{
    QTest::addColumn<double>("duration");
    QTest::addColumn<double>("length");
    QTest::addColumn<QList<double>>("starts");
    // Slices are centred at 20 %, 50 % and 80 % of the duration: for 100 s the centres are 20, 50
    // and 80, and each start is moved back by half the 2.5 s length.
    QTest::newRow("100 s") << 100.0 << 2.5 << QList<double> {18.75, 48.75, 78.75};
    QTest::newRow("600 s") << 600.0 << 2.5 << QList<double> {118.75, 298.75, 478.75};
    // 12 s with 1 s slices: centres 2.4, 6 and 9.6, less 0.5 each, give 1.9, 5.5 and 9.1.
    QTest::newRow("12 s, 1 s slices") << 12.0 << 1.0 << QList<double> {1.9, 5.5, 9.1};
    // Slices that would cover half the source or more: the whole of it, once.
    QTest::newRow("6 s, 1 s slices, whole") << 6.0 << 1.0 << QList<double> {};
    // Three 2.5 s slices make 7.5 s, which is at least half of 14 s, so no starts are returned and
    // the source is encoded whole.
    QTest::newRow("14 s, 2.5 s slices, whole") << 14.0 << 2.5 << QList<double> {};
    QTest::newRow("2 s, 0.4 s slices, whole") << 2.0 << 0.4 << QList<double> {};
}

void TestConverterModelEstimates::sliceStarts()
{
    QFETCH(double, duration);
    QFETCH(double, length);
    QFETCH(QList<double>, starts);
    const QList<double> got = SizeSampler::sliceStarts(duration, length);
    QCOMPARE(got.size(), starts.size());
    for (int i = 0; i < got.size(); ++i)
        QVERIFY2(qAbs(got[i] - starts[i]) < 1e-9, qPrintable(QString::number(got[i])));
}

void TestConverterModelEstimates::sliceArguments()
{
    const ConvertTarget webm = *ConvertTarget::byID(QStringLiteral("webm"));
    const ConvertTarget mkv = *ConvertTarget::byID(QStringLiteral("mkv"));
    // Fast encoders take 2.5 s slices, slow ones 2 s, and VP9 asks for 1 s.
    const ConvertTarget hevc = *ConvertTarget::byID(QStringLiteral("mp4-hevc"));
    for (const auto &[target, length] :
         {std::pair {mkv, "2.500"}, std::pair {hevc, "2.000"}, std::pair {webm, "1.000"}}) {
        // Each target writes to an output with its own extension, and the same path is passed to
        // ffmpegArguments so both halves of the list can be compared.
        const QString out = "/tmp/o." + target.ext;
        const QStringList slice = SizeSampler::sliceArguments("/in.mkv", out, 12.5, target, std::nullopt, {});
        // The start is written with three decimals and the length depends on the target's encoder;
        // everything after -t must equal the plain conversion arguments.
        const QStringList head {"-hide_banner", "-nostdin", "-y", "-loglevel", "error", "-ss", "12.500", "-t", length};
        QCOMPARE(slice.mid(0, head.size()), head);
        QCOMPARE(slice.mid(head.size()),
                 Converting::ffmpegArguments("/in.mkv", out, target, ConvertKind::video, std::nullopt, {}));
    }
    // A start of -1 asks for the whole file: there is neither -ss nor -t, so -i directly follows
    // the five fixed options.
    const QStringList whole = SizeSampler::sliceArguments("/in.mkv", "/tmp/o.webm", -1, webm, std::nullopt, {});
    QVERIFY(!whole.contains(QStringLiteral("-ss")));
    QCOMPARE(whole.at(5), QStringLiteral("-i"));
    // Audio targets never take the cover-art branch when sampled.
    const auto cover = probeJson(R"({"streams":[{"index":0,"codec_type":"audio"},
        {"index":1,"codec_type":"video","disposition":{"attached_pic":1}}],"format":{"duration":"9"}})");
    // Even with an attached picture in the probe, an mp3 sample drops video with -vn.
    QVERIFY(SizeSampler::sliceArguments("/a.mp3", "/o.mp3", -1, *ConvertTarget::byID("mp3"), cover, {})
                .contains(QStringLiteral("-vn")));
}

void TestConverterModelEstimates::measureWholeFileIsExact()
{
    const QString input = media("clip.mkv");
    const auto probe = FFmpeg::probeNow(input);
    QVERIFY(probe);
    const ConvertTarget mp4 = *ConvertTarget::byID(QStringLiteral("mp4"));
    // The clip is short enough that measure encodes it whole, so its result must match a real
    // whole-file encode byte for byte.
    const auto estimate = SizeSampler::measure(input, probe->duration(), mp4, probe, {});
    QVERIFY(estimate);
    const QString output = m_work->filePath(QStringLiteral("whole.mp4"));
    // -1 as the start reproduces that whole-file run; the output is written into the work folder
    // so cleanup removes it.
    QCOMPARE(run(FFmpeg::ffmpeg(), SizeSampler::sliceArguments(input, output, -1, mp4, probe, {})), 0);
    QCOMPARE(*estimate, QFileInfo(output).size());
}

void TestConverterModelEstimates::measureSlicesLeavesNothing()
{
    const auto leftovers = [] {
        // Counts measure's scratch outputs in the temp folder, so the test can show none are left
        // behind.
        return QDir::temp().entryList({QStringLiteral("converter-estimate-*")}, QDir::Files).size();
    };
    const qsizetype before = leftovers();
    const QString input = media("thirty.mkv");
    const auto probe = FFmpeg::probeNow(input);
    QVERIFY(probe);
    const ConvertTarget mkv = *ConvertTarget::byID(QStringLiteral("mkv"));
    const ConvertOptions small {ConvertQuality::small, 0};
    const auto estimate = SizeSampler::measure(input, probe->duration(), mkv, probe, small);
    QVERIFY(estimate);
    // Three real slices of 1.2 s (12 % of 30 s) meant for 5.4, 14.4 and 23.4 s, from
    // the keyframes before (about 0, 10 and 20 s), each less the part of its first
    // keyframe's excess x264's own keyframes would not bring, summed and extrapolated.
    const double length = SizeSampler::sliceLength(mkv, probe->duration());
    // For mkv the slice length is 4 % of the duration: 1.2 s for this 30 s file.
    QVERIFY(qAbs(length - probe->duration() * 0.04) < 1e-9);
    qint64 total = 0;
    const QList<double> starts = SizeSampler::sliceStarts(probe->duration(), length);
    QCOMPARE(starts.size(), 3);
    const QList<std::optional<double>> keyframes = SizeSampler::keyframesAtOrBefore(input, starts);
    QCOMPARE(keyframes.size(), 3);
    qint64 surplus = 0;
    for (const std::optional<double> &start : keyframes) {
        QVERIFY(start);
        const QString out = m_work->filePath(QStringLiteral("slice.mkv"));
        const QString statistics = m_work->filePath(QStringLiteral("slice.vstats"));
        QCOMPARE(run(FFmpeg::ffmpeg(),
                     QStringList {"-vstats_file", statistics, "-vstats_version", "2"}
                         + SizeSampler::sliceArguments(input, out, *start, mkv, probe, small, probe->duration())),
                 0);
        QFile file(statistics);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QHash<int, SizeSampler::FirstKeyframe> first = SizeSampler::keyframeSurplus(file.readAll());
        QVERIFY(first.contains(0));
        const SizeSampler::FirstKeyframe keyframe = first.value(0);
        surplus += keyframe.surplus;
        // frames/250 is the share of that keyframe's surplus a normal encode would still pay; the
        // rest is taken off the slice's size.
        const double kept = double(keyframe.frames) / 250;
        QVERIFY(kept > 0 && kept < 1);
        total += QFileInfo(out).size() - qint64(double(keyframe.surplus) * (1 - kept));
    }
    QVERIFY2(surplus > 0, "no slice began with a keyframe bigger than its other pictures");
    // The estimate is the sum of the corrected slice sizes scaled by the duration over the 3 × 1.2
    // s measured: duration × total / (3 × length).
    QCOMPARE(*estimate, qint64(probe->duration() * double(total) / (3 * length)));
    QCOMPARE(leftovers(), before);
}

// Slices start on the source's keyframes (every 10 s in this file), so they decode
// nothing they do not encode.
void TestConverterModelEstimates::slicesStartOnKeyframes()
{
    const QString input = media("thirty.mkv");
    // The picture starts a little after 0 (the sound's encoder delay).
    const auto first = SizeSampler::keyframesAtOrBefore(input, {0.5}).value(0);
    // The first keyframe of the picture comes within 0.1 s of zero; later keyframes are expected
    // that far past 0, 10 and 20 s.
    QVERIFY(first && *first < 0.1);
    // Asked together, in one ffprobe run, in any order.
    const QList<double> times {5.25, 14.25, 23.25, 10.5, 29.9, 12.0};
    // The keyframe found for each time above: 14.25, 10.5 and 12.0 all fall back to the one near
    // 10 s, and 23.25 and 29.9 to the one near 20 s.
    const QList<double> after {0.0, 10.0, 20.0, 10.0, 20.0, 10.0};
    const QList<std::optional<double>> found = SizeSampler::keyframesAtOrBefore(input, times);
    QCOMPARE(found.size(), times.size());
    for (qsizetype i = 0; i < times.size(); ++i) {
        QVERIFY2(found.at(i), qPrintable(QString::number(times.at(i))));
        QVERIFY2(qAbs(*found.at(i) - (*first + after.at(i))) <= 0.001, qPrintable(QString::number(*found.at(i))));
    }
    // A missing file still gives one entry per requested time, each empty.
    const auto gone = SizeSampler::keyframesAtOrBefore(m_work->filePath(QStringLiteral("gone.mkv")), {5, 15});
    QCOMPARE(gone.size(), 2);
    QVERIFY(!gone.at(0) && !gone.at(1));
}

void TestConverterModelEstimates::measureFailsWithoutFile()
{
    const ConvertTarget mp4 = *ConvertTarget::byID(QStringLiteral("mp4"));
    QVERIFY(!SizeSampler::measure(m_work->filePath(QStringLiteral("gone.mkv")), 30, mp4, std::nullopt, {}));
    // A duration of zero gives no estimate even for a file that exists.
    QVERIFY(!SizeSampler::measure(media("clip.mkv"), 0, mp4, std::nullopt, {}));
}

void TestConverterModelEstimates::extrapolate_data()
{
    QTest::addColumn<QList<qint64>>("sizes");
    QTest::addColumn<double>("length");
    QTest::addColumn<double>("duration");
    QTest::addColumn<bool>("whole");
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<qint64>("low");
    QTest::addColumn<qint64>("high");
    // The whole flag returns the single size unchanged, with no range.
    QTest::newRow("whole file is exact") << QList<qint64> {1234567} << 5.0 << 10.0 << true << qint64(1234567)
                                         << qint64(1234567) << qint64(1234567);
    // 100 s from 5 s slices (their keyframe surplus already out): 100 * mean / 5.
    QTest::newRow("slices that agree give no spread")
        << QList<qint64> {1000000, 1040000, 1020000} << 5.0 << 100.0 << false << qint64(20400000) << qint64(20400000)
        << qint64(20400000);
    // Mean 1000000 scales to 20000000; the smallest slice, 500000 × 20 = 10000000, gives the low
    // end and 1500000 × 20 = 30000000 the high end.
    QTest::newRow("slices that disagree give their range")
        << QList<qint64> {500000, 1000000, 1500000} << 5.0 << 100.0 << false << qint64(20000000) << qint64(10000000)
        << qint64(30000000);
    // 400000 × 100 / 2 = 20000000: each slice is scaled by its own 2 s length, not a fixed one.
    QTest::newRow("short slices scale by their own length")
        << QList<qint64> {400000, 400000, 400000} << 2.0 << 100.0 << false << qint64(20000000) << qint64(20000000)
        << qint64(20000000);
    // With no sizes, all three values are zero.
    QTest::newRow("nothing measured") << QList<qint64> {} << 5.0 << 100.0 << false << qint64(0) << qint64(0)
                                      << qint64(0);
}

void TestConverterModelEstimates::extrapolate()
{
    QFETCH(QList<qint64>, sizes);
    QFETCH(double, length);
    QFETCH(double, duration);
    QFETCH(bool, whole);
    QFETCH(qint64, bytes);
    QFETCH(qint64, low);
    QFETCH(qint64, high);
    const SizeSampler::Estimate got = SizeSampler::extrapolate(sizes, length, duration, whole);
    QCOMPARE(got.bytes, bytes);
    QCOMPARE(got.low, low);
    QCOMPARE(got.high, high);
}

// One ffmpeg run per slice reads the input once and writes every target's output;
// the slow encoder's output stops after its shorter slice.
void TestConverterModelEstimates::measureAllShareOneRun()
{
    const ConvertTarget mkv = *ConvertTarget::byID(QStringLiteral("mkv"));
    const ConvertTarget webm = *ConvertTarget::byID(QStringLiteral("webm"));
    const QStringList args = SizeSampler::sliceArguments("/in.mkv", {"/t/a.mkv", "/t/b.webm"}, 12.5, {mkv, webm},
                                                         std::nullopt, {});
    // One input is read for both targets.
    QCOMPARE(args.count(QStringLiteral("-i")), 1);
    // The shared input section seeks to 12.500 and reads 2.500 s, the fast encoder's longer slice.
    QCOMPARE(args.mid(5, 4), QStringList({"-ss", "12.500", "-t", "2.500"}));
    const qsizetype mkvOut = args.indexOf(QStringLiteral("/t/a.mkv"));
    QVERIFY(mkvOut > 0 && mkvOut < args.size() - 1);
    // After the mkv output, the webm output's own options start with -t 1.000, so VP9 encodes only
    // a 1 s slice of what was read.
    QCOMPARE(args.mid(mkvOut + 1, 2), QStringList({"-t", "1.000"}));
    QCOMPARE(args.last(), QStringLiteral("/t/b.webm"));

    const auto leftovers = [] {
        return QDir::temp().entryList({QStringLiteral("converter-estimate-*")}, QDir::Files).size();
    };
    const qsizetype before = leftovers();
    const QString input = media("thirty.mkv");
    const auto probe = FFmpeg::probeNow(input);
    QVERIFY(probe);
    // Without options the default quality is used, so the comparison with measure below compares
    // like with like.
    const auto all = SizeSampler::measureAll(input, probe->duration(), {mkv, webm}, probe, {});
    QCOMPARE(all.size(), 2);
    for (const ConvertTarget &t : {mkv, webm}) {
        const auto estimate = all.value(t.id);
        QVERIFY2(estimate && estimate->bytes > 0, qPrintable(t.id));
        QVERIFY(estimate->low <= estimate->bytes && estimate->bytes <= estimate->high);
    }
    // Within a tenth of the target measured alone: the shared run encodes the same frames.
    const qint64 alone = SizeSampler::measure(input, probe->duration(), mkv, probe, {}).value_or(0);
    QVERIFY2(qAbs(double(all.value("mkv")->bytes) / double(alone) - 1) < 0.1,
             qPrintable(QStringLiteral("%1 vs %2").arg(all.value("mkv")->bytes).arg(alone)));
    QCOMPARE(leftovers(), before);
}

// A target ffmpeg cannot make from this file does not take the others down with it.
void TestConverterModelEstimates::measureAllKeepsWhatWorks()
{
    const ConvertTarget gif = *ConvertTarget::byID(QStringLiteral("gif"));
    const ConvertTarget mp3 = *ConvertTarget::byID(QStringLiteral("mp3"));  // the file has no sound
    const auto all = SizeSampler::measureAll(media("silent.mkv"), 2.0, {gif, mp3}, std::nullopt, {});
    // The key for mp3 is present but holds no estimate, which tells a failed target apart from one
    // that was never asked for.
    QVERIFY(all.contains(QStringLiteral("mp3")) && !all.value(QStringLiteral("mp3")));
    QVERIFY(all.value(QStringLiteral("gif")).value_or(SizeSampler::Estimate {}).bytes > 0);
}

void TestConverterModelEstimates::spreadFollowsTheSlices()
{
    const ConvertTarget mp4 = *ConvertTarget::byID(QStringLiteral("mp4"));
    const auto varied = FFmpeg::probeNow(media("varied.mkv"));
    QVERIFY(varied);
    const auto spread = SizeSampler::measureAll(media("varied.mkv"), varied->duration(), {mp4}, varied, {})
                            .value("mp4");
    QVERIFY(spread);
    QVERIFY2(spread->low < spread->bytes && spread->bytes < spread->high,
             qPrintable(QStringLiteral("%1 %2 %3").arg(spread->low).arg(spread->bytes).arg(spread->high)));
    // The range comes from the slices themselves: the costly middle slice pushes the high end past
    // twice the low one.
    QVERIFY(spread->high > 2 * spread->low);  // the grainy middle costs far more
    // The model hands the range on beside the estimate.
    auto model = newModel();
    model->add({media("varied.mkv")});
    const QUuid id = model->items().first().id;
    // Polls until the model has a result for the chosen mp4 format; sampling a real file can take
    // minutes on a slow machine.
    QTRY_VERIFY_WITH_TIMEOUT(!model->isEstimating(*model->item(id), mp4), 120000);
    const auto range = model->sizeEstimate(*model->item(id), mp4);
    QVERIFY(range);
    QCOMPARE(range->estimate, *model->estimate(*model->item(id), mp4));
    QVERIFY(range->estimateLow < range->estimate && range->estimate < range->estimateHigh);
    // With a single video row, the total's range equals that row's range.
    const auto total = model->estimatedTotal(ConvertKind::video, mp4);
    QCOMPARE(total.estimateLow, range->estimateLow);
    QCOMPARE(total.estimateHigh, range->estimateHigh);
}

void TestConverterModelEstimates::everyFormatFastOnesFirst()
{
    auto model = newModel();
    model->setChoice(QStringLiteral("webm"), ConvertKind::video);
    model->add({media("clip.mkv")});
    QTRY_VERIFY_WITH_TIMEOUT(
        !model->isEstimating(*model->item(model->items().first().id), *ConvertTarget::byID("webm")), 60000);
    // The chosen webm format is measured first; waiting for sampling to stop makes sure no other
    // run is still going when the spy below starts.
    QTRY_VERIFY(!model->sampling());
    // Only the chosen format until every format is asked for.
    const ConverterModel::Item clip = *model->item(model->items().first().id);
    // Before every format is asked for, mp4 is never measured, so it still shows as estimating.
    QVERIFY(model->isEstimating(clip, *ConvertTarget::byID("mp4")));
    QList<QStringList> runs;  // the formats each measurement delivered
    // Keys already sampled are ignored; each later estimatesChanged records only the target ids
    // newly added, taken from the second field of the sample key.
    QStringList before = model->sampled().keys();
    connect(model.get(), &ConverterModel::estimatesChanged, this, [&] {
        QStringList fresh;
        for (const QString &key : model->sampled().keys()) {
            if (!before.contains(key))
                fresh << key.section(QLatin1Char('|'), 1, 1);
        }
        fresh.sort();
        before = model->sampled().keys();
        if (!fresh.isEmpty())
            runs << fresh;
    });
    model->setEstimateEveryFormat(true);
    // Turning on every format starts two further measurements: one shared run for the fast
    // encoders, then one for the slow ones.
    QTRY_VERIFY_WITH_TIMEOUT(runs.size() == 2, 120000);
    QCOMPARE(runs.at(0), QStringList({"avi", "gif", "mkv", "mp4", "mp4-part2"}));  // fast encoders together
    QCOMPARE(runs.at(1), QStringList({"mov-prores", "mp4-hevc"}));  // then the slow ones (VP9 came first)
    for (const ConvertTarget &t : ConvertTarget::targets(ConvertKind::video)) {
        const auto range = model->sizeEstimate(*model->item(clip.id), t);
        QVERIFY2(range && range->estimate > 0, qPrintable(t.id));
        // A whole-file sample is exact: no range.
        QCOMPARE(range->estimateLow, range->estimate);
        QCOMPARE(range->estimateHigh, range->estimate);
    }
}

void TestConverterModelEstimates::measureNextRulesAndCache()
{
    auto model = newModel();
    QSignalSpy sampling(model.get(), &ConverterModel::samplingChanged);
    model->add({media("clip.mkv"), media("song.mp3")});
    const ConverterModel::Item clip = model->items().first();
    const ConvertTarget mp4 = *ConvertTarget::byID(QStringLiteral("mp4"));
    // Before the probe returns, both a sampled video target and a computed audio target report
    // that they are still estimating.
    QVERIFY(model->isEstimating(clip, mp4));  // probe not back yet
    QVERIFY(model->isEstimating(model->items().at(1), *ConvertTarget::byID("mp3")));
    const QString balanced = ConverterModel::sampleKey(clip.id, "mp4", ConvertQuality::balanced, 0);
    // Sample keys are the upper-case id without braces, then target, quality and size, joined by
    // bars.
    QVERIFY(balanced.startsWith(clip.id.toString(QUuid::WithoutBraces).toUpper() + "|mp4|balanced|0"));
    QTRY_VERIFY_WITH_TIMEOUT(model->sampled().contains(balanced), 60000);
    // samplingChanged fired twice, on and off, so both rows were served by one measurement.
    QCOMPARE(sampling.count(), 2);  // on, then off: one measurement
    QVERIFY(!model->isEstimating(*model->item(clip.id), mp4));
    const qint64 first = *model->estimate(*model->item(clip.id), mp4);
    QVERIFY(first > 0);
    const auto total = model->estimatedTotal(ConvertKind::video, mp4);
    // With the clip as the only video row, the video total is its estimate, with none left
    // pending.
    QCOMPARE(total.bytes, first);
    QVERIFY(total.any && !total.pending);
    QCOMPARE(model->originalTotal(ConvertKind::video), QFileInfo(media("clip.mkv")).size());
    // The song's size is computed, not sampled.
    const auto song = model->estimatedTotal(ConvertKind::audio, *ConvertTarget::byID("mp3"));
    QVERIFY(song.any && !song.pending);
    // The mp3 is never sampled: its balanced size is computed as duration × 192 kbit/s × 125.
    QCOMPARE(song.bytes, qint64(model->items().at(1).probe->duration() * 192 * 125));

    model->setQuality(ConvertQuality::small);
    // The small-quality key is not in the cache, so a new measurement starts at once.
    QVERIFY(model->sampling());  // a new setting needs a new measurement
    const QString small = ConverterModel::sampleKey(clip.id, "mp4", ConvertQuality::small, 0);
    QTRY_VERIFY_WITH_TIMEOUT(model->sampled().contains(small), 60000);
    model->setQuality(ConvertQuality::balanced);
    // Switching back to balanced finds its sample already cached, so no measurement starts and the
    // old value comes back unchanged.
    QVERIFY(!model->sampling());  // cached
    QCOMPARE(model->estimate(*model->item(clip.id), mp4), std::optional<qint64>(first));

    // Only the chosen video format is measured.
    model->setChoice(QStringLiteral("mp4-copy"), ConvertKind::video);
    // A rewrap is not sampled; its estimate is the source size.
    QVERIFY(!model->sampling());
    QCOMPARE(model->estimate(*model->item(clip.id), *ConvertTarget::byID("mp4-copy")),
             std::optional<qint64>(QFileInfo(media("clip.mkv")).size()));
    const ConvertTarget gif = *ConvertTarget::byID(QStringLiteral("gif"));
    // Unchosen formats stay unmeasured and keep reporting estimating until they are chosen.
    QVERIFY(model->isEstimating(*model->item(clip.id), gif));
    model->setChoice(QStringLiteral("gif"), ConvertKind::video);
    QVERIFY(model->sampling());
    QTRY_VERIFY_WITH_TIMEOUT(!model->isEstimating(*model->item(clip.id), gif), 60000);
    QVERIFY(model->estimate(*model->item(clip.id), gif).value_or(0) > 0);
}

void TestConverterModelEstimates::noSamplingDuringConversions()
{
    QVERIFY(QFile::copy(media("thirty.mkv"), m_work->filePath("r1.mkv")));
    auto model = newModel();
    model->setChoice(QStringLiteral("mkv"), ConvertKind::video);
    model->add({m_work->filePath("r1.mkv")});
    model->convertAll();
    // Set if any measurement is seen running while a conversion runs; the test fails if it ever
    // becomes true.
    bool sampledWhileRunning = false;
    connect(model.get(), &ConverterModel::samplingChanged, this, [&] {
        if (model->sampling() && model->running() > 0)
            sampledWhileRunning = true;
    });
    model->add({media("clip.mkv")});  // waits; its probe arrives while the first file converts
    const QUuid waiting = model->items().last().id;
    const ConvertTarget mkv = *ConvertTarget::byID("mkv");
    QTRY_VERIFY_WITH_TIMEOUT(model->item(waiting)->probed, 30000);
    // The second row is probed while the first still converts, yet no sampling starts.
    QCOMPARE(model->running(), 1);
    QVERIFY(!model->sampling());
    // The queue converts it before any measurement could run: no "estimating" promise.
    QVERIFY(!model->isEstimating(*model->item(waiting), mkv));
    QVERIFY(!model->estimatedTotal(ConvertKind::video, mkv).pending);
    QTRY_VERIFY_WITH_TIMEOUT(allFinished(*model), 120000);
    QCOMPARE(model->item(waiting)->status.state, State::done);
    QVERIFY(!sampledWhileRunning);
    const QString key = ConverterModel::sampleKey(waiting, "mkv", ConvertQuality::balanced, 0);
    // The row converted without ever being measured: no result and no failure was recorded under
    // its key.
    QVERIFY(!model->sampled().contains(key) && !model->failedSamples().contains(key));
    // With nothing converting, measuring resumes for a file that waits.
    model->add({media("clip.mkv")});
    const QUuid next = model->items().last().id;
    QTRY_VERIFY_WITH_TIMEOUT(
        model->sampled().contains(ConverterModel::sampleKey(next, "mkv", ConvertQuality::balanced, 0)), 120000);
}

void TestConverterModelEstimates::supersededEstimateStops_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("next");  // the sample key measured next, if any
    QTest::newRow("size changed") << "size" << "webm|balanced|480";
    QTest::newRow("quality changed") << "quality" << "webm|small|0";
    QTest::newRow("format changed") << "format" << "mkv|balanced|0";
    QTest::newRow("file removed") << "remove" << "";
    QTest::newRow("conversion started") << "convert" << "";
}

// A measurement for settings or a file no longer wanted, or one a conversion would
// share the machine with, stops at once: it records nothing and leaves no scratch file.
void TestConverterModelEstimates::supersededEstimateStops()
{
    QFETCH(QString, change);
    QFETCH(QString, next);
    const QString input = m_work->filePath(QStringLiteral("film.mkv"));
    QVERIFY(QFile::copy(media("thirty.mkv"), input));
    auto model = newModel();
    model->setChoice(QStringLiteral("webm"), ConvertKind::video);
    // The two calls end on balanced whatever quality was stored before, so the first key below
    // matches what is measured.
    model->setQuality(ConvertQuality::best);
    model->setQuality(ConvertQuality::balanced);
    model->add({input});
    const QUuid id = model->items().first().id;
    // A 30 s source is sliced, so this measurement is slow enough to be interrupted while under
    // way.
    QTRY_VERIFY_WITH_TIMEOUT(model->sampling(), 30000);  // probed, three VP9 slices under way
    const QString first = ConverterModel::sampleKey(id, "webm", ConvertQuality::balanced, 0);
    if (change == QLatin1String("size"))
        model->setMaxSize(480);
    else if (change == QLatin1String("quality"))
        model->setQuality(ConvertQuality::small);
    else if (change == QLatin1String("format"))
        model->setChoice(QStringLiteral("mkv"), ConvertKind::video);
    else if (change == QLatin1String("remove"))
        model->remove(id);
    else
        model->convertAll();

    // The expected next key is built from this prefix and the row's short key suffix.
    const QString prefix = id.toString(QUuid::WithoutBraces).toUpper() + QLatin1Char('|');
    if (!next.isEmpty()) {
        QTRY_VERIFY_WITH_TIMEOUT(model->sampled().contains(prefix + next), 120000);
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(!model->sampling(), 30000);
    }
    QVERIFY(!model->sampled().contains(first));
    QVERIFY(!model->failedSamples().contains(first));
    if (change == QLatin1String("convert")) {
        // The measurement stopped while the conversion it gave way to still runs; the conversion
        // is then cancelled so no encoder outlives the test.
        QCOMPARE(model->running(), 1);  // stopped while the conversion still runs
        model->cancelAll();
        QTRY_VERIFY_WITH_TIMEOUT(allFinished(*model) && model->running() == 0, 30000);
    }
    QTRY_VERIFY(!model->sampling());
    // Looks in the folder named by TMPDIR for scratch files left by an interrupted measurement;
    // there must be none.
    QCOMPARE(QDir(qEnvironmentVariable("TMPDIR")).entryList({QStringLiteral("converter-estimate-*")}), QStringList());
}

void TestConverterModelEstimates::noDurationNoEstimate()
{
    auto model = newModel();
    model->add({media("dump.m2ts")});
    QTRY_VERIFY_WITH_TIMEOUT(model->items().first().probed, 30000);
    const auto item = model->items().first();
    QVERIFY(item.probe);
    // The file probes but reports zero duration, which neither the computed nor the sampled path
    // can scale.
    QCOMPARE(item.probe->duration(), 0.0);
    const ConvertTarget mp4 = *ConvertTarget::byID(QStringLiteral("mp4"));
    QVERIFY(!model->estimate(item, mp4));
    QVERIFY(!model->isEstimating(item, mp4));
    QVERIFY(!model->sampling());
    const auto total = model->estimatedTotal(ConvertKind::video, mp4);
    // With nothing to estimate, the total has no value and is not waiting for one.
    QVERIFY(!total.any && !total.pending);
}

QTEST_MAIN(TestConverterModelEstimates)
#include "tst_convertermodelestimates.moc"
