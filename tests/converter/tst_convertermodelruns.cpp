/*
 * Runs real conversions through ConverterModel with ffmpeg, LibreOffice and a PDF reader, and
 * checks the outcome on disk, in each row's status and in the log. A test adds files, may pick a
 * target with setChoice, calls convertAll, then waits with QTRY until allFinished. It then looks
 * at each item's status: state, output, message and progress. Signals such as itemChanged and
 * runningChanged are caught in lambdas to see the queue at work: at most two running at once and
 * progress that never goes down. Other tests check that cancelling, removing a row or destroying
 * the model leaves no partial output and frees the reserved name.
 */
#include "converter/ConverterModelFixture.h"
#include "converter/Converting.h"
#include "log/Log.h"

#include <QPainter>
#include <QPdfWriter>

#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <poppler-qt6.h>

#include <sys/mount.h>
#include <unistd.h>

using namespace TestSupport;

// Conversions run by the model: the queue, progress, cancelling, quitting and failures.
class TestConverterModelRuns : public QObject, private ConverterModelFixture
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void convertsToMP4();
    void twoAtATime();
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
    void cancelRunningBackgroundWork_data();
    void cancelRunningBackgroundWork();
    void oneRowLeavesACombinedPDF_data();
    void oneRowLeavesACombinedPDF();
    void fullDisk();
    void hardwareFailureConvertsAgainInSoftware();
};

// Builds the sample media once for the whole run; each test copies what it needs into its own work
// folder.
void TestConverterModelRuns::initTestCase()
{
    QVERIFY(makeHome());
    QVERIFY(makeMediaFiles({"clip.mkv", "long.mkv", "thirty.mkv", "silent.mkv", "vp9.webm", "song.mp3", "eac3.mkv",
                            "part2.avi", "alac.mov", "opus.mkv", "picture.png", "dump.m2ts", "titled.mkv"}));
}

void TestConverterModelRuns::init()
{
    QVERIFY(makeWork());
}

void TestConverterModelRuns::cleanup()
{
    dropWork();
}

// The default target for a video source is MP4 with H.264 video and AAC audio.
void TestConverterModelRuns::convertsToMP4()
{
    const QString source = m_work->filePath(QStringLiteral("clip.mkv"));
    QVERIFY(QFile::copy(media("clip.mkv"), source));
    // The hash taken before the run is compared after it, to prove the source was only read.
    const QByteArray before = hashOf(source);
    auto model = newModel();
    model->add({source});
    const QUuid id = model->items().first().id;
    QList<double> progress;
    // Progress is collected only while the row is running, so the non-decreasing check at the end
    // sees only values from the active conversion.
    connect(model.get(), &ConverterModel::itemChanged, this, [&](const QUuid &changed) {
        const auto item = model->item(changed);
        if (item && item->status.state == State::running)
            progress << item->status.progress;
    });
    model->convertAll();
    // convertAll starts the row before it returns, so the count is already 1.
    QCOMPARE(model->running(), 1);
    QVERIFY(model->isBusy());
    QTRY_VERIFY_WITH_TIMEOUT(allFinished(*model), 60000);
    const auto item = model->item(id);
    QCOMPARE(item->status.state, State::done);
    QCOMPARE(item->status.output, m_work->filePath(QStringLiteral("clip.mp4")));
    QCOMPARE(codecOf(item->status.output, "v:0"), QStringLiteral("h264"));
    QCOMPARE(codecOf(item->status.output, "a:0"), QStringLiteral("aac"));
    QCOMPARE(hashOf(source), before);
    QVERIFY(!progress.isEmpty());
    // is_sorted uses <, so equal progress values in a row pass but any drop fails.
    QVERIFY(std::is_sorted(progress.cbegin(), progress.cend()));
    QCOMPARE(model->running(), 0);
    QVERIFY(model->hasFinished());
    QVERIFY(model->kinds().isEmpty());
    // The log line is written after the status change, so QTRY keeps checking until it appears.
    QTRY_VERIFY(Log::tail(5).join(QLatin1Char('\n')).contains(QStringLiteral("Converter: video → mp4 done")));
}

// Three rows with a limit of two: the third waits until one of the first two ends.
void TestConverterModelRuns::twoAtATime()
{
    for (const char *name : {"one.mkv", "two.mkv", "three.mkv"})
        QVERIFY(QFile::copy(media("clip.mkv"), m_work->filePath(QString::fromLatin1(name))));
    auto model = newModel();
    model->setChoice(QStringLiteral("webm"), ConvertKind::video);
    model->add({m_work->filePath("one.mkv"), m_work->filePath("two.mkv"), m_work->filePath("three.mkv")});
    int most = 0;
    bool thirdStartedAfterAnEnd = false;
    // most keeps the highest running() value seen on any change, which must reach 2 and never 3.
    connect(model.get(), &ConverterModel::runningChanged, this, [&] { most = std::max(most, model->running()); });
    connect(model.get(), &ConverterModel::itemChanged, this, [&](const QUuid &id) {
        // When the third row turns running, at least one of the first two must already have
        // finished.
        if (id == model->items().at(2).id && model->item(id)->status.state == State::running)
            thirdStartedAfterAnEnd = model->items().at(0).status.finished() || model->items().at(1).status.finished();
    });
    model->convertAll();
    // Right after convertAll, two rows are running and the third is still waiting.
    QCOMPARE(model->running(), 2);
    QCOMPARE(model->items().at(2).status.state, State::waiting);
    QTRY_VERIFY_WITH_TIMEOUT(allFinished(*model), 120000);
    QCOMPARE(most, 2);
    QVERIFY(thirdStartedAfterAnEnd);
    for (const auto &item : model->items()) {
        QCOMPARE(item.status.state, State::done);
        QCOMPARE(codecOf(item.status.output, "v:0"), QStringLiteral("vp9"));
    }
}

// Each row names a source whose streams the target cannot take; the model fails it with the given
// sentence and writes nothing.
void TestConverterModelRuns::refusedConversions_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("message");
    QTest::newRow("video without sound to mp3") << "silent.mkv"
                                                << "mp3"
                                                << "This video has no sound to save.";
    // VP9 video cannot be rewrapped into MP4 without converting, so mp4-copy refuses it.
    QTest::newRow("VP9 WebM rewrapped into MP4")
        << "vp9.webm"
        << "mp4-copy"
        << "This video's format can't go into MP4 without converting. Choose MP4 (H.264) instead.";
    QTest::newRow("stream dump without sound to wav") << "dump.m2ts"
                                                      << "wav"
                                                      << "This video has no sound to save.";
    // The video codec here can go into MP4, but the audio codec is refused for mp4-copy.
    QTest::newRow("H.264 with Opus rewrapped into MP4")
        << "opus.mkv"
        << "mp4-copy"
        << "This video's format can't go into MP4 without converting. Choose MP4 (H.264) instead.";
}

void TestConverterModelRuns::rewrapCarriesCodecPairs_data()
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
    // The AVI pair shows the rewrap also takes sources that are not Matroska or MOV.
    QTest::newRow("MPEG-4 Part 2 + MP3 from AVI") << "part2.avi"
                                                  << "mpeg4"
                                                  << "mp3";
}

// The streams move into MP4 untouched.
void TestConverterModelRuns::rewrapCarriesCodecPairs()
{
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

void TestConverterModelRuns::refusedConversions()
{
    QFETCH(QString, source);
    QFETCH(QString, target);
    QFETCH(QString, message);
    const QString input = m_work->filePath(source);
    QVERIFY(QFile::copy(media(source), input));
    auto model = newModel();
    model->setChoice(target, ConvertKind::video);
    model->add({input});
    model->convertAll();
    QTRY_VERIFY_WITH_TIMEOUT(allFinished(*model), 60000);
    QCOMPARE(model->items().first().status.state, State::failed);
    QCOMPARE(model->items().first().status.message, message);
    // Only the copied source is in the work folder, which shows a refused conversion leaves no
    // empty output behind.
    QCOMPARE(names(m_work->path()), QStringList({source}));  // nothing written
    QTRY_VERIFY(Log::tail(5)
                    .join(QLatin1Char('\n'))
                    .contains(QStringLiteral("Converter: video → ") + target + QStringLiteral(" failed")));
}

// Each stream is "type codec language title", and an empty language leaves two spaces. The note is
// the message a finished row carries, which is empty when nothing was left out.
void TestConverterModelRuns::keepsSubtitlesAndNames_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QStringList>("streams");
    QTest::addColumn<QString>("note");
    const QStringList sound {"audio aac eng Director", "audio aac fra Commentaire"};
    // MP4 cannot keep SubRip text, so subtitles are converted to mov_text. Audio titles and
    // languages survive in every row.
    QTest::newRow("mp4: text subtitles as mov_text")
        << "mp4" << QStringList {"video h264  Main picture"} + sound + QStringList {"subtitle mov_text deu Deutsch"}
        << "";
    QTest::newRow("mp4 rewrap") << "mp4-copy"
                                << QStringList {"video h264  Main picture"} + sound
            + QStringList {"subtitle mov_text deu Deutsch"}
                                << "";
    // Matroska keeps the subtitle stream as SubRip unchanged.
    QTest::newRow("mkv: subtitles copied")
        << "mkv" << QStringList {"video h264  Main picture"} + sound + QStringList {"subtitle subrip deu Deutsch"}
        << "";
    // AVI drops the subtitles and the audio languages; the row still ends as done, with a note in
    // its message.
    QTest::newRow("avi cannot carry them")
        << "avi"
        << QStringList {"video mpeg4  Main picture", "audio mp3  Director", "audio mp3  Commentaire"}
        // AVI has no languages
        << "Subtitles left out: AVI (MPEG-4) can't carry them.";
}

void TestConverterModelRuns::keepsSubtitlesAndNames()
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
    QCOMPARE(item.status.message, note);
    QCOMPARE(streamsOf(item.status.output), streams);
}

void TestConverterModelRuns::cancelRunningRemovesPartialOutput()
{
    const QString input = m_work->filePath(QStringLiteral("long.mkv"));
    QVERIFY(QFile::copy(media("long.mkv"), input));
    auto model = newModel();
    model->setChoice(QStringLiteral("webm"), ConvertKind::video);
    // setQuality(best) is applied before the run; the cancel below only needs some output on disk.
    model->setQuality(ConvertQuality::best);
    model->add({input});
    model->convertAll();
    const QUuid id = model->items().first().id;
    const QString output = m_work->filePath(QStringLiteral("long.webm"));
    // Wait until ffmpeg has written part of the file, then stop it.
    QTRY_VERIFY_WITH_TIMEOUT(model->item(id)->status.progress > 0 && QFileInfo(output).size() > 0, 60000);
    model->cancel(id);
    QTRY_VERIFY_WITH_TIMEOUT(model->item(id)->status.finished(), 30000);
    // A row stopped by the user ends as cancelled, not failed, and its partial output is deleted.
    QCOMPARE(model->item(id)->status.state, State::cancelled);
    QVERIFY(!QFileInfo::exists(output));
    QCOMPARE(model->running(), 0);
    QTRY_VERIFY(Log::tail(5).join(QLatin1Char('\n')).contains(QStringLiteral("Converter: video → webm stopped")));
}

void TestConverterModelRuns::quitWhileConvertingLeavesNoPartialFile()
{
    const QString input = m_work->filePath(QStringLiteral("long.mkv"));
    QVERIFY(QFile::copy(media("long.mkv"), input));
    auto model = newModel();
    model->setChoice(QStringLiteral("webm"), ConvertKind::video);
    model->add({input});
    model->convertAll();
    const QString output = m_work->filePath(QStringLiteral("long.webm"));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(output).size() > 0, 60000);
    // Destroying the model while ffmpeg writes must stop the job and delete the partial file
    // before reset returns.
    model.reset();
    QVERIFY(!QFileInfo::exists(output));
    // The name is free again for the next conversion.
    const QString again = Converting::outputPath(input, *ConvertTarget::byID("webm"), {}, false);
    QCOMPARE(again, output);
    Converting::release(again);
}

void TestConverterModelRuns::cancelWaitingAndAll()
{
    for (const char *name : {"w1.mkv", "w2.mkv", "w3.mkv"})
        QVERIFY(QFile::copy(media("long.mkv"), m_work->filePath(QString::fromLatin1(name))));
    auto model = newModel();
    model->setChoice(QStringLiteral("webm"), ConvertKind::video);
    model->add({m_work->filePath("w1.mkv"), m_work->filePath("w2.mkv"), m_work->filePath("w3.mkv")});
    // A row cancelled before convertAll changes state at once and is skipped by the queue.
    model->cancel(model->items().at(2).id);
    QCOMPARE(model->items().at(2).status.state, State::cancelled);
    model->convertAll();
    // Only the two rows that are not cancelled start; the cancelled third takes no slot.
    QCOMPARE(model->running(), 2);
    // Stopped while still probing, before ffmpeg starts: no conversion follows.
    model->cancelAll();
    QTRY_VERIFY_WITH_TIMEOUT(allFinished(*model), 30000);
    for (const auto &item : model->items())
        QCOMPARE(item.status.state, State::cancelled);
    QCOMPARE(model->running(), 0);
    // No output file or leftover of any kind remains, only the three copied sources.
    QCOMPARE(names(m_work->path()), QStringList({"w1.mkv", "w2.mkv", "w3.mkv"}));
}

// Cancelling a row marks it finished; removing a row drops it from items right away.
void TestConverterModelRuns::clearFinishedAndRemove()
{
    auto model = newModel();
    model->add({media("clip.mkv"), media("song.mp3"), media("picture.png")});
    model->cancel(model->items().at(0).id);
    model->remove(model->items().at(1).id);
    QCOMPARE(model->items().size(), 2);
    QSignalSpy rows(model.get(), &ConverterModel::itemsChanged);
    // clearFinished drops the cancelled row and emits itemsChanged once; the picture row is left.
    model->clearFinished();
    QCOMPARE(rows.count(), 1);
    QCOMPARE(model->items().size(), 1);
    QCOMPARE(model->items().first().kind.id(), QStringLiteral("image"));
    // With nothing finished, clearFinished emits nothing, so the spy still counts 1.
    model->clearFinished();
    QCOMPARE(rows.count(), 1);
    // The remaining row was added without converting, so probing may still be running; the test
    // waits for it before ending.
    QTRY_VERIFY(allProbed(*model));
}

void TestConverterModelRuns::pictureOnWorkerThread()
{
    const QString input = m_work->filePath(QStringLiteral("picture.png"));
    QVERIFY(QFile::copy(media("picture.png"), input));
    auto model = newModel();
    model->add({input});
    model->convertAll();
    // Right after convertAll the picture row is still running, so the picture is not converted on
    // the caller's thread before convertAll returns.
    QCOMPARE(model->items().first().status.state, State::running);  // not done inline
    QTRY_VERIFY_WITH_TIMEOUT(allFinished(*model), 30000);
    const auto item = model->items().first();
    QCOMPARE(item.status.state, State::done);
    QCOMPARE(item.status.output, m_work->filePath(QStringLiteral("picture.jpg")));
    QCOMPARE(codecOf(item.status.output, "v:0"), QStringLiteral("mjpeg"));
}

// A timer counts ticks only while a conversion runs. A tick can only fire if the event loop turns,
// so ticks > 0 shows LibreOffice did not block the thread.
void TestConverterModelRuns::documentKeepsMainThreadFree()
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
    // A docx is a zip file. unzip -p prints word/document.xml to stdout, and the paragraph text
    // must be found inside it.
    QCOMPARE(run(QStringLiteral("unzip"), {"-p", item.status.output, "word/document.xml"}, &text), 0);
    QVERIFY(text.contains("Converted without a frozen window."));
}

void TestConverterModelRuns::cancelRunningBackgroundWork_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("target");
    QTest::newRow("PDF pages") << "pdf"
                               << "pdf-png";
    QTest::newRow("document") << "document"
                              << "doc-pdf";
}

// Stopping a background job (PDF to pages, or a document) right after it starts ends every row as
// cancelled, with nothing written.
void TestConverterModelRuns::cancelRunningBackgroundWork()
{
    QFETCH(QString, kind);
    QFETCH(QString, target);
    QStringList inputs;
    if (kind == QLatin1String("image")) {
        for (int i = 1; i <= 3; ++i) {
            inputs << m_work->filePath(QStringLiteral("p%1.png").arg(i));
            QVERIFY(QFile::copy(media("picture.png"), inputs.last()));
        }
    } else if (kind == QLatin1String("pdf")) {
        // A three-page PDF is drawn with QPdfWriter; newPage comes before every page except the
        // first.
        inputs << m_work->filePath(QStringLiteral("pages.pdf"));
        QPdfWriter writer(inputs.last());
        QPainter painter(&writer);
        for (int page = 1; page <= 3; ++page) {
            if (page > 1)
                writer.newPage();
            painter.drawText(QPointF(100, 100), QStringLiteral("page %1").arg(page));
        }
    } else {
        inputs << m_work->filePath(QStringLiteral("letter.rtf"));
        QFile rtf(inputs.last());
        QVERIFY(rtf.open(QIODevice::WriteOnly));
        rtf.write("{\\rtf1\\ansi Dear reader,\\par}\n");
    }
    auto model = newModel();
    // The kind column is turned into a ConvertKind for setChoice.
    const ConvertKind convertKind = *ConvertKind::fromRawValue(kind);
    model->setChoice(target, convertKind);
    model->setCombinePDF(true);
    model->add(inputs);
    model->convertAll();
    // The single job has begun, so the cancel lands on a running job, not a waiting one.
    QCOMPARE(model->running(), 1);
    model->cancel(model->items().first().id);
    QTRY_VERIFY_WITH_TIMEOUT(allFinished(*model), 60000);
    for (const auto &item : model->items())
        QCOMPARE(item.status.state, State::cancelled);
    QCOMPARE(model->running(), 0);
    // The folder must hold exactly the inputs, with no half-made page folder or document.
    QCOMPARE(names(m_work->path()), [&] {
        QStringList expected;
        for (const QString &input : std::as_const(inputs))
            expected << QFileInfo(input).fileName();
        return expected;
    }());
}

void TestConverterModelRuns::oneRowLeavesACombinedPDF_data()
{
    // "stop" cancels one row, "remove" removes it, and "stop all" cancels every row.
    QTest::addColumn<QString>("how");  // "stop", "remove" or "stop all"
    QTest::addColumn<int>("pages");  // of the PDF made; 0 for none
    QTest::newRow("one row stopped: the others make the PDF") << "stop" << 3;
    QTest::newRow("one row removed: the others make the PDF") << "remove" << 3;
    QTest::newRow("all stopped: no PDF") << "stop all" << 0;
}

// Stopping or removing one picture of a running combined PDF takes that picture out;
// the rest go on. The stop comes right after the start, so the batch has begun.
void TestConverterModelRuns::oneRowLeavesACombinedPDF()
{
    QFETCH(QString, how);
    QFETCH(int, pages);
    QStringList inputs;
    for (int i = 1; i <= 4; ++i) {
        inputs << m_work->filePath(QStringLiteral("p%1.png").arg(i));
        QVERIFY(QFile::copy(media("picture.png"), inputs.last()));
    }
    auto model = newModel();
    model->setChoice(QStringLiteral("pdf"), ConvertKind::image);
    model->setCombinePDF(true);
    model->add(inputs);
    model->convertAll();
    QCOMPARE(model->running(), 1);
    // The second of four rows leaves the batch while the combined job is already running.
    const QUuid leaving = model->items().at(1).id;
    if (how == QLatin1String("stop"))
        model->cancel(leaving);
    else if (how == QLatin1String("remove"))
        model->remove(leaving);
    else
        model->cancelAll();
    QTRY_VERIFY_WITH_TIMEOUT(allFinished(*model) && model->running() == 0, 60000);
    const QString pdf = m_work->filePath(QStringLiteral("Pictures.pdf"));
    for (const auto &item : model->items()) {
        // When a PDF is expected, every row except the one that left ends done, with the PDF as
        // its output. Otherwise all rows end cancelled.
        const bool stays = pages > 0 && item.id != leaving;
        QCOMPARE(item.status.state, stays ? State::done : State::cancelled);
        if (stays)
            QCOMPARE(item.status.output, pdf);
    }
    // Only removal shrinks the list; a stopped row stays, marked cancelled.
    QCOMPARE(model->items().size(), how == QLatin1String("remove") ? 3 : 4);
    QCOMPARE(QFileInfo::exists(pdf), pages > 0);
    if (pages > 0) {
        const auto document = Poppler::Document::load(pdf);
        QVERIFY(document);
        // Three pages: the four pictures minus the one that left.
        QCOMPARE(document->numPages(), pages);
    }
}

// Mounts a 256 KB tmpfs as the output folder so ffmpeg runs out of space while writing the WAV.
void TestConverterModelRuns::fullDisk()
{
    if (::geteuid() != 0)
        QSKIP("mounting a small tmpfs needs root");
    const QString disk = m_work->filePath(QStringLiteral("small"));
    QVERIFY(QDir().mkdir(disk));
    if (::mount("tmpfs", disk.toLocal8Bit().constData(), "tmpfs", 0, "size=256k") != 0)
        QSKIP("this system does not allow mounting a tmpfs");
    // The guard unmounts the tmpfs on every way out of the test, including a failed check.
    const auto unmount = qScopeGuard([&] { ::umount(disk.toLocal8Bit().constData()); });
    auto model = newModel();
    model->setChoice(QStringLiteral("wav"), ConvertKind::video);
    model->setFolder(disk);
    model->add({media("thirty.mkv")});
    model->convertAll();
    QTRY_VERIFY_WITH_TIMEOUT(allFinished(*model), 60000);
    QCOMPARE(model->items().first().status.state, State::failed);
    QCOMPARE(model->items().first().status.message, QStringLiteral("The disk is full."));
    // After the "disk is full" failure, the partial WAV has been removed from the small disk.
    QVERIFY(names(disk).isEmpty());  // the partial file is gone
}

// A hardware encoder that fails on a file: the file is converted again in software.
void TestConverterModelRuns::hardwareFailureConvertsAgainInSoftware()
{
    const QString input = m_work->filePath(QStringLiteral("clip.mkv"));
    QVERIFY(QFile::copy(media("clip.mkv"), input));
    auto model = newModel();
    // The VAAPI device path points at a file that does not exist, so the hardware encoder fails
    // for this file.
    model->setEncoders(EncoderSet::vaapi(m_work->filePath(QStringLiteral("renderD128"))));  // no such device
    model->add({input});
    model->convertAll();
    QTRY_VERIFY_WITH_TIMEOUT(allFinished(*model), 60000);
    const ConverterModel::Status status = model->items().first().status;
    QVERIFY2(status.state == State::done, qPrintable(status.message));
    QCOMPARE(codecOf(status.output, "v:0"), QStringLiteral("h264"));
    // The log must show both the failure with h264_vaapi and the retry with libx264 that follows,
    // and then the final "done".
    const QString log = Log::tail(10).join(QLatin1Char('\n'));
    QVERIFY2(
        log.contains(QStringLiteral("Converter: video → mp4 failed with h264_vaapi, converting again with libx264")),
        qPrintable(log));
    QVERIFY(log.contains(QStringLiteral("Converter: video → mp4 done")));
}

QTEST_MAIN(TestConverterModelRuns)
#include "tst_convertermodelruns.moc"
