// Subtitle files as they come from the wild: formats, encodings, names beside the
// video, and what must be refused.
#include "playback/SubtitleFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Returns false on an open failure or a short write. Fixtures are checked with QVERIFY so a bad
// write is not read as a parse result.
bool write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

}  // namespace

// Exercises SubtitleFile's static functions directly, with no player: parse and textAt, decode,
// read with its size limit, and besides for finding files.
class TestSubtitleFile : public QObject
{
    Q_OBJECT

private slots:
    void parsesEachFormat_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<double>("at");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("cues");

        // Two cues, 1.0–2.5 s and 3.0–4.0 s, with CRLF line ends. <i> tags are dropped, rows are
        // joined with "\n", and &amp; becomes "&".
        const QByteArray srt = "1\r\n00:00:01,000 --> 00:00:02,500\r\n<i>Hello</i> there\r\nsecond row\r\n\r\n"
                               "2\r\n00:00:03,000 --> 00:00:04,000\r\nFish &amp; chips\r\n";
        QTest::newRow("SRT, CRLF, tags") << srt << 1.5 << "Hello there\nsecond row" << 2;
        // 0.5 s is before the first cue and 2.7 s falls between the two cues. Both give an empty
        // string while the cue count stays 2.
        QTest::newRow("SRT, before the first cue") << srt << 0.5 << "" << 2;
        QTest::newRow("SRT, between cues") << srt << 2.7 << "" << 2;
        QTest::newRow("SRT, entity") << srt << 3.5 << "Fish & chips" << 2;
        // This row covers minutes:seconds times, a NOTE block that is skipped, an "intro" cue
        // identifier, cue settings after the end time, and a <v Bob> voice tag that is dropped.
        QTest::newRow("WebVTT, short times and settings")
            << QByteArray("WEBVTT\n\nNOTE a note\n\nintro\n00:01.000 --> 00:02.000 align:start\n<v Bob>Hi Bob\n") << 1.2
            << "Hi Bob" << 1;
        // Text is the last Format field, so the commas inside it stay part of the line. {\an8} is
        // removed and \N becomes a line break. The Comment line is not a cue, so the count is 1.
        const QByteArray ass = "[Script Info]\nScriptType: v4.00+\n\n[Events]\n"
                               "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
                               "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,{\\an8}Top, with commas\\Nnext\n"
                               "Comment: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,not shown\n";
        QTest::newRow("ASS, overrides and \\N") << ass << 1.5 << "Top, with commas\nnext" << 1;
        // The older layout, with a "Marked" field and a "*Default" style, must parse the same way.
        QTest::newRow("SSA") << QByteArray("[Script Info]\n[Events]\nFormat: Marked, Start, End, Style, Name, "
                                           "MarginL, MarginR, MarginV, Effect, Text\n"
                                           "Dialogue: Marked=0,0:00:00.50,0:00:01.00,*Default,,0,0,0,,Old style\n")
                             << 0.7 << "Old style" << 1;
        // At 2.5 s both cues are active and are joined in file order.
        QTest::newRow("overlapping cues show together")
            << QByteArray("1\n00:00:01,000 --> 00:00:05,000\nOne\n\n2\n00:00:02,000 --> 00:00:03,000\nTwo\n") << 2.5
            << "One\nTwo" << 2;
        // The cue whose end time doesn't parse is dropped, and only the good one is counted.
        QTest::newRow("a broken cue among good ones is skipped")
            << QByteArray("1\n00:00:01,000 --> garbage\nBad\n\n2\n00:00:02,000 --> 00:00:03,000\nGood\n") << 2.5
            << "Good" << 1;
    }
    void parsesEachFormat()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(double, at);
        QFETCH(QString, shown);
        QFETCH(int, cues);
        // parse returns an optional, which is checked before it is dereferenced.
        const auto parsed = SubtitleFile::parse(bytes);
        QVERIFY(parsed);
        QCOMPARE(parsed->size(), cues);
        QCOMPARE(SubtitleFile::textAt(*parsed, at), shown);
    }

    // What Windows editors and old rippers write must read as the right letters.
    void decodesTheEncodingsInUse_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        // Every row below must decode to this string or to its own expected text.
        const QString words = QStringLiteral("Café naïve “quoted” – 5 €");
        QTest::newRow("UTF-8") << words.toUtf8() << words;
        QTest::newRow("UTF-8 with a mark") << QByteArray("\xEF\xBB\xBF") + words.toUtf8() << words;
        QTest::newRow("Windows-1252") << QByteArray("Caf\xE9 na\xEFve \x93quoted\x94 \x96 5 \x80") << words;
        QTest::newRow("Latin-1") << QByteArray("Gr\xFC\xDF Gott, \xE7\xE0 et l\xE0")
                                 << QStringLiteral("Grüß Gott, çà et là");
        // UTF-16 is built by hand from the string's code units. The LE form has a byte-order mark
        // and puts the low byte first. The BE form has no mark and puts the high byte first, so
        // decode must find the byte order without a mark.
        QByteArray le("\xFF\xFE");
        QByteArray be;
        for (QChar c : words) {
            le += char(c.unicode() & 0xFF);
            le += char(c.unicode() >> 8);
            be += char(c.unicode() >> 8);
            be += char(c.unicode() & 0xFF);
        }
        QTest::newRow("UTF-16LE with a mark") << le << words;
        QTest::newRow("UTF-16BE without a mark") << be << words;
    }
    void decodesTheEncodingsInUse()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QCOMPARE(SubtitleFile::decode(bytes), text);
    }

    void refusesWhatIsNoSubtitleFile_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("usable");
        QByteArray noise(4096, '\0');
        for (int i = 0; i < noise.size(); ++i)
            noise[i] = char((i * 7919 + 13) % 251);
        QTest::newRow("random bytes") << noise << false;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("text without times") << QByteArray("just some notes\nand more\n") << false;
        // The tail cue is cut off but the first cue is whole. A truncated end still leaves the
        // file usable.
        QTest::newRow("cut off in the middle of a cue")
            << QByteArray("1\n00:00:01,000 --> 00:00:02,000\nWhole\n\n2\n00:00:03,0") << true;
        // Without a Format line the Dialogue fields can't be assigned, so the file is refused.
        QTest::newRow("ASS without a Format line")
            << QByteArray("[Events]\nDialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,x\n") << false;
    }
    void refusesWhatIsNoSubtitleFile()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, usable);
        QCOMPARE(SubtitleFile::parse(bytes).has_value(), usable);
    }

    // A 50 MB file named .srt is refused before it is read into memory.
    void refusesAHugeFile()
    {
        // One cue, then the file is padded to 52,428,800 bytes. read refuses it by size alone. The
        // small file with the same cue is read, and a missing file is refused.
        QTemporaryDir dir;
        QFile file(dir.filePath("huge.srt"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        const QByteArray cue = "1\n00:00:01,000 --> 00:00:02,000\nLine\n\n";
        QVERIFY(file.write(cue));
        QVERIFY(file.resize(50 * 1024 * 1024));
        file.close();
        QVERIFY(!SubtitleFile::read(file.fileName()));
        QVERIFY(write(dir.filePath("small.srt"), cue));
        QVERIFY(SubtitleFile::read(dir.filePath("small.srt")));
        QVERIFY(!SubtitleFile::read(dir.filePath("missing.srt")));
    }

    void findsTheFilesBesideTheVideo()
    {
        QTemporaryDir dir;
        // Every candidate shares the bracketed base name, so it must be matched literally.
        // ".part2.srt", "Movie [1080p]2.srt", "Other.srt" and the .txt file are expected to be
        // left out.
        for (const char *name :
             {"Movie [1080p].mkv", "Movie [1080p].srt", "Movie [1080p].en.srt", "Movie [1080p].pt-BR.vtt",
              "Movie [1080p].ass", "Movie [1080p].part2.srt", "Movie [1080p]2.srt", "Other.srt", "Movie [1080p].txt"})
            QVERIFY(write(dir.filePath(name), "x"));
        const auto found = SubtitleFile::besides(dir.filePath("Movie [1080p].mkv"));
        QStringList names;
        QStringList languages;
        for (const auto &f : found) {
            names << QFileInfo(f.path).fileName();
            languages << f.language;
        }
        // The expected order lists the two files without a language first (.ass before .srt), then
        // "en" and "pt-BR". A region suffix is kept in the language.
        QCOMPARE(
            names,
            QStringList({"Movie [1080p].ass", "Movie [1080p].srt", "Movie [1080p].en.srt", "Movie [1080p].pt-BR.vtt"}));
        QCOMPARE(languages, QStringList({"", "", "en", "pt-BR"}));
        // A video with no matching files gives an empty list.
        QVERIFY(SubtitleFile::besides(dir.filePath("Nothing.mkv")).isEmpty());
    }
};

// No GUI is needed, since these tests only parse bytes and files.
QTEST_GUILESS_MAIN(TestSubtitleFile)
#include "tst_subtitlefile.moc"
