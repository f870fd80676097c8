// Home's and Hidden's search fields through the controller, over a real index of the
// fixture's folders: grouped results with their folders, played like any card;
// hidden items and locked private folders left out; shares offline when unmounted.
#include "library/LibraryFixture.h"
#include "support/TestSupport.h"

#include <QSignalSpy>
#include <QTest>

using Content = LibraryController::Content;

// The fixture and the temporary home are made once for the whole run; init() resets the fixture
// before each test, and each test takes a fresh controller from started().
class TestLibrarySearch : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestSupport::TempHome> m_home;
    // cleanupTestCase drops the fixture before the temporary home, the same order the members'
    // declaration gives on destruction.
    std::unique_ptr<LibraryFixture> m_fx;

    // Groups are indexed by the media kind cast to int, so groups() holds one list per kind in the
    // enum's order.
    LibraryCardList *group(LibraryController &c, PlayerMediaKind kind) { return c.search()->groups()[int(kind)]; }

    // A controller over Movies, Music and Secret whose index has looked at them all.
    std::unique_ptr<LibraryController> started()
    {
        // The index gets up to 60 s to go idle, so results checked right after typing cover all
        // three folders.
        m_fx->setFolders({"Movies", "Music", "Secret"});
        auto c = m_fx->controller();
        c->start();
        m_fx->index.waitUntilIdle(60000);
        return c;
    }

    // Sets the text on the model, then polls with QTRY's default timeout until the search stops,
    // so callers compare results directly.
    void type(LibraryController &c, const QString &text)
    {
        c.model()->setSearch(text);
        QTRY_VERIFY(!c.search()->searching());
    }

private slots:
    void initTestCase()
    {
        m_home = std::make_unique<TestSupport::TempHome>();
        m_fx = std::make_unique<LibraryFixture>();
        // A one-second tone with title and artist tags, so words of the title find a file whose
        // name lacks them; an empty result means making it failed.
        QVERIFY(!TestSupport::makeMedia(m_fx->path(QStringLiteral("Music/Tagged.mp3")),
                                        {"-f", "lavfi", "-i", "sine=d=1", "-metadata", "title=Moonlight Sonata",
                                         "-metadata", "artist=Ludwig", "-c:a", "libmp3lame"})
                     .isEmpty());
    }
    void cleanupTestCase()
    {
        m_fx.reset();
        m_home.reset();
    }
    void init() { m_fx->reset(); }

    void homeSearchesEveryFolder()
    {
        const auto c = started();
        QCOMPARE(c->content(), Content::Home);
        // "gam" matches part of Gamma's name; the subtitle is its folder chain joined with ›, and
        // the card key is the full path.
        type(*c, QStringLiteral("gam"));
        QCOMPARE(c->content(), Content::Search);
        const LibraryCardList *videos = group(*c, PlayerMediaKind::video);
        QCOMPARE(titles(videos), QStringList {"Gamma"});
        QCOMPARE(videos->title(), QStringLiteral("Videos"));
        QCOMPARE(videos->tiles().first().subtitle, QStringLiteral("Movies › Sub"));
        QCOMPARE(videos->tiles().first().card.key, m_fx->path(QStringLiteral("Movies/Sub/Gamma.mkv")));
        QCOMPARE(c->search()->summary(), QStringLiteral("1 video"));

        // Found by its tag, in the music group, its artist beside its folder.
        type(*c, QStringLiteral("moonlight"));
        // Matched by the title tag; the subtitle puts the artist before the folder, joined with ·.
        QCOMPARE(titles(group(*c, PlayerMediaKind::audio)), QStringList {"Tagged"});
        QCOMPARE(group(*c, PlayerMediaKind::audio)->tiles().first().subtitle, QStringLiteral("Ludwig · Music"));
        QCOMPARE(group(*c, PlayerMediaKind::video)->count(), 0);

        // Played like any card, through the controller.
        c->play(group(*c, PlayerMediaKind::audio), m_fx->path(QStringLiteral("Music/Tagged.mp3")));
        QCOMPARE(m_fx->played, QStringList {"Tagged.mp3"});

        type(*c, QStringLiteral("nothing like this"));
        QCOMPARE(c->content(), Content::Search);
        QCOMPARE(c->search()->count(), 0);
        // Clearing the text returns to Home at once, with no wait, and leaves no results.
        c->model()->setSearch(QString());
        QCOMPARE(c->content(), Content::Home);
        QCOMPARE(c->search()->count(), 0);
    }

    // A new file in a library folder is found without leaving the search.
    void resultsFollowTheDisk()
    {
        const auto c = started();
        type(*c, QStringLiteral("zeta"));
        QCOMPARE(c->search()->count(), 0);
        // The index watches the folder: the new file shows up under the same text within 10 s, and
        // removing it takes it out again.
        LibraryFixture::touch(m_fx->path(QStringLiteral("Movies/Zeta.mkv")));
        QTRY_COMPARE_WITH_TIMEOUT(titles(group(*c, PlayerMediaKind::video)), QStringList {"Zeta"}, 10000);
        QVERIFY(QFile::remove(m_fx->path(QStringLiteral("Movies/Zeta.mkv"))));
        QTRY_COMPARE_WITH_TIMEOUT(c->search()->count(), 0, 10000);
    }

    void hiddenAndPrivateItemsStayOut()
    {
        const auto c = started();
        type(*c, QStringLiteral("alpha"));
        QCOMPARE(titles(group(*c, PlayerMediaKind::video)), QStringList {"Alpha"});
        // Hiding through the marks drops the result without retyping; unhiding brings it back.
        m_fx->marks->setHidden(m_fx->mark(QStringLiteral("Movies/Alpha.mkv")), true);
        QTRY_COMPARE(c->search()->count(), 0);
        m_fx->marks->setHidden(m_fx->mark(QStringLiteral("Movies/Alpha.mkv")), false);
        QTRY_COMPARE(titles(group(*c, PlayerMediaKind::video)), QStringList {"Alpha"});

        // With Secret private and the lock locked, "deep" finds nothing; unlocking and locking
        // again change the results without retyping.
        m_fx->marks->setPrivate(m_fx->prefix(QStringLiteral("Secret")), true);
        type(*c, QStringLiteral("deep"));
        QCOMPARE(c->search()->count(), 0);
        m_fx->lock.setUnlocked(true);
        QTRY_COMPARE(titles(group(*c, PlayerMediaKind::video)), QStringList {"Deep"});
        m_fx->lock.setUnlocked(false);
        QTRY_COMPARE(c->search()->count(), 0);
    }

    // Hidden's field finds hidden items by name at once and by tag from the index.
    void hiddenSearchesHiddenItems()
    {
        const auto c = started();
        for (const char *file : {"Movies/Alpha.mkv", "Movies/Beta.mp4", "Music/Tagged.mp3"})
            m_fx->marks->setHidden(m_fx->mark(QLatin1String(file)), true);
        c->openHidden();
        QCOMPARE(titles(c->hiddenItems()).size(), 3);
        // The name match is checked with no wait, while the tag match below needs the index and is
        // polled.
        c->model()->setSearch(QStringLiteral("bet"));
        QCOMPARE(c->content(), Content::Hidden);
        QCOMPARE(titles(c->hiddenItems()), QStringList {"Beta"});
        c->model()->setSearch(QStringLiteral("sonata"));
        QTRY_COMPARE(titles(c->hiddenItems()), QStringList {"Tagged"});
        QCOMPARE(c->search()->count(), 0);  // Home's results stay empty
        c->model()->setSearch(QString());
        QCOMPARE(titles(c->hiddenItems()).size(), 3);
    }

    // A mounted share is searched too; unmounted, its files stay, marked offline.
    void sharesGoOffline()
    {
        QTemporaryDir mount;
        LibraryFixture::touch(mount.filePath(QStringLiteral("Films/Voyage.mkv")));
        const auto c = started();
        // The share's id, display name, host and mount URL; emitting changed announces the new
        // list.
        m_fx->shares.shares = {{QStringLiteral("id1"), QStringLiteral("NAS"), QStringLiteral("server.rack"),
                                QUrl::fromLocalFile(mount.path())}};
        emit m_fx->shares.changed();
        type(*c, QStringLiteral("voyage"));
        QTRY_COMPARE_WITH_TIMEOUT(titles(group(*c, PlayerMediaKind::video)), QStringList {"Voyage"}, 10000);
        // The subtitle names the share, not its mount path.
        QCOMPARE(group(*c, PlayerMediaKind::video)->tiles().first().subtitle, QStringLiteral("NAS › Films"));
        // Without the share the file stays, marked offline; value(0) yields an empty tile while
        // the group is briefly empty, so polling never reads past the end.
        m_fx->shares.shares.clear();
        emit m_fx->shares.changed();
        QTRY_COMPARE_WITH_TIMEOUT(group(*c, PlayerMediaKind::video)->tiles().value(0).subtitle,
                                  QStringLiteral("NAS › Films · offline"), 10000);
    }
};

QTEST_MAIN(TestLibrarySearch)
#include "tst_librarysearch.moc"
