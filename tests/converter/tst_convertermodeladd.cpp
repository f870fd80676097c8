/*
 * Tests ConverterModel::add and the model's stored preferences against real files. Media files are
 * made once per class in a scratch home, and each test gets a fresh work folder. Each test builds
 * a model with newModel, feeds it paths, and reads back items(), skipped(), pending() and kinds(),
 * using QSignalSpy to count how often signals fire. Probing finishes only after add returns, so
 * tests that need probes wait with QTRY_VERIFY on allProbed. The folder tests cover how deep add
 * walks, hidden entries, and symlinks that point out of or back into a dropped folder. The last
 * test checks which stored choices the model accepts on load and which setters write back.
 */
#include "converter/ConverterModelFixture.h"

#include <QSignalSpy>
#include <QTest>

#include <unistd.h>

// Adding files and folders to the converter, their probes, and its stored choices.
class TestConverterModelAdd : public QObject, private ConverterModelFixture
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
};

void TestConverterModelAdd::initTestCase()
{
    // The home and the shared media are made once for the whole class; every test reads them
    // through media() and never changes them.
    QVERIFY(makeHome());
    QVERIFY(makeMediaFiles({"song.mp3", "clip.mkv", "silent.mkv", "archive.zip", "picture.png"}));
}

void TestConverterModelAdd::init()
{
    // Each test function gets its own empty work folder, so files and links one test makes cannot
    // show up in another test's add.
    QVERIFY(makeWork());
}

void TestConverterModelAdd::cleanup()
{
    dropWork();
}

void TestConverterModelAdd::addFolderTwoLevels()
{
    // The dropped folder holds a file at each of three depths plus a hidden file and a hidden
    // folder, so one add shows both the depth limit and the hidden-entry rule.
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
    // A path that does not exist sits beside the folder; it must leave no row and must not raise
    // the skipped count.
    model->add({root, m_work->filePath(QStringLiteral("missing.mkv"))});
    QStringList added;
    for (const auto &item : model->items())
        added << QFileInfo(item.path).fileName();
    QCOMPARE(added, QStringList({"middle.mp3", "top.mp3"}));  // "sub" sorts before "top.mp3"
    // The whole add call, folder walk included, emits itemsChanged once rather than once per file.
    QCOMPARE(rows.count(), 1);
    // Neither hidden entries nor the missing path count as skipped; only top.mp3 and
    // sub/middle.mp3 were kept, and sub/deeper/bottom.mp3 was not walked into.
    QCOMPARE(model->skipped(), 0);
    for (const auto &item : model->items()) {
        QCOMPARE(item.status.state, State::waiting);
        // A row's size is read from disk when it is added, before any probe comes back.
        QCOMPARE(item.size, QFileInfo(media("song.mp3")).size());
    }
    // Probes arrive after add returns, so the test polls until every row has one.
    QTRY_VERIFY(allProbed(*model));
    QVERIFY(model->items().first().probe);
}

void TestConverterModelAdd::addSkipsDuplicatesAndCounts()
{
    auto model = newModel();
    QSignalSpy skipped(model.get(), &ConverterModel::skippedChanged);
    // Duplicates within one call and across calls are dropped silently: one row remains and
    // skippedChanged never fires.
    model->add({media("clip.mkv"), media("clip.mkv")});
    model->add({media("clip.mkv")});
    QCOMPARE(model->items().size(), 1);
    QCOMPARE(skipped.count(), 0);

    // The zip is refused as unconvertible and counted as skipped; the mp3 beside it is still
    // added.
    model->add({media("archive.zip"), media("song.mp3")});
    QCOMPARE(model->items().size(), 2);
    QCOMPARE(model->skipped(), 1);
    QCOMPARE(skipped.count(), 1);
    model->add({media("silent.mkv")});
    // The skipped count reflects only the latest add call: adding silent.mkv with nothing refused
    // sets it back to zero, and that also emits skippedChanged.
    QCOMPARE(model->skipped(), 0);  // replaced, not added to
    QCOMPARE(skipped.count(), 2);
    // kinds() lists each kind present only once: the two videos share one kind and the song has
    // the other.
    QCOMPARE(model->kinds().size(), 2);
    // All three rows are still waiting, so pending counts every one of them.
    QCOMPARE(model->pending(), 3);
    QVERIFY(!model->hasFinished());

    // A finished row does not block adding the file again.
    const QUuid first = model->items().first().id;
    model->cancel(first);
    QCOMPARE(model->item(first)->status.state, State::cancelled);
    model->add({media("clip.mkv")});
    // The cancelled clip row stays, and the new clip row is added beside it: clip, song, silent,
    // clip.
    QCOMPARE(model->items().size(), 4);
    QTRY_VERIFY(allProbed(*model));
}

void TestConverterModelAdd::addSkipsPlaylistsRefusesWebArchives()
{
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
    // Writes each file's contents so that add can tell the file types apart by their bytes.
    for (const auto &[path, bytes] : files) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    auto model = newModel();
    model->add({m3u, pls, cue, archive, media("song.mp3")});
    // Only the three playlists are skipped; the web archive gets a row even though it is refused.
    QCOMPARE(model->skipped(), 3);  // the playlists
    QCOMPARE(model->items().size(), 2);
    // The web archive is refused at once, with the reader's own sentence, and never queued.
    const ConverterModel::Item refused = model->items().first();
    QCOMPARE(refused.path, archive);
    QCOMPARE(refused.status.state, State::failed);
    QCOMPARE(refused.status.message,
             QStringLiteral("This document couldn't be read. Supported: Word (.docx, .doc), OpenDocument, RTF, HTML, "
                            "Markdown and plain text."));
    // The failed archive row does not count as pending.
    QCOMPARE(model->pending(), 1);
    // The failed archive row adds no kind, so only the song's audio kind is listed.
    QCOMPARE(model->kinds(), QList<ConvertKind>({ConvertKind::audio}));
    QTRY_VERIFY(allProbed(*model));
}

void TestConverterModelAdd::addFolderKeepsInsideIt_data()
{
    QTest::addColumn<QString>("link");  // made in the dropped folder "tree"
    QTest::addColumn<QString>("target");  // what it points to, as written
    QTest::addColumn<QStringList>("expected");
    const QStringList plain {"tree/real.png", "tree/sub/deep.png"};
    // The link names a folder outside the tree, so nothing under it is added.
    QTest::newRow("folder link out") << "link"
                                     << "../elsewhere" << plain;
    // A link to the filesystem root must not lead the walk out of the tree.
    QTest::newRow("link to the root folder") << "root"
                                             << "/" << plain;
    // A link to a folder already inside the tree does not add its files a second time.
    QTest::newRow("folder link in, walked once") << "again"
                                                 << "sub" << plain;
    QTest::newRow("file link out") << "out.png"
                                   << "../elsewhere/outside.png" << plain;
    // The @ is replaced by the work folder's path before the link is made, which turns this target
    // into an absolute path.
    QTest::newRow("file link out, absolute") << "abs.png"
                                             << "@/elsewhere/outside.png" << plain;
    // A file link that resolves inside the tree is kept under the link's own name, beside the real
    // file it points to.
    QTest::newRow("file link in") << "in.png"
                                  << "sub/deep.png"
                                  << QStringList {"tree/in.png", "tree/real.png", "tree/sub/deep.png"};
    QTest::newRow("dangling link") << "gone.png"
                                   << "nothing.png" << plain;
}

void TestConverterModelAdd::addFolderKeepsInsideIt()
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
    target.replace(QLatin1Char('@'), m_work->path());
    // A relative link as `ln -s` makes it, resolved against the folder holding it.
    QVERIFY(::symlink(QFile::encodeName(target).constData(),
                      QFile::encodeName(work.filePath(QStringLiteral("tree/") + link)).constData())
            == 0);

    auto model = newModel();
    // Picture rows need a chosen image format before convertAll can produce outputs.
    model->setChoice(QStringLiteral("jpeg"), ConvertKind::image);
    model->add({work.filePath(QStringLiteral("tree"))});
    QStringList added;
    for (const auto &item : model->items())
        added << work.relativeFilePath(item.path);
    // Sorting makes the comparison independent of the order in which add walked the tree.
    added.sort();
    QCOMPARE(added, expected);

    // Every result lands inside the tree, beside the name it was found under.
    model->convertAll();
    QTRY_VERIFY_WITH_TIMEOUT(allFinished(*model), 30000);
    for (const auto &item : model->items()) {
        QCOMPARE(item.status.state, State::done);
        QCOMPARE(QFileInfo(item.status.output).absolutePath(), QFileInfo(item.path).absolutePath());
    }
    // The outside folder still holds only its original file, so no output went there through a
    // link.
    QCOMPARE(names(work.filePath(QStringLiteral("elsewhere"))), QStringList {"outside.png"});
}

void TestConverterModelAdd::preferencesReadAndWritten()
{
    m_prefs->set(QStringLiteral("fx.converter.audio"), QStringLiteral("webm"));
    m_prefs->set(QStringLiteral("fx.converter.video"), QStringLiteral("mkv"));
    m_prefs->set(QStringLiteral("fx.converter.quality"), QStringLiteral("tiny"));
    m_prefs->set(QStringLiteral("fx.converter.maxSize"), 720);
    auto model = newModel();
    // The stored audio value is not an audio format, so the model falls back to mp3 instead of
    // using it.
    QCOMPARE(model->choice(ConvertKind::audio), QStringLiteral("mp3"));
    QCOMPARE(model->choice(ConvertKind::video), QStringLiteral("mkv"));
    // An unknown stored quality falls back to balanced, while the stored video format and size are
    // kept as they are.
    QCOMPARE(model->quality().id(), QStringLiteral("balanced"));
    QCOMPARE(model->maxSize(), 720);
    QVERIFY(!model->folder());

    QSignalSpy quality(model.get(), &ConverterModel::qualityChanged);
    model->setQuality(ConvertQuality::small);
    // Setting the same quality a second time emits no signal; the first call also writes the new
    // value to preferences.
    model->setQuality(ConvertQuality::small);
    QCOMPARE(quality.count(), 1);
    QCOMPARE(m_prefs->string(QStringLiteral("fx.converter.quality")), std::optional<QString>("small"));
    // A format that is not offered for the kind is ignored, so the previous choice and its
    // preference stay.
    model->setChoice(QStringLiteral("opus"), ConvertKind::video);  // not offered for videos
    QCOMPARE(model->choice(ConvertKind::video), QStringLiteral("mkv"));
    model->setChoice(QStringLiteral("webm"), ConvertKind::video);
    QCOMPARE(m_prefs->string(QStringLiteral("fx.converter.video")), std::optional<QString>("webm"));
    QSignalSpy size(model.get(), &ConverterModel::maxSizeChanged);
    model->setMaxSize(333);
    // 333 is not accepted as a size, so maxSizeChanged does not fire; 480 is accepted and fires
    // once.
    QCOMPARE(size.count(), 0);
    model->setMaxSize(480);
    QCOMPARE(size.count(), 1);
    model->setFolder(m_work->path());
    QCOMPARE(m_prefs->string(QStringLiteral("fx.converter.folder")), std::optional<QString>(m_work->path()));
    // Clearing the folder removes the preference key rather than storing an empty value.
    model->setFolder(std::nullopt);
    QVERIFY(!m_prefs->contains(QStringLiteral("fx.converter.folder")));
}

QTEST_MAIN(TestConverterModelAdd)
#include "tst_convertermodeladd.moc"
