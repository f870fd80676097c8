/*
 * Runs the built executable's convert subcommand as a separate process and checks what a person at
 * a terminal would see: its exit code, its printed lines and the files it leaves behind.
 * initTestCase makes the sample media once into m_media with ffmpeg's generators and adds a few
 * non-media files. init() gives each test a new, empty working folder. Each test copies in the
 * files it needs, then calls convert(), which runs the program in that folder and collects its
 * output. Outputs are checked with ffprobe through probeField. The exit codes seen are 0 when
 * files are saved, 1 for a failure or a stop, and 2 for a usage error.
 */
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

using namespace TestSupport;

namespace {

// initTestCase fails at once when this path is not an executable file.
QString executable()
{
    return QStringLiteral(ZM_PROGRAM);  // the built executable, wherever the build puts it
}

// SHA-256 of the whole file, or an empty array when it can't be opened; used to prove that a
// source file is unchanged after a conversion.
QByteArray hashOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256)
                                          : QByteArray();
}

// Asks ffprobe for one field of the first matching stream ("v:0", "a:0"); csv=p=0 prints the bare
// value, so a height comes back as "480".
QString probeField(const QString &path, const char *stream, const char *field)
{
    QByteArray out;
    run(QStringLiteral("ffprobe"),
        {"-v", "error", "-select_streams", stream, "-show_entries", QStringLiteral("stream=") + QLatin1String(field),
         "-of", "csv=p=0", path},
        &out);
    return QString::fromUtf8(out).trimmed();
}

// code stays -1 when the run timed out or ended by a signal, so it never matches an expected 0, 1
// or 2 by accident.
struct Result
{
    int code = -1;
    QString out;
    QString err;
};

}  // namespace

class TestConvertCommand : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void help();
    void usageErrors_data();
    void usageErrors();
    void convertsAsANewcomerWould();
    void redrawsInPlaceOnATerminal();
    void results_data();
    void results();
    void outputFolderAndSize();
    void folderWithoutWritePermission();
    void pipesAreRefused_data();
    void pipesAreRefused();
    void estimateWritesNothing();
    void estimateSaysWhyNot();
    void estimatePrintsAsItGoes();
    void estimateShowsTheSpread();
    void missingFFmpeg();
    void unexplainedFailureShowsTheToolsLines();
    void interruptStopsCleanly();
    void interruptStopsAnEstimateCleanly();

private:
    // A non-empty wrapper is a command that the program is started under: its first element is
    // run, with the rest as arguments before the executable.
    Result convert(const QStringList &args, const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment(),
                   const QStringList &wrapper = {});
    QString media(const QString &name) const { return m_media.filePath(name); }

    std::unique_ptr<TempHome> m_home;
    // Source media, made once and only read; tests copy from here, so the working folder holds
    // only what a test put there and what the program wrote.
    QTemporaryDir m_media;
    // Replaced in init() before every test, so each test starts in an empty folder that earlier
    // outputs can't reach.
    std::unique_ptr<QTemporaryDir> m_work;
};

void TestConvertCommand::initTestCase()
{
    m_home = std::make_unique<TempHome>();
    QVERIFY2(QFileInfo(executable()).isExecutable(), qPrintable(executable()));
    // Three seconds of test pattern and tone, cut to the shorter input by -shortest; long.mkv
    // lasts sixty seconds at 640x480, so its conversions run long enough for progress to show and
    // for an interrupt to land.
    QVERIFY(!makeMedia(media("some.mkv"),
                       {"-f", "lavfi", "-i", "testsrc=d=3:s=320x240:r=25", "-f", "lavfi", "-i", "sine=d=3", "-c:v",
                        "libx264", "-c:a", "aac", "-shortest"})
                 .isEmpty());
    QVERIFY(!makeMedia(media("long.mkv"),
                       {"-f", "lavfi", "-i", "testsrc=d=60:s=640x480:r=25", "-f", "lavfi", "-i", "sine=d=60", "-c:v",
                        "libx264", "-preset", "ultrafast", "-c:a", "aac", "-shortest"})
                 .isEmpty());
    // A video with no audio stream, for the "no sound to save" cases.
    QVERIFY(
        !makeMedia(media("silent.mkv"), {"-f", "lavfi", "-i", "testsrc=d=2:s=160x120", "-c:v", "libx264"}).isEmpty());
    QVERIFY(!makeMedia(media("song.mp3"), {"-f", "lavfi", "-i", "sine=d=3"}).isEmpty());
    QVERIFY(!makeMedia(media("photo.png"), {"-f", "lavfi", "-i", "color=green:s=32x32", "-frames:v", "1"}).isEmpty());
    // Names that would steer a terminal if printed raw.
    for (const char *name : {"a\x1b]0;owned\x07"
                             "b.png",
                             "line\nbreak.png"})
        QVERIFY(QFile::copy(media("photo.png"), media(QString::fromUtf8(name))));
    // A small file named as a zip archive, for the "zip skipped" row.
    QFile zip(media("archive.zip"));
    QVERIFY(zip.open(QIODevice::WriteOnly));
    zip.write(QByteArray("PK\x03\x04", 4) + QByteArray(60, '\0'));
    // A one-entry playlist naming song.mp3, for the "playlist skipped" row.
    QFile playlist(media("songs.m3u"));
    QVERIFY(playlist.open(QIODevice::WriteOnly));
    playlist.write("#EXTM3U\n#EXTINF:3,Song\nsong.mp3\n");
    // A short file named as a web archive, for the "web archive refused at once" row.
    QFile archive(media("page.webarchive"));
    QVERIFY(archive.open(QIODevice::WriteOnly));
    archive.write(QByteArray("bplist00\xd1\x01\x02_\x10\x0fWebMainResource", 29));
}

void TestConvertCommand::init()
{
    // Releasing the previous folder deletes it together with whatever the last test left in it.
    m_work = std::make_unique<QTemporaryDir>();
    QVERIFY(m_work->isValid());
}

Result TestConvertCommand::convert(const QStringList &args, const QProcessEnvironment &env, const QStringList &wrapper)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(m_work->path());
    // With a wrapper the command becomes, for example, setpriv --inh-caps=... --bounding-set=...
    // <executable> convert <args>.
    if (wrapper.isEmpty())
        process.start(executable(), QStringList {QStringLiteral("convert")} + args);
    else
        process.start(wrapper.first(), wrapper.mid(1) + QStringList {executable(), QStringLiteral("convert")} + args);
    Result result;
    // Three minutes at most; on a timeout the process is killed, and the Result keeps code -1 and
    // empty output.
    if (!process.waitForFinished(180000)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    // A run that ended by a signal counts as -1, not as its exit code.
    result.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

void TestConvertCommand::help()
{
    const Result r = convert({QStringLiteral("--help")});
    QCOMPARE(r.code, 0);
    QVERIFY(r.out.startsWith(QStringLiteral("Usage: zentrova-media convert --to ID")));
    // Every kind's formats, under the kind's title, in display order.
    const qsizetype videos = r.out.indexOf(QStringLiteral("  Videos:\n    mp4 "));
    const qsizetype audio = r.out.indexOf(QStringLiteral("  Music & audio:\n    mp3 "));
    const qsizetype pictures = r.out.indexOf(QStringLiteral("  Pictures:\n    jpeg "));
    const qsizetype pdfs = r.out.indexOf(QStringLiteral("  PDFs:\n    pdf-png "));
    const qsizetype documents = r.out.indexOf(QStringLiteral("  Documents:\n    doc-pdf "));
    // indexOf gives -1 for a missing heading, which breaks this chain; videos > 0 also requires
    // the usage text to come before the first heading.
    QVERIFY(videos > 0 && videos < audio && audio < pictures && pictures < pdfs && pdfs < documents);
    QVERIFY(r.out.contains(QStringLiteral("    mov-prores  MOV (ProRes 422)\n")));
    QVERIFY(r.out.contains(QStringLiteral("    txt         Plain text (.txt)\n")));
    // The size limits by the names the window gives them.
    const QString sizes = QStringLiteral("Sizes for --max-size:\n"
                                         "    0           Original (default)\n"
                                         "    2160        4K (2160)\n"
                                         "    1080        1080p / 1080 px\n"
                                         "    720         720p / 720 px\n"
                                         "    480         480p / 480 px\n");
    QVERIFY2(r.out.contains(sizes), qPrintable(r.out));
}

void TestConvertCommand::usageErrors_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");
    // Every row must exit with code 2, name its problem on standard error and create nothing in
    // the working folder; "x" names no real file.
    QTest::newRow("no format") << QStringList {"some.mkv"} << "Choose a format with --to";
    QTest::newRow("unknown format") << QStringList {"--to", "mpeg2", "some.mkv"} << "Unknown format \"mpeg2\"";
    QTest::newRow("format without value") << QStringList {"some.mkv", "--to"} << "--to needs a value.";
    QTest::newRow("bad quality") << QStringList {"--to", "mp4", "--quality", "ultra", "x"} << "best, balanced or small";
    QTest::newRow("bad size") << QStringList {"--to", "mp4", "--max-size", "1000", "x"} << "2160, 1080, 720 or 480";
    QTest::newRow("no files") << QStringList {"--to", "mp4"} << "Name the files or folders to convert.";
    QTest::newRow("unknown option") << QStringList {"--to", "mp4", "--fast", "x"} << "Unknown option \"--fast\"";
    QTest::newRow("missing output folder") << QStringList {"--to", "mp4", "--output-dir", "/nonexistent/x", "x"}
                                           << "There is no folder at /nonexistent/x.";
}

void TestConvertCommand::usageErrors()
{
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    const Result r = convert(args);
    QCOMPARE(r.code, 2);
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
    // A usage error leaves the working folder empty, with no output file and no partial file.
    QCOMPARE(QDir(m_work->path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
}

void TestConvertCommand::convertsAsANewcomerWould()
{
    QVERIFY(QFile::copy(media("some.mkv"), m_work->filePath("some.mkv")));
    // Hashed before converting, so the source can be shown to be unchanged byte for byte.
    const QByteArray before = hashOf(m_work->filePath("some.mkv"));
    const Result r = convert({"--to", "mp3", "some.mkv"});
    QCOMPARE(r.code, 0);
    QVERIFY2(r.out.contains(QStringLiteral("some.mkv: Saved as some.mp3\n")), qPrintable(r.out));
    QVERIFY(r.out.endsWith(QStringLiteral("1 file: 1 saved.\n")));
    QVERIFY(!r.out.contains(QStringLiteral("\x1b[")));  // not a terminal: plain lines only
    // The output's first audio stream must really be MP3, not just carry a .mp3 name.
    QCOMPARE(probeField(m_work->filePath("some.mp3"), "a:0", "codec_name"), QStringLiteral("mp3"));
    QCOMPARE(hashOf(m_work->filePath("some.mkv")), before);
}

void TestConvertCommand::redrawsInPlaceOnATerminal()
{
    // script gives the program a pseudo-terminal, which is the only way here to make standard
    // output a terminal.
    if (QStandardPaths::findExecutable(QStringLiteral("script")).isEmpty())
        QSKIP("needs script(1) for a pseudo-terminal");
    QVERIFY(QFile::copy(media("long.mkv"), m_work->filePath("long.mkv")));
    const QString command = executable() + QStringLiteral(" convert --to mp4 --max-size 480 long.mkv");
    QProcess process;
    process.setWorkingDirectory(m_work->path());
    // -q quiet, -f flush as it goes, -e return the child's exit code, -c run the command; the
    // typescript goes to /dev/null, and the terminal output comes out on standard output.
    process.start(QStringLiteral("script"), {QStringLiteral("-qfec"), command, QStringLiteral("/dev/null")});
    QVERIFY(process.waitForFinished(180000));
    Result r;
    // With -e this is the program's own exit code.
    r.code = process.exitCode();
    r.out = QString::fromUtf8(process.readAllStandardOutput());
    QCOMPARE(r.code, 0);
    QVERIFY2(r.out.contains(QStringLiteral("\x1b[1F\x1b[J")), qPrintable(r.out));  // the progress line is redrawn
    QVERIFY(r.out.contains(QStringLiteral("long.mkv: Saved as long.mp4")));
    QVERIFY(r.out.contains(QStringLiteral("1 file: 1 saved.")));
}

void TestConvertCommand::results_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("code");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("paths");  // given on the command line; empty: the files
    // Expected lines only need to appear among the output lines, in any order. Rows expect code 1
    // when a file fails, and also when nothing at all is saved, as in "folder of other kinds
    // only".
    QTest::newRow("video without sound") << QStringList {"silent.mkv", "some.mkv"} << "mp3" << 1
                                         << QStringList {"silent.mkv: This video has no sound to save.",
                                                         "some.mkv: Saved as some.mp3", "2 files: 1 saved, 1 failed."}
                                         << QStringList {};
    QTest::newRow("picture cannot become MP3")
        << QStringList {"photo.png", "some.mkv"} << "mp3" << 1
        << QStringList {"photo.png: Pictures can't be converted to MP3.", "some.mkv: Saved as some.mp3",
                        "2 files: 1 saved, 1 failed."}
        << QStringList {};
    // photo.png already exists in the folder, so the output takes a " (converted)" suffix instead
    // of overwriting it.
    QTest::newRow("zip skipped") << QStringList {"archive.zip", "photo.png"} << "png" << 0
                                 << QStringList {"1 skipped (not a format Zentrova Media converts)",
                                                 "photo.png: Saved as photo (converted).png", "1 file: 1 saved."}
                                 << QStringList {};
    // Escape and bell characters and the newline must be written out as backslash sequences, both
    // in the name and in the saved name; results() also rejects any raw 0x1b or 0x07 in the
    // output.
    QTest::newRow("control characters in names are spelled out")
        << QStringList {"a\x1b]0;owned\x07"
                        "b.png",
                        "line\nbreak.png"}
        << "png" << 0
        << QStringList {"a\\x1b]0;owned\\x07b.png: Saved as a\\x1b]0;owned\\x07b (converted).png",
                        "line\\nbreak.png: Saved as line\\nbreak (converted).png", "2 files: 2 saved."}
        << QStringList {};
    QTest::newRow("playlist skipped") << QStringList {"songs.m3u", "song.mp3"} << "m4a" << 0
                                      << QStringList {"1 skipped (not a format Zentrova Media converts)",
                                                      "song.mp3: Saved as song.m4a", "1 file: 1 saved."}
                                      << QStringList {};
    QTest::newRow("web archive refused at once")
        << QStringList {"page.webarchive"} << "txt" << 1
        << QStringList {"page.webarchive: This document couldn't be read. Supported: Word (.docx, .doc), "
                        "OpenDocument, RTF, HTML, Markdown and plain text.",
                        "1 file: 0 saved, 1 failed."}
        << QStringList {};
    // mp4-copy writes some.mp4, which clashes with nothing because the folder holds only some.mkv.
    QTest::newRow("rewrap twice") << QStringList {"some.mkv"} << "mp4-copy" << 0
                                  << QStringList {"some.mkv: Saved as some.mp4", "1 file: 1 saved."} << QStringList {};
    QTest::newRow("song named for a video")
        << QStringList {"song.mp3", "some.mkv"} << "mp4" << 1
        << QStringList {"song.mp3: A song can't become a video.", "some.mkv: Saved as some.mp4",
                        "2 files: 1 saved, 1 failed."}
        << QStringList {};
    // A folder's files of other kinds were not asked for: said once, not failures.
    QTest::newRow("folder with other kinds")
        << QStringList {"box/photo.png", "box/inner/song.mp3", "box/some.mkv"} << "mkv" << 0
        << QStringList {"some.mkv: Saved as some (converted).mkv",
                        "1 file: 1 saved. 2 files of other kinds skipped: they can't be converted to MKV (H.264)."}
        << QStringList {"box"};
    // The photo is of another kind and is only counted as skipped, while silent.mkv is of the kind
    // asked for and fails, so it enters the saved/failed tally.
    QTest::newRow("folder with a failure and another kind")
        << QStringList {"box/photo.png", "box/silent.mkv", "box/some.mkv"} << "mp3" << 1
        << QStringList {"silent.mkv: This video has no sound to save.", "some.mkv: Saved as some.mp3",
                        "2 files: 1 saved, 1 failed. 1 file of another kind skipped: it can't be converted to MP3."}
        << QStringList {"box"};
    // The same picture named directly is a failure with its own line, while its copy inside box is
    // only a skipped other kind.
    QTest::newRow("folder and a named picture")
        << QStringList {"box/photo.png", "box/some.mkv", "photo.png"} << "mp3" << 1
        << QStringList {"photo.png: Pictures can't be converted to MP3.",
                        "2 files: 1 saved, 1 failed. 1 file of another kind "
                        "skipped: it can't be converted to MP3."}
        << QStringList {"box", "photo.png"};
    // Nothing is saved and nothing fails, yet the expected exit code is 1.
    QTest::newRow("folder of other kinds only")
        << QStringList {"box/photo.png"} << "mp3" << 1
        << QStringList {"1 file of another kind skipped: it can't be converted to MP3."} << QStringList {"box"};
}

void TestConvertCommand::results()
{
    QFETCH(QStringList, files);
    QFETCH(QString, target);
    QFETCH(int, code);
    QFETCH(QStringList, lines);
    QFETCH(QStringList, paths);
    for (const QString &f : files) {
        // Paths such as "box/inner/song.mp3" get their folders made first; each file is copied
        // from m_media by its base name.
        QVERIFY(QDir(m_work->path()).mkpath(QFileInfo(f).path()));
        QVERIFY(QFile::copy(media(QFileInfo(f).fileName()), m_work->filePath(f)));
    }
    // With no paths column, the files themselves are named on the command line.
    const Result r = convert(QStringList {"--to", target} + (paths.isEmpty() ? files : paths));
    QCOMPARE(r.code, code);
    QVERIFY2(!r.out.contains(QChar(0x1b)) && !r.out.contains(QChar(0x07)), qPrintable(r.out));
    // Whole-line matching: a line with extra text around the expected words does not count.
    const QStringList got = r.out.split(QLatin1Char('\n'));
    for (const QString &line : lines)
        QVERIFY2(got.contains(line), qPrintable(QStringLiteral("missing \"%1\" in:\n%2").arg(line, r.out)));
}

void TestConvertCommand::outputFolderAndSize()
{
    QVERIFY(QDir(m_work->path()).mkdir(QStringLiteral("out")));
    // The source is given by its absolute path in m_media, and the output folder relative to the
    // working folder.
    const Result r = convert(
        {"--to", "mp4", "--quality", "small", "--max-size", "480", "--output-dir", "out", media("long.mkv")});
    QCOMPARE(r.code, 0);
    const QString output = m_work->filePath(QStringLiteral("out/long.mp4"));
    // A 640x480 source capped at 480 keeps its height and width of 640, so the proportions stay
    // the same.
    QCOMPARE(probeField(output, "v:0", "height"), QStringLiteral("480"));
    QCOMPARE(probeField(output, "v:0", "width"), QStringLiteral("640"));
    // Progress came as plain lines, at most one per tenth, always growing.
    static const QRegularExpression progress(QStringLiteral("^long\\.mkv: (\\d+) %"));
    QList<int> tenths;
    for (const QString &line : r.out.split(QLatin1Char('\n'))) {
        if (const auto m = progress.match(line); m.hasMatch())
            tenths << m.captured(1).toInt() / 10;
    }
    // A sixty-second source must give at least two progress lines.
    QVERIFY2(tenths.size() >= 2, qPrintable(r.out));
    for (qsizetype i = 1; i < tenths.size(); ++i)
        QVERIFY2(tenths[i] > tenths[i - 1], qPrintable(r.out));
    // The second run finds out/long.mp4 already there and must save beside it, not over it.
    const Result again = convert({"--to", "mp4", "--output-dir", "out", media("long.mkv")});
    QCOMPARE(again.code, 0);
    QVERIFY(again.out.contains(QStringLiteral("long.mkv: Saved as long (converted).mp4")));
}

void TestConvertCommand::folderWithoutWritePermission()
{
    // Root writes anywhere, so the program then runs without the capabilities that
    // override file permissions. It stays root, so it still reaches the build
    // wherever the checkout lives (under /root, say).
    const bool root = ::geteuid() == 0;
    QTemporaryDir shared;
    QVERIFY(shared.isValid());
    const QString input = shared.filePath(QStringLiteral("some.mkv"));
    QVERIFY(QFile::copy(media("some.mkv"), input));
    // The source stays readable by everyone, so only writing into the folder is refused.
    QFile::setPermissions(input, QFileDevice::ReadOwner | QFileDevice::ReadOther | QFileDevice::ReadGroup);
    const QString locked = shared.filePath(QStringLiteral("locked"));
    QVERIFY(QDir().mkdir(locked));
    // locked can be listed and entered by its owner and by others, but written by no one.
    QFile::setPermissions(
        locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther | QFileDevice::ExeOther);
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QStringList wrapper;
    if (root) {
        if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
            QSKIP("needs setpriv to drop root's file-access override");
        // Out of the bounding and inheritable sets, so no exec (ffmpeg's either) gets them back.
        const QString caps = QStringLiteral("-dac_override,-dac_read_search");
        wrapper = QStringList {"setpriv", "--inh-caps=" + caps, "--bounding-set=" + caps};
    }
    const Result r = convert({"--to", "wav", "--output-dir", locked, input}, env, wrapper);
    // Exit code 1 is a failed file, not a usage error.
    QVERIFY2(r.code == 1, qPrintable(r.out + r.err));
    QVERIFY2(r.out.contains(QStringLiteral(
                 "some.mkv: Zentrova Media isn't allowed to save in that folder. Choose another folder.")),
             qPrintable(r.out + r.err));
    // No partial output may be left in the refused folder.
    QVERIFY(QDir(locked).isEmpty());
    // Gives the owner write access again, so the folder can be removed when `shared` goes out of
    // scope.
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

void TestConvertCommand::pipesAreRefused_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("link");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QStringList>("lines");
    // The two lines every refused pipe must produce: the reason, under the name given, and a tally
    // of one failure.
    const auto refused = [](const QString &name) {
        return QStringList {name
                                + QStringLiteral(": This isn't a regular file (it is a pipe, a device or a socket), "
                                                 "so it can't be read."),
                            QStringLiteral("1 file: 0 saved, 1 failed.")};
    };
    const QStringList mp3 {"--to", "mp3"};
    QTest::newRow("pipe named like a video") << "f.mp4" << false << mp3 << refused("f.mp4");
    // The pipe is made as "pipe" and f.mp4 is a symbolic link to it, so the refusal must look at
    // what the link points to.
    QTest::newRow("link to a pipe named like a video") << "f.mp4" << true << mp3 << refused("f.mp4");
    QTest::newRow("pipe named like a document")
        << "f.docx" << false << QStringList {"--to", "doc-pdf"} << refused("f.docx");
    // Pictures and PDFs are known by their content first, which a pipe has none of.
    QTest::newRow("pipe named like a PDF") << "f.pdf" << false << QStringList {"--to", "pdf-txt"}
                                           << QStringList {"1 skipped (not a format Zentrova Media converts)"};
    // No figure for what cannot be read ("mp4-copy about 0 bytes" would be a guess).
    QTest::newRow("estimate of a pipe named like a video")
        << "f.mp4" << false << QStringList {"--estimate"} << refused("f.mp4").mid(0, 1);
}

void TestConvertCommand::pipesAreRefused()
{
    // Nothing ever writes to the pipe: any reader that opens it waits for good.
    QFETCH(QString, name);
    QFETCH(bool, link);
    QFETCH(QStringList, options);
    QFETCH(QStringList, lines);
    const QString pipe = m_work->filePath(link ? QStringLiteral("pipe") : name);
    // 0600 lets only the owner read and write the pipe; mkfifo returns 0 on success.
    QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    if (link)
        QVERIFY(QFile::link(pipe, m_work->filePath(name)));
    const Result r = convert(options + QStringList {name});
    QCOMPARE(r.code, 1);
    // No size figure may appear for something that couldn't be read, estimates included.
    QVERIFY2(!r.out.contains(QStringLiteral(" bytes")), qPrintable(r.out));
    const QStringList got = r.out.split(QLatin1Char('\n'));
    for (const QString &line : lines)
        QVERIFY2(got.contains(line), qPrintable(QStringLiteral("missing \"%1\" in:\n%2").arg(line, r.out)));
    // QDir::System is needed to list the pipe; the folder must hold just the pipe, plus the link
    // when there is one, so nothing was written.
    QCOMPARE(QDir(m_work->path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System).size(),
             link ? 2 : 1);
}

void TestConvertCommand::estimateWritesNothing()
{
    QVERIFY(QFile::copy(media("some.mkv"), m_work->filePath("some.mkv")));
    const Result r = convert({"--estimate", "some.mkv"});
    QCOMPARE(r.code, 0);
    // The estimate heading names the file and then its kind.
    QVERIFY2(r.out.startsWith(QStringLiteral("some.mkv (Videos, ")), qPrintable(r.out));
    // Every video format with a figure: measured (mp4, webm, gif...) or computed (mp4-copy, mp3...).
    for (const char *id : {"mp4", "mp4-hevc", "mp4-copy", "mp4-part2", "mov-prores", "mkv", "webm", "avi", "gif", "mp3",
                           "m4a", "flac", "wav"}) {
        const QRegularExpression line(
            QStringLiteral("\n  %1 +about [0-9.]+ [kMG]?B").arg(QRegularExpression::escape(id)));
        QVERIFY2(r.out.contains(line), qPrintable(QString::fromLatin1(id) + QLatin1Char('\n') + r.out));
    }
    // The copy's figure is the source size formatted with one decimal in SI units, so 123456 bytes
    // would read "123.5 kB".
    QVERIFY(r.out.contains(
        QStringLiteral("  mp4-copy    about ")
        + QLocale::c().formattedDataSize(QFileInfo(media("some.mkv")).size(), 1, QLocale::DataSizeSIFormat)
        + QStringLiteral(" (same size)")));
    // Only the source remains: estimating writes nothing into the working folder.
    QCOMPARE(QDir(m_work->path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList({"some.mkv"}));
}

void TestConvertCommand::estimateSaysWhyNot()
{
    QVERIFY(QFile::copy(media("song.mp3"), m_work->filePath("song.mp3")));
    QVERIFY(QFile::copy(media("photo.png"), m_work->filePath("photo.png")));
    // Both files are asked for as mp4; each gets a "no estimate" line with its own reason instead
    // of a figure, and the exit code stays 0.
    const Result r = convert({"--estimate", "--to", "mp4", "song.mp3", "photo.png"});
    QCOMPARE(r.code, 0);
    const QStringList lines = r.out.split(QLatin1Char('\n'));
    QVERIFY2(lines.contains(QStringLiteral("  mp4         no estimate: A song can't become a video.")),
             qPrintable(r.out));
    QVERIFY2(lines.contains(QStringLiteral("  mp4         no estimate: Pictures can't be converted to MP4 (H.264).")),
             qPrintable(r.out));
}

void TestConvertCommand::estimatePrintsAsItGoes()
{
    QVERIFY(QFile::copy(media("some.mkv"), m_work->filePath("some.mkv")));
    QProcess process;
    process.setWorkingDirectory(m_work->path());
    // Read while the program runs, not after it ends, so the time each line arrives can be seen.
    process.start(executable(), {"convert", "--estimate", "some.mkv"});
    // The first measured format's line comes while the others are still being measured.
    QByteArray seen;
    // Reads until the mp4 line shows up, or until two minutes pass with no new output.
    while (!seen.contains("\n  mp4 ") && process.waitForReadyRead(120000))
        seen += process.readAllStandardOutput();
    QVERIFY2(seen.contains("\n  mp4         about "), seen.constData());
    // The program is still running with no webm line yet, so each format's line is written as soon
    // as that format is measured.
    QCOMPARE(process.state(), QProcess::Running);
    QVERIFY(!seen.contains("\n  webm "));
    QVERIFY(process.waitForFinished(180000));
    seen += process.readAllStandardOutput();
    QCOMPARE(process.exitCode(), 0);
    QVERIFY2(seen.contains("\n  webm        about "), seen.constData());
}

// Slices that disagree (a calm start and end, a grainy middle) print their range.
void TestConvertCommand::estimateShowsTheSpread()
{
    // Thirty seconds whose middle ten (t from 10 to 20) carry heavy noise, so slices from
    // different parts compress very differently; made in the working folder.
    QVERIFY(
        !makeMedia(m_work->filePath("varied.mkv"),
                   {"-f", "lavfi", "-i", "testsrc2=d=30:s=320x240:r=25,noise=alls=80:allf=t:enable='between(t,10,20)'",
                    "-c:v", "libx264", "-preset", "ultrafast", "-crf", "18"})
             .isEmpty());
    const Result r = convert({"--estimate", "--to", "mp4", "varied.mkv"});
    QCOMPARE(r.code, 0);
    // Captures the estimate, then the low and the high end joined by an en dash, each with its
    // unit, then a percentage smaller or bigger.
    const QRegularExpression spread(QStringLiteral("\n  mp4         about ([0-9.]+) ([kM]?B), ([0-9.]+) ([kM]?B)"
                                                   "\u2013([0-9.]+) ([kM]?B) \\([0-9]+% (smaller|bigger)\\)\n"));
    const QRegularExpressionMatch m = spread.match(r.out);
    QVERIFY2(m.hasMatch(), qPrintable(r.out));
    // Turns a captured number and its unit into bytes: "1.5 MB" gives 1500000, "kB" multiplies by
    // 1000 and "B" by 1.
    const auto value = [&](int number, int unit) {
        const QString u = m.captured(unit);
        return m.captured(number).toDouble() * (u == "MB" ? 1e6 : u == "kB" ? 1e3 : 1);
    };
    // The range must hold the estimate: low < estimate < high.
    QVERIFY(value(3, 4) < value(1, 2) && value(1, 2) < value(5, 6));
    // A whole-file sample is exact: no range.
    QVERIFY(QFile::copy(media("some.mkv"), m_work->filePath("some.mkv")));
    const Result exact = convert({"--estimate", "--to", "mp4", "some.mkv"});
    // After "about N unit" a parenthesis follows at once, not a comma and a range.
    QVERIFY2(exact.out.contains(QRegularExpression(QStringLiteral("\n  mp4         about [0-9.]+ [kM]?B \\("))),
             qPrintable(exact.out));
}

void TestConvertCommand::missingFFmpeg()
{
    QTemporaryDir empty;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With the resources folder pointed at an empty one, each file must fail with the
    // FFmpeg-missing sentence and exit code 1.
    env.insert(QStringLiteral("ZENTROVA_MEDIA_RESOURCES"), empty.path());
    QVERIFY(QFile::copy(media("some.mkv"), m_work->filePath("some.mkv")));
    const Result r = convert({"--to", "mp4", "some.mkv"}, env);
    QCOMPARE(r.code, 1);
    QVERIFY2(r.out.contains(QStringLiteral(
                 "some.mkv: The converter's FFmpeg is missing from Zentrova Media. Reinstall Zentrova Media.")),
             qPrintable(r.out));
}

void TestConvertCommand::interruptStopsCleanly()
{
    QVERIFY(QFile::copy(media("long.mkv"), m_work->filePath("long.mkv")));
    QProcess process;
    process.setWorkingDirectory(m_work->path());
    // webm at best quality on the sixty-second source is slow enough to be caught mid-conversion.
    process.start(executable(), {"convert", "--to", "webm", "--quality", "best", "long.mkv"});
    QVERIFY(process.waitForStarted());
    const QString partial = m_work->filePath(QStringLiteral("long.webm"));
    QByteArray out;
    // Each check appends new output, and the test waits until progress has printed and the output
    // file has data, so the interrupt lands during encoding.
    QTRY_VERIFY_WITH_TIMEOUT((out += process.readAllStandardOutput()).contains(" %") && QFileInfo(partial).size() > 0,
                             60000);
    ::kill(pid_t(process.processId()), SIGINT);
    QVERIFY(process.waitForFinished(60000));
    out += process.readAllStandardOutput();
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 1);
    QVERIFY2(out.contains("long.mkv: Stopped\n"), out.constData());
    QVERIFY(out.endsWith("1 file: 0 saved, 1 stopped.\n"));
    // The partly written long.webm must have been removed.
    QVERIFY(!QFileInfo::exists(partial));
}

// The terminal has no Show Details: a failure no sentence explains prints FFmpeg's own
// last lines under it.
void TestConvertCommand::unexplainedFailureShowsTheToolsLines()
{
    // A resources folder whose ffmpeg is a shell script that prints two lines to standard error
    // and fails; the system's ffprobe is linked in beside it.
    QTemporaryDir resources;
    const QString tools = resources.filePath(QStringLiteral("ffmpeg"));
    QVERIFY(QDir().mkpath(tools));
    QFile ffmpeg(tools + QStringLiteral("/ffmpeg"));
    QVERIFY(ffmpeg.open(QIODevice::WriteOnly));
    ffmpeg.write("#!/bin/sh\necho 'Frobnication unit overheated' >&2\necho 'Giving up on pass 2' >&2\nexit 1\n");
    ffmpeg.close();
    // ExeOwner is added so the script can be run.
    QVERIFY(ffmpeg.setPermissions(ffmpeg.permissions() | QFileDevice::ExeOwner));
    QVERIFY(QFile::link(QStandardPaths::findExecutable(QStringLiteral("ffprobe")), tools + QStringLiteral("/ffprobe")));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZENTROVA_MEDIA_RESOURCES"), resources.path());
    QVERIFY(QFile::copy(media("some.mkv"), m_work->filePath("some.mkv")));
    const Result r = convert({"--to", "mp4", "some.mkv"}, env);
    QCOMPARE(r.code, 1);
    // FFmpeg's lines follow the failure sentence in their own order, each indented by four spaces.
    QVERIFY2(r.out.contains(QStringLiteral("some.mkv: The conversion failed. FFmpeg said:\n"
                                           "    Frobnication unit overheated\n"
                                           "    Giving up on pass 2\n")),
             qPrintable(r.out));
    QVERIFY2(!r.out.contains(QStringLiteral("Show Details")), qPrintable(r.out));
}

// Ctrl+C while estimating: the sample being encoded is stopped and its scratch file
// removed; the command says it stopped.
void TestConvertCommand::interruptStopsAnEstimateCleanly()
{
    QVERIFY(QFile::copy(media("long.mkv"), m_work->filePath("long.mkv")));
    QTemporaryDir scratch;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // TMPDIR moves the program's scratch files into a folder of the test's own, where the sample
    // files can be watched.
    env.insert(QStringLiteral("TMPDIR"), scratch.path());
    QProcess process;
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(m_work->path());
    process.start(executable(), {"convert", "--estimate", "--to", "webm", "--quality", "best", "long.mkv"});
    QVERIFY(process.waitForStarted());
    // Scratch samples are the files named converter-estimate-* in that folder.
    const auto samples = [&] {
        return QDir(scratch.path()).entryList({QStringLiteral("converter-estimate-*")}, QDir::Files);
    };
    // The interrupt is sent only once a sample file exists, so it stops a sample that is being
    // encoded.
    QTRY_VERIFY_WITH_TIMEOUT(!samples().isEmpty(), 60000);
    ::kill(pid_t(process.processId()), SIGINT);
    QVERIFY(process.waitForFinished(60000));
    const QByteArray out = process.readAllStandardOutput();
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 1);
    // The output ends with "Stopped." and no sample file may remain.
    QVERIFY2(out.endsWith("Stopped.\n"), out.constData());
    QCOMPARE(samples(), QStringList());
}

QTEST_GUILESS_MAIN(TestConvertCommand)
#include "tst_convertcommand.moc"
