/*
 * Checks the fixed table of ConvertTarget rows: their order, ids, titles, extensions, output kinds
 * and details. It also checks which rows each input kind offers, lookup by id, equality, quality
 * and size choices, and per-row flags. Those flags decide how ffmpeg is driven and how size
 * estimates are sampled. A row that reuses another row's sample or picture is checked by building
 * ffmpeg arguments for both rows and comparing only the encoding part, so a change to one row's
 * encoder options that the other does not share fails here. The rows for the flags test come from
 * ConvertTarget::all() itself, so every target gets a case.
 */
#include "engine/ConvertTypes.h"
#include "engine/EncoderSet.h"
#include "engine/FFmpeg.h"

#include <QRegularExpression>
#include <QSet>
#include <QTest>

namespace {

// The options encoding a target's picture, without its container's tag for it; a
// format filter to the one pixel format the encoder takes changes nothing either.
QStringList pictureOptions(const ConvertTarget &target, ConvertQuality quality, int maxSize)
{
    ConvertOptions options;
    options.quality = quality;
    options.maxSize = maxSize;
    // Fixed dummy paths and software encoders make the arguments of two targets comparable.
    QStringList args = target.ffmpegArguments(QStringLiteral("/in.mkv"), QStringLiteral("/out"), ConvertKind::video,
                                              std::nullopt, options, EncoderSet::software());
    args = args.mid(args.indexOf(QStringLiteral("-c:v")));
    // Keeps only the stretch from -c:v up to -c:a. When there is no -c:a, indexOf gives -1 and
    // mid(0, -1) keeps everything to the end.
    args = args.mid(0, args.indexOf(QStringLiteral("-c:a")));
    // Each tag option is removed together with its value, since it belongs to the container.
    for (const QString &tag : {QStringLiteral("-tag:v"), QStringLiteral("-vtag")}) {
        if (const qsizetype at = args.indexOf(tag); at >= 0)
            args.remove(at, 2);
    }
    if (const qsizetype vf = args.indexOf(QStringLiteral("-vf")); vf >= 0) {
        QString chain = args.at(vf + 1);
        // Drops a trailing format=yuv420p and the comma before it. For example,
        // "scale=X,format=yuv420p" becomes "scale=X", and a chain made only of that filter becomes
        // empty, which removes the -vf pair.
        chain.remove(QRegularExpression(QStringLiteral(",?format=yuv420p$")));
        args.replace(vf + 1, chain);
        if (chain.isEmpty())
            args.remove(vf, 2);
    }
    return args;
}

}  // namespace

class TestConvertTargets : public QObject
{
    Q_OBJECT

private slots:
    void targetTable_data();
    void targetTable();
    void targetIdsUnique();
    void targetRowProperties_data();
    void targetRowProperties();
    void targetsFor_data();
    void targetsFor();
    void byID_data();
    void byID();
    void targetEquality();

    void quality_data();
    void quality();
    void optionsDefaults();
    void sizeTitles_data();
    void sizeTitles();
    void errorDescription();
};

void TestConvertTargets::targetTable_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("ext");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("detailStart");
    // Each row is tagged with its id, and n is its 1-based position in ConvertTarget::all().
    const auto row = [](int n, const char *id, const char *title, const char *ext, const char *output,
                        const char *detail) {
        QTest::newRow(id) << n << QString::fromUtf8(id) << QString::fromUtf8(title) << QString::fromUtf8(ext)
                          << QString::fromUtf8(output) << QString::fromUtf8(detail);
    };
    row(1, "mp4", "MP4 (H.264)", "mp4", "video", "Plays everywhere: Mac, Windows, phones, TVs, the web.");
    row(2, "mp4-hevc", "MP4 (HEVC / H.265)", "mp4", "video", "About half the size of H.264");
    row(3, "mp4-copy", "MP4 (rewrap, no re-encode)", "mp4", "video", "Moves the video and sound into MP4");
    row(4, "mov-prores", "MOV (ProRes 422)", "mov", "video", "For editing in Final Cut");
    row(5, "mkv", "MKV (H.264)", "mkv", "video", "Keeps every audio track and subtitle.");
    row(6, "webm", "WebM (VP9)", "webm", "video", "For websites. Slower to convert.");
    row(7, "mp4-part2", "MP4 (MPEG-4 Part 2)", "mp4", "video", "For old players, TVs, car screens and phones");
    row(8, "avi", "AVI (MPEG-4)", "avi", "video", "For old players, TVs and car screens.");
    row(9, "gif", "Animated GIF", "gif", "image", "Short silent clips for chats and web pages.");
    row(10, "mp3", "MP3", "mp3", "audio", "Plays on everything.");
    row(11, "m4a", "M4A (AAC)", "m4a", "audio", "Apple Music's format.");
    row(12, "alac", "M4A (Apple Lossless)", "m4a", "audio", "CD quality, for Apple devices.");
    row(13, "flac", "FLAC", "flac", "audio", "Lossless, open format.");
    row(14, "wav", "WAV", "wav", "audio", "Uncompressed. For editing and Windows.");
    row(15, "aiff", "AIFF", "aiff", "audio", "Uncompressed, Apple's format.");
    row(16, "opus", "Opus", "opus", "audio", "Best quality at small sizes. Newer players.");
    row(17, "jpeg", "JPEG", "jpg", "image", "Photos. Small files, plays everywhere.");
    row(18, "png", "PNG", "png", "image", "Screenshots and graphics. Lossless, keeps transparency.");
    row(19, "heic", "HEIC", "heic", "image", "iPhone's format. Half the size of JPEG.");
    row(20, "tiff", "TIFF", "tiff", "image", "Lossless, for print and editing.");
    row(21, "bmp", "BMP", "bmp", "image", "Windows bitmap.");
    row(22, "ico", "ICO (Windows icon)", "ico", "image", "Up to 256 × 256.");
    row(23, "gif-still", "GIF", "gif", "image", "Simple graphics, 256 colours.");
    row(24, "pdf", "PDF", "pdf", "pdf", "Prints and opens anywhere.");
    row(25, "pdf-png", "PNG pictures (one per page)", "png", "image", "Each page as a picture, in a folder.");
    row(26, "pdf-jpeg", "JPEG pictures (one per page)", "jpg", "image", "Each page as a picture, in a folder.");
    row(27, "pdf-docx", "Word (.docx), text only", "docx", "document", "The PDF's text and basic formatting.");
    row(28, "pdf-txt", "Plain text", "txt", "document", "Just the words.");
    row(29, "doc-pdf", "PDF", "pdf", "pdf", "Prints and opens anywhere.");
    row(30, "docx", "Word (.docx)", "docx", "document", "Microsoft Word, Pages, Google Docs.");
    row(31, "doc", "Word 97–2003 (.doc)", "doc", "document", "For old versions of Word.");
    row(32, "odt", "OpenDocument (.odt)", "odt", "document", "LibreOffice and OpenOffice.");
    row(33, "rtf", "Rich Text (.rtf)", "rtf", "document", "Opens in every word processor.");
    row(34, "html", "Web page (.html)", "html", "document", "Opens in any browser.");
    row(35, "txt", "Plain text (.txt)", "txt", "document", "Just the words.");
}

void TestConvertTargets::targetTable()
{
    QFETCH(int, index);
    QFETCH(QString, id);
    QFETCH(QString, title);
    QFETCH(QString, ext);
    QFETCH(QString, output);
    QFETCH(QString, detailStart);
    // The table size is checked in every row, so an added or dropped target fails all 35 cases.
    QCOMPARE(ConvertTarget::all().size(), 35);
    const ConvertTarget &t = ConvertTarget::all().at(index - 1);
    QCOMPARE(t.id, id);
    QCOMPARE(t.title, title);
    QCOMPARE(t.ext, ext);
    QCOMPARE(t.output.id(), output);
    // Only the opening of the detail is fixed; on failure the full detail is printed.
    QVERIFY2(t.detail.startsWith(detailStart), qPrintable(t.detail));
    QVERIFY(!t.detail.contains(QLatin1Char('\n')));
}

void TestConvertTargets::targetIdsUnique()
{
    QSet<QString> ids;
    for (const ConvertTarget &t : ConvertTarget::all())
        ids.insert(t.id);
    // 35 distinct ids in a table of 35 rows means no id repeats.
    QCOMPARE(ids.size(), 35);
    QCOMPARE(ConvertTarget::byID(QStringLiteral("mp4-copy"))->detail,
             QStringLiteral("Moves the video and sound into MP4 without touching them. Fast and lossless, but only "
                            "works if they're already H.264/HEVC + AAC/MP3/AC-3."));
}

void TestConvertTargets::targetsFor_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("ids");
    // The order of targets(kind) is its own, not the table's: mp4-part2 comes before mov-prores
    // here, and a video also offers the gif and audio targets.
    QTest::newRow("video") << "video"
                           << QStringList {"mp4", "mp4-hevc", "mp4-copy", "mp4-part2", "mov-prores", "mkv", "webm",
                                           "avi", "gif",      "mp3",      "m4a",       "flac",       "wav"};
    QTest::newRow("audio") << "audio" << QStringList {"mp3", "m4a", "alac", "flac", "wav", "aiff", "opus"};
    // An image can become a PDF through the "pdf" row.
    QTest::newRow("image") << "image" << QStringList {"jpeg", "png", "heic", "tiff", "bmp", "ico", "gif-still", "pdf"};
    QTest::newRow("pdf") << "pdf" << QStringList {"pdf-png", "pdf-jpeg", "pdf-docx", "pdf-txt"};
    QTest::newRow("document") << "document" << QStringList {"doc-pdf", "docx", "doc", "odt", "rtf", "html", "txt"};
}

void TestConvertTargets::targetsFor()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, ids);
    QStringList got;
    // Each kind string must parse, because the optional is dereferenced without a check.
    for (const ConvertTarget &t : ConvertTarget::targets(*ConvertKind::fromRawValue(kind)))
        got << t.id;
    QCOMPARE(got, ids);
}

void TestConvertTargets::byID_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("found");
    QTest::newRow("known") << "webm" << true;
    QTest::newRow("last") << "txt" << true;
    QTest::newRow("unknown") << "mpeg2" << false;
    // Lookup is case-sensitive, and an empty id finds nothing.
    QTest::newRow("case matters") << "MP4" << false;
    QTest::newRow("empty") << "" << false;
}

void TestConvertTargets::byID()
{
    QFETCH(QString, id);
    QFETCH(bool, found);
    const auto t = ConvertTarget::byID(id);
    QCOMPARE(bool(t), found);
    if (found)
        QCOMPARE(t->id, id);
}

void TestConvertTargets::targetEquality()
{
    const ConvertTarget a = *ConvertTarget::byID(QStringLiteral("pdf"));
    const ConvertTarget b = *ConvertTarget::byID(QStringLiteral("doc-pdf"));
    QVERIFY(a == *ConvertTarget::byID(QStringLiteral("pdf")));
    // "pdf" and "doc-pdf" are rows 24 and 29 of the table, identical except for their ids, so
    // equality must compare ids.
    QVERIFY(!(a == b));  // same title, detail, ext and output; different id
    ConvertTarget c = a;
    c.output = ConvertKind::image;
    // Changing only the output kind also breaks equality.
    QVERIFY(!(a == c));
}

void TestConvertTargets::quality_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("index");
    QTest::newRow("best") << "best"
                          << "Best quality" << 0;
    QTest::newRow("balanced") << "balanced"
                              << "Balanced" << 1;
    QTest::newRow("small") << "small"
                           << "Smallest file" << 2;
}

void TestConvertTargets::quality()
{
    QFETCH(QString, id);
    QFETCH(QString, title);
    QFETCH(int, index);
    const auto q = ConvertQuality::fromRawValue(id);
    QVERIFY(q);
    QCOMPARE(q->id(), id);
    QCOMPARE(q->title(), title);
    // allCases() lists best, balanced and small in that order.
    QCOMPARE(ConvertQuality::allCases().at(index).id(), id);
    // fromRawValue matches ids only, never the display titles.
    QVERIFY(!ConvertQuality::fromRawValue(title));
}

void TestConvertTargets::optionsDefaults()
{
    const ConvertOptions o;
    QCOMPARE(o.quality.id(), QStringLiteral("balanced"));
    // A maxSize of 0 means no size limit; sizeTitle(0) gives "Original".
    QCOMPARE(o.maxSize, 0);
    QCOMPARE(ConvertOptions::sizeChoices(), QList<int>({0, 2160, 1080, 720, 480}));
}

void TestConvertTargets::sizeTitles_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("title");
    QTest::newRow("original") << 0 << "Original";
    QTest::newRow("4K") << 2160 << "4K (2160)";
    QTest::newRow("1080") << 1080 << "1080p / 1080 px";
    QTest::newRow("720") << 720 << "720p / 720 px";
    QTest::newRow("480") << 480 << "480p / 480 px";
}

void TestConvertTargets::sizeTitles()
{
    QFETCH(int, size);
    QFETCH(QString, title);
    QCOMPARE(ConvertOptions::sizeTitle(size), title);
}

void TestConvertTargets::errorDescription()
{
    const QString text = QStringLiteral("This video has no sound to save.");
    // A message error's description is its text, unchanged.
    QCOMPARE(ConvertError::message(text).description(), text);
}

void TestConvertTargets::targetRowProperties_data()
{
    // What each row says of itself: an ffmpeg builder, an audio bit rate, the run's
    // device encoder, a sampled size estimate, a plain rewrap, a folder of pages, an
    // encoder slow enough to be sampled briefly, frames that stand alone, the target
    // whose sample it shares, the target whose picture it shares, its own slice length,
    // its encoder's own keyframe interval.
    QTest::addColumn<QString>("flags");
    const QList<std::pair<const char *, const char *>> rows {
        {"mp4", "builder device sampled keyframes:250"},
        {"mp4-hevc", "builder device sampled slow keyframes:250"},
        {"mp4-copy", "builder rewrap"},
        {"mov-prores", "builder sampled slow intra"},
        {"mkv", "builder device sampled from:mp4 keyframes:250"},
        {"webm", "builder sampled slow seconds:1 keyframes:128"},
        {"mp4-part2", "builder sampled seconds:1.8"},
        {"avi", "builder sampled picture:mp4-part2 seconds:1.8"},
        {"gif", "builder sampled seconds:1.8"},
        {"mp3", "builder rate"},
        {"m4a", "builder rate"},
        {"alac", "builder rate"},
        {"flac", "builder rate"},
        {"wav", "builder rate"},
        {"aiff", "builder rate"},
        {"opus", "builder rate"},
        {"pdf-png", "pages"},
        {"pdf-jpeg", "pages"},
    };
    // One case per target, tagged with its id. A target missing from rows expects an empty string,
    // meaning every flag is off.
    for (const ConvertTarget &t : ConvertTarget::all()) {
        QString flags;
        for (const auto &[id, f] : rows) {
            if (t.id == QLatin1String(id))
                flags = QString::fromLatin1(f);
        }
        QTest::newRow(qPrintable(t.id)) << flags;
    }
}

void TestConvertTargets::targetRowProperties()
{
    QFETCH(QString, flags);
    // The data tag is the target's id, so each case fetches its own row.
    const ConvertTarget t = *ConvertTarget::byID(QString::fromLatin1(QTest::currentDataTag()));
    QStringList got;
    // Tokens are added in a fixed order (builder, rate, device, sampled, rewrap, pages, slow,
    // intra, from, picture, seconds, keyframes), so each expected string must follow it. For
    // example, mkv gives "builder device sampled from:mp4 keyframes:250".
    if (t.ffmpegOptions)
        got << QStringLiteral("builder");
    if (t.audioKilobits)
        got << QStringLiteral("rate");
    if (t.deviceEncoder)
        got << QStringLiteral("device");
    if (t.sampled)
        got << QStringLiteral("sampled");
    if (t.rewrap)
        got << QStringLiteral("rewrap");
    if (t.pageFolder)
        got << QStringLiteral("pages");
    if (t.slowEncoder)
        got << QStringLiteral("slow");
    if (t.intraOnly)
        got << QStringLiteral("intra");
    if (!t.samplesFrom.isEmpty())
        got << QStringLiteral("from:") + t.samplesFrom;
    if (!t.picturesFrom.isEmpty())
        got << QStringLiteral("picture:") + t.picturesFrom;
    if (t.sampleSeconds > 0)
        got << QStringLiteral("seconds:") + QString::number(t.sampleSeconds);
    if (t.keyframeInterval > 0)
        got << QStringLiteral("keyframes:") + QString::number(t.keyframeInterval);
    QCOMPARE(got.join(QLatin1Char(' ')), flags);
    if (!t.picturesFrom.isEmpty()) {
        // Sharing a picture holds only while both encode it alike.
        const ConvertTarget base = *ConvertTarget::byID(t.picturesFrom);
        // The base row must be sampled itself and borrow nothing, so sharing never chains.
        QVERIFY(base.sampled && base.samplesFrom.isEmpty() && base.picturesFrom.isEmpty());
        QCOMPARE(base.slowEncoder, t.slowEncoder);
        QCOMPARE(base.sampleSeconds, t.sampleSeconds);
        QCOMPARE(base.keyframeInterval, t.keyframeInterval);
        QCOMPARE(base.deviceEncoder, t.deviceEncoder);
        // The picture options must match for every quality, both with no size limit and with a 720
        // limit.
        for (const ConvertQuality quality : ConvertQuality::allCases()) {
            for (const int maxSize : {0, 720}) {
                // This guard stops two empty argument lists from passing as equal.
                QVERIFY(pictureOptions(base, quality, maxSize).contains(QStringLiteral("-c:v")));
                QCOMPARE(pictureOptions(t, quality, maxSize), pictureOptions(base, quality, maxSize));
            }
        }
    }
    if (!t.samplesFrom.isEmpty()) {
        // Sharing a sample holds only while both encode alike: the same encoders with the
        // same settings, whatever their containers add.
        const ConvertTarget base = *ConvertTarget::byID(t.samplesFrom);
        // Unlike picture sharing, the base row may itself borrow a picture, but not a sample.
        QVERIFY(base.sampled && base.samplesFrom.isEmpty());
        QCOMPARE(base.slowEncoder, t.slowEncoder);
        QCOMPARE(base.sampleSeconds, t.sampleSeconds);
        QCOMPARE(base.keyframeInterval, t.keyframeInterval);
        QCOMPARE(base.deviceEncoder, t.deviceEncoder);
        // Takes everything from -c:v to the end, then drops the last argument (the output path)
        // and the -movflags pair, leaving the video and audio encoding only.
        const auto encoding = [](const ConvertTarget &target, const EncoderSet &set) {
            QStringList args = target.ffmpegArguments(QStringLiteral("/in.mkv"), QStringLiteral("/out"),
                                                      ConvertKind::video, std::nullopt, {}, set);
            args = args.mid(args.indexOf(QStringLiteral("-c:v")));
            args.removeLast();
            if (const qsizetype flags = args.indexOf(QStringLiteral("-movflags")); flags >= 0)
                args.remove(flags, 2);
            return args;
        };
        // The software set and the vaapi set are both compared, so the rows must also pick the
        // same device encoders.
        for (const EncoderSet &set :
             {EncoderSet::software(), EncoderSet::vaapi(QStringLiteral("/dev/dri/renderD128"))}) {
            // Guards that the audio options are part of what is compared.
            QVERIFY(encoding(base, set).contains(QStringLiteral("-c:a")));
            QCOMPARE(encoding(t, set), encoding(base, set));
        }
    }
    // Only video and audio targets go to ffmpeg; only audio outputs have a bit rate.
    QCOMPARE(bool(t.audioKilobits), t.output == ConvertKind::audio);
}

QTEST_GUILESS_MAIN(TestConvertTargets)
#include "tst_converttargets.moc"
