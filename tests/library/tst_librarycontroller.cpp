// The library window's controller without a window: what its views would show and
// what their actions do, over a real model, marks and history on a temporary home.
#include "library/LibraryFixture.h"
#include "library/LibraryThumbProvider.h"
#include "support/TestSupport.h"

#include <QImage>
#include <QPointer>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

#include <algorithm>

using Content = LibraryController::Content;

class TestLibraryController : public QObject
{
    Q_OBJECT

private:
    // One temporary home and one fixture serve every test. The home is made first and freed last,
    // around the fixture.
    std::unique_ptr<TestSupport::TempHome> m_home;
    std::unique_ptr<LibraryFixture> m_fx;

private slots:
    void initTestCase()
    {
        m_home = std::make_unique<TestSupport::TempHome>();
        m_fx = std::make_unique<LibraryFixture>();
    }
    void cleanupTestCase()
    {
        m_fx.reset();
        m_home.reset();
    }
    // Every test starts with nothing stored and the private folders locked.
    void init() { m_fx->reset(); }

    void contentStates_data()
    {
        // An empty folder opens nothing and leaves home; "-" opens the hidden items.
        QTest::addColumn<QString>("folder");  // empty: home; "-": hidden
        QTest::addColumn<QString>("search");
        QTest::addColumn<Content>("content");
        QTest::addColumn<QStringList>("tiles");
        QTest::newRow("home") << ""
                              << "" << Content::Home << QStringList {};
        QTest::newRow("hidden") << "-"
                                << "" << Content::Hidden << QStringList {};
        QTest::newRow("folder") << "Movies"
                                << "" << Content::Grid << QStringList {"Sub", "Alpha", "Beta"};
        QTest::newRow("search, case-blind") << "Movies"
                                            << "BET" << Content::Grid << QStringList {"Beta"};
        QTest::newRow("search matching nothing") << "Movies"
                                                 << "zzz" << Content::NoMatches << QStringList {};
        QTest::newRow("empty folder") << "Empty"
                                      << "" << Content::Empty << QStringList {};
        QTest::newRow("empty folder, searched") << "Empty"
                                                << "a" << Content::NoMatches << QStringList {};
        QTest::newRow("missing folder") << "Gone"
                                        << "" << Content::Error << QStringList {};
    }
    void contentStates()
    {
        QFETCH(QString, folder);
        QFETCH(QString, search);
        QFETCH(Content, content);
        QFETCH(QStringList, tiles);
        // A new controller per row, so content and signals start fresh.
        const auto c = m_fx->controller();
        QSignalSpy changed(c.get(), &LibraryController::contentChanged);
        if (folder == "-") {
            c->openHidden();
        } else if (!folder.isEmpty()) {
            c->openFolder(m_fx->url(folder));
            // openFolder reports Loading at once, because the listing only arrives on a later
            // event-loop turn.
            QCOMPARE(c->content(), Content::Loading);  // the listing comes on a later turn
            settle(*c);
        }
        // The search is applied after the listing, so the filter runs over items already loaded.
        c->model()->setSearch(search);
        QCOMPARE(c->content(), content);
        QCOMPARE(titles(c->items()), tiles);
        // Home is the start state, so opening nothing need emit no change.
        if (content != Content::Home)
            QVERIFY(changed.count() > 0);
        if (content == Content::Error)
            QVERIFY(c->model()->errorText().startsWith("This folder couldn't be opened."));
    }

    void sidebarRows_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("isPrivate");
        QTest::addColumn<QString>("symbol");
        QTest::newRow("Movies") << "Movies" << false << "film";
        QTest::newRow("Movies, private") << "Movies" << true << "lock.fill";
        // The symbol is chosen by the folder's name, and a private mark replaces it with a lock
        // for any folder.
        QTest::newRow("Music") << "Music" << false << "music.note.list";
        QTest::newRow("Pictures") << "Pictures" << false << "photo.on.rectangle";
        QTest::newRow("any other") << "Secret" << false << "folder";
        QTest::newRow("any other, private") << "Secret" << true << "lock.fill";
    }
    void sidebarRows()
    {
        QFETCH(QString, name);
        QFETCH(bool, isPrivate);
        QFETCH(QString, symbol);
        m_fx->setFolders({name, "Empty"});
        // This share points at Music, yet it shows only under shares, not among the library
        // folders.
        m_fx->shares.shares = {{"s1", "Family NAS", "server.rack", m_fx->url("Music")}};
        const auto c = m_fx->controller();
        // The folder is marked private after the controller is built, so the sidebar row has to
        // follow a later mark change.
        if (isPrivate)
            m_fx->marks->setPrivate(m_fx->prefix(name), true);  // after: the row follows the change
        QCOMPARE(titles(c->folders()), (QStringList {name, "Empty"}));
        QCOMPARE(c->folders()->places().first().symbol, symbol);
        QCOMPARE(c->folders()->places().first().url, m_fx->url(name));
        QCOMPARE(titles(c->shares()), QStringList {"Family NAS"});
    }

    // The Network section follows the mounts: each share by its server's name with
    // its kind's symbol, opening at its folder under that name, gone when unmounted
    // (and the window with it, when it showed the share).
    void networkSection_data()
    {
        QTest::addColumn<QString>("symbol");
        QTest::newRow("SMB server") << "server.rack";
        QTest::newRow("FTP server") << "globe";
    }
    void networkSection()
    {
        QFETCH(QString, symbol);
        const auto c = m_fx->controller();
        QCOMPARE(c->shares()->count(), 0);
        m_fx->shares.shares = {{"s1", "Family NAS", symbol, m_fx->url("Movies")}};
        QSignalSpy titleChanged(c->model(), &MediaLibraryModel::titleChanged);
        // The fake emits nothing itself. The test signals the mount change so the controller reads
        // mounted() again.
        emit m_fx->shares.changed();
        QCOMPARE(titles(c->shares()), QStringList {"Family NAS"});
        QCOMPARE(c->shares()->places().first().symbol, symbol);
        const QUrl url = c->shares()->places().first().url;
        QCOMPARE(url, m_fx->url("Movies"));
        c->openFolder(url);
        settle(*c);
        // A share opened from the Network section is titled by the share's name, not by the
        // folder's name.
        QCOMPARE(c->model()->title(), QStringLiteral("Family NAS"));
        QCOMPARE(titles(c->items()), (QStringList {"Sub", "Alpha", "Beta"}));
        // The same share under a new name retitles the open grid with exactly one titleChanged.
        m_fx->shares.shares = {{"s1", "Renamed NAS", symbol, m_fx->url("Movies")}};
        titleChanged.clear();
        emit m_fx->shares.changed();
        QCOMPARE(c->model()->title(), QStringLiteral("Renamed NAS"));
        QCOMPARE(titleChanged.count(), 1);
        m_fx->shares.shares.clear();
        emit m_fx->shares.changed();
        QCOMPARE(c->shares()->count(), 0);
        // Unmounted while shown: the window goes home rather than show what is gone.
        QCOMPARE(c->content(), Content::Home);
        QCOMPARE(c->items()->count(), 0);

        // A library folder is no share: another share going away leaves it be.
        m_fx->shares.shares = {{"s1", "Family NAS", symbol, m_fx->url("Movies")}};
        emit m_fx->shares.changed();
        c->openFolder(m_fx->url("Music"));
        settle(*c);
        m_fx->shares.shares.clear();
        emit m_fx->shares.changed();
        QCOMPARE(c->content(), Content::Grid);
    }

    // A tile a search found: a folder opens (the search is cleared as it opens, which
    // rebuilds the very grid the click came from), a file plays.
    void searchedTileActivates_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QString>("tile");
        QTest::addColumn<QStringList>("crumbs");
        QTest::addColumn<QStringList>("tiles");
        QTest::addColumn<QStringList>("played");
        QTest::newRow("folder") << "su"
                                << "Sub" << QStringList {"Sub"} << QStringList {"Gamma"} << QStringList {};
        QTest::newRow("folder, case-blind") << "SUB"
                                            << "Sub" << QStringList {"Sub"} << QStringList {"Gamma"} << QStringList {};
        QTest::newRow("file") << "bet"
                              << "Beta" << QStringList {} << QStringList {"Beta"} << QStringList {"Beta.mp4"};
    }
    void searchedTileActivates()
    {
        QFETCH(QString, search);
        QFETCH(QString, tile);
        QFETCH(QStringList, crumbs);
        QFETCH(QStringList, tiles);
        QFETCH(QStringList, played);
        const auto c = m_fx->controller();
        c->openFolder(m_fx->url("Movies"));
        settle(*c);
        c->model()->setSearch(search);
        QCOMPARE(titles(c->items()), QStringList {tile});
        // The activated row is 0, the only tile the search left.
        c->activate(c->items(), key(c->items(), 0));
        settle(*c);
        QCOMPARE(c->crumbs(), crumbs);
        QCOMPARE(titles(c->items()), tiles);
        QCOMPARE(m_fx->played, played);
        // Opening a folder clears the search and enters it, so crumbs gain "Sub". Playing a file
        // keeps the search, and played records the entry's name with its extension.
        QCOMPARE(c->model()->search(), crumbs.isEmpty() ? search : QString());
    }

    // A card's menu acts on the card it was opened for, even when its shelf was
    // rebuilt under the open menu and another card now sits in its place.
    void cardActionsFollowTheirCard_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("hide") << "hide";
        QTest::newRow("rate") << "rate";
        QTest::newRow("remove from history") << "remove";
        QTest::newRow("play") << "play";
    }
    void cardActionsFollowTheirCard()
    {
        QFETCH(QString, action);
        // Alpha in progress puts its card first in the first shelf, Continue Watching.
        m_fx->addRecord("Movies/Alpha.mkv", true);
        const auto c = m_fx->controller();
        LibraryCardList *shelf = c->shelves().first();
        const QString alpha = key(shelf, 0);  // the menu opens on Alpha
        m_fx->addRecord("Movies/Beta.mp4", true);  // Beta now leads the shelf
        // The same shelf object is rebuilt in place, so its row 0 is now Beta while the menu still
        // holds Alpha's key.
        QCOMPARE(c->shelves().first(), shelf);
        QCOMPARE(titles(shelf), (QStringList {"Beta", "Alpha"}));
        if (action == "hide")
            c->toggleHidden(shelf, alpha);
        else if (action == "rate")
            c->rate(shelf, alpha, int(MediaMarks::Rating::love));
        else if (action == "remove")
            c->removeFromHistory(shelf, alpha);
        else
            c->play(shelf, alpha);
        const QString alphaPath = m_fx->path("Movies/Alpha.mkv"), betaPath = m_fx->path("Movies/Beta.mp4");
        // Each action reached Alpha by key, and Beta, now at the menu's row, is untouched.
        QCOMPARE(m_fx->marks->isHidden(alphaPath), action == "hide");
        QCOMPARE(m_fx->marks->isHidden(betaPath), false);
        QCOMPARE(m_fx->marks->rating(alphaPath).has_value(), action == "rate");
        QCOMPARE(m_fx->marks->rating(betaPath).has_value(), false);
        QStringList keys;
        for (const MediaRecents::Record &r : MediaRecents::all())
            keys << r.key;
        // History keeps Beta ahead of Alpha, and removal drops Alpha only.
        QCOMPARE(keys, action == "remove" ? QStringList {betaPath} : (QStringList {betaPath, alphaPath}));
        QCOMPARE(m_fx->played, action == "play" ? QStringList {"Alpha.mkv"} : QStringList {});
    }

    void bannerSources_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("title");
        QTest::addColumn<double>("progress");
        QTest::newRow("nothing yet") << ""
                                     << ""
                                     << "" << -1.0;
        QTest::newRow("in progress") << "progress"
                                     << "Continue Watching"
                                     << "Alpha" << 0.5;
        QTest::newRow("favorite") << "favorite"
                                  << "From Your Favorites"
                                  << "Beta" << -1.0;
        QTest::newRow("played") << "played"
                                << "Watch Again"
                                << "Alpha" << -1.0;
        QTest::newRow("folder row") << "folder"
                                    << "New in Movies"
                                    << "" << -1.0;
    }
    void bannerSources()
    {
        QFETCH(QString, source);
        QFETCH(QString, label);
        QFETCH(QString, title);
        QFETCH(double, progress);
        if (source == "progress" || source == "played")
            m_fx->addRecord("Movies/Alpha.mkv", source == "progress");
        if (source == "favorite")
            m_fx->marks->rate(m_fx->mark("Movies/Beta.mp4"), MediaMarks::Rating::love);
        if (source == "folder")
            m_fx->setFolders({"Movies"});
        const auto c = m_fx->controller();
        // start() is what brings in folder rows. They arrive later, hence the wait for the one
        // shelf.
        c->start();
        if (source == "folder")
            QTRY_COMPARE(c->shelves().size(), 1);
        QCOMPARE(c->banner()->count(), source.isEmpty() ? 0 : 1);
        QCOMPARE(c->bannerLabel(), label);
        if (!title.isEmpty())
            QCOMPARE(c->banner()->tiles().first().title, title);
        if (!source.isEmpty())
            QCOMPARE(c->banner()->value(0, "progress").toDouble(), progress);
    }

    // A history card offers to leave its shelf; a favorite card does not.
    void historyCards()
    {
        m_fx->addRecord("Movies/Alpha.mkv", true);
        m_fx->addRecord("Movies/Beta.mp4", false);
        m_fx->marks->rate(m_fx->mark("Music/Song.mp3"), MediaMarks::Rating::like);
        const auto c = m_fx->controller();
        QStringList shelves;
        for (const LibraryCardList *shelf : c->shelves())
            shelves << shelf->title() + ":" + QString::number(shelf->value(0, "record").toInt());
        QCOMPARE(shelves, (QStringList {"Continue Watching:1", "Your Favorites:0", "Recently Played:2"}));
        QSignalSpy homeChanged(c.get(), &LibraryController::homeChanged);
        // Removing the only in-progress card empties Continue Watching with a single homeChanged,
        // and favorites then lead.
        c->removeFromHistory(c->shelves().first(), key(c->shelves().first(), 0));
        QCOMPARE(homeChanged.count(), 1);
        QCOMPARE(c->shelves().first()->title(), QStringLiteral("Your Favorites"));
        // A favorite has no record to remove, so history keeps Beta alone.
        c->removeFromHistory(c->shelves().first(), key(c->shelves().first(), 0));  // not a record: nothing
        QCOMPARE(MediaRecents::all().size(), 1);
    }

    void clearingHistory_data()
    {
        QTest::addColumn<int>("clearing");
        QTest::addColumn<QStringList>("shelves");
        QTest::newRow("Continue Watching")
            << int(MediaRecents::Clearing::continueWatching) << QStringList {"Recently Played"};
        QTest::newRow("Recently Played") << int(MediaRecents::Clearing::recentlyPlayed)
                                         << QStringList {"Continue Watching"};
        QTest::newRow("everything") << int(MediaRecents::Clearing::everything) << QStringList {};
    }
    void clearingHistory()
    {
        QFETCH(int, clearing);
        QFETCH(QStringList, shelves);
        m_fx->addRecord("Movies/Alpha.mkv", true);
        m_fx->addRecord("Movies/Beta.mp4", false);
        const auto c = m_fx->controller();
        // The clearing kind goes through as an int. Each kind removes only its own shelf, and
        // "everything" removes both.
        c->clearHistory(clearing);
        QStringList titlesLeft;
        for (const LibraryCardList *shelf : c->shelves())
            titlesLeft << shelf->title();
        QCOMPARE(titlesLeft, shelves);
    }

    void ratingAndHiding()
    {
        m_fx->addRecord("Movies/Alpha.mkv", false);
        const auto c = m_fx->controller();
        // A record played through gives a single shelf, Recently Played, and its card is also the
        // banner.
        LibraryCardList *played = c->shelves().first();
        c->rate(played, key(played, 0), int(MediaMarks::Rating::love));
        QCOMPARE(m_fx->marks->rating(m_fx->path("Movies/Alpha.mkv")), MediaMarks::Rating::love);
        QCOMPARE(c->banner()->value(0, "rating").toInt(), int(MediaMarks::Rating::love));
        c->rate(c->banner(), key(c->banner(), 0), int(MediaMarks::Rating::love));  // the same again clears
        QCOMPARE(m_fx->marks->rating(m_fx->path("Movies/Alpha.mkv")), std::nullopt);
        c->toggleHidden(c->banner(), key(c->banner(), 0));
        QVERIFY(m_fx->marks->isHidden(m_fx->path("Movies/Alpha.mkv")));
        // Hiding takes the card off home, banner included, and adds it to the hidden list.
        QCOMPARE(c->banner()->count(), 0);  // hidden items leave home
        QCOMPARE(c->hiddenCount(), 1);
        // Toggling from the hidden list unhides it, and the banner returns.
        c->toggleHidden(c->hiddenItems(), key(c->hiddenItems(), 0));
        QCOMPARE(c->hiddenCount(), 0);
        QCOMPARE(c->banner()->count(), 1);
        // A null list, an unknown key and an empty key each change nothing, so no rating is
        // stored.
        c->rate(nullptr, key(c->banner(), 0), 1);  // no list: nothing, no crash
        c->rate(c->banner(), "/no/such/card.mkv", 1);
        c->rate(c->banner(), {}, 1);
        QCOMPARE(m_fx->marks->ratings().size(), 0);
    }

    void cardActionsReachTheirHooks()
    {
        const auto c = m_fx->controller();
        c->openFolder(m_fx->url("Movies"));
        settle(*c);
        // Rows are Sub, Alpha, Beta, so row 2 is Beta and row 0 is the Sub folder, which the
        // reveal hook never receives.
        c->reveal(c->items(), key(c->items(), 2));
        c->convert(c->items(), key(c->items(), 2));
        c->reveal(c->items(), key(c->items(), 0));  // a folder tile: not a card
        c->revealFolder(m_fx->url("Movies"));
        c->connectToServer();
        // revealFolder passes the local path, not the URL.
        QCOMPARE(m_fx->revealed, (QStringList {m_fx->path("Movies/Beta.mp4"), m_fx->path("Movies")}));
        QCOMPARE(m_fx->converted, QList<QUrl> {m_fx->url("Movies/Beta.mp4")});
        QCOMPARE(m_fx->connects, 1);
        // true here, since the fixture sets a convert hook.
        QVERIFY(c->canConvert());
    }

    void navigation()
    {
        m_fx->setFolders({"Movies"});
        const auto c = m_fx->controller();
        // Adding a folder appends it to the sidebar and then opens it, which the poll on sourceUrl
        // waits for.
        c->addFolders({m_fx->url("Music")});
        QCOMPARE(titles(c->folders()), (QStringList {"Movies", "Music"}));
        QTRY_COMPARE(c->model()->sourceUrl(), m_fx->url("Music"));
        c->openFolder(m_fx->url("Movies"));
        settle(*c);
        // Row 0 of Movies is the Sub folder, and opening it adds one crumb.
        c->activate(c->items(), key(c->items(), 0));  // the Sub folder
        settle(*c);
        QCOMPARE(c->crumbs(), QStringList {"Sub"});
        QCOMPARE(titles(c->items()), QStringList {"Gamma"});
        // goUp returns to the library folder's top, so there are no crumbs.
        c->goUp();
        settle(*c);
        QCOMPARE(c->crumbs(), QStringList {});
        // Removing the folder being shown sends the window home.
        c->removeFolder(m_fx->url("Movies"));
        QCOMPARE(c->content(), Content::Home);
        QCOMPARE(titles(c->folders()), QStringList {"Music"});
    }

    // A picture is named to the views only once it exists, and only when a view wants it.
    void picturesOnDemand()
    {
        QImage picture(800, 600, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        QDir().mkpath(m_fx->path("Pictures"));
        QVERIFY(picture.save(m_fx->path("Pictures/Shore.png")));
        const auto c = m_fx->controller();
        c->openFolder(m_fx->url("Pictures"));
        settle(*c);
        LibraryCardList *grid = c->items();
        const QUrl file = m_fx->url("Pictures/Shore.png");
        QCOMPARE(grid->value(0, "file").toUrl(), file);
        QCOMPARE(grid->value(0, "thumb").toString(), QString());
        // Gives any eager picture request time to happen before the check that none did.
        QTest::qWait(200);
        QVERIFY(!m_fx->thumbnails.requested().contains(file));  // nobody showed it yet
        QSignalSpy changed(grid, &QAbstractItemModel::dataChanged);
        // Only now does a view ask for the picture. The row is told once, when the picture exists.
        grid->want(file, false);
        QTRY_VERIFY(!grid->value(0, "thumb").toString().isEmpty());
        QCOMPARE(changed.count(), 1);
        const QString source = grid->value(0, "thumb").toString();
        QVERIFY(source.startsWith("image://librarythumb/small/"));
        LibraryThumbProvider provider(m_fx->thumbnails);
        QSize size;
        // The provider takes the id after the scheme and host, which is how a QML image source
        // reaches it.
        const QImage image = provider.requestImage(source.mid(QStringLiteral("image://librarythumb/").size()), &size,
                                                   {});
        // 800×600 scaled into the small box keeps its ratio: 600 → 400 gives 800 × 400 / 600 =
        // 533.
        QCOMPARE(image.size(), QSize(533, 400));  // within the small box
        QCOMPARE(size, image.size());
        // Only the small picture was asked for, so no large one is named.
        QCOMPARE(grid->value(0, "largeThumb").toString(), QString());
        // An id the thumbnails never made gives a null image.
        QVERIFY(provider.requestImage(QStringLiteral("small/bm90IGEgZmlsZQ"), &size, {}).isNull());
    }

    // A picture that went from memory while its card was out of view is named again
    // once the card is back, and the card is told both times.
    void pictureBackInView()
    {
        QImage picture(800, 600, QImage::Format_RGB32);
        picture.fill(Qt::darkMagenta);
        QDir().mkpath(m_fx->path("Returns"));
        QVERIFY(picture.save(m_fx->path("Returns/Dune.png")));
        const auto c = m_fx->controller();
        c->openFolder(m_fx->url("Returns"));
        settle(*c);
        LibraryCardList *grid = c->items();
        const QUrl file = m_fx->url("Returns/Dune.png");
        grid->want(file, false);
        QTRY_VERIFY(!grid->value(0, "thumb").toString().isEmpty());
        const QString source = grid->value(0, "thumb").toString();
        LibraryThumbProvider provider(m_fx->thumbnails);
        const QString id = source.mid(QStringLiteral("image://librarythumb/").size());
        QVERIFY(!provider.requestImage(id, nullptr, {}).isNull());

        QSignalSpy changed(grid, &QAbstractItemModel::dataChanged);
        const qint64 bound = m_fx->thumbnails.memoryBound();
        // A bound of 1 byte lets nothing stay in memory unless a view still wants it.
        m_fx->thumbnails.setMemoryBound(1);
        QCOMPARE(changed.count(), 0);  // in view: kept
        // Out of view, the picture is dropped, its row is told, and its source is cleared.
        grid->leave(file);
        QTRY_COMPARE(changed.count(), 1);
        QCOMPARE(grid->value(0, "thumb").toString(), QString());
        QVERIFY(provider.requestImage(id, nullptr, {}).isNull());  // only made pictures

        // Wanted again, the picture is made again under the same source, with a second change and
        // the same pixels.
        grid->want(file, false);
        QTRY_COMPARE(grid->value(0, "thumb").toString(), source);
        QCOMPARE(changed.count(), 2);
        QCOMPARE(provider.requestImage(id, nullptr, {}).pixel(5, 5), picture.pixel(5, 5));
        grid->leave(file);
        // Puts the real bound back, since the fixture's thumbnails serve the later tests.
        m_fx->thumbnails.setMemoryBound(bound);
    }

    // Removing the folder being shown goes home and forgets its listing: a home card
    // of a file in it then plays on its own instead of looking for that listing.
    void removingTheShownFolder()
    {
        m_fx->setFolders({"Movies"});
        m_fx->addRecord("Movies/Alpha.mkv", true);
        const auto c = m_fx->controller();
        c->openFolder(m_fx->url("Movies"));
        settle(*c);
        // The search is set before removal, to show that removal clears it along with the listing.
        c->model()->setSearch("a");
        c->removeFolder(m_fx->url("Movies"));
        QCOMPARE(c->content(), Content::Home);
        QCOMPARE(c->items()->count(), 0);
        QVERIFY(c->model()->items().isEmpty());
        QCOMPARE(c->model()->search(), QString());
        // The banner card is Alpha's history record. It plays through the play hook even though
        // its folder's listing is gone.
        c->play(c->banner(), key(c->banner(), 0));
        QCOMPARE(m_fx->played, QStringList {"Alpha.mkv"});
    }

    // Marks another process wrote, read again when the application becomes active,
    // reach the home shelves.
    void marksFromElsewhereReachHome_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QStringList>("shelves");
        QTest::newRow("loved elsewhere") << "love" << QStringList {"Your Favorites", "Recently Played"};
        QTest::newRow("hidden elsewhere") << "hide" << QStringList {};
    }
    void marksFromElsewhereReachHome()
    {
        QFETCH(QString, change);
        QFETCH(QStringList, shelves);
        m_fx->addRecord("Movies/Alpha.mkv", false);
        const auto c = m_fx->controller();
        // Another store over the same preferences stands for the other process.
        MediaMarks elsewhere(Preferences::media());
        if (change == "love")
            elsewhere.rate(m_fx->mark("Movies/Alpha.mkv"), MediaMarks::Rating::love);
        else
            elsewhere.setHidden(m_fx->mark("Movies/Alpha.mkv"), true);
        // Stands in for reading marks again when the application becomes active.
        m_fx->marks->reload();
        QStringList titlesNow;
        for (const LibraryCardList *shelf : c->shelves())
            titlesNow << shelf->title();
        QCOMPARE(titlesNow, shelves);
        QCOMPARE(c->banner()->count(), shelves.isEmpty() ? 0 : 1);
    }

    // When the shelves are remade, the old rows outlive the signal that tells the
    // views, so each poster can still tell its row that its picture left view.
    void oldShelvesOutliveTheirViews()
    {
        m_fx->addRecord("Movies/Alpha.mkv", false);
        const auto c = m_fx->controller();
        // A QPointer turns null once the old shelf object is destroyed.
        QPointer<LibraryCardList> old = c->shelves().first();
        bool aliveWhenTold = false;
        // Checked during homeChanged, so the old shelf must still exist while the views are told.
        connect(c.get(), &LibraryController::homeChanged, this, [&] { aliveWhenTold = !old.isNull(); });
        m_fx->addRecord("Movies/Beta.mp4", true);  // a "Continue Watching" row comes first
        QCOMPARE(c->shelves().size(), 2);
        QVERIFY(aliveWhenTold);
        // It goes only afterwards, on a later event-loop turn.
        QTRY_VERIFY(old.isNull());  // and then they go
    }

    // A folder listing does not wait while the process's shared thread pool is
    // busy with other work (the converter samples for minutes there).
    void listingBesideABusyPool()
    {
        QThreadPool *shared = QThreadPool::globalInstance();
        const int threads = shared->maxThreadCount();
        QSemaphore release;
        // Each global pool thread blocks on the semaphore, so the pool can run nothing else.
        for (int i = 0; i < threads; ++i)
            shared->start([&release] { release.acquire(); });
        // Releases every blocked task and waits for them even when a check fails, so later tests
        // get the pool back.
        const auto freeThem = qScopeGuard([&] {
            release.release(threads);
            shared->waitForDone();
        });
        const auto c = m_fx->controller();
        c->openFolder(m_fx->url("Movies"));
        // A listing that queued behind the blocked tasks would never finish. The 10 s limit fails
        // the test instead of hanging.
        QTRY_VERIFY_WITH_TIMEOUT(!c->model()->loading(), 10000);
        QCOMPARE(titles(c->items()), (QStringList {"Sub", "Alpha", "Beta"}));
    }

    // History whose file went away leaves home once the check (off the main thread)
    // says so; a row card's date is the one its scan read, never read again.
    void homeUsesWhatWasRead()
    {
        m_fx->setFolders({"Dated"});
        const QString video = m_fx->path("Dated/Clip.mkv");
        // This also creates the Dated folder, as touch() makes parents.
        LibraryFixture::touch(video);
        QFile file(video);
        QVERIFY(file.open(QIODevice::ReadWrite));
        // Modified one day ago, so the scanned row reads "Added yesterday".
        QVERIFY(file.setFileTime(QDateTime::currentDateTimeUtc().addDays(-1), QFileDevice::FileModificationTime));
        file.close();
        LibraryFixture::touch(m_fx->path("Movies/Doomed.mkv"));
        m_fx->addRecord("Movies/Doomed.mkv", false);
        const auto c = m_fx->controller();
        c->start();
        // Two shelves: Recently Played with Doomed's record, and the Dated row after the scan.
        QTRY_COMPARE(c->shelves().size(), 2);
        LibraryCardList *row = c->shelves().last();
        QCOMPARE(row->title(), QStringLiteral("Recently Added in Dated"));
        QCOMPARE(row->value(0, "subtitle").toString(), QStringLiteral("Added yesterday"));

        // Deleting Doomed and backdating Clip by 30 days happen after the scan, and only history
        // is reread.
        QVERIFY(QFile::remove(m_fx->path("Movies/Doomed.mkv")));
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(QDateTime::currentDateTimeUtc().addDays(-30), QFileDevice::FileModificationTime));
        file.close();
        emit MediaRecents::notifier().changed();  // the history is read again
        // The existence check drops Doomed's shelf, while the row keeps the date its scan read.
        QTRY_COMPARE(c->shelves().size(), 1);
        QCOMPARE(c->shelves().first()->value(0, "subtitle").toString(), QStringLiteral("Added yesterday"));
        QFile::remove(video);
    }

    // The banner never shows a file that only looks like a video by its name.
    void bannerIsAPlayableVideo()
    {
        m_fx->setFolders({"Fakes"});
        LibraryFixture::touch(m_fx->path("Fakes/Real.mkv"));
        QFile notes(m_fx->path("Fakes/Notes.mp4"));
        QVERIFY(notes.open(QIODevice::WriteOnly));
        // Text under a video name, written after touch so its date is now.
        notes.write("Shopping list, saved with the wrong name.\n");
        notes.close();
        QFile real(m_fx->path("Fakes/Real.mkv"));
        QVERIFY(real.open(QIODevice::ReadWrite));
        // Real is two days old, so Notes, the newer file, leads the row.
        QVERIFY(real.setFileTime(QDateTime::currentDateTimeUtc().addDays(-2), QFileDevice::FileModificationTime));
        real.close();
        const auto c = m_fx->controller();
        c->start();
        QTRY_COMPARE(c->shelves().size(), 1);
        QCOMPARE(titles(c->shelves().first()), (QStringList {"Notes", "Real"}));  // newest first, both listed
        // The banner skips Notes even though it leads the row.
        QCOMPARE(titles(c->banner()), QStringList {"Real"});
        QCOMPARE(c->bannerLabel(), QStringLiteral("New in Fakes"));
    }

    void ratingTexts()
    {
        // Symbol texts and a title as the controller's static helpers return them. Rating 0 gives
        // no symbol.
        QCOMPARE(LibraryController::ratingSymbol(2, true), QStringLiteral("heart.fill"));
        QCOMPARE(LibraryController::ratingSymbol(-1, false), QStringLiteral("hand.thumbsdown"));
        QCOMPARE(LibraryController::ratingSymbol(0, true), QString());
        QCOMPARE(LibraryController::ratingTitle(1), QStringLiteral("I Like This"));
    }
};

// Unlike the shelf suite, this one runs with a GUI application object, under which the picture
// tests build and scale images.
QTEST_MAIN(TestLibraryController)
#include "tst_librarycontroller.moc"
