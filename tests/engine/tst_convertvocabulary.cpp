#include "core/Preferences.h"
#include "engine/ConvertTypes.h"
#include "engine/ConverterSettings.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonValue>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using namespace TestSupport;

Q_DECLARE_METATYPE(std::optional<ConvertKind>)

namespace {

QString kindName(const std::optional<ConvertKind> &kind)
{
    return kind ? kind->id() : QStringLiteral("none");
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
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
    QTemporaryDir m_dir;
};

void TestConvertVocabulary::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const QString d = m_dir.path() + QLatin1Char('/');
    QVERIFY(!makeMedia(d + QStringLiteral("clip.mp4"),
                       {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                        QStringLiteral("testsrc=d=1:s=64x48"), QStringLiteral("-c:v"), QStringLiteral("libx264")})
                 .isEmpty());
    QVERIFY(QFile::copy(d + QStringLiteral("clip.mp4"), d + QStringLiteral("clip.dat")));
    QVERIFY(!makeMedia(d + QStringLiteral("picture.png"),
                       {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                        QStringLiteral("color=red:s=16x16:d=1"), QStringLiteral("-frames:v"), QStringLiteral("1")})
                 .isEmpty());
    QVERIFY(QFile::copy(d + QStringLiteral("picture.png"), d + QStringLiteral("picture.bin")));
    QVERIFY(
        !makeMedia(d + QStringLiteral("tone.mp3"),
                   {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine=d=1")})
             .isEmpty());
    QVERIFY(QFile::copy(d + QStringLiteral("tone.mp3"), d + QStringLiteral("tone.xyz1")));
    writeFile(d + QStringLiteral("movie.MKV"), "not really a movie");
    writeFile(d + QStringLiteral("stream.ts"), "not a translation file either");
    writeFile(d + QStringLiteral("notes.txt"), "plain words\n");
    writeFile(d + QStringLiteral("readme.md"), "# Title\n\nSome *words*.\n");
    writeFile(d + QStringLiteral("letter.rtf"), "{\\rtf1\\ansi Hello}\n");
    writeFile(d + QStringLiteral("page.htm"), "<html><body>Hi</body></html>\n");
    writeFile(d + QStringLiteral("plain"), "just some plain text without a name extension\n");
    writeFile(d + QStringLiteral("report.pdf"), minimalPdf());
    writeFile(d + QStringLiteral("report.bin"), minimalPdf());
    writeFile(d + QStringLiteral("archive.zip"), QByteArray("PK\x03\x04", 4) + QByteArray(60, '\0'));
    writeFile(d + QStringLiteral("story.pages"), QByteArray("PK\x03\x04", 4) + QByteArray(60, '\0'));
    writeFile(d + QStringLiteral("songs.m3u"), "#EXTM3U\n#EXTINF:3,Tone\ntone.mp3\n");
    writeFile(d + QStringLiteral("stream.m3u8"), "#EXTM3U\n#EXT-X-VERSION:3\n#EXTINF:3,\nseg0.ts\n");
    writeFile(d + QStringLiteral("radio.pls"), "[playlist]\nFile1=tone.mp3\nNumberOfEntries=1\n");
    writeFile(d + QStringLiteral("album.cue"), "FILE \"album.flac\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
    writeFile(d + QStringLiteral("playlist"), "#EXTM3U\n#EXTINF:3,Tone\ntone.mp3\n");
    writeFile(d + QStringLiteral("lines.srt"), "1\n00:00:00,500 --> 00:00:01,500\nHello\n");
    writeFile(d + QStringLiteral("lines.vtt"), "WEBVTT\n\n00:00.500 --> 00:01.500\nHello\n");
    writeFile(d + QStringLiteral("table.csv"), "name,count\napples,3\n");
    writeFile(d + QStringLiteral("build.log"), "line one\nline two\n");
    writeFile(d + QStringLiteral("data.xml"), "<?xml version=\"1.0\"?>\n<items><item>one</item></items>\n");
    writeFile(d + QStringLiteral("main.cpp"), "#include <cstdio>\nint main() { return 0; }\n");
    writeFile(d + QStringLiteral("README"), "Read me first.\nThen the rest.\n");
    writeFile(d + QStringLiteral("noise.qqq"), QByteArray("\x01\x02\x03\xff\xfe\x00\x11\x7f", 8));
}

void TestConvertVocabulary::kindFields_data()
{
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
    QCOMPARE(ids, QStringList({"video", "audio", "image", "pdf", "document"}));
    QVERIFY(!ConvertKind::fromRawValue(QStringLiteral("Video")));
    QVERIFY(!ConvertKind::fromRawValue(QString()));
}

void TestConvertVocabulary::kindOf_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("expected");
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
    QTest::newRow("missing file with listed extension") << "gone.mov"
                                                        << "video";
    QTest::newRow("missing file with unknown extension") << "gone.qqq"
                                                         << "none";
}

void TestConvertVocabulary::kindOf()
{
    QFETCH(QString, file);
    QFETCH(QString, expected);
    QCOMPARE(kindName(ConvertKind::of(m_dir.filePath(file))), expected);
}

void TestConvertVocabulary::kindOfUrl()
{
    QCOMPARE(kindName(ConvertKind::of(QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("report.pdf"))))),
             QStringLiteral("pdf"));
    QCOMPARE(kindName(ConvertKind::of(QUrl(QStringLiteral("https://127.0.0.1/clip.mp4")))), QStringLiteral("none"));
}

void TestConvertVocabulary::extensionSets()
{
    QCOMPARE(ConvertKind::videoExtensions().size(), 24);
    QCOMPARE(ConvertKind::audioExtensions().size(), 25);
    QCOMPARE(ConvertKind::documentExtensions().size(), 13);
    QVERIFY(!ConvertKind::videoExtensions().intersects(ConvertKind::audioExtensions()));
    QVERIFY(!ConvertKind::documentExtensions().intersects(ConvertKind::videoExtensions()));
    for (const QString &e : ConvertKind::videoExtensions() + ConvertKind::audioExtensions())
        QCOMPARE(e, e.toLower());
}

void TestConvertVocabulary::storedChoice_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QJsonValue>("stored");
    QTest::addColumn<QString>("expected");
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
    QTemporaryDir dir;
    Preferences prefs(dir.filePath(QStringLiteral("p.json")));
    const ConvertKind k = *ConvertKind::fromRawValue(kind);
    prefs.set(QStringLiteral("fx.converter.") + kind, stored);
    QCOMPARE(ConverterSettings::choice(prefs, k), expected);
}

void TestConvertVocabulary::storedQuality_data()
{
    QTest::addColumn<QJsonValue>("stored");
    QTest::addColumn<QString>("expected");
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
    QTest::newRow("existing folder") << "DIR" << true;
    QTest::newRow("missing folder") << "DIR/nowhere" << false;
    QTest::newRow("a file, not a folder") << "DIR/notes.txt" << false;
    QTest::newRow("empty text") << "" << false;
}

void TestConvertVocabulary::storedFolder()
{
    QFETCH(QString, stored);
    QFETCH(bool, kept);
    stored.replace(QStringLiteral("DIR"), m_dir.path());
    QTemporaryDir dir;
    Preferences prefs(dir.filePath(QStringLiteral("p.json")));
    QVERIFY(!ConverterSettings::folder(prefs));
    prefs.set(QStringLiteral("fx.converter.folder"), stored);
    const auto folder = ConverterSettings::folder(prefs);
    QCOMPARE(bool(folder), kept);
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
    QCOMPARE(reread.string(QStringLiteral("fx.converter.audio")), std::optional<QString>(QStringLiteral("flac")));
    QCOMPARE(ConverterSettings::quality(reread).id(), QStringLiteral("small"));
    QCOMPARE(ConverterSettings::maxSize(reread), 720);
    QCOMPARE(ConverterSettings::folder(reread), std::optional<QString>(m_dir.path()));
    QSignalSpy spy(&reread, &Preferences::changed);
    ConverterSettings::setFolder(reread, std::nullopt);
    QVERIFY(!reread.contains(QStringLiteral("fx.converter.folder")));
    QCOMPARE(spy.count(), 1);
}

QTEST_GUILESS_MAIN(TestConvertVocabulary)
#include "tst_convertvocabulary.moc"
