/*
 * Pins down the converter's fixed vocabulary and the settings stored for it, through table-driven
 * QtTest cases. initTestCase builds one shared temporary folder of real media made with makeMedia,
 * plus hand-written sample files, some with misleading, unlisted or missing extensions; the
 * kind-detection rows then classify each file by extension or by content. The target tests check
 * the 35-row ConvertTarget table by position, lookup by id, the menu offered for each kind,
 * equality and per-row flags. They also check that a target sharing another target's size sample
 * builds the same encoder arguments. The settings tests write raw JSON values into a fresh
 * Preferences file for each row and check that ConverterSettings keeps valid values and falls back
 * on anything else, and that written settings survive a reload.
 */
#include "core/Preferences.h"
#include "engine/ConvertTypes.h"
#include "engine/ConverterSettings.h"
#include "engine/EncoderSet.h"
#include "engine/FFmpeg.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonValue>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using namespace TestSupport;

// Registers std::optional<ConvertKind> with Qt's metatype system, so it can be held in a QVariant,
// as QTest data columns need.
Q_DECLARE_METATYPE(std::optional<ConvertKind>)

namespace {

// Turns a detected kind into plain text, with nullopt as "none", so the data rows can compare
// strings and a failure prints a readable name.
QString kindName(const std::optional<ConvertKind> &kind)
{
    return kind ? kind->id() : QStringLiteral("none");
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // If the open fails, QVERIFY records the failure and returns from this helper. Nothing is
    // written in that case.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The smallest PDF that readers and content sniffers accept.
QByteArray minimalPdf()
{
    return QByteArrayLiteral("%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n"
                             "2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
                             "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]>>endobj\n"
                             "trailer<</Root 1 0 R>>\n%%EOF\n");
}

}  // namespace

// Each slot named X_data fills a table that QtTest runs X over, once per row, with the row's name
// as its data tag. initTestCase runs once before all of them and fills m_dir.
class TestConvertVocabulary : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void kindFields_data();
    void kindFields();
    void kindOrderAndRawValues();

    void kindOf_data();
    void kindOf();
    void kindOfUrl();
    void extensionSets();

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

    void storedChoice_data();
    void storedChoice();
    void storedQuality_data();
    void storedQuality();
    void storedMaxSize_data();
    void storedMaxSize();
    void storedFolder_data();
    void storedFolder();
    void settingsWrite();

private:
    // Fixture folder shared by every test; it lives as long as the test object. kindOf, kindOfUrl,
    // storedFolder, settingsWrite and targetRowProperties read paths inside it.
    QTemporaryDir m_dir;
};

void TestConvertVocabulary::initTestCase()
{
    // Every later path is built from m_dir, so a folder that failed to create would make all the
    // fixtures meaningless.
    QVERIFY(m_dir.isValid());
    const QString d = m_dir.path() + QLatin1Char('/');
    // makeMedia must return a non-empty value for the verify to pass. The lavfi test source gives
    // a real one-second 64x48 H.264 clip, so content sniffing has genuine video bytes to read.
    QVERIFY(!makeMedia(d + QStringLiteral("clip.mp4"),
                       {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                        QStringLiteral("testsrc=d=1:s=64x48"), QStringLiteral("-c:v"), QStringLiteral("libx264")})
                 .isEmpty());
    // Same bytes under an unlisted extension, so the kindOf row for clip.dat can only pass through
    // content detection.
    QVERIFY(QFile::copy(d + QStringLiteral("clip.mp4"), d + QStringLiteral("clip.dat")));
    QVERIFY(!makeMedia(d + QStringLiteral("picture.png"),
                       {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                        QStringLiteral("color=red:s=16x16:d=1"), QStringLiteral("-frames:v"), QStringLiteral("1")})
                 .isEmpty());
    // PNG bytes under an unlisted extension, for the image content-sniffing row.
    QVERIFY(QFile::copy(d + QStringLiteral("picture.png"), d + QStringLiteral("picture.bin")));
    QVERIFY(
        !makeMedia(d + QStringLiteral("tone.mp3"),
                   {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine=d=1")})
             .isEmpty());
    // MP3 bytes under an unlisted extension, for the audio content-sniffing row.
    QVERIFY(QFile::copy(d + QStringLiteral("tone.mp3"), d + QStringLiteral("tone.xyz1")));
    // Text content under a video extension: the kindOf rows expect "video" here. Only the
    // upper-case extension can give that answer, since the extension sets hold lower-case entries
    // only.
    writeFile(d + QStringLiteral("movie.MKV"), "not really a movie");
    // The extension ts must win over the plain-text content, so that stream.ts counts as video
    // rather than as a text document.
    writeFile(d + QStringLiteral("stream.ts"), "not a translation file either");
    writeFile(d + QStringLiteral("notes.txt"), "plain words\n");
    writeFile(d + QStringLiteral("readme.md"), "# Title\n\nSome *words*.\n");
    writeFile(d + QStringLiteral("letter.rtf"), "{\\rtf1\\ansi Hello}\n");
    writeFile(d + QStringLiteral("page.htm"), "<html><body>Hi</body></html>\n");
    // No extension at all, so a "document" result can only come from looking at the text content.
    writeFile(d + QStringLiteral("plain"), "just some plain text without a name extension\n");
    writeFile(d + QStringLiteral("report.pdf"), minimalPdf());
    // The PDF bytes again under an unlisted extension, so report.bin must be detected as pdf by
    // content.
    writeFile(d + QStringLiteral("report.bin"), minimalPdf());
    // archive.zip and story.pages share identical bytes, and both are expected to give no kind,
    // whichever extension they carry.
    writeFile(d + QStringLiteral("archive.zip"), QByteArray("PK\x03\x04", 4) + QByteArray(60, '\0'));
    writeFile(d + QStringLiteral("story.pages"), QByteArray("PK\x03\x04", 4) + QByteArray(60, '\0'));
    // The m3u, m3u8, pls and cue files are text, yet the kindOf rows expect "none" for each.
    // Playlists and cue sheets must be excluded even though plain text would otherwise count as a
    // document.
    writeFile(d + QStringLiteral("songs.m3u"), "#EXTM3U\n#EXTINF:3,Tone\ntone.mp3\n");
    writeFile(d + QStringLiteral("stream.m3u8"), "#EXTM3U\n#EXT-X-VERSION:3\n#EXTINF:3,\nseg0.ts\n");
    writeFile(d + QStringLiteral("radio.pls"), "[playlist]\nFile1=tone.mp3\nNumberOfEntries=1\n");
    writeFile(d + QStringLiteral("album.cue"), "FILE \"album.flac\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
    // Playlist content with no extension, so excluding it needs content inspection rather than an
    // extension check.
    writeFile(d + QStringLiteral("playlist"), "#EXTM3U\n#EXTINF:3,Tone\ntone.mp3\n");
    // Subtitles, CSV, logs, XML, source code and an extensionless README are all expected to count
    // as documents.
    writeFile(d + QStringLiteral("lines.srt"), "1\n00:00:00,500 --> 00:00:01,500\nHello\n");
    writeFile(d + QStringLiteral("lines.vtt"), "WEBVTT\n\n00:00.500 --> 00:01.500\nHello\n");
    writeFile(d + QStringLiteral("table.csv"), "name,count\napples,3\n");
    writeFile(d + QStringLiteral("build.log"), "line one\nline two\n");
    writeFile(d + QStringLiteral("data.xml"), "<?xml version=\"1.0\"?>\n<items><item>one</item></items>\n");
    writeFile(d + QStringLiteral("main.cpp"), "#include <cstdio>\nint main() { return 0; }\n");
    writeFile(d + QStringLiteral("README"), "Read me first.\nThen the rest.\n");
    // Binary bytes under an unknown extension: neither extension nor content matches, so the
    // expected kind is "none".
    writeFile(d + QStringLiteral("noise.qqq"), QByteArray("\x01\x02\x03\xff\xfe\x00\x11\x7f", 8));
}

void TestConvertVocabulary::kindFields_data()
{
    // The kind travels as an int because the table stores ConvertKind::Value cast to int, and
    // kindFields casts it back.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("symbol");
    QTest::newRow("video") << int(ConvertKind::video) << "video"
                           << "Videos"
                           << "film";
    QTest::newRow("audio") << int(ConvertKind::audio) << "audio"
                           << "Music & audio"
                           << "music.note";
    QTest::newRow("image") << int(ConvertKind::image) << "image"
                           << "Pictures"
                           << "photo";
    QTest::newRow("pdf") << int(ConvertKind::pdf) << "pdf"
                         << "PDFs"
                         << "doc.richtext";
    QTest::newRow("document") << int(ConvertKind::document) << "document"
                              << "Documents"
                              << "doc.text";
}

void TestConvertVocabulary::kindFields()
{
    QFETCH(int, kind);
    QFETCH(QString, id);
    QFETCH(QString, title);
    QFETCH(QString, symbol);
    // Builds the kind from its raw enum value, then checks its three strings and that
    // fromRawValue(id) round-trips to the same value.
    const ConvertKind k(static_cast<ConvertKind::Value>(kind));
    QCOMPARE(k.id(), id);
    QCOMPARE(k.title(), title);
    QCOMPARE(k.symbol(), symbol);
    const auto back = ConvertKind::fromRawValue(id);
    QVERIFY(back);
    QCOMPARE(back->value(), k.value());
}

void TestConvertVocabulary::kindOrderAndRawValues()
{
    QStringList ids;
    for (const ConvertKind &k : ConvertKind::allCases())
        ids << k.id();
    // allCases order is part of the contract: video, audio, image, pdf, document.
    QCOMPARE(ids, QStringList({"video", "audio", "image", "pdf", "document"}));
    // Raw values are case-sensitive, so "Video" is rejected. An empty string is rejected too.
    QVERIFY(!ConvertKind::fromRawValue(QStringLiteral("Video")));
    QVERIFY(!ConvertKind::fromRawValue(QString()));
}

void TestConvertVocabulary::kindOf_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("expected");
    // Row names say why each expectation holds; the expected column is a kindName result, with
    // "none" meaning that ConvertKind::of returned nullopt.
    QTest::newRow("upper-case MKV by extension") << "movie.MKV"
                                                 << "video";
    QTest::newRow("ts is video, not a translation") << "stream.ts"
                                                    << "video";
    QTest::newRow("real mp4") << "clip.mp4"
                              << "video";
    QTest::newRow("mp4 content, unlisted extension") << "clip.dat"
                                                     << "video";
    QTest::newRow("mp3") << "tone.mp3"
                         << "audio";
    QTest::newRow("mp3 content, unlisted extension") << "tone.xyz1"
                                                     << "audio";
    QTest::newRow("txt") << "notes.txt"
                         << "document";
    QTest::newRow("md") << "readme.md"
                        << "document";
    QTest::newRow("rtf") << "letter.rtf"
                         << "document";
    QTest::newRow("htm") << "page.htm"
                         << "document";
    QTest::newRow("plain text without extension") << "plain"
                                                  << "document";
    QTest::newRow("m3u playlist is no song") << "songs.m3u"
                                             << "none";
    QTest::newRow("m3u8 playlist is no song") << "stream.m3u8"
                                              << "none";
    QTest::newRow("pls playlist is no song") << "radio.pls"
                                             << "none";
    QTest::newRow("cue sheet is no document") << "album.cue"
                                              << "none";
    QTest::newRow("playlist by content, no extension") << "playlist"
                                                       << "none";
    QTest::newRow("srt is text") << "lines.srt"
                                 << "document";
    QTest::newRow("vtt is text") << "lines.vtt"
                                 << "document";
    QTest::newRow("csv is text") << "table.csv"
                                 << "document";
    QTest::newRow("log is text") << "build.log"
                                 << "document";
    QTest::newRow("xml is text") << "data.xml"
                                 << "document";
    QTest::newRow("source code is text") << "main.cpp"
                                         << "document";
    QTest::newRow("README is text") << "README"
                                    << "document";
    QTest::newRow("png") << "picture.png"
                         << "image";
    QTest::newRow("png content, unlisted extension") << "picture.bin"
                                                     << "image";
    QTest::newRow("pdf") << "report.pdf"
                         << "pdf";
    QTest::newRow("pdf content, unlisted extension") << "report.bin"
                                                     << "pdf";
    QTest::newRow("zip") << "archive.zip"
                         << "none";
    QTest::newRow("pages document") << "story.pages"
                                    << "none";
    QTest::newRow("unknown bytes, unknown extension") << "noise.qqq"
                                                      << "none";
    // A file that does not exist is still classified by its extension when that extension is
    // listed. An unlisted one gives none.
    QTest::newRow("missing file with listed extension") << "gone.mov"
                                                        << "video";
    QTest::newRow("missing file with unknown extension") << "gone.qqq"
                                                         << "none";
}

void TestConvertVocabulary::kindOf()
{
    QFETCH(QString, file);
    QFETCH(QString, expected);
    // Paths resolve inside the shared fixture folder; the gone.* rows name files that were never
    // created.
    QCOMPARE(kindName(ConvertKind::of(m_dir.filePath(file))), expected);
}

void TestConvertVocabulary::kindOfUrl()
{
    // The QUrl overload accepts a local-file URL and classifies it like the path.
    QCOMPARE(kindName(ConvertKind::of(QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("report.pdf"))))),
             QStringLiteral("pdf"));
    // A remote URL gives no kind even with a video extension, so only local files are classified.
    QCOMPARE(kindName(ConvertKind::of(QUrl(QStringLiteral("https://127.0.0.1/clip.mp4")))), QStringLiteral("none"));
}

void TestConvertVocabulary::extensionSets()
{
    // The set sizes are fixed at 24 video, 25 audio and 13 document extensions. Adding or removing
    // an extension must update these counts.
    QCOMPARE(ConvertKind::videoExtensions().size(), 24);
    QCOMPARE(ConvertKind::audioExtensions().size(), 25);
    QCOMPARE(ConvertKind::documentExtensions().size(), 13);
    // Video and audio extensions never overlap, and neither do document and video ones. A shared
    // extension would make the kind by extension ambiguous.
    QVERIFY(!ConvertKind::videoExtensions().intersects(ConvertKind::audioExtensions()));
    QVERIFY(!ConvertKind::documentExtensions().intersects(ConvertKind::videoExtensions()));
    // Every video and audio extension is stored in lower case; the upper-case MKV row therefore
    // relies on case folding during lookup.
    for (const QString &e : ConvertKind::videoExtensions() + ConvertKind::audioExtensions())
        QCOMPARE(e, e.toLower());
}

void TestConvertVocabulary::targetTable_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("ext");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("detailStart");
    // Adds one row, tagged with the target id. n is the 1-based position in ConvertTarget::all().
    const auto row = [](int n, const char *id, const char *title, const char *ext, const char *output,
                        const char *detail) {
        QTest::newRow(id) << n << QString::fromUtf8(id) << QString::fromUtf8(title) << QString::fromUtf8(ext)
                          << QString::fromUtf8(output) << QString::fromUtf8(detail);
    };
    row(1, "mp4", "MP4 (H.264)", "mp4", "video", "Plays everywhere: Mac, Windows, phones, TVs, the web.");
    // detailStart is only a prefix of the full detail text: targetTable checks startsWith, so
    // longer sentences can follow.
    row(2, "mp4-hevc", "MP4 (HEVC / H.265)", "mp4", "video", "About half the size of H.264");
    row(3, "mp4-copy", "MP4 (rewrap, no re-encode)", "mp4", "video", "Moves the video and sound into MP4");
    row(4, "mov-prores", "MOV (ProRes 422)", "mov", "video", "For editing in Final Cut");
    row(5, "mkv", "MKV (H.264)", "mkv", "video", "Keeps every audio track and subtitle.");
    row(6, "webm", "WebM (VP9)", "webm", "video", "For websites. Slower to convert.");
    row(7, "mp4-part2", "MP4 (MPEG-4 Part 2)", "mp4", "video", "For old players, TVs, car screens and phones");
    row(8, "avi", "AVI (MPEG-4)", "avi", "video", "For old players, TVs and car screens.");
    // The animated GIF sits among the video rows but outputs the image kind.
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
    // doc-pdf repeats the pdf row's title, ext, output and detail, and differs only in id;
    // targetEquality relies on that.
    row(29, "doc-pdf", "PDF", "pdf", "pdf", "Prints and opens anywhere.");
    row(30, "docx", "Word (.docx)", "docx", "document", "Microsoft Word, Pages, Google Docs.");
    row(31, "doc", "Word 97–2003 (.doc)", "doc", "document", "For old versions of Word.");
    row(32, "odt", "OpenDocument (.odt)", "odt", "document", "LibreOffice and OpenOffice.");
    row(33, "rtf", "Rich Text (.rtf)", "rtf", "document", "Opens in every word processor.");
    row(34, "html", "Web page (.html)", "html", "document", "Opens in any browser.");
    row(35, "txt", "Plain text (.txt)", "txt", "document", "Just the words.");
}

void TestConvertVocabulary::targetTable()
{
    QFETCH(int, index);
    QFETCH(QString, id);
    QFETCH(QString, title);
    QFETCH(QString, ext);
    QFETCH(QString, output);
    QFETCH(QString, detailStart);
    // The table holds exactly 35 targets. Each row checks the count before indexing, so a wrong
    // size fails before at() could run out of range.
    QCOMPARE(ConvertTarget::all().size(), 35);
    // Row indexes are 1-based: row 1 maps to all().at(0).
    const ConvertTarget &t = ConvertTarget::all().at(index - 1);
    QCOMPARE(t.id, id);
    QCOMPARE(t.title, title);
    QCOMPARE(t.ext, ext);
    QCOMPARE(t.output.id(), output);
    // On failure, QVERIFY2 prints the actual detail, since only its start is compared.
    QVERIFY2(t.detail.startsWith(detailStart), qPrintable(t.detail));
    // Details must fit on one line.
    QVERIFY(!t.detail.contains(QLatin1Char('\n')));
}

void TestConvertVocabulary::targetIdsUnique()
{
    QSet<QString> ids;
    for (const ConvertTarget &t : ConvertTarget::all())
        ids.insert(t.id);
    // 35 distinct ids for 35 rows means no id repeats. byID and targetRowProperties, which looks
    // targets up by data tag, depend on that.
    QCOMPARE(ids.size(), 35);
    // mp4-copy is the one target whose full detail text is pinned, not just its start.
    QCOMPARE(ConvertTarget::byID(QStringLiteral("mp4-copy"))->detail,
             QStringLiteral("Moves the video and sound into MP4 without touching them. Fast and lossless, but only "
                            "works if they're already H.264/HEVC + AAC/MP3/AC-3."));
}

void TestConvertVocabulary::targetsFor_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("ids");
    // targets() has its own order rather than filtering all(): for video, mp4-part2 comes before
    // mov-prores, although the table lists it later. The video menu also offers the audio-only
    // outputs mp3, m4a, flac and wav.
    QTest::newRow("video") << "video"
                           << QStringList {"mp4", "mp4-hevc", "mp4-copy", "mp4-part2", "mov-prores", "mkv", "webm",
                                           "avi", "gif",      "mp3",      "m4a",       "flac",       "wav"};
    QTest::newRow("audio") << "audio" << QStringList {"mp3", "m4a", "alac", "flac", "wav", "aiff", "opus"};
    // Images can become a PDF through the pdf target, while PDFs themselves never offer pdf. They
    // only get page pictures, docx and text.
    QTest::newRow("image") << "image" << QStringList {"jpeg", "png", "heic", "tiff", "bmp", "ico", "gif-still", "pdf"};
    QTest::newRow("pdf") << "pdf" << QStringList {"pdf-png", "pdf-jpeg", "pdf-docx", "pdf-txt"};
    QTest::newRow("document") << "document" << QStringList {"doc-pdf", "docx", "doc", "odt", "rtf", "html", "txt"};
}

void TestConvertVocabulary::targetsFor()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, ids);
    QStringList got;
    // The dereference assumes every kind name in the table is a valid raw value, which
    // kindOrderAndRawValues confirms.
    for (const ConvertTarget &t : ConvertTarget::targets(*ConvertKind::fromRawValue(kind)))
        got << t.id;
    QCOMPARE(got, ids);
}

void TestConvertVocabulary::byID_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("found");
    // txt is the table's last row, which covers a lookup at the end of the list. Lookup is exact
    // and case-sensitive, so MP4 misses and an empty id finds nothing.
    QTest::newRow("known") << "webm" << true;
    QTest::newRow("last") << "txt" << true;
    QTest::newRow("unknown") << "mpeg2" << false;
    QTest::newRow("case matters") << "MP4" << false;
    QTest::newRow("empty") << "" << false;
}

void TestConvertVocabulary::byID()
{
    QFETCH(QString, id);
    QFETCH(bool, found);
    const auto t = ConvertTarget::byID(id);
    QCOMPARE(bool(t), found);
    // A found target must carry exactly the requested id.
    if (found)
        QCOMPARE(t->id, id);
}

void TestConvertVocabulary::targetEquality()
{
    // Both targets are copied out of the table, so changing c below leaves the table untouched.
    const ConvertTarget a = *ConvertTarget::byID(QStringLiteral("pdf"));
    const ConvertTarget b = *ConvertTarget::byID(QStringLiteral("doc-pdf"));
    QVERIFY(a == *ConvertTarget::byID(QStringLiteral("pdf")));
    QVERIFY(!(a == b));  // same title, detail, ext and output; different id
    // A copy that changes only output must compare unequal, so output takes part in equality along
    // with id.
    ConvertTarget c = a;
    c.output = ConvertKind::image;
    QVERIFY(!(a == c));
}

void TestConvertVocabulary::quality_data()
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

void TestConvertVocabulary::quality()
{
    QFETCH(QString, id);
    QFETCH(QString, title);
    QFETCH(int, index);
    const auto q = ConvertQuality::fromRawValue(id);
    QVERIFY(q);
    QCOMPARE(q->id(), id);
    QCOMPARE(q->title(), title);
    // allCases order is best, balanced, small; the index column checks each position.
    QCOMPARE(ConvertQuality::allCases().at(index).id(), id);
    // Titles are not accepted as raw values; "Best quality" gives nullopt.
    QVERIFY(!ConvertQuality::fromRawValue(title));
}

void TestConvertVocabulary::optionsDefaults()
{
    // A default-built ConvertOptions uses balanced quality, and a maxSize of 0, which sizeTitle(0)
    // shows as "Original".
    const ConvertOptions o;
    QCOMPARE(o.quality.id(), QStringLiteral("balanced"));
    QCOMPARE(o.maxSize, 0);
    // The menu order goes from no limit down to the smallest size; storedMaxSize only keeps values
    // from this list.
    QCOMPARE(ConvertOptions::sizeChoices(), QList<int>({0, 2160, 1080, 720, 480}));
}

void TestConvertVocabulary::sizeTitles_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("title");
    QTest::newRow("original") << 0 << "Original";
    QTest::newRow("4K") << 2160 << "4K (2160)";
    // For a limit below 4K, the title gives both the video height and the matching image width:
    // 1080 reads as "1080p / 1920 px".
    QTest::newRow("1080") << 1080 << "1080p / 1920 px";
    QTest::newRow("720") << 720 << "720p / 1280 px";
    QTest::newRow("480") << 480 << "480p / 640 px";
}

void TestConvertVocabulary::sizeTitles()
{
    QFETCH(int, size);
    QFETCH(QString, title);
    QCOMPARE(ConvertOptions::sizeTitle(size), title);
}

void TestConvertVocabulary::errorDescription()
{
    const QString text = QStringLiteral("This video has no sound to save.");
    // A message error's description returns the given text unchanged.
    QCOMPARE(ConvertError::message(text).description(), text);
}

void TestConvertVocabulary::storedChoice_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QJsonValue>("stored");
    QTest::addColumn<QString>("expected");
    // In every row the fallback is the first id of that kind's targets() list: mp4 for video, mp3
    // for audio, jpeg for image, pdf-png for pdf. A stored id survives only if it belongs to that
    // kind's menu: webm is dropped for audio and opus for video.
    QTest::newRow("missing video") << "video" << QJsonValue(QJsonValue::Undefined) << "mp4";
    QTest::newRow("stored video") << "video" << QJsonValue("webm") << "webm";
    QTest::newRow("video-only target for audio") << "audio" << QJsonValue("webm") << "mp3";
    QTest::newRow("audio-only target for video") << "video" << QJsonValue("opus") << "mp4";
    QTest::newRow("unknown id") << "image" << QJsonValue("jpeg2000") << "jpeg";
    QTest::newRow("wrong type") << "pdf" << QJsonValue(3) << "pdf-png";
    QTest::newRow("stored document") << "document" << QJsonValue("odt") << "odt";
}

void TestConvertVocabulary::storedChoice()
{
    QFETCH(QString, kind);
    QFETCH(QJsonValue, stored);
    QFETCH(QString, expected);
    // A fresh folder and preferences file per row, so one row's stored value can never reach
    // another.
    QTemporaryDir dir;
    Preferences prefs(dir.filePath(QStringLiteral("p.json")));
    const ConvertKind k = *ConvertKind::fromRawValue(kind);
    // The key is "fx.converter." followed by the kind id, e.g. "fx.converter.video".
    prefs.set(QStringLiteral("fx.converter.") + kind, stored);
    QCOMPARE(ConverterSettings::choice(prefs, k), expected);
}

void TestConvertVocabulary::storedQuality_data()
{
    QTest::addColumn<QJsonValue>("stored");
    QTest::addColumn<QString>("expected");
    // Only the ids best, balanced and small are kept. Missing values, titles and non-strings all
    // fall back to balanced, the ConvertOptions default.
    QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << "balanced";
    QTest::newRow("best") << QJsonValue("best") << "best";
    QTest::newRow("small") << QJsonValue("small") << "small";
    QTest::newRow("title, not id") << QJsonValue("Best quality") << "balanced";
    QTest::newRow("wrong type") << QJsonValue(true) << "balanced";
}

void TestConvertVocabulary::storedQuality()
{
    QFETCH(QJsonValue, stored);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    Preferences prefs(dir.filePath(QStringLiteral("p.json")));
    prefs.set(QStringLiteral("fx.converter.quality"), stored);
    QCOMPARE(ConverterSettings::quality(prefs).id(), expected);
}

void TestConvertVocabulary::storedMaxSize_data()
{
    QTest::addColumn<QJsonValue>("stored");
    QTest::addColumn<int>("expected");
    // Only numbers from sizeChoices are kept. 333, 720.5, -720 and the string "720" all fall back
    // to 0, meaning no size limit.
    QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << 0;
    QTest::newRow("1080") << QJsonValue(1080) << 1080;
    QTest::newRow("480") << QJsonValue(480) << 480;
    QTest::newRow("2160") << QJsonValue(2160) << 2160;
    QTest::newRow("not a choice") << QJsonValue(333) << 0;
    QTest::newRow("fraction") << QJsonValue(720.5) << 0;
    QTest::newRow("negative") << QJsonValue(-720) << 0;
    QTest::newRow("text") << QJsonValue("720") << 0;
}

void TestConvertVocabulary::storedMaxSize()
{
    QFETCH(QJsonValue, stored);
    QFETCH(int, expected);
    QTemporaryDir dir;
    Preferences prefs(dir.filePath(QStringLiteral("p.json")));
    prefs.set(QStringLiteral("fx.converter.maxSize"), stored);
    QCOMPARE(ConverterSettings::maxSize(prefs), expected);
}

void TestConvertVocabulary::storedFolder_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("kept");
    // DIR stands for the fixture folder; storedFolder swaps it in before storing. notes.txt exists
    // there as a file, so a path must name an existing folder to be kept.
    QTest::newRow("existing folder") << "DIR" << true;
    QTest::newRow("missing folder") << "DIR/nowhere" << false;
    QTest::newRow("a file, not a folder") << "DIR/notes.txt" << false;
    QTest::newRow("empty text") << "" << false;
}

void TestConvertVocabulary::storedFolder()
{
    QFETCH(QString, stored);
    QFETCH(bool, kept);
    // The swap has to happen per run, because the fixture path is only known at run time.
    stored.replace(QStringLiteral("DIR"), m_dir.path());
    QTemporaryDir dir;
    Preferences prefs(dir.filePath(QStringLiteral("p.json")));
    // A fresh preferences file has no folder, so any folder returned later comes from the value
    // stored next.
    QVERIFY(!ConverterSettings::folder(prefs));
    prefs.set(QStringLiteral("fx.converter.folder"), stored);
    const auto folder = ConverterSettings::folder(prefs);
    QCOMPARE(bool(folder), kept);
    // A kept folder is returned exactly as stored, with no normalising of the path.
    if (kept)
        QCOMPARE(*folder, stored);
}

void TestConvertVocabulary::settingsWrite()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("p.json"));
    {
        Preferences prefs(file);
        ConverterSettings::setChoice(prefs, ConvertKind::audio, QStringLiteral("flac"));
        ConverterSettings::setQuality(prefs, ConvertQuality::small);
        ConverterSettings::setMaxSize(prefs, 720);
        ConverterSettings::setFolder(prefs, m_dir.path());
    }
    Preferences reread(file);
    // setChoice stores the raw target id under "fx.converter." followed by the kind id; it is read
    // back here through Preferences directly.
    QCOMPARE(reread.string(QStringLiteral("fx.converter.audio")), std::optional<QString>(QStringLiteral("flac")));
    QCOMPARE(ConverterSettings::quality(reread).id(), QStringLiteral("small"));
    QCOMPARE(ConverterSettings::maxSize(reread), 720);
    QCOMPARE(ConverterSettings::folder(reread), std::optional<QString>(m_dir.path()));
    // Spies on changed only after the reload, so only the clearing below is counted.
    QSignalSpy spy(&reread, &Preferences::changed);
    // Passing nullopt removes the key rather than storing an empty value, and emits changed
    // exactly once.
    ConverterSettings::setFolder(reread, std::nullopt);
    QVERIFY(!reread.contains(QStringLiteral("fx.converter.folder")));
    QCOMPARE(spy.count(), 1);
}

void TestConvertVocabulary::targetRowProperties_data()
{
    // What each row says of itself: an ffmpeg builder, an audio bit rate, the run's
    // device encoder, a sampled size estimate, a plain rewrap, a folder of pages, an
    // encoder slow enough to be sampled briefly, frames that stand alone, the target
    // whose sample it shares.
    QTest::addColumn<QString>("flags");
    // Targets not listed here get an empty flag string, which asserts that none of the properties
    // is set for them: jpeg, pdf and docx, for example.
    const QList<std::pair<const char *, const char *>> rows {
        {"mp4", "builder device sampled"},
        {"mp4-hevc", "builder device sampled slow"},
        {"mp4-copy", "builder rewrap"},
        {"mov-prores", "builder sampled slow intra"},
        {"mkv", "builder device sampled from:mp4"},
        {"webm", "builder sampled slow"},
        {"mp4-part2", "builder sampled"},
        {"avi", "builder sampled"},
        {"gif", "builder sampled"},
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
    // One row per table entry, tagged with its id. Adding a target automatically adds a row, which
    // must then be given its flags here.
    for (const ConvertTarget &t : ConvertTarget::all()) {
        QString flags;
        for (const auto &[id, f] : rows) {
            if (t.id == QLatin1String(id))
                flags = QString::fromLatin1(f);
        }
        QTest::newRow(qPrintable(t.id)) << flags;
    }
}

void TestConvertVocabulary::targetRowProperties()
{
    QFETCH(QString, flags);
    // The data tag is the target id, so each row looks its own target up; this needs the ids to be
    // unique.
    const ConvertTarget t = *ConvertTarget::byID(QString::fromLatin1(QTest::currentDataTag()));
    QStringList got;
    // The checks run in a fixed order, builder rate device sampled rewrap pages slow intra from,
    // so the joined words match the flag strings above word for word.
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
    QCOMPARE(got.join(QLatin1Char(' ')), flags);
    if (!t.samplesFrom.isEmpty()) {
        // Sharing a sample holds only while both encode alike: the same encoders with the
        // same settings, whatever their containers add.
        const ConvertTarget base = *ConvertTarget::byID(t.samplesFrom);
        // The base target must itself be sampled and must not borrow another's sample, so samples
        // are shared at most one step deep.
        QVERIFY(base.sampled && base.samplesFrom.isEmpty());
        // The slow and device-encoder flags must agree, because they govern how a sample is taken
        // and encoded.
        QCOMPARE(base.slowEncoder, t.slowEncoder);
        QCOMPARE(base.deviceEncoder, t.deviceEncoder);
        const auto encoding = [](const ConvertTarget &target, const EncoderSet &set) {
            QStringList args = target.ffmpegArguments(QStringLiteral("/in.mkv"), QStringLiteral("/out"),
                                                      ConvertKind::video, std::nullopt, {}, set);
            // Keeps the arguments from the first video-codec flag onward and drops the last one,
            // so the comparison is mostly about encoder settings.
            args = args.mid(args.indexOf(QStringLiteral("-c:v")));
            args.removeLast();
            // -movflags and its value are container-specific, so they are removed when present. A
            // target without them is left unchanged.
            if (const qsizetype flags = args.indexOf(QStringLiteral("-movflags")); flags >= 0)
                args.remove(flags, 2);
            return args;
        };
        // The check runs with both the software set and a VAAPI set on a render node, because
        // device-encoder targets build different arguments for each.
        for (const EncoderSet &set :
             {EncoderSet::software(), EncoderSet::vaapi(QStringLiteral("/dev/dri/renderD128"))}) {
            // The slice must include the audio codec, so the equality below covers both streams
            // and not just video.
            QVERIFY(encoding(base, set).contains(QStringLiteral("-c:a")));
            QCOMPARE(encoding(t, set), encoding(base, set));
        }
    }
    // Only video and audio targets go to ffmpeg; only audio outputs have a bit rate.
    QCOMPARE(bool(t.audioKilobits), t.output == ConvertKind::audio);
}

// Builds a test main that needs no GUI.
QTEST_GUILESS_MAIN(TestConvertVocabulary)
#include "tst_convertvocabulary.moc"
