/*
 * Tests how the converter picks output paths and what a failed row says. Converting::outputPath
 * chooses a free name in the source's folder or a chosen one, adding " (converted)" or "
 * (converted N)" and trimming the base to stay within 255 bytes. It also holds each name it
 * returns until Converting::release is called. Converting::uniqueURL numbers a taken name, and
 * ConverterModel::describeFailure turns ffmpeg's last lines into one sentence without paths. The
 * fixture gives each test a fresh work folder: init makes it and cleanup drops it, while
 * initTestCase prepares the home folder and the sample media once.
 */
#include "converter/ConverterModelFixture.h"
#include "converter/Converting.h"

#include <QTest>

#include <poppler-qt6.h>

using namespace TestSupport;

// Where results go and what they are called, combined PDFs, and the sentences a failed row shows.
class TestConverterModelNames : public QObject, private ConverterModelFixture
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void sizeChoicesForTheWindow();
    void outputNames_data();
    void outputNames();
    void reservationsNeverCollide();
    void uniqueNames_data();
    void uniqueNames();
    void failureTexts_data();
    void failureTexts();
    void sameBaseNameTwoSources();
    void combinedPictures();
};

// Runs once before all tests and builds the home folder and the sample clip.mkv that
// sameBaseNameTwoSources copies.
void TestConverterModelNames::initTestCase()
{
    QVERIFY(makeHome());
    QVERIFY(makeMediaFiles({"clip.mkv"}));
}

// Gives each test function an empty m_work folder, so names left by one row cannot make the next
// row's name taken.
void TestConverterModelNames::init()
{
    QVERIFY(makeWork());
}

void TestConverterModelNames::cleanup()
{
    dropWork();
}

// Each choice is a map with a value and a title. Joining them as "value=title" checks the order,
// the numbers and the labels in one comparison; 0 stands for the original size.
void TestConverterModelNames::sizeChoicesForTheWindow()
{
    auto model = newModel();
    const QVariantList choices = model->property("sizeChoices").toList();
    QStringList shown;
    for (const QVariant &choice : choices) {
        const QVariantMap map = choice.toMap();
        shown << map.value("value").toString() + QLatin1Char('=') + map.value("title").toString();
    }
    QCOMPARE(shown,
             QStringList(
                 {"0=Original", "2160=4K (2160)", "1080=1080p / 1080 px", "720=720p / 720 px", "480=480p / 480 px"}));
}

// Each row lists the files that already exist, the target ID, whether the result is a folder of
// pages, and whether a separate output folder is chosen. The expected value is a bare file name,
// to be joined with whichever folder applies.
void TestConverterModelNames::outputNames_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("isFolder");
    QTest::addColumn<bool>("otherFolder");
    QTest::addColumn<QString>("expected");
    QTest::newRow("new extension") << "movie.mkv" << QStringList {"movie.mkv"} << "mp4" << false << false
                                   << "movie.mp4";
    // A target with the same extension as the source would overwrite it, so " (converted)" is
    // added even though no other file is in the way.
    QTest::newRow("same extension") << "clip.mp4" << QStringList {"clip.mp4"} << "mp4" << false << false
                                    << "clip (converted).mp4";
    // Once " (converted)" is taken, a counter starting at 2 goes inside the brackets.
    QTest::newRow("again") << "clip.mp4" << QStringList {"clip.mp4", "clip (converted).mp4"} << "mp4" << false << false
                           << "clip (converted 2).mp4";
    QTest::newRow("third time") << "clip.mp4"
                                << QStringList {"clip.mp4", "clip (converted).mp4", "clip (converted 2).mp4"} << "mp4"
                                << false << false << "clip (converted 3).mp4";
    // Page targets produce a folder named "<base> pages" instead of a file with an extension.
    QTest::newRow("page folder") << "report.pdf" << QStringList {"report.pdf"} << "pdf-png" << true << false
                                 << "report pages";
    // The existing "report pages" folder counts as taken, so " (converted)" goes between the base
    // and " pages".
    QTest::newRow("page folder exists") << "report.pdf" << QStringList {"report.pdf", "report pages"} << "pdf-jpeg"
                                        << true << false << "report (converted) pages";
    // The jpeg target writes the ".jpg" extension.
    QTest::newRow("picture extension") << "photo.png" << QStringList {"photo.png"} << "jpeg" << false << false
                                       << "photo.jpg";
    // Only the last extension is dropped, so "a.b.c" stays whole as the base.
    QTest::newRow("dots in the name") << "a.b.c.mkv" << QStringList {"a.b.c.mkv"} << "mp3" << false << false
                                      << "a.b.c.mp3";
    // In a separate folder the source itself is not in the way, so the plain name is kept even
    // though the extension matches.
    QTest::newRow("chosen folder") << "clip.mp4" << QStringList {"clip.mp4"} << "mp4" << false << true << "clip.mp4";
    // Names are at most 255 bytes: the base gives way to " (converted)", whole characters at a time.
    const QString longAscii = QString(251, QLatin1Char('a')) + QStringLiteral(".png");
    // 251 'a' plus ".png" is 255 bytes, and the new name needs " (converted).png", which is 16
    // bytes. The base is cut to 239 bytes, because 239 + 16 = 255.
    QTest::newRow("long name shortened") << longAscii << QStringList {longAscii} << "png" << false << false
                                         << QString(239, QLatin1Char('a')) + QStringLiteral(" (converted).png");
    // Each é is two UTF-8 bytes, and 125 × 2 + 4 = 254. Keeping 119 of them gives 238 + 16 = 254,
    // while 120 would give 256, so the base stops at 119 without splitting a character.
    const QString twoByte = QString(125, QChar(0xe9)) + QStringLiteral(".png");  // 254 bytes
    QTest::newRow("two-byte characters kept whole") << twoByte << QStringList {twoByte} << "png" << false << false
                                                    << QString(119, QChar(0xe9)) + QStringLiteral(" (converted).png");
    const QString smile = QString::fromUtf8("\xf0\x9f\x98\x80");  // two UTF-16 units, four bytes
    // 62 × 4 + 4 = 252 bytes. Keeping 59 of them gives 236 + 16 = 252, and 60 would give 256.
    // Since each one is two UTF-16 units, the base must also never be cut between the halves of a
    // pair.
    const QString fourByte = smile.repeated(62) + QStringLiteral(".png");  // 252 bytes
    QTest::newRow("four-byte characters kept whole") << fourByte << QStringList {fourByte} << "png" << false << false
                                                     << smile.repeated(59) + QStringLiteral(" (converted).png");
    const QString longPdf = QString(251, QLatin1Char('b')) + QStringLiteral(".pdf");
    // ".pdf" is dropped and " pages" (6 bytes) is added. The 251-byte base would make 257 bytes,
    // so it is cut to 249, and 249 + 6 = 255.
    QTest::newRow("long page folder") << longPdf << QStringList {longPdf} << "pdf-png" << true << false
                                      << QString(249, QLatin1Char('b')) + QStringLiteral(" pages");
}

void TestConverterModelNames::outputNames()
{
    QFETCH(QString, source);
    QFETCH(QStringList, existing);
    QFETCH(QString, target);
    QFETCH(bool, isFolder);
    QFETCH(bool, otherFolder);
    QFETCH(QString, expected);
    const QDir dir(m_work->path());
    // Names ending in " pages" become folders and the rest become empty files, so page-folder rows
    // are blocked by a real directory.
    for (const QString &name : existing) {
        if (name.endsWith(QLatin1String(" pages")))
            QVERIFY(dir.mkdir(name));
        else
            QVERIFY(QFile(dir.filePath(name)).open(QIODevice::WriteOnly));
    }
    // An empty folder string means "beside the source"; outputPath receives it unchanged.
    const QString folder = otherFolder ? m_work->filePath(QStringLiteral("out")) : QString();
    if (otherFolder)
        QVERIFY(dir.mkdir(QStringLiteral("out")));
    const QString out = Converting::outputPath(dir.filePath(source), *ConvertTarget::byID(target), folder, isFolder);
    // The expected path is built from the folder outputPath should have used, which also checks
    // that the chosen folder replaced the source's.
    QCOMPARE(out, QDir(otherFolder ? folder : dir.path()).filePath(expected));
    // This checks the 255-byte limit on the file name alone, in UTF-8, for every row, not just the
    // long-name rows.
    QVERIFY(QFileInfo(out).fileName().toUtf8().size() <= 255);
    // outputPath holds the name it returns; releasing it keeps that hold from reaching later rows.
    Converting::release(out);
}

// Reservations are checked without creating any file: the second call is refused "a.mp4" only
// because the first call still holds it.
void TestConverterModelNames::reservationsNeverCollide()
{
    const QString source = m_work->filePath(QStringLiteral("a.mkv"));
    const ConvertTarget mp4 = *ConvertTarget::byID(QStringLiteral("mp4"));
    // No file named a.mp4 exists yet, so "a.mp4" is free on disk and is now reserved.
    const QString first = Converting::outputPath(source, mp4, {}, false);
    // The source is different but the base name is the same. Since "a.mp4" is reserved, this call
    // gets "a (converted).mp4".
    const QString second = Converting::outputPath(m_work->filePath(QStringLiteral("a.avi")), mp4, {}, false);
    QCOMPARE(QFileInfo(first).fileName(), QStringLiteral("a.mp4"));
    QCOMPARE(QFileInfo(second).fileName(), QStringLiteral("a (converted).mp4"));
    // After the release, "a.mp4" is free again and the next call returns the same path. That call
    // reserves it anew, which is why first is released twice.
    Converting::release(first);
    QCOMPARE(Converting::outputPath(source, mp4, {}, false), first);
    Converting::release(first);
    Converting::release(second);
    // A dangling link is not a free name.
    QVERIFY(QFile::link(m_work->filePath(QStringLiteral("nowhere")), m_work->filePath(QStringLiteral("a.mp4"))));
    const QString third = Converting::outputPath(source, mp4, {}, false);
    QCOMPARE(QFileInfo(third).fileName(), QStringLiteral("a (converted).mp4"));
    Converting::release(third);
}

// uniqueURL adds " N" before the last extension, starting at 2, and never adds " (converted)".
void TestConverterModelNames::uniqueNames_data()
{
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<QString>("wanted");
    QTest::addColumn<QString>("expected");
    QTest::newRow("free") << QStringList {} << "song.mp3"
                          << "song.mp3";
    QTest::newRow("taken") << QStringList {"song.mp3"} << "song.mp3"
                           << "song 2.mp3";
    QTest::newRow("taken twice") << QStringList {"song.mp3", "song 2.mp3"} << "song.mp3"
                                 << "song 3.mp3";
    // With no extension, the counter goes at the very end.
    QTest::newRow("no extension") << QStringList {"README"} << "README"
                                  << "README 2";
    // Only ".gz" counts as the extension, so the counter lands between ".tar" and ".gz".
    QTest::newRow("two dots") << QStringList {"a.tar.gz"} << "a.tar.gz"
                              << "a.tar 2.gz";
}

void TestConverterModelNames::uniqueNames()
{
    QFETCH(QStringList, existing);
    QFETCH(QString, wanted);
    QFETCH(QString, expected);
    for (const QString &name : existing)
        QVERIFY(QFile(m_work->filePath(name)).open(QIODevice::WriteOnly));
    // Only files on disk are seen here; uniqueURL takes no target or folder argument.
    QCOMPARE(Converting::uniqueURL(m_work->filePath(wanted)), m_work->filePath(expected));
}

// ffmpeg's last lines as it prints them (5.1, "-loglevel error") for the failures
// people meet, and the one sentence each row shows instead.
void TestConverterModelNames::failureTexts_data()
{
    // Each row gives the target ID, the ffmpeg text as it ends, and the single sentence expected
    // in its place.
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("expected");
    // The source path appears inside several messages, so the rows can check that a path mentioned
    // there is matched as the source and not as the output.
    const QString in = QStringLiteral("/home/ana/Videos/Holiday 2024.mkv");
    const QString copyRefused = QStringLiteral(
        "This video's format can't go into MP4 without converting. Choose MP4 (H.264) instead.");
    const QString full = QStringLiteral("The disk is full.");
    const QString damaged = QStringLiteral("This file looks damaged or isn't really a video or audio file.");
    const QString container = QStringLiteral(
        "The chosen format can't hold this file's video or sound. Choose another format.");
    const QString generic = QStringLiteral("The conversion failed. Show Details has FFmpeg's last words.");
    // When a rewrap target (mp4-copy) meets a codec MP4 cannot hold, the message suggests
    // switching to the converting MP4 target.
    QTest::newRow("copy: missing tag") << "mp4-copy"
                                       << "[mp4 @ 0x1] Could not find tag for codec theora in stream #0\nmore"
                                       << copyRefused;
    QTest::newRow("copy: not supported") << "mp4-copy"
                                         << "Something NOT SUPPORTED here" << copyRefused;
    // Even for a rewrap target and a text that mentions no codec, a full disk gives "The disk is
    // full." and not the rewrap advice.
    QTest::newRow("copy: disk full first") << "mp4-copy"
                                           << "No space left on device" << full;
    QTest::newRow("disk full") << "mp4"
                               << "Error writing trailer of /media/usb/Holiday 2024.mp4: No space left on device\n"
                                  "Error closing file /media/usb/Holiday 2024.mp4: No space left on device"
                               << full;
    QTest::newRow("disk full while writing") << "webm"
                                             << "av_interleaved_write_frame(): No space left on device\nError" << full;
    QTest::newRow("file too large for the disk")
        << "mp4"
        << "Error writing trailer of /media/usb/Holiday 2024.mp4: File too large\n"
           "Error closing file /media/usb/Holiday 2024.mp4: File too large"
        << "The converted file is too large for the disk it's saved on. Choose a folder on another disk.";
    QTest::newRow("read-only disk") << "mp4"
                                    << "/media/cdrom/Holiday 2024.mp4: Read-only file system"
                                    << "That folder is on a disk that can't be written to. Choose another folder.";
    // "Permission denied" on a path other than the source means the output folder; the next row,
    // with the source path, gets the reading sentence instead.
    QTest::newRow("output folder not writable")
        << "mp3"
        << "/srv/shared/out.mp3: Permission denied"
        << "Zentrova Media isn't allowed to save in that folder. Choose another folder.";
    QTest::newRow("source not readable") << "mp4" << in + ": Permission denied"
                                         << "Zentrova Media isn't allowed to read this file.";
    // "No such file or directory" is split the same way: on the source path it means the file is
    // gone, and on the output path the folder is gone.
    QTest::newRow("source gone") << "mp4" << in + ": No such file or directory"
                                 << "This file is no longer there. It may have been moved or deleted.";
    QTest::newRow("output folder gone") << "mp4"
                                        << "/home/ana/Converted/Holiday 2024.mp4: No such file or directory"
                                        << "The folder to save in is no longer there. Choose another folder.";
    QTest::newRow("a folder in the way") << "mp4"
                                         << "/home/ana/Videos/Holiday 2024.mp4: Is a directory"
                                         << "A folder already has the converted file's name. Choose another folder.";
    QTest::newRow("share stopped answering")
        << "mp4"
        << "av_interleaved_write_frame(): Input/output error\nError writing trailer of /run/user/1000/gvfs/x.mp4"
        << "The disk or network share stopped answering during the conversion.";
    // Several ffmpeg wordings (bad header, early end of file, missing moov atom) map to the same
    // "damaged" sentence.
    QTest::newRow("damaged: not matroska") << "mp4"
                                           << "[matroska,webm @ 0x565536fab080] EBML header parsing failed\n" + in
            + ": Invalid data found when processing input"
                                           << damaged;
    QTest::newRow("damaged: cut short") << "mp4"
                                        << "[matroska,webm @ 0x561560357080] File ended prematurely\n"
                                           "Cannot determine format of input stream 0:0 after EOF\n"
                                           "Error marking filters as finished"
                                        << damaged;
    QTest::newRow("damaged: mp4 without its index") << "mp3"
                                                    << "[mov,mp4,m4a,3gp,3g2,mj2 @ 0x55d1] moov atom not found\n"
                                                       "/home/ana/Phone/VID_0001.mp4: Invalid data found when "
                                                       "processing input"
                                                    << damaged;
    // "codec not currently supported in container" under a converting target gives the "choose
    // another format" sentence, not the rewrap advice.
    QTest::newRow("codec the container lacks")
        << "mp4"
        << "[mp4 @ 0x5628d39ac3c0] Could not find tag for codec pcm_s16le in stream #1, codec not currently "
           "supported in container\n"
           "Could not write header for output file #0 (incorrect codec parameters ?): Invalid argument\n"
           "Error initializing output stream 0:1 -- "
        << container;
    QTest::newRow("webm takes few codecs")
        << "webm"
        << "[webm @ 0x55b8fbda13c0] Only VP8 or VP9 or AV1 video and Vorbis or Opus audio and WebVTT subtitles are "
           "supported for WebM.\n"
           "Could not write header for output file #0 (incorrect codec parameters ?): Invalid argument\n"
           "Error initializing output stream 0:1 -- "
        << container;
    QTest::newRow("encoder missing") << "mp4-hevc"
                                     << "Unknown encoder 'libx265'"
                                     << "This system's FFmpeg can't make the chosen format. Choose another format.";
    QTest::newRow("encoder refused the settings")
        << "mp4"
        << "x264 [error]: invalid profile: nonsense\n[libx264 @ 0x55bda10adac0] Error setting profile nonsense.\n"
           "Error initializing output stream 0:0 -- Error while opening encoder for output stream #0:0 - maybe "
           "incorrect parameters such as bit_rate, rate, width or height"
        << "The encoder refused this file's picture or sound. Try another size or format.";
    QTest::newRow("nothing to convert") << "mp3"
                                        << "Output #0, mp3, to '/home/ana/Music/clip.mp3':\n"
                                           "Output file #0 does not contain any stream"
                                        << "This file has no video or sound the chosen format can use.";
    // A map matching no streams and an output with no stream both mean the file has nothing the
    // target can use.
    QTest::newRow("no stream the map asks for") << "mp3"
                                                << "Stream map '0:a' matches no streams.\n"
                                                   "To ignore this, add a trailing '?' to the map."
                                                << "This file has no video or sound the chosen format can use.";
    // Anything else: a sentence, never ffmpeg's own line with its paths.
    QTest::newRow("unknown words") << "mp4"
                                   << "first\n" + in + ": something new  \n\n"
                                   << generic;
    // Text the model makes up itself when ffmpeg exits with nothing readable also falls back to
    // the generic sentence.
    QTest::newRow("exit code only") << "mp4"
                                    << "FFmpeg stopped with code 1." << generic;
}

void TestConverterModelNames::failureTexts()
{
    QFETCH(QString, target);
    QFETCH(QString, message);
    QFETCH(QString, expected);
    const QString source = QStringLiteral("/home/ana/Videos/Holiday 2024.mkv");
    // The source path is passed separately so describeFailure can tell errors on the input from
    // errors on the output.
    const QString sentence = ConverterModel::describeFailure(target, message, source);
    QCOMPARE(sentence, expected);
    // For every row, no '/' (a path) and no line break (raw ffmpeg output) may reach the user.
    QVERIFY2(!sentence.contains(QLatin1Char('/')) && !sentence.contains(QLatin1Char('\n')), qPrintable(sentence));
}

// Two sources with the same base name, converted together to the default target, must not both be
// given "a.mp4".
void TestConverterModelNames::sameBaseNameTwoSources()
{
    QVERIFY(QFile::copy(media("clip.mkv"), m_work->filePath("a.mkv")));
    // The AVI is encoded from the sample with MPEG-4 video and MP3 audio, so the two sources
    // really differ.
    QVERIFY(!makeMedia(m_work->filePath("a.avi"), {"-i", media("clip.mkv"), "-c:v", "mpeg4", "-c:a", "libmp3lame"})
                 .isEmpty());
    auto model = newModel();
    model->add({m_work->filePath("a.mkv"), m_work->filePath("a.avi")});
    model->convertAll();
    // Both conversions run together, so only the name reservation can keep their outputs apart.
    QTRY_VERIFY_WITH_TIMEOUT(allFinished(*model), 60000);
    QStringList outputs;
    for (const auto &item : model->items()) {
        QCOMPARE(item.status.state, State::done);
        outputs << QFileInfo(item.status.output).fileName();
    }
    // Outputs follow row order: the first row added gets the plain name, and the second gets "
    // (converted)".
    QCOMPARE(outputs, QStringList({"a.mp4", "a (converted).mp4"}));
}

// Five PNGs are combined into one PDF whose default name, "Pictures.pdf", is already taken.
void TestConverterModelNames::combinedPictures()
{
    QStringList pictures;
    for (int i = 1; i <= 5; ++i) {
        const QString path = m_work->filePath(QStringLiteral("p%1.png").arg(i));
        // The colour is i × 30 written as two hex digits and repeated three times: for i = 1 that
        // gives 0x1e1e1e at 50×40. Each picture gets its own grey level and width.
        QVERIFY(!makeMedia(
                     path,
                     {"-f", "lavfi", "-i",
                      QStringLiteral("color=c=0x%1%1%1:s=%2x40").arg(i * 30, 2, 16, QLatin1Char('0')).arg(40 + i * 10),
                      "-frames:v", "1"})
                     .isEmpty());
        pictures << path;
    }
    // An empty "Pictures.pdf" blocks the default name, so the combined file must become "Pictures
    // (converted).pdf".
    QVERIFY(QFile(m_work->filePath(QStringLiteral("Pictures.pdf"))).open(QIODevice::WriteOnly));
    auto model = newModel();
    model->setChoice(QStringLiteral("pdf"), ConvertKind::image);
    model->setCombinePDF(true);
    model->add(pictures);
    model->convertAll();
    QTRY_VERIFY_WITH_TIMEOUT(allFinished(*model), 60000);
    const QString expected = m_work->filePath(QStringLiteral("Pictures (converted).pdf"));
    // All rows report the single combined file as their output.
    for (const auto &item : model->items()) {
        QVERIFY2(item.status.state == State::done, qPrintable(item.status.message));
        QCOMPARE(item.status.output, expected);
    }
    const auto document = Poppler::Document::load(expected);
    QVERIFY(document);
    // One page per picture; the test also expects no conversion still counted as running.
    QCOMPARE(document->numPages(), 5);
    QCOMPARE(model->running(), 0);
}

QTEST_MAIN(TestConverterModelNames)
#include "tst_convertermodelnames.moc"
