/*
 * Tests the converter model, its engine and the size sampler against real files made with FFmpeg.
 * They cover adding files (folders, duplicates, playlists, links), stored choices, output names,
 * failure sentences, conversions, cancelling, and size estimates both calculated and sampled.
 * initTestCase builds every source file once into the shared m_media folder, and init gives each
 * test a fresh m_work folder and preferences file. newModel builds a model on those preferences.
 * Probes, conversions and measurements finish asynchronously, so most checks wait with QTRY on
 * model state or on the log's last lines.
 */
#include "converter/ConverterEngine.h"
#include "converter/ConverterModel.h"
#include "converter/SizeSampler.h"
#include "core/Preferences.h"
#include "engine/ConvertTypes.h"
#include "log/Log.h"
#include "support/TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QPdfWriter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <poppler-qt6.h>
#include <sys/mount.h>
#include <unistd.h>

using namespace TestSupport;
using State = ConverterModel::Status::State;

namespace {

// Arguments for a test clip of the given seconds: a testsrc picture at 25 fps and a sine tone,
// encoded as H.264 (ultrafast) with AAC. -shortest ends the file with the shorter input, so
// clipArgs(20) gives a 20 s clip at the default 320x240.
const QStringList clipArgs(int seconds, const QString &size = QStringLiteral("320x240"))
{
    return {"-f",   "lavfi",   "-i",       QStringLiteral("testsrc=d=%1:s=%2:r=25").arg(seconds).arg(size),
            "-f",   "lavfi",   "-i",       QStringLiteral("sine=d=%1").arg(seconds),
            "-c:v", "libx264", "-preset",  "ultrafast",
            "-c:a", "aac",     "-shortest"};
}

// SHA-256 of the whole file, read at once. Returns an empty array when the file cannot be opened,
// so callers compare results rather than check for errors.
QByteArray hashOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// Asks ffprobe for the codec name of one stream. The selector is like "v:0" or "a:0", and csv=p=0
// prints the bare value. trimmed() drops the trailing newline, and a file without that stream
// gives an empty string.
QString codecOf(const QString &path, const char *stream)
{
    QByteArray out;
    run(QStringLiteral("ffprobe"),
        {"-v", "error", "-select_streams", stream, "-show_entries", "stream=codec_name", "-of", "csv=p=0", path}, &out);
    return QString::fromUtf8(out).trimmed();
}

// True when every row is done, failed or cancelled, and also for an empty model. The QTRY waits
// poll it until a queue has run out.
bool allFinished(const ConverterModel &model)
{
    for (const ConverterModel::Item &item : model.items()) {
        if (!item.status.finished())
            return false;
    }
    return true;
}

// Only video and audio rows wait for a probe. Pictures and documents never block it, so a model
// holding only them counts as probed at once.
bool allProbed(const ConverterModel &model)
{
    for (const ConverterModel::Item &item : model.items()) {
        if ((item.kind == ConvertKind::video || item.kind == ConvertKind::audio) && !item.probed)
            return false;
    }
    return true;
}

// Sorted by name, files and folders alike, without "." and "..". QDir lists no hidden entries
// without QDir::Hidden, so dot files never appear in the expected lists.
QStringList names(const QString &dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

// Each stream as "type codec language name": the name is the title, or in MP4 the
// handler name unless it is ffmpeg's default one.
QStringList streamsOf(const QString &path)
{
    // One JSON document listing every stream with its type, codec name and all its tags.
    QByteArray json;
    run(QStringLiteral("ffprobe"),
        {"-v", "error", "-show_entries", "stream=codec_type,codec_name:stream_tags", "-of", "json", path}, &json);
    // A handler name equal to one of these counts as no name, so a stream without a title ends in
    // an empty field.
    static const QStringList defaults {"VideoHandler", "SoundHandler", "SubtitleHandler"};
    QStringList out;
    for (const QJsonValue &value : QJsonDocument::fromJson(json).object().value(QStringLiteral("streams")).toArray()) {
        const QJsonObject stream = value.toObject();
        const QJsonObject tags = stream.value(QStringLiteral("tags")).toObject();
        QString language = tags.value(QStringLiteral("language")).toString();
        // An explicitly undetermined language and a missing one give the same line, so expected
        // lists need not tell them apart.
        if (language == QLatin1String("und"))
            language.clear();
        QString name = tags.value(QStringLiteral("title")).toString();
        if (name.isEmpty() && !defaults.contains(tags.value(QStringLiteral("handler_name")).toString()))
            name = tags.value(QStringLiteral("handler_name")).toString();
        // Fields joined by single spaces, so an empty field leaves two spaces in a row, as in
        // "video h264  Main picture".
        out << QStringList {stream.value(QStringLiteral("codec_type")).toString(),
                            stream.value(QStringLiteral("codec_name")).toString(), language, name}
                   .join(QLatin1Char(' '));
    }
    return out;
}

// Decodes ffprobe-style JSON written inline in a test. The result is an optional that callers
// check before use.
std::optional<FFmpeg::Probe> probeJson(const QByteArray &json)
{
    return FFmpeg::Probe::decode(json);
}

}  // namespace

// QtTest runs each private slot in declared order, calling init before it and cleanup after it. A
// slot with a _data partner runs once per row.
class TestConverterModel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void addFolderTwoLevels();
    void addSkipsDuplicatesAndCounts();
    void addSkipsPlaylistsRefusesWebArchives();
    void addFolderKeepsInsideIt_data();
    void addFolderKeepsInsideIt();
    void preferencesReadAndWritten();

    void sizeChoicesForTheWindow();
    void outputNames_data();
    void outputNames();
    void reservationsNeverCollide();
    void uniqueNames_data();
    void uniqueNames();
    void failureTexts_data();
    void failureTexts();

    void convertsToMP4();
    void twoAtATime();
    void sameBaseNameTwoSources();
    void refusedConversions_data();
    void refusedConversions();
    void rewrapCarriesCodecPairs_data();
    void rewrapCarriesCodecPairs();
    void keepsSubtitlesAndNames_data();
    void keepsSubtitlesAndNames();
    void cancelRunningRemovesPartialOutput();
    void cancelWaitingAndAll();
    void quitWhileConvertingLeavesNoPartialFile();
    void clearFinishedAndRemove();
    void pictureOnWorkerThread();
    void documentKeepsMainThreadFree();
    void combinedPictures();
    void cancelRunningBackgroundWork_data();
    void cancelRunningBackgroundWork();
    void fullDisk();

    void calculatedSizes_data();
    void calculatedSizes();
    void needsSample_data();
    void needsSample();
    void sliceStarts_data();
    void sliceStarts();
    void sliceArguments();
    void measureWholeFileIsExact();
    void measureSlicesLeavesNothing();
    void measureFailsWithoutFile();
    void extrapolate_data();
    void extrapolate();
    void measureAllShareOneRun();
    void measureAllKeepsWhatWorks();
    void spreadFollowsTheSlices();
    void everyFormatFastOnesFirst();
    void hardwareFailureConvertsAgainInSoftware();
    void measureNextRulesAndCache();
    void noSamplingDuringConversions();
    void noDurationNoEstimate();

private:
    // Files in the shared fixture folder. Tests that convert copy them into m_work first, or set
    // an output folder, so results land in the per-test folder.
    QString media(const QString &name) const { return m_media.filePath(name); }
    // A model on this test's preferences. Each call gives an independent queue that is destroyed
    // with the unique_ptr at the end of the test.
    std::unique_ptr<ConverterModel> newModel();

    // Lives for the whole suite; its path() is where the suite's own tmp folder is made.
    std::unique_ptr<TempHome> m_home;
    // Built once in initTestCase and shared by every test; nothing converts into it.
    QTemporaryDir m_media;
    // Recreated by init for each test, so names, reservations on disk and leftovers of one test
    // never meet the next.
    std::unique_ptr<QTemporaryDir> m_work;
    // Stored in m_work, so each test starts without stored choices unless it sets some.
    std::unique_ptr<Preferences> m_prefs;
};

// Builds every fixture once: clips of several lengths and codec pairs, a picture, a raw stream, a
// non-media file and a titled film.
void TestConverterModel::initTestCase()
{
    m_home = std::make_unique<TempHome>();
    // Leftover sample files are counted in a temporary folder of this suite's own:
    // other suites sample beside it in parallel.
    QVERIFY(QDir().mkpath(m_home->path() + QStringLiteral("/tmp")));
    // QDir::temp() reads TMPDIR on Unix, so the leftover counts in the measure tests look only in
    // this folder.
    qputenv("TMPDIR", QFile::encodeName(m_home->path() + QStringLiteral("/tmp")));
    QVERIFY(m_media.isValid());
    // clip.mkv is 2 s, short enough to be sampled whole. long.mkv and thirty.mkv are long enough
    // to be sliced or still running when stopped.
    QVERIFY(!makeMedia(media("clip.mkv"), clipArgs(2)).isEmpty());
    QVERIFY(!makeMedia(media("long.mkv"), clipArgs(20)).isEmpty());
    QVERIFY(!makeMedia(media("thirty.mkv"), clipArgs(30)).isEmpty());
    // One input only, so this video has no sound stream at all.
    QVERIFY(
        !makeMedia(media("silent.mkv"), {"-f", "lavfi", "-i", "testsrc=d=2:s=160x120", "-c:v", "libx264"}).isEmpty());
    // VP9 with Opus in WebM. MP4 rewrapping refuses it in refusedConversions.
    QVERIFY(!makeMedia(media("vp9.webm"),
                       {"-f", "lavfi", "-i", "testsrc=d=2:s=160x120", "-f", "lavfi", "-i", "sine=d=2", "-c:v",
                        "libvpx-vp9", "-c:a", "libopus", "-shortest"})
                 .isEmpty());
    // No codec is named, so ffmpeg picks its encoder from the .mp3 extension.
    QVERIFY(!makeMedia(media("song.mp3"), {"-f", "lavfi", "-i", "sine=d=3"}).isEmpty());
    // Calm, then grainy from 10 to 20 s, then calm again: its slices disagree.
    QVERIFY(
        !makeMedia(media("varied.mkv"),
                   {"-f", "lavfi", "-i", "testsrc2=d=30:s=320x240:r=25,noise=alls=80:allf=t:enable='between(t,10,20)'",
                    "-c:v", "libx264", "-preset", "ultrafast", "-crf", "18"})
             .isEmpty());
    // H.264 and MPEG-4 Part 2 with sound MP4 carries, and one with sound it should not.
    const QStringList picture {"-f", "lavfi", "-i", "testsrc=d=2:s=160x120", "-f", "lavfi", "-i", "sine=d=2"};
    // E-AC-3 and Apple Lossless sound beside H.264 are pairs the MP4 rewrap must carry untouched.
    QVERIFY(!makeMedia(media("eac3.mkv"), picture + QStringList {"-c:v", "libx264", "-c:a", "eac3", "-shortest"})
                 .isEmpty());
    // MPEG-4 Part 2 with MP3 in AVI, a pair the rewrap also carries.
    QVERIFY(!makeMedia(media("part2.avi"), picture + QStringList {"-c:v", "mpeg4", "-c:a", "libmp3lame", "-shortest"})
                 .isEmpty());
    QVERIFY(!makeMedia(media("alac.mov"), picture + QStringList {"-c:v", "libx264", "-c:a", "alac", "-shortest"})
                 .isEmpty());
    // H.264 with Opus is the pair the rewrap refuses.
    QVERIFY(!makeMedia(media("opus.mkv"), picture + QStringList {"-c:v", "libx264", "-c:a", "libopus", "-shortest"})
                 .isEmpty());
    // A single-frame PNG used by the picture, link and combine tests.
    QVERIFY(!makeMedia(media("picture.png"), {"-f", "lavfi", "-i", "color=red:s=64x48", "-frames:v", "1"}).isEmpty());
    // A raw H.264 stream forced with -f h264 despite its name. noDurationNoEstimate relies on its
    // probe reporting a duration of 0.
    QVERIFY(
        !makeMedia(media("dump.m2ts"), {"-f", "lavfi", "-i", "testsrc=d=2:s=160x120", "-c:v", "libx264", "-f", "h264"})
             .isEmpty());
    // A file that is not media, which adding counts as skipped.
    QFile zip(media("archive.zip"));
    QVERIFY(zip.open(QIODevice::WriteOnly));
    zip.write(QByteArray("PK\x03\x04", 4) + QByteArray(60, '\0'));
    // A film as a user has it: two named sound tracks in two languages, named SubRip subtitles.
    QFile srt(media("lines.srt"));
    QVERIFY(srt.open(QIODevice::WriteOnly));
    srt.write("1\n00:00:00,500 --> 00:00:01,500\nHello there\n\n2\n00:00:01,600 --> 00:00:02,500\nSecond line\n");
    srt.close();
    // Four inputs mapped into one file: a titled picture, two sound tracks with languages and
    // titles, and German subtitles. keepsSubtitlesAndNames compares each result's stream lines
    // with these tags.
    QVERIFY(!makeMedia(media("titled.mkv"),
                       {"-f",
                        "lavfi",
                        "-i",
                        "testsrc=d=3:s=160x120:r=25",
                        "-f",
                        "lavfi",
                        "-i",
                        "sine=d=3",
                        "-f",
                        "lavfi",
                        "-i",
                        "sine=d=3:frequency=880",
                        "-i",
                        media("lines.srt"),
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
                        "-metadata:s:v:0",
                        "title=Main picture",
                        "-metadata:s:a:0",
                        "language=eng",
                        "-metadata:s:a:0",
                        "title=Director",
                        "-metadata:s:a:1",
                        "language=fra",
                        "-metadata:s:a:1",
                        "title=Commentaire",
                        "-metadata:s:s:0",
                        "language=deu",
                        "-metadata:s:s:0",
                        "title=Deutsch",
                        "-shortest"})
                 .isEmpty());
}

// A new folder and preferences file per test, so stored choices never leak between tests.
void TestConverterModel::init()
{
    m_work = std::make_unique<QTemporaryDir>();
    QVERIFY(m_work->isValid());
    m_prefs = std::make_unique<Preferences>(m_work->filePath(QStringLiteral(".prefs.json")));
}

// The preferences go before the folder that holds their file.
void TestConverterModel::cleanup()
{
    m_prefs.reset();
    m_work.reset();
}

// Each caller owns its model, and destroying it ends whatever it still runs, as
// quitWhileConvertingLeavesNoPartialFile shows.
std::unique_ptr<ConverterModel> TestConverterModel::newModel()
{
    return std::make_unique<ConverterModel>(*m_prefs);
}

// ---- adding -----------------------------------------------------------------------

void TestConverterModel::addFolderTwoLevels()
{
    // Files at the root and one level down, one two levels down, a hidden file and a file inside a
    // hidden folder.
    const QString root = m_work->filePath(QStringLiteral("drop"));
    QVERIFY(QDir().mkpath(root + QStringLiteral("/sub/deeper")));
    QVERIFY(QDir().mkpath(root + QStringLiteral("/.hidden")));
    QVERIFY(QFile::copy(media("song.mp3"), root + QStringLiteral("/top.mp3")));
    QVERIFY(QFile::copy(media("song.mp3"), root + QStringLiteral("/sub/middle.mp3")));
    QVERIFY(QFile::copy(media("song.mp3"), root + QStringLiteral("/sub/deeper/bottom.mp3")));
    QVERIFY(QFile::copy(media("song.mp3"), root + QStringLiteral("/.secret.mp3")));
    QVERIFY(QFile::copy(media("song.mp3"), root + QStringLiteral("/.hidden/inside.mp3")));
    auto model = newModel();
    QSignalSpy rows(model.get(), &ConverterModel::itemsChanged);
    // A path that does not exist adds no row and is not counted as skipped either.
    model->add({root, m_work->filePath(QStringLiteral("missing.mkv"))});
    QStringList added;
    for (const auto &item : model->items())
        added << QFileInfo(item.url).fileName();
    QCOMPARE(added, QStringList({"middle.mp3", "top.mp3"}));  // "sub" sorts before "top.mp3"
    // One itemsChanged for the whole call, not one per file.
    QCOMPARE(rows.count(), 1);
    QCOMPARE(model->skipped(), 0);
    for (const auto &item : model->items()) {
        QCOMPARE(item.status.state, State::waiting);
        // A row's size is read from the file when it is added, before any probe.
        QCOMPARE(item.size, QFileInfo(media("song.mp3")).size());
    }
    // Probes come back asynchronously; the first row must then hold one.
    QTRY_VERIFY(allProbed(*model));
    QVERIFY(model->items().first().probe);
}

void TestConverterModel::addSkipsDuplicatesAndCounts()
{
    // Adds the same clip twice in one call, then again in a second call.
    auto model = newModel();
    QSignalSpy skipped(model.get(), &ConverterModel::skippedChanged);
    model->add({media("clip.mkv"), media("clip.mkv")});
    model->add({media("clip.mkv")});
    QCOMPARE(model->items().size(), 1);
    // Duplicates are dropped silently: they are not counted as skipped and raise no
    // skippedChanged.
    QCOMPARE(skipped.count(), 0);

    // The archive is skipped as no kind, while the song joins.
    model->add({media("archive.zip"), media("song.mp3")});
    QCOMPARE(model->items().size(), 2);
    QCOMPARE(model->skipped(), 1);
    QCOMPARE(skipped.count(), 1);
    // Each add replaces the skipped count, so a call with nothing unusable sets it back to 0 and
    // signals again.
    model->add({media("silent.mkv")});
    QCOMPARE(model->skipped(), 0);  // replaced, not added to
    QCOMPARE(skipped.count(), 2);
    // Video and audio: the clip and the silent video share a kind.
    QCOMPARE(model->kinds().size(), 2);
    QCOMPARE(model->pending(), 3);
    QVERIFY(!model->hasFinished());

    // A finished row does not block adding the file again.
    const QUuid first = model->items().first().id;
    // Cancelling a waiting row finishes it at once, without any conversion.
    model->cancel(first);
    QCOMPARE(model->item(first)->status.state, State::cancelled);
    model->add({media("clip.mkv")});
    QCOMPARE(model->items().size(), 4);
    QTRY_VERIFY(allProbed(*model));
}

void TestConverterModel::addSkipsPlaylistsRefusesWebArchives()
{
    // Three playlist forms and a web archive written beside each other in the work folder.
    const QString m3u = m_work->filePath(QStringLiteral("songs.m3u"));
    const QString pls = m_work->filePath(QStringLiteral("radio.pls"));
    const QString cue = m_work->filePath(QStringLiteral("album.cue"));
    const QString archive = m_work->filePath(QStringLiteral("page.webarchive"));
    const QList<std::pair<QString, QByteArray>> files {
        {m3u, "#EXTM3U\n#EXTINF:3,Song\nsong.mp3\n"},
        {pls, "[playlist]\nFile1=song.mp3\nNumberOfEntries=1\n"},
        {cue, "FILE \"album.flac\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"},
        {archive, QByteArray("bplist00\xd1\x01\x02_\x10\x0fWebMainResource", 30)},
    };
    for (const auto &[path, bytes] : files) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    auto model = newModel();
    // The song follows the four refused files, so the rows keep the order of the call.
    model->add({m3u, pls, cue, archive, media("song.mp3")});
    QCOMPARE(model->skipped(), 3);  // the playlists
    QCOMPARE(model->items().size(), 2);
    // The web archive is refused at once, with the reader's own sentence, and never queued.
    const ConverterModel::Item refused = model->items().first();
    QCOMPARE(refused.url, archive);
    QCOMPARE(refused.status.state, State::failed);
    QCOMPARE(refused.status.message,
             QStringLiteral("This document couldn't be read. Supported: Word (.docx, .doc), OpenDocument, RTF, HTML, "
                            "Markdown and plain text."));
    // Failed rows are neither pending nor a kind: only the song counts.
    QCOMPARE(model->pending(), 1);
    QCOMPARE(model->kinds(), QList<ConvertKind>({ConvertKind::audio}));
    QTRY_VERIFY(allProbed(*model));
}

// Each row makes one symbolic link inside "tree" and lists the files the folder drop must yield.
void TestConverterModel::addFolderKeepsInsideIt_data()
{
    QTest::addColumn<QString>("link");  // made in the dropped folder "tree"
    QTest::addColumn<QString>("target");  // what it points to, as written
    QTest::addColumn<QStringList>("expected");
    const QStringList plain {"tree/real.png", "tree/sub/deep.png"};
    // Links that lead out of the tree, to the filesystem root, back into a folder already walked,
    // or nowhere add nothing. Only "file link in" adds a row, named by the link itself.
    QTest::newRow("folder link out") << "link"
                                     << "../elsewhere" << plain;
    QTest::newRow("link to the root folder") << "root"
                                             << "/" << plain;
    QTest::newRow("folder link in, walked once") << "again"
                                                 << "sub" << plain;
    QTest::newRow("file link out") << "out.png"
                                   << "../elsewhere/outside.png" << plain;
    QTest::newRow("file link out, absolute") << "abs.png"
                                             << "@/elsewhere/outside.png" << plain;
    QTest::newRow("file link in") << "in.png"
                                  << "sub/deep.png"
                                  << QStringList {"tree/in.png", "tree/real.png", "tree/sub/deep.png"};
    QTest::newRow("dangling link") << "gone.png"
                                   << "nothing.png" << plain;
}

void TestConverterModel::addFolderKeepsInsideIt()
{
    QFETCH(QString, link);
    QFETCH(QString, target);
    QFETCH(QStringList, expected);
    const QDir work(m_work->path());
    QVERIFY(work.mkpath(QStringLiteral("tree/sub")));
    QVERIFY(work.mkpath(QStringLiteral("elsewhere")));
    QVERIFY(QFile::copy(media("picture.png"), work.filePath(QStringLiteral("tree/real.png"))));
    QVERIFY(QFile::copy(media("picture.png"), work.filePath(QStringLiteral("elsewhere/outside.png"))));
    QVERIFY(QFile::copy(media("picture.png"), work.filePath(QStringLiteral("tree/sub/deep.png"))));
    // "@" stands for the work folder, which turns the written target into an absolute path.
    target.replace(QLatin1Char('@'), m_work->path());
    // A relative link as `ln -s` makes it, resolved against the folder holding it.
    QVERIFY(::symlink(QFile::encodeName(target).constData(),
                      QFile::encodeName(work.filePath(QStringLiteral("tree/") + link)).constData())
            == 0);

    auto model = newModel();
    // Pictures are converted to JPEG so every found file gets an output.
    model->setChoice(QStringLiteral("jpeg"), ConvertKind::image);
    model->add({work.filePath(QStringLiteral("tree"))});
    QStringList added;
    for (const auto &item : model->items())
        added << work.relativeFilePath(item.url);
    added.sort();
    QCOMPARE(added, expected);

    // Every result lands inside the tree, beside the name it was found under.
    model->convertAll();
    QTRY_VERIFY_WITH_TIMEOUT(allFinished(*model), 30000);
    for (const auto &item : model->items()) {
        QCOMPARE(item.status.state, State::done);
        QCOMPARE(QFileInfo(item.status.output).absolutePath(), QFileInfo(item.url).absolutePath());
    }
    // Nothing was written outside the tree, even for links that point there.
    QCOMPARE(names(work.filePath(QStringLiteral("elsewhere"))), QStringList {"outside.png"});
}

void TestConverterModel::preferencesReadAndWritten()
{
    // Stored values, some of which the model must not take as they are.
    m_prefs->set(QStringLiteral("fx.converter.audio"), QStringLiteral("webm"));
    m_prefs->set(QStringLiteral("fx.converter.video"), QStringLiteral("mkv"));
    m_prefs->set(QStringLiteral("fx.converter.quality"), QStringLiteral("tiny"));
    m_prefs->set(QStringLiteral("fx.converter.maxSize"), 720);
    auto model = newModel();
    // The stored audio id is not one the audio list takes, so the choice falls back to mp3.
    QCOMPARE(model->choice(ConvertKind::audio), QStringLiteral("mp3"));
    QCOMPARE(model->choice(ConvertKind::video), QStringLiteral("mkv"));
    // An unknown stored quality gives way to balanced.
    QCOMPARE(model->quality().id(), QStringLiteral("balanced"));
    QCOMPARE(model->maxSize(), 720);
    // No output folder is stored, so results go beside their sources.
    QVERIFY(!model->folder());

    QSignalSpy quality(model.get(), &ConverterModel::qualityChanged);
    // Setting the same quality twice signals once and stores the new id.
    model->setQuality(ConvertQuality::small);
    model->setQuality(ConvertQuality::small);
    QCOMPARE(quality.count(), 1);
    QCOMPARE(m_prefs->string(QStringLiteral("fx.converter.quality")), std::optional<QString>("small"));
    model->setChoice(QStringLiteral("opus"), ConvertKind::video);  // not offered for videos
    QCOMPARE(model->choice(ConvertKind::video), QStringLiteral("mkv"));
    // A valid video choice is written back to the stored preferences.
    model->setChoice(QStringLiteral("webm"), ConvertKind::video);
    QCOMPARE(m_prefs->string(QStringLiteral("fx.converter.video")), std::optional<QString>("webm"));
    QSignalSpy size(model.get(), &ConverterModel::maxSizeChanged);
    // 333 is none of the offered sizes, so nothing changes and nothing signals.
    model->setMaxSize(333);
    QCOMPARE(size.count(), 0);
    model->setMaxSize(480);
    QCOMPARE(size.count(), 1);
    model->setFolder(m_work->path());
    QCOMPARE(m_prefs->string(QStringLiteral("fx.converter.folder")), std::optional<QString>(m_work->path()));
    // Clearing the folder removes its key rather than storing an empty value.
    model->setFolder(std::nullopt);
    QVERIFY(!m_prefs->contains(QStringLiteral("fx.converter.folder")));
}

// ---- names and messages -------------------------------------------------------------

void TestConverterModel::sizeChoicesForTheWindow()
{
    auto model = newModel();
    // Read through the property system, as the window does; each entry is a map with "value" and
    // "title".
    const QVariantList choices = model->property("sizeChoices").toList();
    QStringList shown;
    for (const QVariant &choice : choices) {
        const QVariantMap map = choice.toMap();
        shown << map.value("value").toString() + QLatin1Char('=') + map.value("title").toString();
    }
    QCOMPARE(shown,
             QStringList(
                 {"0=Original", "2160=4K (2160)", "1080=1080p / 1920 px", "720=720p / 1280 px", "480=480p / 640 px"}));
}

// Columns: a source name, names already in the folder, a target id, whether the target makes a
// folder, whether a separate output folder is used, and the name expected.
void TestConverterModel::outputNames_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("isFolder");
    QTest::addColumn<bool>("otherFolder");
    QTest::addColumn<QString>("expected");
    // A new extension is free at once, so no suffix is added.
    QTest::newRow("new extension") << "movie.mkv" << QStringList {"movie.mkv"} << "mp4" << false << false
                                   << "movie.mp4";
    // Same extension, so the source itself holds the name; " (converted)" goes before the
    // extension.
    QTest::newRow("same extension") << "clip.mp4" << QStringList {"clip.mp4"} << "mp4" << false << false
                                    << "clip (converted).mp4";
    // Later clashes number the suffix: " (converted 2)", then " (converted 3)".
    QTest::newRow("again") << "clip.mp4" << QStringList {"clip.mp4", "clip (converted).mp4"} << "mp4" << false << false
                           << "clip (converted 2).mp4";
    QTest::newRow("third time") << "clip.mp4"
                                << QStringList {"clip.mp4", "clip (converted).mp4", "clip (converted 2).mp4"} << "mp4"
                                << false << false << "clip (converted 3).mp4";
    // A PDF split into pictures makes a folder named "<base> pages".
    QTest::newRow("page folder") << "report.pdf" << QStringList {"report.pdf"} << "pdf-png" << true << false
                                 << "report pages";
    // When that folder exists, " (converted)" goes before " pages".
    QTest::newRow("page folder exists") << "report.pdf" << QStringList {"report.pdf", "report pages"} << "pdf-jpeg"
                                        << true << false << "report (converted) pages";
    QTest::newRow("picture extension") << "photo.png" << QStringList {"photo.png"} << "jpeg" << false << false
                                       << "photo.jpg";
    // Only the last extension is replaced; the other dots stay in the base.
    QTest::newRow("dots in the name") << "a.b.c.mkv" << QStringList {"a.b.c.mkv"} << "mp3" << false << false
                                      << "a.b.c.mp3";
    // In a separate output folder the same name is free, because the source is not there.
    QTest::newRow("chosen folder") << "clip.mp4" << QStringList {"clip.mp4"} << "mp4" << false << true << "clip.mp4";
    // Names are at most 255 bytes: the base gives way to " (converted)", whole characters at a time.
    const QString longAscii = QString(251, QLatin1Char('a')) + QStringLiteral(".png");
    // 251 + 4 = 255 bytes, so the name clashes. Keeping all of " (converted).png" (16 bytes)
    // leaves 239 bytes of base: 239 + 16 = 255.
    QTest::newRow("long name shortened") << longAscii << QStringList {longAscii} << "png" << false << false
                                         << QString(239, QLatin1Char('a')) + QStringLiteral(" (converted).png");
    // Each character here is two UTF-8 bytes. 119 × 2 + 16 = 254 fits, while 120 would give 256,
    // so no character is cut in half.
    const QString twoByte = QString(125, QChar(0xe9)) + QStringLiteral(".png");  // 254 bytes
    QTest::newRow("two-byte characters kept whole") << twoByte << QStringList {twoByte} << "png" << false << false
                                                    << QString(119, QChar(0xe9)) + QStringLiteral(" (converted).png");
    // Used only as a four-byte UTF-8 character.
    const QString smile = QString::fromUtf8("\xf0\x9f\x98\x80");  // two UTF-16 units, four bytes
    const QString fourByte = smile.repeated(62) + QStringLiteral(".png");  // 252 bytes
    // 62 × 4 + 4 = 252. With the suffix, 59 × 4 + 16 = 252 fits, while 60 would give 256.
    QTest::newRow("four-byte characters kept whole") << fourByte << QStringList {fourByte} << "png" << false << false
                                                     << smile.repeated(59) + QStringLiteral(" (converted).png");
    const QString longPdf = QString(251, QLatin1Char('b')) + QStringLiteral(".pdf");
    // 251 + 6 bytes of " pages" = 257, too long, so the base drops to 249: 249 + 6 = 255.
    QTest::newRow("long page folder") << longPdf << QStringList {longPdf} << "pdf-png" << true << false
                                      << QString(249, QLatin1Char('b')) + QStringLiteral(" pages");
}

// Creates the existing names, asks for an output name, and checks both the name and its byte
// length.
void TestConverterModel::outputNames()
{
    QFETCH(QString, source);
    QFETCH(QStringList, existing);
    QFETCH(QString, target);
    QFETCH(bool, isFolder);
    QFETCH(bool, otherFolder);
    QFETCH(QString, expected);
    const QDir dir(m_work->path());
    // Names ending in " pages" become folders, and the others become empty files.
    for (const QString &name : existing) {
        if (name.endsWith(QLatin1String(" pages")))
            QVERIFY(dir.mkdir(name));
        else
            QVERIFY(QFile(dir.filePath(name)).open(QIODevice::WriteOnly));
    }
    const QString folder = otherFolder ? m_work->filePath(QStringLiteral("out")) : QString();
    if (otherFolder)
        QVERIFY(dir.mkdir(QStringLiteral("out")));
    // An empty folder means beside the source; the last argument says the target makes a folder.
    const QString out = ConverterEngine::outputURL(dir.filePath(source), *ConvertTarget::byID(target), folder,
                                                   isFolder);
    QCOMPARE(out, QDir(otherFolder ? folder : dir.path()).filePath(expected));
    // Every result must fit the 255-byte limit on file names.
    QVERIFY(QFileInfo(out).fileName().toUtf8().size() <= 255);
    // outputURL reserves the name it returns; releasing it keeps later rows and tests from seeing
    // it as taken.
    ConverterEngine::release(out);
}

// Reservations count like files: a name handed out is taken until released, even though nothing
// was written.
void TestConverterModel::reservationsNeverCollide()
{
    const QString source = m_work->filePath(QStringLiteral("a.mkv"));
    const ConvertTarget mp4 = *ConvertTarget::byID(QStringLiteral("mp4"));
    const QString first = ConverterEngine::outputURL(source, mp4, {}, false);
    // a.avi asks for a.mp4 too, finds it reserved, and gets the suffixed name.
    const QString second = ConverterEngine::outputURL(m_work->filePath(QStringLiteral("a.avi")), mp4, {}, false);
    QCOMPARE(QFileInfo(first).fileName(), QStringLiteral("a.mp4"));
    QCOMPARE(QFileInfo(second).fileName(), QStringLiteral("a (converted).mp4"));
    // After release the same request gets the plain name back, which is then released again.
    ConverterEngine::release(first);
    QCOMPARE(ConverterEngine::outputURL(source, mp4, {}, false), first);
    ConverterEngine::release(first);
    ConverterEngine::release(second);
    // A dangling link is not a free name.
    QVERIFY(QFile::link(m_work->filePath(QStringLiteral("nowhere")), m_work->filePath(QStringLiteral("a.mp4"))));
    // The link's target does not exist, yet the plain name still counts as taken.
    const QString third = ConverterEngine::outputURL(source, mp4, {}, false);
    QCOMPARE(QFileInfo(third).fileName(), QStringLiteral("a (converted).mp4"));
    ConverterEngine::release(third);
}

// A free name stays as it is; a taken one gets " 2", " 3" and so on before its last extension.
void TestConverterModel::uniqueNames_data()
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
    QTest::newRow("no extension") << QStringList {"README"} << "README"
                                  << "README 2";
    // Only the last dot counts, so "a.tar.gz" becomes "a.tar 2.gz".
    QTest::newRow("two dots") << QStringList {"a.tar.gz"} << "a.tar.gz"
                              << "a.tar 2.gz";
}

// Empty files occupy the listed names before asking for a free one.
void TestConverterModel::uniqueNames()
{
    QFETCH(QStringList, existing);
    QFETCH(QString, wanted);
    QFETCH(QString, expected);
    for (const QString &name : existing)
        QVERIFY(QFile(m_work->filePath(name)).open(QIODevice::WriteOnly));
    QCOMPARE(ConverterEngine::uniqueURL(m_work->filePath(wanted)), m_work->filePath(expected));
}

// ffmpeg's last lines as it prints them (5.1, "-loglevel error") for the failures
// people meet, and the one sentence each row shows instead.
void TestConverterModel::failureTexts_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("expected");
    // The same path failureTexts passes as the source, so messages naming it are told apart from
    // ones naming an output.
    const QString in = QStringLiteral("/home/ana/Videos/Holiday 2024.mkv");
    const QString copyRefused = QStringLiteral(
        "This video's format can't go into MP4 without converting. Choose MP4 (H.264) instead.");
    const QString full = QStringLiteral("The disk is full.");
    const QString damaged = QStringLiteral("This file looks damaged or isn't really a video or audio file.");
    const QString container = QStringLiteral(
        "The chosen format can't hold this file's video or sound. Choose another format.");
    const QString generic = QStringLiteral("The conversion failed. Show Details has FFmpeg's last words.");
    // Copy-target failures about missing tags or unsupported codecs get the rewrap sentence.
    QTest::newRow("copy: missing tag") << "mp4-copy"
                                       << "[mp4 @ 0x1] Could not find tag for codec theora in stream #0\nmore"
                                       << copyRefused;
    QTest::newRow("copy: not supported") << "mp4-copy"
                                         << "Something NOT SUPPORTED here" << copyRefused;
    // Even for a copy target, a full disk is reported as a full disk.
    QTest::newRow("copy: disk full first") << "mp4-copy"
                                           << "No space left on device" << full;
    QTest::newRow("disk full") << "mp4"
                               << "Error writing trailer of /media/usb/Holiday 2024.mp4: No space left on device\n"
                                  "Error closing file /media/usb/Holiday 2024.mp4: No space left on device"
                               << full;
    QTest::newRow("disk full while writing") << "webm"
                                             << "av_interleaved_write_frame(): No space left on device\nError" << full;
    // A file larger than the disk's filesystem allows gets its own sentence, apart from a full
    // disk.
    QTest::newRow("file too large for the disk")
        << "mp4"
        << "Error writing trailer of /media/usb/Holiday 2024.mp4: File too large\n"
           "Error closing file /media/usb/Holiday 2024.mp4: File too large"
        << "The converted file is too large for the disk it's saved on. Choose a folder on another disk.";
    QTest::newRow("read-only disk") << "mp4"
                                    << "/media/cdrom/Holiday 2024.mp4: Read-only file system"
                                    << "That folder is on a disk that can't be written to. Choose another folder.";
    // Permission denied on a path other than the source means the output folder.
    QTest::newRow("output folder not writable")
        << "mp3"
        << "/srv/shared/out.mp3: Permission denied"
        << "Zentrova Media isn't allowed to save in that folder. Choose another folder.";
    // The same error on the source path means the file cannot be read.
    QTest::newRow("source not readable") << "mp4" << in + ": Permission denied"
                                         << "Zentrova Media isn't allowed to read this file.";
    // A missing source and a missing output folder are told apart by the path as well.
    QTest::newRow("source gone") << "mp4" << in + ": No such file or directory"
                                 << "This file is no longer there. It may have been moved or deleted.";
    QTest::newRow("output folder gone") << "mp4"
                                        << "/home/ana/Converted/Holiday 2024.mp4: No such file or directory"
                                        << "The folder to save in is no longer there. Choose another folder.";
    // "Is a directory" on the output path means a folder holds the name.
    QTest::newRow("a folder in the way") << "mp4"
                                         << "/home/ana/Videos/Holiday 2024.mp4: Is a directory"
                                         << "A folder already has the converted file's name. Choose another folder.";
    // An input/output error is blamed on the disk or share.
    QTest::newRow("share stopped answering")
        << "mp4"
        << "av_interleaved_write_frame(): Input/output error\nError writing trailer of /run/user/1000/gvfs/x.mp4"
        << "The disk or network share stopped answering during the conversion.";
    // Three ways a source turns out unreadable, all with the one damaged-file sentence.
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
    // A codec the container has no tag for, and WebM's own list of codecs, both get the container
    // sentence.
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
    // A missing encoder is blamed on the system's FFmpeg.
    QTest::newRow("encoder missing") << "mp4-hevc"
                                     << "Unknown encoder 'libx265'"
                                     << "This system's FFmpeg can't make the chosen format. Choose another format.";
    // An encoder that refused its settings gets the size-or-format sentence.
    QTest::newRow("encoder refused the settings")
        << "mp4"
        << "x264 [error]: invalid profile: nonsense\n[libx264 @ 0x55bda10adac0] Error setting profile nonsense.\n"
           "Error initializing output stream 0:0 -- Error while opening encoder for output stream #0:0 - maybe "
           "incorrect parameters such as bit_rate, rate, width or height"
        << "The encoder refused this file's picture or sound. Try another size or format.";
    // No usable stream, whether the output had none or the map matched none.
    QTest::newRow("nothing to convert") << "mp3"
                                        << "Output #0, mp3, to '/home/ana/Music/clip.mp3':\n"
                                           "Output file #0 does not contain any stream"
                                        << "This file has no video or sound the chosen format can use.";
    QTest::newRow("no stream the map asks for") << "mp3"
                                                << "Stream map '0:a' matches no streams.\n"
                                                   "To ignore this, add a trailing '?' to the map."
                                                << "This file has no video or sound the chosen format can use.";
    // Anything else: a sentence, never ffmpeg's own line with its paths.
    QTest::newRow("unknown words") << "mp4"
                                   << "first\n" + in + ": something new  \n\n"
                                   << generic;
    QTest::newRow("exit code only") << "mp4"
                                    << "FFmpeg stopped with code 1." << generic;
}

// Maps a target id, ffmpeg's last lines and the source path to one sentence.
void TestConverterModel::failureTexts()
{
    QFETCH(QString, target);
    QFETCH(QString, message);
    QFETCH(QString, expected);
    const QString source = QStringLiteral("/home/ana/Videos/Holiday 2024.mkv");
    const QString sentence = ConverterModel::describeFailure(target, message, source);
    QCOMPARE(sentence, expected);
    // The sentence never carries a path or a second line.
    QVERIFY2(!sentence.contains(QLatin1Char('/')) && !sentence.contains(QLatin1Char('\n')), qPrintable(sentence));
}

// ---- converting -------------------------------------------------------------------

void TestConverterModel::convertsToMP4()
{
    // A copy in m_work, so the output lands beside it and the source's hash can be compared
    // afterwards.
    const QString source = m_work->filePath(QStringLiteral("clip.mkv"));
    QVERIFY(QFile::copy(media("clip.mkv"), source));
    const QByteArray before = hashOf(source);
    auto model = newModel();
    model->add({source});
    const QUuid id = model->items().first().id;
    QList<double> progress;
    // Records progress only while the row runs, to check it only ever rises.
    connect(model.get(), &ConverterModel::itemChanged, this, [&](const QUuid &changed) {
        const auto item = model->item(changed);
        if (item && item->status.state == State::running)
            progress << item->status.progress;
    });
    model->convertAll();
    // The first conversion starts within convertAll itself, so the counts are right straight after
    // the call.
    QCOMPARE(model->running(), 1);
    QVERIFY(model->isBusy());
    QTRY_VERIFY_WITH_TIMEOUT(allFinished(*model), 60000);
    const auto item = model->item(id);
    QCOMPARE(item->status.state, State::done);
    // With no folder set the default video choice writes H.264 and AAC in MP4 next to the source.
    QCOMPARE(item->status.output, m_work->filePath(QStringLiteral("clip.mp4")));
    QCOMPARE(codecOf(item->status.output, "v:0"), QStringLiteral("h264"));
    QCOMPARE(codecOf(item->status.output, "a:0"), QStringLiteral("aac"));
    QCOMPARE(hashOf(source), before);
    QVERIFY(!progress.isEmpty());
    QVERIFY(std::is_sorted(progress.cbegin(), progress.cend()));
    QCOMPARE(model->running(), 0);
    QVERIFY(model->hasFinished());
    // Finished rows offer no kind, so the list of kinds is empty again.
    QVERIFY(model->kinds().isEmpty());
    // The log line may come after the state change, hence the wait.
    QTRY_VERIFY(Log::tail(5).join(QLatin1Char('\n')).contains(QStringLiteral("Converter: video → mp4 done")));
}

// Three copies of the clip converted to WebM, to watch how many run at once.
void TestConverterModel::twoAtATime()
{
    for (const char *name : {"one.mkv", "two.mkv", "three.mkv"})
        QVERIFY(QFile::copy(media("clip.mkv"), m_work->filePath(QString::fromLatin1(name))));
    auto model = newModel();
    model->setChoice(QStringLiteral("webm"), ConvertKind::video);
    model->add({m_work->filePath("one.mkv"), m_work->filePath("two.mkv"), m_work->filePath("three.mkv")});
    int most = 0;
    bool thirdStartedAfterAnEnd = false;
    // Keeps the highest running count seen.
    connect(model.get(), &ConverterModel::runningChanged, this, [&] { most = std::max(most, model->running()); });
    // When the third row starts, one of the first two must already have ended.
    connect(model.get(), &ConverterModel::itemChanged, this, [&](const QUuid &id) {
        if (id == model->items().at(2).id && model->item(id)->status.state == State::running)
            thirdStartedAfterAnEnd = model->items().at(0).status.finished() || model->items().at(1).status.finished();
    });
    model->convertAll();
    // Two start at once and the third waits.
    QCOMPARE(model->running(), 2);
    QCOMPARE(model->items().at(2).status.state, State::waiting);
    QTRY_VERIFY_WITH_TIMEOUT(allFinished(*model), 120000);
    // The running count never went past two.
    QCOMPARE(most, 2);
    QVERIFY(thirdStartedAfterAnEnd);
    for (const auto &item : model->items()) {
        QCOMPARE(item.status.state, State::done);
        QCOMPARE(codecOf(item.status.output, "v:0"), QStringLiteral("vp9"));
    }
}

// Two sources with one base name whose outputs want the same MP4 name.
void TestConverterModel::sameBaseNameTwoSources()
{
    QVERIFY(QFile::copy(media("clip.mkv"), m_work->filePath("a.mkv")));
    // The AVI is re-encoded from the clip as MPEG-4 Part 2 with MP3.
    QVERIFY(!makeMedia(m_work->filePath("a.avi"), {"-i", media("clip.mkv"), "-c:v", "mpeg4", "-c:a", "libmp3lame"})
                 .isEmpty());
    auto model = newModel();
    model->add({m_work->filePath("a.mkv"), m_work->filePath("a.avi")});
    model->convertAll();
    QTRY_VERIFY_WITH_TIMEOUT(allFinished(*model), 60000);
    QStringList outputs;
    for (const auto &item : model->items()) {
        QCOMPARE(item.status.state, State::done);
        outputs << QFileInfo(item.status.output).fileName();
    }
    // The first row reserved a.mp4, so the second gets the suffixed name even though neither file
    // existed yet.
    QCOMPARE(outputs, QStringList({"a.mp4", "a (converted).mp4"}));
}

// Sources and video-kind choices that the model must refuse, each with its sentence.
void TestConverterModel::refusedConversions_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("message");
    // Audio targets are offered for the video kind too, so a video without sound must fail with a
    // clear sentence.
    QTest::newRow("video without sound to mp3") << "silent.mkv"
                                                << "mp3"
                                                << "This video has no sound to save.";
    QTest::newRow("VP9 WebM rewrapped into MP4")
        << "vp9.webm"
        << "mp4-copy"
        << "This video's format can't go into MP4 without converting. Choose MP4 (H.264) instead.";
    QTest::newRow("stream dump without sound to wav") << "dump.m2ts"
                                                      << "wav"
                                                      << "This video has no sound to save.";
    QTest::newRow("H.264 with Opus rewrapped into MP4")
        << "opus.mkv"
        << "mp4-copy"
        << "This video's format can't go into MP4 without converting. Choose MP4 (H.264) instead.";
}

// Codec pairs that the MP4 rewrap must carry as they are.
void TestConverterModel::rewrapCarriesCodecPairs_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("video");
    QTest::addColumn<QString>("audio");
    QTest::newRow("H.264 + AAC") << "clip.mkv"
                                 << "h264"
                                 << "aac";
    QTest::newRow("H.264 + E-AC-3") << "eac3.mkv"
                                    << "h264"
                                    << "eac3";
    QTest::newRow("H.264 + Apple Lossless") << "alac.mov"
                                            << "h264"
                                            << "alac";
    QTest::newRow("MPEG-4 Part 2 + MP3 from AVI") << "part2.avi"
                                                  << "mpeg4"
                                                  << "mp3";
}

// The streams move into MP4 untouched.
void TestConverterModel::rewrapCarriesCodecPairs()
{
    // Rewraps each pair and reads both codecs back from the output.
    QFETCH(QString, source);
    QFETCH(QString, video);
    QFETCH(QString, audio);
    const QString input = m_work->filePath(source);
    QVERIFY(QFile::copy(media(source), input));
    auto model = newModel();
    model->setChoice(QStringLiteral("mp4-copy"), ConvertKind::video);
    model->add({input});
    model->convertAll();
    QTRY_VERIFY_WITH_TIMEOUT(allFinished(*model), 60000);
    const ConverterModel::Status status = model->items().first().status;
    QVERIFY2(status.state == State::done, qPrintable(status.message));
    QCOMPARE(QFileInfo(status.output).suffix(), QStringLiteral("mp4"));
    // ffprobe's CSV adds a field for side data (E-AC-3 has some).
    QCOMPARE(codecOf(status.output, "v:0").section(QLatin1Char(','), 0, 0), video);
    QCOMPARE(codecOf(status.output, "a:0").section(QLatin1Char(','), 0, 0), audio);
}

// Converts each refused pair and checks the failure, the sentence and the log.
void TestConverterModel::refusedConversions()
{
    QFETCH(QString, source);
    QFETCH(QString, target);
    QFETCH(QString, message);
    const QString input = m_work->filePath(source);
    QVERIFY(QFile::copy(media(source), input));
    auto model = newModel();
    // Every source here is a video, so the choice is set for that kind even when it is an audio
    // format.
    model->setChoice(target, ConvertKind::video);
    model->add({input});
    model->convertAll();
    QTRY_VERIFY_WITH_TIMEOUT(allFinished(*model), 60000);
    QCOMPARE(model->items().first().status.state, State::failed);
    QCOMPARE(model->items().first().status.message, message);
    // Only the source remains; nothing partial is left behind.
    QCOMPARE(names(m_work->path()), QStringList({source}));  // nothing written
    QTRY_VERIFY(Log::tail(5)
                    .join(QLatin1Char('\n'))
                    .contains(QStringLiteral("Converter: video → ") + target + QStringLiteral(" failed")));
}

// Columns: a target, the stream lines streamsOf must read back from the result, and the note left
// on the row.
void TestConverterModel::keepsSubtitlesAndNames_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QStringList>("streams");
    QTest::addColumn<QString>("note");
    // Both sound tracks keep language and title whichever container is used.
    const QStringList sound {"audio aac eng Director", "audio aac fra Commentaire"};
    // MP4 re-encodes text subtitles to mov_text and keeps their language and name.
    QTest::newRow("mp4: text subtitles as mov_text")
        << "mp4" << QStringList {"video h264  Main picture"} + sound + QStringList {"subtitle mov_text deu Deutsch"}
        << "";
    // The rewrap converts the subtitles in the same way while copying picture and sound.
    QTest::newRow("mp4 rewrap") << "mp4-copy"
                                << QStringList {"video h264  Main picture"} + sound
            + QStringList {"subtitle mov_text deu Deutsch"}
                                << "";
    // Matroska keeps the SubRip stream as it is.
    QTest::newRow("mkv: subtitles copied")
        << "mkv" << QStringList {"video h264  Main picture"} + sound + QStringList {"subtitle subrip deu Deutsch"}
        << "";
    // AVI re-encodes picture and sound, loses the languages, and drops the subtitles, noting so on
    // the done row.
    QTest::newRow("avi cannot carry them")
        << "avi"
        << QStringList {"video mpeg4  Main picture", "audio mp3  Director", "audio mp3  Commentaire"}
        // AVI has no languages
        << "Subtitles left out: AVI (MPEG-4) can't carry them.";
}

// Converts titled.mkv to each target and compares the streams of the result.
void TestConverterModel::keepsSubtitlesAndNames()
{
    QFETCH(QString, target);
    QFETCH(QStringList, streams);
    QFETCH(QString, note);
    const QString input = m_work->filePath(QStringLiteral("titled.mkv"));
    QVERIFY(QFile::copy(media("titled.mkv"), input));
    auto model = newModel();
    model->setChoice(target, ConvertKind::video);
    model->add({input});
    model->convertAll();
    QTRY_VERIFY_WITH_TIMEOUT(allFinished(*model), 60000);
    const auto item = model->items().first();
    QVERIFY2(item.status.state == State::done, qPrintable(item.status.message));
    // A done row's message is empty unless something was left out.
    QCOMPARE(item.status.message, note);
    QCOMPARE(streamsOf(item.status.output), streams);
}

// A long clip converted to WebM at the best quality, then stopped partway.
void TestConverterModel::cancelRunningRemovesPartialOutput()
{
    const QString input = m_work->filePath(QStringLiteral("long.mkv"));
    QVERIFY(QFile::copy(media("long.mkv"), input));
    auto model = newModel();
    model->setChoice(QStringLiteral("webm"), ConvertKind::video);
    model->setQuality(ConvertQuality::best);
    model->add({input});
    model->convertAll();
    const QUuid id = model->items().first().id;
    const QString output = m_work->filePath(QStringLiteral("long.webm"));
    // Wait until ffmpeg has written part of the file, then stop it.
    QTRY_VERIFY_WITH_TIMEOUT(model->item(id)->status.progress > 0 && QFileInfo(output).size() > 0, 60000);
    // Cancelling a running row ends ffmpeg and removes what it wrote.
    model->cancel(id);
    QTRY_VERIFY_WITH_TIMEOUT(model->item(id)->status.finished(), 30000);
    QCOMPARE(model->item(id)->status.state, State::cancelled);
    QVERIFY(!QFileInfo::exists(output));
    QCOMPARE(model->running(), 0);
    QTRY_VERIFY(Log::tail(5).join(QLatin1Char('\n')).contains(QStringLiteral("Converter: video → webm stopped")));
}

// Destroys the model mid-conversion instead of cancelling.
void TestConverterModel::quitWhileConvertingLeavesNoPartialFile()
{
    const QString input = m_work->filePath(QStringLiteral("long.mkv"));
    QVERIFY(QFile::copy(media("long.mkv"), input));
    auto model = newModel();
    model->setChoice(QStringLiteral("webm"), ConvertKind::video);
    model->add({input});
    model->convertAll();
    const QString output = m_work->filePath(QStringLiteral("long.webm"));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(output).size() > 0, 60000);
    // Destroying the model stops its conversion and removes the partial output.
    model.reset();
    QVERIFY(!QFileInfo::exists(output));
    // The name is free again for the next conversion.
    const QString again = ConverterEngine::outputURL(input, *ConvertTarget::byID("webm"), {}, false);
    QCOMPARE(again, output);
    ConverterEngine::release(again);
}

// Cancels one waiting row, starts the rest, then cancels everything.
void TestConverterModel::cancelWaitingAndAll()
{
    for (const char *name : {"w1.mkv", "w2.mkv", "w3.mkv"})
        QVERIFY(QFile::copy(media("long.mkv"), m_work->filePath(QString::fromLatin1(name))));
    auto model = newModel();
    model->setChoice(QStringLiteral("webm"), ConvertKind::video);
    model->add({m_work->filePath("w1.mkv"), m_work->filePath("w2.mkv"), m_work->filePath("w3.mkv")});
    // A waiting row is cancelled at once, before any conversion starts.
    model->cancel(model->items().at(2).id);
    QCOMPARE(model->items().at(2).status.state, State::cancelled);
    model->convertAll();
    // Only the two rows still waiting start.
    QCOMPARE(model->running(), 2);
    // Stopped while still probing, before ffmpeg starts: no conversion follows.
    model->cancelAll();
    QTRY_VERIFY_WITH_TIMEOUT(allFinished(*model), 30000);
    for (const auto &item : model->items())
        QCOMPARE(item.status.state, State::cancelled);
    QCOMPARE(model->running(), 0);
    // No output exists beside the three sources.
    QCOMPARE(names(m_work->path()), QStringList({"w1.mkv", "w2.mkv", "w3.mkv"}));
}

// Contrasts removing a row with clearing finished rows.
void TestConverterModel::clearFinishedAndRemove()
{
    auto model = newModel();
    model->add({media("clip.mkv"), media("song.mp3"), media("picture.png")});
    // The clip ends cancelled, while the song is removed outright though it still waits.
    model->cancel(model->items().at(0).id);
    model->remove(model->items().at(1).id);
    QCOMPARE(model->items().size(), 2);
    QSignalSpy rows(model.get(), &ConverterModel::itemsChanged);
    // Only the cancelled clip goes; the waiting picture stays, with one itemsChanged.
    model->clearFinished();
    QCOMPARE(rows.count(), 1);
    QCOMPARE(model->items().size(), 1);
    QCOMPARE(model->items().first().kind.id(), QStringLiteral("image"));
    // With nothing finished left, clearing again changes nothing and signals nothing.
    model->clearFinished();
    QCOMPARE(rows.count(), 1);
    // Only the picture remains, which never waits for a probe.
    QTRY_VERIFY(allProbed(*model));
}

// A picture conversion starts and reports later rather than finishing within convertAll.
void TestConverterModel::pictureOnWorkerThread()
{
    const QString input = m_work->filePath(QStringLiteral("picture.png"));
    QVERIFY(QFile::copy(media("picture.png"), input));
    auto model = newModel();
    model->add({input});
    model->convertAll();
    QCOMPARE(model->items().first().status.state, State::running);  // not done inline
    QTRY_VERIFY_WITH_TIMEOUT(allFinished(*model), 30000);
    const auto item = model->items().first();
    QCOMPARE(item.status.state, State::done);
    QCOMPARE(item.status.output, m_work->filePath(QStringLiteral("picture.jpg")));
    // ffprobe names the JPEG codec mjpeg.
    QCOMPARE(codecOf(item.status.output, "v:0"), QStringLiteral("mjpeg"));
}

// Converts an HTML letter to DOCX while a 20 ms timer keeps firing.
void TestConverterModel::documentKeepsMainThreadFree()
{
    const QString input = m_work->filePath(QStringLiteral("letter.html"));
    QFile html(input);
    QVERIFY(html.open(QIODevice::WriteOnly));
    html.write("<html><body><h1>Dear reader</h1><p>Converted without a frozen window.</p></body></html>\n");
    html.close();
    auto model = newModel();
    model->setChoice(QStringLiteral("docx"), ConvertKind::document);
    model->add({input});
    int ticks = 0;
    QTimer timer;
    // A tick counts only while the row runs, so a count above 0 means the event loop kept turning
    // during the conversion.
    connect(&timer, &QTimer::timeout, this, [&] {
        if (model->running() > 0)
            ++ticks;
    });
    timer.start(20);
    model->convertAll();
    QTRY_VERIFY_WITH_TIMEOUT(allFinished(*model), 120000);
    const auto item = model->items().first();
    QVERIFY2(item.status.state == State::done, qPrintable(item.status.message));
    QVERIFY(ticks > 0);  // the event loop kept turning while LibreOffice worked
    QByteArray text;
    // A DOCX is a zip archive; unzip -p prints its main XML so the text can be found in it.
    QCOMPARE(run(QStringLiteral("unzip"), {"-p", item.status.output, "word/document.xml"}, &text), 0);
    QVERIFY(text.contains("Converted without a frozen window."));
}

// Five pictures of different shades and widths become one PDF.
void TestConverterModel::combinedPictures()
{
    QStringList pictures;
    for (int i = 1; i <= 5; ++i) {
        const QString path = m_work->filePath(QStringLiteral("p%1.png").arg(i));
        // Shade and width vary with i: i = 1 gives colour 0x1e1e1e at 50 x 40.
        QVERIFY(!makeMedia(
                     path,
                     {"-f", "lavfi", "-i",
                      QStringLiteral("color=c=0x%1%1%1:s=%2x40").arg(i * 30, 2, 16, QLatin1Char('0')).arg(40 + i * 10),
                      "-frames:v", "1"})
                     .isEmpty());
        pictures << path;
    }
    // An empty file already holds the combined PDF's plain name.
    QVERIFY(QFile(m_work->filePath(QStringLiteral("Pictures.pdf"))).open(QIODevice::WriteOnly));
    auto model = newModel();
    model->setChoice(QStringLiteral("pdf"), ConvertKind::image);
    // With combining on, all pictures go into one document.
    model->setCombinePDF(true);
    model->add(pictures);
    model->convertAll();
    QTRY_VERIFY_WITH_TIMEOUT(allFinished(*model), 60000);
    const QString expected = m_work->filePath(QStringLiteral("Pictures (converted).pdf"));
    // Every row points at the same combined file, named with " (converted)" because of the file
    // above.
    for (const auto &item : model->items()) {
        QVERIFY2(item.status.state == State::done, qPrintable(item.status.message));
        QCOMPARE(item.status.output, expected);
    }
    const auto document = Poppler::Document::load(expected);
    QVERIFY(document);
    // One page per picture.
    QCOMPARE(document->numPages(), 5);
    QCOMPARE(model->running(), 0);
}

// Work that runs off the main thread rather than in ffmpeg: a combined PDF, PDF pages and a
// document.
void TestConverterModel::cancelRunningBackgroundWork_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("target");
    QTest::newRow("combined pictures") << "image"
                                       << "pdf";
    QTest::newRow("PDF pages") << "pdf"
                               << "pdf-png";
    QTest::newRow("document") << "document"
                              << "doc-pdf";
}

// Starts each kind of such work and cancels it at once.
void TestConverterModel::cancelRunningBackgroundWork()
{
    QFETCH(QString, kind);
    QFETCH(QString, target);
    QStringList inputs;
    // Three pictures, combined below into one job.
    if (kind == QLatin1String("image")) {
        for (int i = 1; i <= 3; ++i) {
            inputs << m_work->filePath(QStringLiteral("p%1.png").arg(i));
            QVERIFY(QFile::copy(media("picture.png"), inputs.last()));
        }
    } else if (kind == QLatin1String("pdf")) {
        inputs << m_work->filePath(QStringLiteral("pages.pdf"));
        QPdfWriter writer(inputs.last());
        QPainter painter(&writer);
        for (int page = 1; page <= 3; ++page) {
            if (page > 1)
                writer.newPage();
            painter.drawText(QPointF(100, 100), QStringLiteral("page %1").arg(page));
        }
    } else {
        // A minimal RTF letter.
        inputs << m_work->filePath(QStringLiteral("letter.rtf"));
        QFile rtf(inputs.last());
        QVERIFY(rtf.open(QIODevice::WriteOnly));
        rtf.write("{\\rtf1\\ansi Dear reader,\\par}\n");
    }
    auto model = newModel();
    const ConvertKind convertKind = *ConvertKind::fromRawValue(kind);
    model->setChoice(target, convertKind);
    model->setCombinePDF(true);
    model->add(inputs);
    model->convertAll();
    // Even three combined pictures make one running job.
    QCOMPARE(model->running(), 1);
    // Cancelling the first row ends the whole job; every row of it ends cancelled.
    model->cancel(model->items().first().id);
    QTRY_VERIFY_WITH_TIMEOUT(allFinished(*model), 60000);
    for (const auto &item : model->items())
        QCOMPARE(item.status.state, State::cancelled);
    QCOMPARE(model->running(), 0);
    // Only the inputs remain; no output or partial file.
    QCOMPARE(names(m_work->path()), [&] {
        QStringList expected;
        for (const QString &input : std::as_const(inputs))
            expected << QFileInfo(input).fileName();
        return expected;
    }());
}

// A 256 KiB tmpfs as the output folder, too small for the result.
void TestConverterModel::fullDisk()
{
    // Mounting needs root, so elsewhere the test is skipped.
    if (::geteuid() != 0)
        QSKIP("mounting a small tmpfs needs root");
    const QString disk = m_work->filePath(QStringLiteral("small"));
    QVERIFY(QDir().mkdir(disk));
    if (::mount("tmpfs", disk.toLocal8Bit().constData(), "tmpfs", 0, "size=256k") != 0)
        QSKIP("this system does not allow mounting a tmpfs");
    // Unmounts on every way out of the test, including failed checks.
    const auto unmount = qScopeGuard([&] { ::umount(disk.toLocal8Bit().constData()); });
    auto model = newModel();
    // Sound from a 30 s video as WAV: by the size rule in calculatedSizes even one channel makes
    // 30 × 44,100 × 2 = 2,646,000 bytes, far over 262,144.
    model->setChoice(QStringLiteral("wav"), ConvertKind::video);
    model->setFolder(disk);
    model->add({media("thirty.mkv")});
    model->convertAll();
    QTRY_VERIFY_WITH_TIMEOUT(allFinished(*model), 60000);
    QCOMPARE(model->items().first().status.state, State::failed);
    QCOMPARE(model->items().first().status.message, QStringLiteral("The disk is full."));
    // The failed conversion removed its partial file from the full disk.
    QVERIFY(names(disk).isEmpty());  // the partial file is gone
}

// ---- estimates ---------------------------------------------------------------------

void TestConverterModel::calculatedSizes_data()
{
    // Columns: a target, ffprobe JSON (empty for none), the source size, a quality id, and the
    // expected bytes.
    QTest::addColumn<QString>("target");
    QTest::addColumn<QByteArray>("probe");
    QTest::addColumn<qint64>("sourceSize");
    QTest::addColumn<QString>("quality");
    QTest::addColumn<qint64>("expected");  // -1: absent
    // A 180 s stereo 44.1 kHz source.
    const QByteArray mp3 = R"({"streams":[{"index":0,"codec_type":"audio","channels":2,"sample_rate":"44100"}],
                               "format":{"duration":"180"}})";
    const QByteArray stereo60 = R"({"streams":[{"index":0,"codec_type":"audio","channels":2,"sample_rate":"44100"}],
                                    "format":{"duration":"60"}})";
    // Gives no channels and no rate, so the defaults apply.
    const QByteArray bare = R"({"streams":[{"index":0,"codec_type":"audio"}],"format":{"duration":"10"}})";
    // Zero channels and an unreadable rate.
    const QByteArray mono0 = R"({"streams":[{"index":0,"codec_type":"audio","channels":0,"sample_rate":"x"}],
                                 "format":{"duration":"10"}})";
    const QByteArray noAudio = R"({"streams":[{"index":0,"codec_type":"video"}],"format":{"duration":"10"}})";
    const QByteArray noDuration = R"({"streams":[{"index":0,"codec_type":"audio"}]})";
    // Lossy targets are duration × kbit/s × 125 (1000 / 8 bytes): 180 × 192 × 125 = 4,320,000.
    QTest::newRow("3 min mp3 to m4a balanced") << "m4a" << mp3 << qint64(0) << "balanced" << qint64(4320000);
    QTest::newRow("m4a best") << "m4a" << mp3 << qint64(0) << "best" << qint64(180 * 256 * 125);
    QTest::newRow("mp3 small") << "mp3" << mp3 << qint64(0) << "small" << qint64(180 * 128 * 125);
    QTest::newRow("mp3 best") << "mp3" << mp3 << qint64(0) << "best" << qint64(180 * 320 * 125);
    QTest::newRow("opus balanced") << "opus" << mp3 << qint64(0) << "balanced" << qint64(180 * 128 * 125);
    // WAV and AIFF are 16-bit PCM whatever the quality: 60 × 44,100 × 2 channels × 2 bytes =
    // 10,584,000.
    QTest::newRow("60 s stereo to wav") << "wav" << stereo60 << qint64(0) << "small" << qint64(10584000);
    QTest::newRow("60 s stereo to aiff") << "aiff" << stereo60 << qint64(0) << "best" << qint64(10584000);
    // FLAC and ALAC are counted as 0.6 of PCM: 0.6 × 10,584,000 = 6,350,400.
    QTest::newRow("60 s stereo to flac") << "flac" << stereo60 << qint64(0) << "balanced" << qint64(6350400);
    QTest::newRow("alac like flac") << "alac" << stereo60 << qint64(0) << "balanced" << qint64(6350400);
    // No channels or rate: 10 × 44,100 × 2 × 2 = 1,764,000.
    QTest::newRow("defaults: 2 ch, 44.1 kHz") << "wav" << bare << qint64(0) << "balanced" << qint64(1764000);
    // Zero channels count as one and the bad rate as 44,100: 10 × 44,100 × 1 × 2 = 882,000.
    QTest::newRow("at least one channel, unreadable rate")
        << "wav" << mono0 << qint64(0) << "balanced" << qint64(882000);
    // A rewrap needs no probe; its estimate is the source size.
    QTest::newRow("rewrap keeps the size")
        << "mp4-copy" << QByteArray() << qint64(700000000) << "small" << qint64(700000000);
    // No audio stream, no duration, no probe, a video target or a picture target each give no
    // calculated size.
    QTest::newRow("no audio stream") << "mp3" << noAudio << qint64(5) << "balanced" << qint64(-1);
    QTest::newRow("no duration") << "mp3" << noDuration << qint64(5) << "balanced" << qint64(-1);
    QTest::newRow("no probe") << "mp3" << QByteArray() << qint64(5) << "balanced" << qint64(-1);
    QTest::newRow("video target") << "mp4" << mp3 << qint64(5) << "balanced" << qint64(-1);
    QTest::newRow("picture target") << "jpeg" << mp3 << qint64(5) << "balanced" << qint64(-1);
}

// Turns each row's JSON into a probe and compares the calculated size.
void TestConverterModel::calculatedSizes()
{
    QFETCH(QString, target);
    QFETCH(QByteArray, probe);
    QFETCH(qint64, sourceSize);
    QFETCH(QString, quality);
    QFETCH(qint64, expected);
    // An empty column means no probe; any other must decode.
    const auto p = probe.isEmpty() ? std::nullopt : probeJson(probe);
    QVERIFY(probe.isEmpty() || p);
    const auto size = ConverterEngine::calculatedSize(*ConvertTarget::byID(target), p, sourceSize,
                                                      ConvertOptions {*ConvertQuality::fromRawValue(quality), 0});
    // No value is compared as -1.
    QCOMPARE(size.value_or(-1), expected);
}

// Targets that re-encode video need a sampled measurement; the others are calculated or not
// estimated.
void TestConverterModel::needsSample_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("needs");
    for (const char *id : {"mp4", "mp4-hevc", "mov-prores", "mkv", "webm", "mp4-part2", "avi", "gif"})
        QTest::newRow(id) << QString::fromLatin1(id) << true;
    for (const char *id : {"mp4-copy", "mp3", "wav", "jpeg", "gif-still", "pdf", "pdf-png", "docx"})
        QTest::newRow(id) << QString::fromLatin1(id) << false;
}

// Asks needsSample for each listed target.
void TestConverterModel::needsSample()
{
    QFETCH(QString, target);
    QFETCH(bool, needs);
    QCOMPARE(ConverterEngine::needsSample(*ConvertTarget::byID(target)), needs);
}

// The expected starts fit slices centred at 20%, 50% and 80% of the duration, less 2.5 s: for 23
// s, 4.6 − 2.5 = 2.1. At 22 s and below the file is encoded whole and no starts come back.
void TestConverterModel::sliceStarts_data()
{
    QTest::addColumn<double>("duration");
    QTest::addColumn<QList<double>>("starts");
    QTest::newRow("100 s") << 100.0 << QList<double> {17.5, 47.5, 77.5};
    QTest::newRow("22 s is whole") << 22.0 << QList<double> {};
    QTest::newRow("10 s is whole") << 10.0 << QList<double> {};
    QTest::newRow("2 s is whole") << 2.0 << QList<double> {};
    QTest::newRow("23 s") << 23.0 << QList<double> {2.1, 9.0, 15.9};
    QTest::newRow("600 s") << 600.0 << QList<double> {117.5, 297.5, 477.5};
}

// Compares each start within 1e-9, since they come from floating-point arithmetic.
void TestConverterModel::sliceStarts()
{
    QFETCH(double, duration);
    QFETCH(QList<double>, starts);
    const QList<double> got = SizeSampler::sliceStarts(duration);
    QCOMPARE(got.size(), starts.size());
    for (int i = 0; i < got.size(); ++i)
        QVERIFY2(qAbs(got[i] - starts[i]) < 1e-9, qPrintable(QString::number(got[i])));
}

// Checks the argument list of one slice and of a whole-file sample.
void TestConverterModel::sliceArguments()
{
    const ConvertTarget webm = *ConvertTarget::byID(QStringLiteral("webm"));
    const ConvertTarget mkv = *ConvertTarget::byID(QStringLiteral("mkv"));
    // Fast encoders take 5 s slices, slow ones (VP9) 2 s.
    for (const auto &[target, length] : {std::pair {mkv, "5.000"}, std::pair {webm, "2.000"}}) {
        const QString out = "/tmp/o." + target.ext;
        // Starts are written with three decimals: 12.5 becomes "12.500".
        const QStringList slice = SizeSampler::sliceArguments("/in.mkv", out, 12.5, target, std::nullopt, {});
        const QStringList head {"-hide_banner", "-nostdin", "-y", "-loglevel", "error", "-ss", "12.500", "-t", length};
        QCOMPARE(slice.mid(0, head.size()), head);
        // After the slice options come exactly the conversion's own arguments, so a slice encodes
        // the way the real conversion will.
        QCOMPARE(slice.mid(head.size()),
                 ConverterEngine::ffmpegArguments("/in.mkv", out, target, ConvertKind::video, std::nullopt, {}));
    }
    // A start of -1 asks for the whole file: no -ss, and the input follows the five leading
    // options directly.
    const QStringList whole = SizeSampler::sliceArguments("/in.mkv", "/tmp/o.webm", -1, webm, std::nullopt, {});
    QVERIFY(!whole.contains(QStringLiteral("-ss")));
    QCOMPARE(whole.at(5), QStringLiteral("-i"));
    // Audio targets never take the cover-art branch when sampled.
    const auto cover = probeJson(R"({"streams":[{"index":0,"codec_type":"audio"},
        {"index":1,"codec_type":"video","disposition":{"attached_pic":1}}],"format":{"duration":"9"}})");
    QVERIFY(SizeSampler::sliceArguments("/a.mp3", "/o.mp3", -1, *ConvertTarget::byID("mp3"), cover, {})
                .contains(QStringLiteral("-vn")));
}

// A 2 s clip is sampled whole, so its estimate must equal a real conversion byte for byte.
void TestConverterModel::measureWholeFileIsExact()
{
    const QString input = media("clip.mkv");
    const auto probe = FFmpeg::probeNow(input);
    QVERIFY(probe);
    const ConvertTarget mp4 = *ConvertTarget::byID(QStringLiteral("mp4"));
    const auto estimate = SizeSampler::measure(input, probe->duration(), mp4, probe, {});
    QVERIFY(estimate);
    const QString output = m_work->filePath(QStringLiteral("whole.mp4"));
    // Makes that conversion with the same whole-file arguments.
    QCOMPARE(run(FFmpeg::ffmpeg(), SizeSampler::sliceArguments(input, output, -1, mp4, probe, {})), 0);
    QCOMPARE(*estimate, QFileInfo(output).size());
}

// Measures a 30 s clip in slices and rebuilds the estimate by hand.
void TestConverterModel::measureSlicesLeavesNothing()
{
    // Counts the sampler's temporary files in this suite's own TMPDIR.
    const auto leftovers = [] {
        return QDir::temp().entryList({QStringLiteral("converter-estimate-*")}, QDir::Files).size();
    };
    const qsizetype before = leftovers();
    const QString input = media("thirty.mkv");
    const auto probe = FFmpeg::probeNow(input);
    QVERIFY(probe);
    const ConvertTarget mkv = *ConvertTarget::byID(QStringLiteral("mkv"));
    // Small quality, so the rebuilt slices use the same options as the measurement.
    const ConvertOptions small {ConvertQuality::small, 0};
    const auto estimate = SizeSampler::measure(input, probe->duration(), mkv, probe, small);
    QVERIFY(estimate);
    // Three real slices at 5.5, 12.5 and 19.5 s, summed and extrapolated.
    qint64 total = 0;
    for (const double start : SizeSampler::sliceStarts(probe->duration())) {
        const QString out = m_work->filePath(QStringLiteral("slice.mkv"));
        // Each slice is encoded again into the same file, and its size added.
        QCOMPARE(run(FFmpeg::ffmpeg(), SizeSampler::sliceArguments(input, out, start, mkv, probe, small)), 0);
        total += QFileInfo(out).size();
    }
    // Three 5 s slices make 15 s: duration × total / 15, scaled by 0.88.
    QCOMPARE(*estimate, qint64(probe->duration() * double(total) / 15.0 * 0.88));
    // The measurement deleted its temporary slices.
    QCOMPARE(leftovers(), before);
}

// A missing file, or a duration of 0 on a real one, gives no estimate.
void TestConverterModel::measureFailsWithoutFile()
{
    const ConvertTarget mp4 = *ConvertTarget::byID(QStringLiteral("mp4"));
    QVERIFY(!SizeSampler::measure(m_work->filePath(QStringLiteral("gone.mkv")), 30, mp4, std::nullopt, {}));
    QVERIFY(!SizeSampler::measure(media("clip.mkv"), 0, mp4, std::nullopt, {}));
}

// Columns: slice sizes, slice length, duration, whether the file was encoded whole, then the
// estimate and its low and high ends.
void TestConverterModel::extrapolate_data()
{
    QTest::addColumn<QList<qint64>>("sizes");
    QTest::addColumn<double>("length");
    QTest::addColumn<double>("duration");
    QTest::addColumn<bool>("whole");
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<qint64>("low");
    QTest::addColumn<qint64>("high");
    // A whole-file size is returned as it is, with no scaling and no range.
    QTest::newRow("whole file is exact") << QList<qint64> {1234567} << 5.0 << 10.0 << true << qint64(1234567)
                                         << qint64(1234567) << qint64(1234567);
    // 100 s from 5 s slices: 100 * mean / 5 * 0.88.
    QTest::newRow("slices that agree give no spread")
        << QList<qint64> {1000000, 1040000, 1020000} << 5.0 << 100.0 << false << qint64(17952000) << qint64(17952000)
        << qint64(17952000);
    // Mean 1,000,000 gives 17,600,000. The smallest and largest slices give 100 × 500,000 / 5 ×
    // 0.88 = 8,800,000 and 100 × 1,500,000 / 5 × 0.88 = 26,400,000.
    QTest::newRow("slices that disagree give their range")
        << QList<qint64> {500000, 1000000, 1500000} << 5.0 << 100.0 << false << qint64(17600000) << qint64(8800000)
        << qint64(26400000);
    // 2 s slices: 100 × 400,000 / 2 × 0.88 = 17,600,000.
    QTest::newRow("short slices scale by their own length")
        << QList<qint64> {400000, 400000, 400000} << 2.0 << 100.0 << false << qint64(17600000) << qint64(17600000)
        << qint64(17600000);
    // No sizes give zeros rather than a division by nothing.
    QTest::newRow("nothing measured") << QList<qint64> {} << 5.0 << 100.0 << false << qint64(0) << qint64(0)
                                      << qint64(0);
}

// Compares all three numbers of each estimate.
void TestConverterModel::extrapolate()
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
void TestConverterModel::measureAllShareOneRun()
{
    const ConvertTarget mkv = *ConvertTarget::byID(QStringLiteral("mkv"));
    const ConvertTarget webm = *ConvertTarget::byID(QStringLiteral("webm"));
    // Two outputs from one input at a start of 12.5 s.
    const QStringList args = SizeSampler::sliceArguments("/in.mkv", {"/t/a.mkv", "/t/b.webm"}, 12.5, {mkv, webm},
                                                         std::nullopt, {});
    // The input is read once for both outputs.
    QCOMPARE(args.count(QStringLiteral("-i")), 1);
    // The first slice length is the fast encoder's 5 s.
    QCOMPARE(args.mid(5, 4), QStringList({"-ss", "12.500", "-t", "5.000"}));
    const qsizetype mkvOut = args.indexOf(QStringLiteral("/t/a.mkv"));
    QVERIFY(mkvOut > 0 && mkvOut < args.size() - 1);
    // The "-t 2.000" after the MKV path applies to the WebM output that follows it.
    QCOMPARE(args.mid(mkvOut + 1, 2), QStringList({"-t", "2.000"}));
    QCOMPARE(args.last(), QStringLiteral("/t/b.webm"));

    const auto leftovers = [] {
        return QDir::temp().entryList({QStringLiteral("converter-estimate-*")}, QDir::Files).size();
    };
    const qsizetype before = leftovers();
    const QString input = media("thirty.mkv");
    const auto probe = FFmpeg::probeNow(input);
    QVERIFY(probe);
    // The real run on the 30 s clip for both targets.
    const auto all = SizeSampler::measureAll(input, probe->duration(), {mkv, webm}, probe, {});
    QCOMPARE(all.size(), 2);
    for (const ConvertTarget &t : {mkv, webm}) {
        const auto estimate = all.value(t.id);
        QVERIFY2(estimate && estimate->bytes > 0, qPrintable(t.id));
        // Each estimate lies within its own range.
        QVERIFY(estimate->low <= estimate->bytes && estimate->bytes <= estimate->high);
    }
    // Within a tenth of the target measured alone: the shared run encodes the same frames.
    const qint64 alone = SizeSampler::measure(input, probe->duration(), mkv, probe, {}).value_or(0);
    QVERIFY2(qAbs(double(all.value("mkv")->bytes) / double(alone) - 1) < 0.1,
             qPrintable(QStringLiteral("%1 vs %2").arg(all.value("mkv")->bytes).arg(alone)));
    // The shared run also leaves no temporary files.
    QCOMPARE(leftovers(), before);
}

// A target ffmpeg cannot make from this file does not take the others down with it.
void TestConverterModel::measureAllKeepsWhatWorks()
{
    const ConvertTarget gif = *ConvertTarget::byID(QStringLiteral("gif"));
    // Asking MP3 of a video without sound cannot work.
    const ConvertTarget mp3 = *ConvertTarget::byID(QStringLiteral("mp3"));  // the file has no sound
    const auto all = SizeSampler::measureAll(media("silent.mkv"), 2.0, {gif, mp3}, std::nullopt, {});
    // The failing target keeps its key, but with no value.
    QVERIFY(all.contains(QStringLiteral("mp3")) && !all.value(QStringLiteral("mp3")));
    // GIF still gets an estimate.
    QVERIFY(all.value(QStringLiteral("gif")).value_or(SizeSampler::Estimate {}).bytes > 0);
}

void TestConverterModel::spreadFollowsTheSlices()
{
    const ConvertTarget mp4 = *ConvertTarget::byID(QStringLiteral("mp4"));
    // The clip whose middle is grainy.
    const auto varied = FFmpeg::probeNow(media("varied.mkv"));
    QVERIFY(varied);
    const auto spread = SizeSampler::measureAll(media("varied.mkv"), varied->duration(), {mp4}, varied, {})
                            .value("mp4");
    QVERIFY(spread);
    // Slices that disagree give a real range on both sides.
    QVERIFY2(spread->low < spread->bytes && spread->bytes < spread->high,
             qPrintable(QStringLiteral("%1 %2 %3").arg(spread->low).arg(spread->bytes).arg(spread->high)));
    QVERIFY(spread->high > 2 * spread->low);  // the grainy middle costs far more
    // The model hands the range on beside the estimate.
    auto model = newModel();
    model->add({media("varied.mkv")});
    const QUuid id = model->items().first().id;
    // Waits for the model's own measurement of the clip.
    QTRY_VERIFY_WITH_TIMEOUT(!model->isEstimating(*model->item(id), mp4), 120000);
    const auto range = model->sizeEstimate(*model->item(id), mp4);
    QVERIFY(range);
    // The range's middle is the same estimate the model gives alone.
    QCOMPARE(range->estimate, *model->estimate(*model->item(id), mp4));
    QVERIFY(range->estimateLow < range->estimate && range->estimate < range->estimateHigh);
    // With one video row, the kind's total range equals that row's range.
    const auto total = model->estimatedTotal(ConvertKind::video, mp4);
    QCOMPARE(total.estimateLow, range->estimateLow);
    QCOMPARE(total.estimateHigh, range->estimateHigh);
}

// Measures every video format once asked to, fast encoders in one run and slow ones in the next.
void TestConverterModel::everyFormatFastOnesFirst()
{
    auto model = newModel();
    model->setChoice(QStringLiteral("webm"), ConvertKind::video);
    model->add({media("clip.mkv")});
    QTRY_VERIFY_WITH_TIMEOUT(
        !model->isEstimating(*model->item(model->items().first().id), *ConvertTarget::byID("webm")), 60000);
    QTRY_VERIFY(!model->sampling());
    // Only the chosen format until every format is asked for.
    const ConverterModel::Item clip = *model->item(model->items().first().id);
    // The MP4 estimate is still missing: only the chosen format was measured so far.
    QVERIFY(model->isEstimating(clip, *ConvertTarget::byID("mp4")));
    QList<QStringList> runs;  // the formats each measurement delivered
    // Sample keys present before every format is asked for.
    QStringList before = model->sampled().keys();
    connect(model.get(), &ConverterModel::estimatesChanged, this, [&] {
        QStringList fresh;
        // New keys since the last signal; the second field of a key is the target id.
        for (const QString &key : model->sampled().keys()) {
            if (!before.contains(key))
                fresh << key.section(QLatin1Char('|'), 1, 1);
        }
        fresh.sort();
        before = model->sampled().keys();
        if (!fresh.isEmpty())
            runs << fresh;
    });
    // Asks for estimates of every format.
    model->setEstimateEveryFormat(true);
    QTRY_VERIFY_WITH_TIMEOUT(runs.size() == 2, 120000);
    QCOMPARE(runs.at(0), QStringList({"avi", "gif", "mkv", "mp4", "mp4-part2"}));  // fast encoders together
    // WebM was measured already, so only the other slow ones are left.
    QCOMPARE(runs.at(1), QStringList({"mov-prores", "mp4-hevc"}));  // then the slow ones (VP9 came first)
    // Every video target now has an estimate for the 2 s clip.
    for (const ConvertTarget &t : ConvertTarget::targets(ConvertKind::video)) {
        const auto range = model->sizeEstimate(*model->item(clip.id), t);
        QVERIFY2(range && range->estimate > 0, qPrintable(t.id));
        // A whole-file sample is exact: no range.
        QCOMPARE(range->estimateLow, range->estimate);
        QCOMPARE(range->estimateHigh, range->estimate);
    }
}

// A hardware encoder that fails on a file: the file is converted again in software.
void TestConverterModel::hardwareFailureConvertsAgainInSoftware()
{
    const QString input = m_work->filePath(QStringLiteral("clip.mkv"));
    QVERIFY(QFile::copy(media("clip.mkv"), input));
    auto model = newModel();
    // A hardware encoder set pointing at a device that does not exist, so it must fail.
    model->setEncoders(EncoderSet::vaapi(m_work->filePath(QStringLiteral("renderD128"))));  // no such device
    model->add({input});
    model->convertAll();
    QTRY_VERIFY_WITH_TIMEOUT(allFinished(*model), 60000);
    const ConverterModel::Status status = model->items().first().status;
    QVERIFY2(status.state == State::done, qPrintable(status.message));
    // The software run still made H.264.
    QCOMPARE(codecOf(status.output, "v:0"), QStringLiteral("h264"));
    // The log records both the hardware failure with its fallback and the final success.
    const QString log = Log::tail(10).join(QLatin1Char('\n'));
    QVERIFY2(
        log.contains(QStringLiteral("Converter: video → mp4 failed with h264_vaapi, converting again with libx264")),
        qPrintable(log));
    QVERIFY(log.contains(QStringLiteral("Converter: video → mp4 done")));
}

void TestConverterModel::measureNextRulesAndCache()
{
    auto model = newModel();
    // Counts each time sampling turns on or off.
    QSignalSpy sampling(model.get(), &ConverterModel::samplingChanged);
    model->add({media("clip.mkv"), media("song.mp3")});
    const ConverterModel::Item clip = model->items().first();
    const ConvertTarget mp4 = *ConvertTarget::byID(QStringLiteral("mp4"));
    QVERIFY(model->isEstimating(clip, mp4));  // probe not back yet
    QVERIFY(model->isEstimating(model->items().at(1), *ConvertTarget::byID("mp3")));
    // Keys are the row id in upper case without braces, the target id, the quality and the size,
    // joined by "|".
    const QString balanced = ConverterModel::sampleKey(clip.id, "mp4", ConvertQuality::balanced, 0);
    QVERIFY(balanced.startsWith(clip.id.toString(QUuid::WithoutBraces).toUpper() + "|mp4|balanced|0"));
    QTRY_VERIFY_WITH_TIMEOUT(model->sampled().contains(balanced), 60000);
    QCOMPARE(sampling.count(), 2);  // on, then off: one measurement
    QVERIFY(!model->isEstimating(*model->item(clip.id), mp4));
    const qint64 first = *model->estimate(*model->item(clip.id), mp4);
    QVERIFY(first > 0);
    const auto total = model->estimatedTotal(ConvertKind::video, mp4);
    // With one video row the total is that row's estimate, neither empty nor still coming.
    QCOMPARE(total.bytes, first);
    QVERIFY(total.any && !total.pending);
    // The original total is the sum of the source sizes of that kind.
    QCOMPARE(model->originalTotal(ConvertKind::video), QFileInfo(media("clip.mkv")).size());
    // The song's size is computed, not sampled.
    const auto song = model->estimatedTotal(ConvertKind::audio, *ConvertTarget::byID("mp3"));
    QVERIFY(song.any && !song.pending);
    // The default audio choice, MP3 at balanced, counts 192 kbit/s: duration × 192 × 125.
    QCOMPARE(song.bytes, qint64(model->items().at(1).probe->duration() * 192 * 125));

    // A new quality changes the key, so a new measurement starts at once.
    model->setQuality(ConvertQuality::small);
    QVERIFY(model->sampling());  // a new setting needs a new measurement
    const QString small = ConverterModel::sampleKey(clip.id, "mp4", ConvertQuality::small, 0);
    QTRY_VERIFY_WITH_TIMEOUT(model->sampled().contains(small), 60000);
    // Going back finds the balanced key in the cache, so nothing is measured again.
    model->setQuality(ConvertQuality::balanced);
    QVERIFY(!model->sampling());  // cached
    QCOMPARE(model->estimate(*model->item(clip.id), mp4), std::optional<qint64>(first));

    // Only the chosen video format is measured.
    model->setChoice(QStringLiteral("mp4-copy"), ConvertKind::video);
    QVERIFY(!model->sampling());
    // The rewrap estimate is the source size, with no sampling.
    QCOMPARE(model->estimate(*model->item(clip.id), *ConvertTarget::byID("mp4-copy")),
             std::optional<qint64>(QFileInfo(media("clip.mkv")).size()));
    const ConvertTarget gif = *ConvertTarget::byID(QStringLiteral("gif"));
    // GIF is not chosen yet, so it has no estimate and still counts as estimating.
    QVERIFY(model->isEstimating(*model->item(clip.id), gif));
    // Choosing it starts its measurement straight away.
    model->setChoice(QStringLiteral("gif"), ConvertKind::video);
    QVERIFY(model->sampling());
    QTRY_VERIFY_WITH_TIMEOUT(!model->isEstimating(*model->item(clip.id), gif), 60000);
    QVERIFY(model->estimate(*model->item(clip.id), gif).value_or(0) > 0);
}

// A conversion and a newly added file whose probe comes back during it.
void TestConverterModel::noSamplingDuringConversions()
{
    QVERIFY(QFile::copy(media("thirty.mkv"), m_work->filePath("r1.mkv")));
    auto model = newModel();
    model->setChoice(QStringLiteral("mkv"), ConvertKind::video);
    model->add({m_work->filePath("r1.mkv")});
    model->convertAll();
    bool sampledWhileRunning = false;
    // Notes any moment sampling was on while something converted.
    connect(model.get(), &ConverterModel::samplingChanged, this, [&] {
        if (model->sampling() && model->running() > 0)
            sampledWhileRunning = true;
    });
    model->add({media("clip.mkv")});  // waits; its probe arrives while the first file converts
    const QUuid waiting = model->items().last().id;
    QTRY_VERIFY_WITH_TIMEOUT(model->item(waiting)->probed, 30000);
    QCOMPARE(model->running(), 1);
    // The probe is back, yet sampling waits while the first file converts, so the new row still
    // counts as estimating.
    QVERIFY(!model->sampling());
    QVERIFY(model->isEstimating(*model->item(waiting), *ConvertTarget::byID("mkv")));
    // The end of the conversion starts the waiting file's measurement, then the queue
    // moves on to that file.
    const QString key = ConverterModel::sampleKey(waiting, "mkv", ConvertQuality::balanced, 0);
    QTRY_VERIFY_WITH_TIMEOUT(model->sampled().contains(key), 120000);
    QVERIFY(!sampledWhileRunning);
    QTRY_VERIFY_WITH_TIMEOUT(allFinished(*model), 60000);
    // After measuring, the queue converts the waiting file too.
    QCOMPARE(model->item(waiting)->status.state, State::done);
}

// A raw stream probes with a duration of 0, which allows no estimate.
void TestConverterModel::noDurationNoEstimate()
{
    auto model = newModel();
    model->add({media("dump.m2ts")});
    QTRY_VERIFY_WITH_TIMEOUT(model->items().first().probed, 30000);
    const auto item = model->items().first();
    QVERIFY(item.probe);
    QCOMPARE(item.probe->duration(), 0.0);
    const ConvertTarget mp4 = *ConvertTarget::byID(QStringLiteral("mp4"));
    QVERIFY(!model->estimate(item, mp4));
    // It is not estimating either, so no spinner waits for a size that never comes.
    QVERIFY(!model->isEstimating(item, mp4));
    QVERIFY(!model->sampling());
    const auto total = model->estimatedTotal(ConvertKind::video, mp4);
    // The kind's total has neither an estimate nor one pending.
    QVERIFY(!total.any && !total.pending);
}

// Creates the application object and runs every test slot in order.
QTEST_MAIN(TestConverterModel)
#include "tst_convertermodel.moc"
