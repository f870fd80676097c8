/*
 * Keeps the library window's state: the shown source (home, hidden or a folder with a path inside
 * it), that folder's listed items, the stored list of library folders, the recents and the home
 * page's rows of newest videos per folder. Slow work runs on two private thread pools. Its results
 * come back through the PostGuard, which the destructor detaches. Each kind of result carries a
 * generation number, so only the answer to the latest open, rows load or history check is applied.
 * Setters emit their change signal only when the value really differs, and playing goes through an
 * injected callback or the shared media player.
 */
#include "library/MediaLibraryModel.h"

#include "core/Preferences.h"
#include "engine/PostGuard.h"
#include "library/LibraryDates.h"
#include "library/MediaMarks.h"
#include "platform/ByteCount.h"
#include "player/MediaPlayer.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QStandardPaths>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace {

QString folderPath(const QUrl &url)
{
    return QDir::cleanPath(url.toLocalFile());
}

// Stored and added folders go through the same cleaning, so equal folders compare equal in
// m_folders.
QUrl folderUrl(const QString &path)
{
    return QUrl::fromLocalFile(QDir::cleanPath(path));
}

// Empty parts are skipped: "a//b/" gives ["a", "b"], and an empty path gives no parts.
QStringList components(const QString &path)
{
    return path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

// The library's own threads, so a listing never waits behind other work of the
// process (the converter's minutes of sampling): listings and checks on one pool,
// the slow newest-video scans one at a time on another. Never freed: a check stuck
// on a share that went away must not hold up the exit.
QThreadPool &listingPool()
{
    // Made once on first use (static initialisation is thread-safe). Two threads let a folder
    // listing and a history check run side by side.
    static QThreadPool *pool = [] {
        auto *made = new QThreadPool;
        made->setMaxThreadCount(2);
        return made;
    }();
    return *pool;
}

// A single thread, so newest-video scans run one after another rather than together.
QThreadPool &scanPool()
{
    static QThreadPool *pool = [] {
        auto *made = new QThreadPool;
        made->setMaxThreadCount(1);
        return made;
    }();
    return *pool;
}

}  // namespace

// Empty Services fall back to the shared preferences, marks and shares and to the shared media
// player.
MediaLibraryModel::MediaLibraryModel(QObject *parent) : MediaLibraryModel(Services {}, parent) {}

MediaLibraryModel::MediaLibraryModel(Services services, QObject *parent)
    : QObject(parent), m_preferences(services.preferences ? *services.preferences : Preferences::media()),
      m_marks(services.marks ? *services.marks : MediaMarks::shared()), m_shares(services.shares),
      m_play(std::move(services.play)), m_guard(std::make_shared<PostGuard>(this))
{
    // Recents and stored folders are read at once. The home rows wait for start() or for home
    // being opened.
    setRecents(MediaRecents::all());
    readStoredFolders(false);
    connect(&MediaRecents::notifier(), &MediaRecents::Notifier::changed, this,
            [this] { setRecents(MediaRecents::all()); });
    // A share's row comes and goes with its mount; a shown share keeps its server's name.
    connect(&sharesSource(), &LibraryShares::changed, this, [this] {
        emit sharesChanged();
        // Title and mount state matter only while a folder is shown.
        if (m_source.kind != SourceKind::folder)
            return;
        // The title may have come from the share's name and now falls back to the folder's name,
        // or the reverse.
        emit titleChanged();
        // A share unmounted under the window: nothing of it can be opened any more.
        if (m_shownShare && !isMountedShare(m_source.url))
            leaveForHome();
        else
            m_shownShare = isMountedShare(m_source.url);
    });
    // Only under a GUI application. Without one, nothing is refreshed when the application becomes
    // active again.
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state != Qt::ApplicationActive)
                return;
            setRecents(MediaRecents::all());
            // true: on reactivation an absent or broken stored list keeps the current folders
            // instead of resetting them to the defaults.
            readStoredFolders(true);
        });
    }
}

MediaLibraryModel::~MediaLibraryModel()
{
    // Running tasks keep a copy of m_guard and post through it after this object is gone, hence
    // the detach. The rows scan is also flagged to stop.
    m_guard->detach();
    if (m_rowsCancel)
        *m_rowsCancel = true;
}

// Only the first path of each location, and only if it exists as a directory. On a system without
// a Music folder, at most three defaults come back.
QList<QUrl> MediaLibraryModel::defaultFolders()
{
    QList<QUrl> result;
    for (const auto location : {QStandardPaths::MoviesLocation, QStandardPaths::MusicLocation,
                                QStandardPaths::PicturesLocation, QStandardPaths::DownloadLocation}) {
        const QStringList paths = QStandardPaths::standardLocations(location);
        if (!paths.isEmpty() && QFileInfo(paths.first()).isDir())
            result.append(folderUrl(paths.first()));
    }
    return result;
}

void MediaLibraryModel::readStoredFolders(bool onlyWhenValid)
{
    // The stored value counts as valid only as an array whose every entry is a string. A missing
    // value, another type or a single non-string entry makes it invalid.
    const auto stored = m_preferences.array(QLatin1String(foldersKey));
    const bool valid = stored
        && std::all_of(stored->begin(), stored->end(), [](const QJsonValue &v) { return v.isString(); });
    if (!valid) {
        // At construction an invalid list means the default folders. On reactivation it is
        // ignored.
        if (!onlyWhenValid)
            setFolders(defaultFolders());
        return;
    }
    QList<QUrl> folders;
    for (const QJsonValue &v : *stored)
        folders.append(folderUrl(v.toString()));
    setFolders(folders);
}

// Stored as cleaned plain paths, which readStoredFolders turns back into URLs with folderUrl.
void MediaLibraryModel::storeFolders()
{
    QJsonArray paths;
    for (const QUrl &url : std::as_const(m_folders))
        paths.append(folderPath(url));
    m_preferences.set(QLatin1String(foldersKey), paths);
}

void MediaLibraryModel::start()
{
    // Rows load here only if home is shown. Otherwise open() loads them when home is opened.
    if (m_source.kind == SourceKind::home)
        loadFolderRows();
}

void MediaLibraryModel::open(Source source, QString path)
{
    // Each open bumps the generation, and listingArrived drops a listing made for an earlier one.
    const quint64 generation = ++m_openGeneration;
    setSource(source, path);
    setSearch({});
    setError(std::nullopt);
    setLoading(true);
    // Only at a source's root are the items cleared at once. Opening a subfolder keeps the current
    // items shown until its listing replaces them.
    if (path.isEmpty())
        setItems({});
    switch (source.kind) {
    case SourceKind::home:
        setRecents(MediaRecents::all());
        setLoading(false);
        loadFolderRows();
        return;
    case SourceKind::hidden:
        setLoading(false);
        return;
    case SourceKind::folder:
        break;
    }
    const QString root = folderPath(source.url);
    // e.g. root /media/x and path "a/b" give /media/x/a/b.
    const QString folder = path.isEmpty() ? root : root + QLatin1Char('/') + path;
    // Posted, so always on a later turn: the listing never lands inside open().
    (void)QtConcurrent::run(&listingPool(), [this, guard = m_guard, folder, path, generation] {
        const LibraryScan::Listing listing = LibraryScan::listFolder(folder, path);
        guard->post([this, generation, listing] { listingArrived(generation, listing); });
    });
}

void MediaLibraryModel::listingArrived(quint64 generation, const LibraryScan::Listing &listing)
{
    if (generation != m_openGeneration)
        return;  // the user has moved on
    setItems(listing.items);
    setError(listing.error);
    setLoading(false);
}

void MediaLibraryModel::addFolder(const QUrl &folder)
{
    // Normalised first, so adding "x/" when "x" is already there changes nothing.
    const QUrl url = folderUrl(folderPath(folder));
    if (m_folders.contains(url))
        return;
    setFolders(m_folders + QList<QUrl> {url});
    storeFolders();
}

void MediaLibraryModel::removeFolder(const QUrl &folder)
{
    const QUrl url = folderUrl(folderPath(folder));
    QList<QUrl> folders = m_folders;
    folders.removeAll(url);
    setFolders(folders);
    storeFolders();
    // Removing the folder that is being shown sends the view home.
    if (m_source.kind == SourceKind::folder && folderUrl(folderPath(m_source.url)) == url)
        leaveForHome();
}

void MediaLibraryModel::leaveForHome()
{
    ++m_openGeneration;  // a listing on its way is for a folder no longer shown
    setSource(Source::home(), {});
    // Its items would make a home card of that folder look for them, and not play.
    setItems({});
    setSearch({});
    setError(std::nullopt);
    setLoading(false);
}

// The cleaned paths must match exactly, so a folder inside a mounted share does not count as the
// share itself.
bool MediaLibraryModel::isMountedShare(const QUrl &url) const
{
    const QString path = folderPath(url);
    const QList<LibraryShares::Share> mounted = shares();
    return std::any_of(mounted.cbegin(), mounted.cend(),
                       [&path](const LibraryShares::Share &share) { return folderPath(share.mountUrl) == path; });
}

void MediaLibraryModel::loadFolderRows()
{
    const quint64 generation = ++m_rowsGeneration;
    QList<QUrl> folders;
    for (const QUrl &url : std::as_const(m_folders))
        if (!m_marks.isPrivate(folderPath(url) + QLatin1Char('/')))
            folders.append(url);
    // A scan nobody will look at stops: each Home click starts one.
    if (m_rowsCancel)
        *m_rowsCancel = true;
    // A fresh flag for this scan. The old task keeps its own flag alive through its capture and
    // sees it set.
    m_rowsCancel = std::make_shared<std::atomic_bool>(false);
    (void)QtConcurrent::run(&scanPool(), [this, guard = m_guard, generation, folders, cancel = m_rowsCancel] {
        QList<QList<LibraryScan::Video>> videos;
        for (const QUrl &folder : folders)
            videos.append(LibraryScan::newestVideos(folderPath(folder), newestPerFolder, 3000, cancel.get()));
        // The video lists line up index by index with the folders captured here.
        guard->post([this, generation, folders, videos] { rowsArrived(generation, folders, videos); });
    });
}

void MediaLibraryModel::rowsArrived(quint64 generation, const QList<QUrl> &folders,
                                    const QList<QList<LibraryScan::Video>> &videos)
{
    // Rows from an older load are dropped.
    if (generation != m_rowsGeneration)
        return;
    QList<FolderRow> rows;
    // Indexes are paired, stopping at the shorter list.
    for (qsizetype i = 0; i < folders.size() && i < videos.size(); ++i) {
        FolderRow row {folders[i], {}};
        for (const LibraryScan::Video &video : videos[i]) {
            // At most cardsPerRow cards, counting only the videos not excluded from home.
            if (row.cards.size() >= cardsPerRow)
                break;
            if (m_marks.excludedFromHome(video.url.toLocalFile()))
                continue;
            // The date the scan read: nothing is read again here.
            const QString added = video.modified.isValid()
                ? QStringLiteral("Added ") + LibraryDates::relative(video.modified)
                : QString();
            row.cards.append(LibraryCard::fromFile(video.url, PlayerMediaKind::video, added));
            if (!video.playable)
                row.unplayable.insert(row.cards.last().key);
        }
        // A folder with no cards left gets no row at all.
        if (!row.cards.isEmpty())
            rows.append(row);
    }
    // Identical rows emit nothing, so views are not rebuilt for each Home click.
    if (rows != m_folderRows) {
        m_folderRows = rows;
        emit folderRowsChanged();
    }
}

QList<MediaLibraryModel::Item> MediaLibraryModel::filtered(const QList<Item> &items, const QString &search)
{
    // Case-insensitive substring match on the name: "cat" matches "Concat.mp4". An empty search
    // keeps every item.
    if (search.isEmpty())
        return items;
    QList<Item> result;
    const QString needle = search.toLower();
    for (const Item &item : items)
        if (item.name.toLower().contains(needle))
            result.append(item);
    return result;
}

void MediaLibraryModel::openPlayer(const QList<MediaEntry> &entries, int index)
{
    // An injected callback takes the place of the shared player.
    if (m_play)
        m_play(entries, index);
    else
        MediaPlayer::shared().open(entries, index);
}

void MediaLibraryModel::play(const Item &item)
{
    // Plays only files listed in a folder source.
    if (m_source.kind != SourceKind::folder || item.isFolder)
        return;
    QList<MediaEntry> entries;
    int index = -1;
    // The playlist is the folder's listed files in order, skipping those for which
    // MediaEntry::file gives no entry. The index counts only the kept ones: with listing [folder,
    // a, x, b], where x gives none, playing b gives entries [a, b] and index 1.
    for (const Item &listed : std::as_const(m_items)) {
        if (listed.isFolder || !listed.url)
            continue;
        const auto entry = MediaEntry::file(*listed.url);
        if (!entry)
            continue;
        if (listed.path == item.path)
            index = int(entries.size());
        entries.append(*entry);
    }
    // An item not among the entries plays nothing.
    if (index >= 0)
        openPlayer(entries, index);
}

void MediaLibraryModel::play(const LibraryCard &card)
{
    const auto entry = MediaRecents::entry(card.origin, card.name, card.kind);
    // No entry means the card's origin cannot be reached now, so an error is shown instead.
    if (!entry) {
        setError(QStringLiteral("“") + card.name
                 + QStringLiteral("” isn't available right now. Is its drive, share or server connected?"));
        return;
    }
    if (card.origin.kind() == MediaOrigin::Case::file) {
        // A file card matches a listed item when the item's local path equals the card's key.
        for (const Item &item : std::as_const(m_items)) {
            if (!item.isFolder && item.url && item.url->toLocalFile() == card.key) {
                play(item);  // the player then steps through the listed folder
                return;
            }
        }
    }
    openPlayer({*entry}, 0);
}

std::optional<LibraryCard> MediaLibraryModel::card(const Item &item) const
{
    // Only listed files whose kind is known, in a folder source, become cards.
    if (item.isFolder || !item.kind || m_source.kind != SourceKind::folder || !item.url)
        return std::nullopt;
    return LibraryCard::fromFile(*item.url, *item.kind, subtitleText(item));
}

Thumb MediaLibraryModel::thumbnail(const Item &item) const
{
    if (item.isFolder || m_source.kind != SourceKind::folder || !item.url)
        return Thumb::none();
    return Thumb::file(*item.url);
}

Thumb MediaLibraryModel::thumbnail(const LibraryCard &card)
{
    if (card.origin.kind() != MediaOrigin::Case::file)
        return Thumb::none();
    return Thumb::file(QUrl::fromLocalFile(card.origin.path()));
}

QString MediaLibraryModel::subtitleText(const Item &item)
{
    // The size text, with a note added for items that are converted while they play.
    QString text = ByteCount::text(item.size);
    if (item.needsConversion)
        text += QStringLiteral(" · converted as it plays");
    return text;
}

QString MediaLibraryModel::title() const
{
    switch (m_source.kind) {
    case SourceKind::home:
        return QStringLiteral("Home");
    case SourceKind::hidden:
        return QStringLiteral("Hidden");
    case SourceKind::folder:
        break;
    }
    const QString path = folderPath(m_source.url);
    // A mounted share's name wins over the folder's own name.
    for (const LibraryShares::Share &share : shares())
        if (folderPath(share.mountUrl) == path)
            return share.name;
    return QFileInfo(path).fileName();
}

QList<QPair<QString, QString>> MediaLibraryModel::crumbs() const
{
    QList<QPair<QString, QString>> result;
    QStringList sofar;
    // Each crumb pairs a part with the path up to it: "a/b" gives ("a", "a") and ("b", "a/b").
    for (const QString &part : components(m_path)) {
        sofar.append(part);
        result.append({part, sofar.join(QLatin1Char('/'))});
    }
    return result;
}

std::optional<QString> MediaLibraryModel::prefix(const Source &source, const QString &path)
{
    if (source.kind != SourceKind::folder)
        return std::nullopt;
    QString folder = folderPath(source.url);
    // Cleaning resolves the joined path, e.g. /media/x with "a/../b" gives /media/x/b.
    if (!path.isEmpty())
        folder = QDir::cleanPath(folder + QLatin1Char('/') + path);
    // The trailing slash keeps /media/x/ from matching /media/xy. The root "/" already ends in
    // one.
    return folder == QLatin1String("/") ? folder : folder + QLatin1Char('/');
}

LibraryShares &MediaLibraryModel::sharesSource() const
{
    // Injected shares first, otherwise the current ones.
    return m_shares ? *m_shares : LibraryShares::current();
}

QList<LibraryShares::Share> MediaLibraryModel::shares() const
{
    return sharesSource().mounted();
}

HomeShelves MediaLibraryModel::home() const
{
    // Whether a history file exists was found off the main thread; until then it counts.
    return HomeShelves::compose(m_recents, m_marks, m_folderRows, [this](const QString &path) {
        // Unchecked paths count as present. Checked ones count only if they were found.
        return m_historyFiles.present.contains(path) || !m_historyFiles.checked.contains(path);
    });
}

void MediaLibraryModel::setSource(const Source &source, const QString &path)
{
    // Source and path are compared separately, so a change in one emits only its own signals.
    if (m_source != source) {
        m_source = source;
        m_shownShare = source.kind == SourceKind::folder && isMountedShare(source.url);
        emit sourceChanged();
        emit titleChanged();
    }
    if (m_path != path) {
        m_path = path;
        emit pathChanged();
    }
}

void MediaLibraryModel::setItems(const QList<Item> &items)
{
    if (m_items == items)
        return;
    m_items = items;
    emit itemsChanged();
}

void MediaLibraryModel::setLoading(bool loading)
{
    if (m_loading == loading)
        return;
    m_loading = loading;
    emit loadingChanged();
}

void MediaLibraryModel::setError(const std::optional<QString> &error)
{
    if (m_error == error)
        return;
    m_error = error;
    emit errorChanged();
}

void MediaLibraryModel::setSearch(const QString &search)
{
    if (m_search == search)
        return;
    m_search = search;
    emit searchChanged();
}

void MediaLibraryModel::setRecents(const QList<MediaRecents::Record> &recents)
{
    // The check runs on every call, even with the same recents, so becoming active again re-checks
    // which files still exist.
    checkHistoryFiles(recents);
    if (m_recents == recents)
        return;
    m_recents = recents;
    emit recentsChanged();
}

void MediaLibraryModel::setFolders(const QList<QUrl> &folders)
{
    if (m_folders == folders)
        return;
    m_folders = folders;
    emit foldersChanged();
}

void MediaLibraryModel::checkHistoryFiles(const QList<MediaRecents::Record> &recents)
{
    QStringList paths;
    for (const MediaRecents::Record &record : recents)
        if (record.origin.kind() == MediaOrigin::Case::file)
            paths.append(record.origin.path());
    // Each check bumps the generation, and only the latest check's answer is kept.
    const quint64 generation = ++m_historyGeneration;
    (void)QtConcurrent::run(&listingPool(), [this, guard = m_guard, generation, paths] {
        const QSet<QString> present = LibraryScan::existing(paths);
        guard->post([this, generation, paths, present] {
            if (generation != m_historyGeneration)
                return;
            const QSet<QString> checked(paths.cbegin(), paths.cend());
            // An unchanged answer emits nothing.
            if (checked == m_historyFiles.checked && present == m_historyFiles.present)
                return;
            m_historyFiles = {checked, present};
            emit historyFilesChecked();
        });
    });
}
