/*
 * Turns the library model's state into the lists the views draw and sends every view action back
 * to the model, the marks or the lock. The constructor connects model, marks and lock signals to
 * rebuild and update methods; each recomputes one list (sidebar, grid, home shelves, hidden items)
 * or one derived value, and the update methods emit only on a real change. Every navigation goes
 * through show, which numbers requests in m_showing so that the newest one wins over one still
 * waiting on the unlock question. The search index is given its roots only once start has run.
 * Card actions find their card by key and work on a copy of its tile.
 */
#include "library/LibraryController.h"

#include "core/Preferences.h"
#include "core/WindowsSettings.h"
#include "library/LibraryDates.h"
#include "library/LibraryThumbnails.h"
#include "library/MediaMarks.h"
#include "library/PrivateFolderLock.h"
#include "platform/FileManager.h"
#include "playback/MediaPlayerSettings.h"
#include "ui/AppCommands.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace {

// Privacy wins over the name, and names match exactly and case-sensitively: a private "Movies"
// gets "lock.fill", and "movies" gets "folder".
QString folderSymbol(const QString &name, bool isPrivate)
{
    if (isPrivate)
        return QStringLiteral("lock.fill");
    if (name == QLatin1String("Movies") || name == QLatin1String("Videos"))
        return QStringLiteral("film");
    if (name == QLatin1String("Music"))
        return QStringLiteral("music.note.list");
    if (name == QLatin1String("Pictures"))
        return QStringLiteral("photo.on.rectangle");
    return QStringLiteral("folder");
}

// The optional is read without a check, so a folder source with an empty path must always yield a
// prefix.
QString folderPrefix(const QUrl &url)
{
    return *MediaLibraryModel::prefix(MediaLibraryModel::Source::folder(url), {});
}

}  // namespace

// Members are built in declaration order, which these initialisers rely on: m_marks and m_lock
// read services and hooks before either is moved, m_thumbnails reads the already moved m_hooks,
// and m_ownIndex exists before m_search binds to it.
LibraryController::LibraryController(MediaLibraryModel::Services services, Hooks hooks, QObject *parent)
    : QObject(parent), m_marks(services.marks ? *services.marks : MediaMarks::shared()),
      m_lock(hooks.lock ? *hooks.lock : PrivateFolderLock::shared()), m_hooks(std::move(hooks)),
      m_thumbnails(m_hooks.thumbnails ? *m_hooks.thumbnails : LibraryThumbnails::shared()),
      m_model(std::make_unique<MediaLibraryModel>(std::move(services))),
      m_folders(std::make_unique<LibraryPlaceList>()), m_shares(std::make_unique<LibraryPlaceList>()),
      m_items(std::make_unique<LibraryCardList>(m_marks, m_thumbnails)),
      m_hidden(std::make_unique<LibraryCardList>(m_marks, m_thumbnails)),
      m_banner(std::make_unique<LibraryCardList>(m_marks, m_thumbnails)),
      m_ownIndex(m_hooks.index ? nullptr : std::make_unique<MediaIndex>()),
      m_search(std::make_unique<LibrarySearch>(m_hooks.index ? *m_hooks.index : *m_ownIndex, m_marks, m_lock,
                                               m_thumbnails))
{
    MediaLibraryModel *model = m_model.get();
    connect(model, &MediaLibraryModel::foldersChanged, this, &LibraryController::rebuildSidebar);
    connect(model, &MediaLibraryModel::sharesChanged, this, &LibraryController::rebuildSidebar);
    // A new source changes both the grid's tiles and the crumbs shown above them.
    connect(model, &MediaLibraryModel::sourceChanged, this, [this] {
        rebuildGrid();
        updateCrumbs();
    });
    connect(model, &MediaLibraryModel::pathChanged, this, &LibraryController::updateCrumbs);
    connect(model, &MediaLibraryModel::itemsChanged, this, &LibraryController::rebuildGrid);
    connect(model, &MediaLibraryModel::searchChanged, this, &LibraryController::rebuildGrid);
    // Both a new search text and a new source reach searchChanged, because which set is searched
    // depends on the source.
    connect(model, &MediaLibraryModel::searchChanged, this, &LibraryController::searchChanged);
    connect(model, &MediaLibraryModel::sourceChanged, this, &LibraryController::searchChanged);
    connect(model, &MediaLibraryModel::foldersChanged, this, &LibraryController::updateRoots);
    connect(model, &MediaLibraryModel::sharesChanged, this, &LibraryController::updateRoots);
    // Tag matches for hidden items arrive later from the index, so the hidden list is rebuilt
    // again when they do.
    connect(m_search.get(), &LibrarySearch::hiddenMatched, this, &LibraryController::rebuildHidden);
    connect(model, &MediaLibraryModel::loadingChanged, this, &LibraryController::updateContent);
    connect(model, &MediaLibraryModel::errorChanged, this, &LibraryController::updateContent);
    connect(model, &MediaLibraryModel::recentsChanged, this, &LibraryController::rebuildHome);
    connect(model, &MediaLibraryModel::folderRowsChanged, this, &LibraryController::rebuildHome);
    connect(model, &MediaLibraryModel::historyFilesChecked, this, &LibraryController::rebuildHome);
    connect(&m_marks, &MediaMarks::changed, this, &LibraryController::rebuildHome);
    connect(&m_marks, &MediaMarks::hiddenChanged, this, &LibraryController::rebuildHidden);
    // Unlocking shows or hides private hidden items and can change whether locking is offered.
    connect(&m_lock, &PrivateFolderLock::unlockedChanged, this, [this] {
        rebuildHidden();
        updateCanLock();
    });
    // The private set changes sidebar symbols, folder tiles' lock flags, which hidden items appear
    // and canLock.
    connect(&m_marks, &MediaMarks::privateFoldersChanged, this, [this] {
        rebuildSidebar();
        rebuildGrid();
        rebuildHidden();
        updateCanLock();
    });
    // The first build. The index gets no roots here, because m_started is still false, and the
    // grid is first filled by sourceChanged or itemsChanged.
    rebuildSidebar();
    rebuildHome();
    rebuildHidden();
    updateCanLock();
    updateContent();
}

LibraryController::~LibraryController() = default;

// The pointers stay owned by m_shelves; a rebuildHome that changes the shelf titles retires them.
QList<LibraryCardList *> LibraryController::shelves() const
{
    QList<LibraryCardList *> result;
    for (const auto &shelf : m_shelves)
        result.append(shelf.get());
    return result;
}

// Only count and at are given, so QML can read the shelves but not change them; both read
// m_shelves through the data pointer.
QQmlListProperty<LibraryCardList> LibraryController::shelvesProperty()
{
    return QQmlListProperty<LibraryCardList>(
        this, &m_shelves,
        [](QQmlListProperty<LibraryCardList> *p) {
            return qsizetype(static_cast<decltype(m_shelves) *>(p->data)->size());
        },
        [](QQmlListProperty<LibraryCardList> *p, qsizetype i) {
            return (*static_cast<decltype(m_shelves) *>(p->data))[std::size_t(i)].get();
        });
}

void LibraryController::start()
{
    rebuildSidebar();
    m_model->start();
    // Set before updateRoots, which does nothing until it is true.
    m_started = true;
    updateRoots();
}

// The index covers what the sidebar lists; it starts with the window's first showing.
void LibraryController::updateRoots()
{
    // Before start, folder and share changes do not reach the index at all.
    if (m_started)
        m_search->setRoots(m_model->folders(), m_model->shares());
}

// Home's search field searches the whole index; Hidden's, the hidden items.
void LibraryController::searchChanged()
{
    const QString text = m_model->search();
    const auto source = m_model->sourceKind();
    // Any other source clears the index's text.
    m_search->setText(source == MediaLibraryModel::SourceKind::home ? text : QString());
    if (source == MediaLibraryModel::SourceKind::hidden) {
        const QList<QString> keys = m_marks.hidden().keys();
        // Matches are searched among the keys of all hidden marks and come back through
        // hiddenMatched.
        m_search->matchHidden(text, QSet<QString>(keys.begin(), keys.end()));
    }
    // Rebuilt at once so that name matches show before the index answers.
    rebuildHidden();
    updateContent();
}

void LibraryController::openHome()
{
    show(MediaLibraryModel::Source::home());
}

void LibraryController::openHidden()
{
    show(MediaLibraryModel::Source::hidden());
}

void LibraryController::openFolder(const QUrl &url, const QString &path)
{
    show(MediaLibraryModel::Source::folder(url), path);
}

void LibraryController::openPath(const QString &path)
{
    show(m_model->source(), path);
}

void LibraryController::openCrumb(int index)
{
    const auto crumbs = m_model->crumbs();
    // An index outside the crumbs is ignored; each crumb is a name paired with its path.
    if (index >= 0 && index < crumbs.size())
        openPath(crumbs[index].second);
}

void LibraryController::goUp()
{
    // Empty parts are dropped, so "/a/b/" becomes "a" and "a" becomes the empty root path; at the
    // root nothing happens.
    QStringList parts = m_model->path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return;
    parts.removeLast();
    openPath(parts.join(QLatin1Char('/')));
}

void LibraryController::retry()
{
    // Goes through show, so a private folder asks for the password again.
    show(m_model->source(), m_model->path());
}

// The one way anything is shown: a private folder is unlocked first (a wrong
// password asks again), and whatever was asked for while the question was up wins.
void LibraryController::show(const MediaLibraryModel::Source &source, const QString &path)
{
    // Every request, home and hidden included, takes a new number, so opening anything while the
    // question is up makes the waiting request stale.
    const quint64 request = ++m_showing;
    const auto prefix = MediaLibraryModel::prefix(source, path);
    // Asks only when the path has a prefix, that prefix is private and the lock is closed.
    if (prefix && m_marks.isPrivate(*prefix) && !m_lock.unlocked()) {
        unlockThen([this, request, source, path] {
            // For example, request 3 waits on the password, the user opens Home as request 4, and
            // the late answer to 3 opens nothing.
            if (request == m_showing)
                m_model->open(source, path);
        });
        return;
    }
    m_model->open(source, path);
}

void LibraryController::unlockThen(std::function<void()> action)
{
    // Passes this as the context for the lock's question; a refused or cancelled answer drops the
    // action.
    m_lock.unlock(this, [action = std::move(action)](bool unlocked) {
        if (unlocked)
            action();
    });
}

void LibraryController::addFolders(const QList<QUrl> &urls)
{
    for (const QUrl &url : urls)
        m_model->addFolder(url);
    // Opens only the first added folder, with its path cleaned; an empty list opens nothing.
    if (!urls.isEmpty())
        openFolder(QUrl::fromLocalFile(QDir::cleanPath(urls.first().toLocalFile())));
}

QUrl LibraryController::homeFolder()
{
    return QUrl::fromLocalFile(QDir::homePath());
}

void LibraryController::removeFolder(const QUrl &url)
{
    m_model->removeFolder(url);
}

void LibraryController::revealFolder(const QUrl &url)
{
    const QString path = url.toLocalFile();
    // The void cast gives both arms of the conditional the same type.
    m_hooks.reveal ? m_hooks.reveal(path) : void(FileManager::showItem(path));
}

LibraryController::Privacy LibraryController::privacy(const QString &prefix) const
{
    // An empty prefix never offers a choice.
    if (prefix.isEmpty())
        return Privacy::None;
    // Only a folder listed in privateFolders itself can be made not private.
    if (m_marks.privateFolders().contains(prefix))
        return Privacy::MakeNotPrivate;
    // A prefix that isPrivate reports as private without being listed itself offers nothing.
    return m_marks.isPrivate(prefix) ? Privacy::None : Privacy::MakePrivate;
}

void LibraryController::setPrivate(const QString &prefix, bool isPrivate)
{
    // Making a folder private needs no password, while undoing it asks first; the folder rows
    // reload after either change.
    if (isPrivate) {
        m_marks.setPrivate(prefix, true);
        m_model->loadFolderRows();
        return;
    }
    unlockThen([this, prefix] {
        m_marks.setPrivate(prefix, false);
        m_model->loadFolderRows();
    });
}

void LibraryController::lockPrivateFolders()
{
    // After locking, a view inside a private folder is left for Home.
    m_lock.setUnlocked(false);
    const auto prefix = MediaLibraryModel::prefix(m_model->source(), m_model->path());
    if (prefix && m_marks.isPrivate(*prefix))
        openHome();
}

void LibraryController::connectToServer()
{
    if (m_hooks.connectToServer)
        m_hooks.connectToServer();
    else
        AppCommands::shared().run(AppCommands::Command::ConnectToServer);
}

std::optional<LibraryTile> LibraryController::tileFor(const LibraryCardList *list, const QString &key)
{
    // A null list or an unknown key gives nullopt; a found tile is copied.
    const LibraryTile *found = list ? list->find(key) : nullptr;
    return found ? std::optional<LibraryTile>(*found) : std::nullopt;
}

void LibraryController::activate(LibraryCardList *list, const QString &key)
{
    const auto tile = tileFor(list, key);
    if (!tile)
        return;
    // A folder tile's path opens inside the current source.
    if (tile->isFolder)
        openPath(tile->path);
    else
        m_model->play(tile->card);
}

void LibraryController::play(LibraryCardList *list, const QString &key)
{
    if (const auto tile = tileFor(list, key); tile && !tile->isFolder)
        m_model->play(tile->card);
}

void LibraryController::rate(LibraryCardList *list, const QString &key, int rating)
{
    if (const auto tile = tileFor(list, key); tile && !tile->isFolder)
        m_marks.rate(tile->card.mark(), MediaMarks::rating(rating));
}

void LibraryController::toggleHidden(LibraryCardList *list, const QString &key)
{
    if (const auto tile = tileFor(list, key); tile && !tile->isFolder)
        m_marks.setHidden(tile->card.mark(), !m_marks.isHidden(tile->card.key));
}

void LibraryController::removeFromHistory(LibraryCardList *list, const QString &key)
{
    // Only cards that carry a history record can be removed; the tile's kind is not checked.
    if (const auto tile = tileFor(list, key); tile && tile->card.record)
        MediaRecents::remove(*tile->card.record);
}

void LibraryController::reveal(LibraryCardList *list, const QString &key)
{
    const auto tile = tileFor(list, key);
    // Only tiles with a local file can be shown in the file manager.
    if (!tile || !tile->isLocal)
        return;
    const QString path = tile->card.origin.path();
    m_hooks.reveal ? m_hooks.reveal(path) : void(FileManager::showItem(path));
}

void LibraryController::convert(LibraryCardList *list, const QString &key)
{
    const auto tile = tileFor(list, key);
    // Converting needs both a local file and a convert hook.
    if (tile && tile->isLocal && m_hooks.convert)
        m_hooks.convert(QUrl::fromLocalFile(tile->card.origin.path()));
}

void LibraryController::unhideAll()
{
    QList<MediaMarks::Mark> listed;
    // Only the tiles listed now are unhidden, so private items hidden while locked and items
    // filtered out by a search stay hidden.
    for (const LibraryTile &tile : m_hidden->tiles())
        listed.append(tile.card.mark());
    m_marks.setHidden(listed, false);
}

void LibraryController::clearHistory(int clearing)
{
    // The int is cast to the enum without a range check.
    const auto which = MediaRecents::Clearing(clearing);
    if (m_hooks.clearHistory) {
        m_hooks.clearHistory(which);
        return;
    }
    // Without a hook, player settings are built from the shared preferences just for this clear.
    MediaPlayerSettings settings(Preferences::media(), WindowsSettings::shared());
    MediaRecents::clear(which, settings);
}

QString LibraryController::ratingSymbol(int rating, bool filled)
{
    const auto known = MediaMarks::rating(rating);
    // A rating that MediaMarks::rating does not know gives an empty symbol, whatever filled is.
    if (!known)
        return {};
    return MediaMarks::symbol(*known) + (filled ? QStringLiteral(".fill") : QString());
}

QString LibraryController::ratingTitle(int rating)
{
    const auto known = MediaMarks::rating(rating);
    return known ? MediaMarks::title(*known) : QString();
}

void LibraryController::windowWillClose()
{
    // Does the same as lockPrivateFolders.
    m_lock.setUnlocked(false);
    const auto prefix = MediaLibraryModel::prefix(m_model->source(), m_model->path());
    if (prefix && m_marks.isPrivate(*prefix))
        openHome();
}

void LibraryController::rebuildSidebar()
{
    QList<LibraryPlace> folders;
    for (const QUrl &url : m_model->folders()) {
        LibraryPlace row;
        row.url = url;
        row.prefix = folderPrefix(url);
        // The title is the last part of the cleaned path, so "/home/me/Movies/" gives "Movies" and
        // the symbol "film".
        row.title = QFileInfo(QDir::cleanPath(url.toLocalFile())).fileName();
        row.symbol = folderSymbol(row.title, m_marks.isPrivate(row.prefix));
        folders.append(row);
    }
    m_folders->setPlaces(folders);
    QList<LibraryPlace> shares;
    for (const LibraryShares::Share &share : m_model->shares()) {
        // Share rows get no prefix, so privacy offers shares no choice.
        LibraryPlace row;
        row.url = share.mountUrl;
        row.title = share.name;
        // A share without a symbol gets the connected-drive symbol.
        row.symbol = share.symbol.isEmpty() ? QStringLiteral("externaldrive.connected.to.line.below") : share.symbol;
        shares.append(row);
    }
    m_shares->setPlaces(shares);
}

void LibraryController::rebuildGrid()
{
    QList<LibraryTile> tiles;
    // Only a folder source fills the grid; Home and Hidden leave it empty.
    if (m_model->sourceKind() == MediaLibraryModel::SourceKind::folder) {
        for (const MediaLibraryModel::Item &item : MediaLibraryModel::filtered(m_model->items(), m_model->search())) {
            if (item.isFolder) {
                const QString prefix = MediaLibraryModel::prefix(m_model->source(), item.path).value_or(QString());
                tiles.append(LibraryTile::folder(item.path, prefix, item.name, m_marks.isPrivate(prefix)));
            } else if (const auto card = m_model->card(item)) {
                tiles.append(LibraryTile::fromCard(*card));
            }
        }
    }
    m_items->setTiles(tiles);
    // NoMatches depends on the grid's count, so content is recomputed after the tiles are set.
    updateContent();
}

void LibraryController::rebuildHome()
{
    const HomeShelves home = m_model->home();
    // The banner is always set again, whether or not the shelves are remade.
    m_banner->setTiles(home.banner ? QList<LibraryTile> {LibraryTile::fromCard(*home.banner)} : QList<LibraryTile> {});
    // The shelves are kept only if the label and every title match, in order.
    bool same = m_bannerLabel == home.bannerLabel && m_shelves.size() == std::size_t(home.shelves.size());
    for (std::size_t i = 0; same && i < m_shelves.size(); ++i)
        same = m_shelves[i]->title() == home.shelves[qsizetype(i)].title;
    std::vector<std::unique_ptr<LibraryCardList>> retired;
    if (!same) {
        // New titles: the rows are remade; otherwise only their cards change.
        m_bannerLabel = home.bannerLabel;
        // The old lists move to retired and stay alive until the views have switched.
        retired = std::exchange(m_shelves, {});
        for (const HomeShelves::Shelf &shelf : home.shelves)
            m_shelves.push_back(std::make_unique<LibraryCardList>(m_marks, m_thumbnails, shelf.title));
    }
    for (qsizetype i = 0; i < home.shelves.size(); ++i) {
        QList<LibraryTile> tiles;
        for (const LibraryCard &card : home.shelves[i].cards)
            tiles.append(LibraryTile::fromCard(card));
        // The index is valid because m_shelves is the same size as home.shelves, whether it was
        // kept or remade.
        m_shelves[std::size_t(i)]->setTiles(tiles);
    }
    if (!same) {
        // Emitted only after the new lists hold their tiles.
        emit homeChanged();
        // Only now do the views let go of the old rows, telling each list which of
        // its pictures left view: the lists must still be there to hear it.
        // Parented meanwhile: a controller gone first takes them along.
        for (auto &old : retired) {
            // The unique_ptr gives up the list, and deleteLater destroys it once control returns
            // to the event loop.
            LibraryCardList *list = old.release();
            list->setParent(this);
            list->deleteLater();
        }
    }
}

void LibraryController::rebuildHidden()
{
    QList<MediaMarks::Mark> marks = m_marks.hidden().values();
    // Newest hidden first.
    std::sort(marks.begin(), marks.end(), [](const auto &a, const auto &b) { return a.date > b.date; });
    QList<LibraryTile> tiles;
    const bool searching = m_model->sourceKind() == MediaLibraryModel::SourceKind::hidden && !m_model->search().isEmpty();
    for (const MediaMarks::Mark &mark : std::as_const(marks)) {
        // While the lock is closed, items inside private folders are left out.
        if (!m_lock.unlocked() && m_marks.isPrivate(mark.key))
            continue;
        // By name at once; by tag once the index has answered.
        if (searching && !mark.name.contains(m_model->search(), Qt::CaseInsensitive)
            && !m_search->hiddenMatches().contains(mark.key))
            continue;
        // For example, "Hidden yesterday".
        const QString subtitle = QStringLiteral("Hidden ") + LibraryDates::relative(mark.date);
        tiles.append(LibraryTile::fromCard(LibraryCard::fromMark(mark, subtitle)));
    }
    m_hidden->setTiles(tiles);
    // The count covers every hidden mark, including ones left out above as private or not
    // matching.
    const int count = int(m_marks.hidden().size());
    if (count != m_hiddenCount) {
        m_hiddenCount = count;
        emit hiddenCountChanged();
    }
}

void LibraryController::updateContent()
{
    Content content = Content::Grid;
    switch (m_model->sourceKind()) {
    case MediaLibraryModel::SourceKind::home:
        // Home trims the text but the folder check below does not: "  " shows Home on Home, while
        // in a folder with no matching items it shows NoMatches.
        content = m_model->search().trimmed().isEmpty() ? Content::Home : Content::Search;
        break;
    case MediaLibraryModel::SourceKind::hidden:
        content = Content::Hidden;
        break;
    case MediaLibraryModel::SourceKind::folder:
        // The checks run in this order of priority; loading with items already present falls
        // through to Grid.
        if (m_model->error())
            content = Content::Error;
        else if (m_model->loading() && m_model->items().isEmpty())
            content = Content::Loading;
        else if (!m_model->search().isEmpty() && m_items->count() == 0)
            content = Content::NoMatches;
        else if (m_model->items().isEmpty())
            content = Content::Empty;
        break;
    }
    if (content == m_content)
        return;
    m_content = content;
    emit contentChanged();
}

void LibraryController::updateCanLock()
{
    // Locking is offered only while the lock is open and at least one folder is private.
    const bool can = m_lock.unlocked() && !m_marks.privateFolders().isEmpty();
    if (can == m_canLock)
        return;
    m_canLock = can;
    emit canLockChanged();
}

void LibraryController::updateCrumbs()
{
    QStringList names;
    for (const auto &crumb : m_model->crumbs())
        names.append(crumb.first);
    // Only the crumb names are compared and published; openCrumb reads the paths from the model.
    if (names == m_crumbs)
        return;
    m_crumbs = names;
    emit crumbsChanged();
}
