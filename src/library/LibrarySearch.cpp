/*
 * Turns Home's search text into MediaIndex queries, and the index's answers into three card lists
 * plus totals. Each query gets an id from MediaIndex::search. arrived takes only the answer whose
 * id equals the latest main query (m_asked) or the latest hidden-item query (m_hiddenAsked), and
 * drops older ones. run rebuilds the query from the text, the hidden marks and, while locked, the
 * private folders. It is called on a text change, on a mark or lock change, and from a half-second
 * timer after index changes. m_searching and m_stale make a change that lands while a query is out
 * trigger one more run once its answer arrives.
 */
#include "library/LibrarySearch.h"

#include "library/LibraryCard.h"
#include "library/MediaMarks.h"
#include "library/PrivateFolderLock.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QTimer>

namespace {

// arrived puts each hit in the group indexed by the hit's kind, so this order must follow
// PlayerMediaKind's values.
constexpr const char *groupTitles[] = {"Videos", "Music", "Pictures"};

}  // namespace

LibrarySearch::LibrarySearch(MediaIndex &index, MediaMarks &marks, PrivateFolderLock &lock,
                             LibraryThumbnails &thumbnails, QObject *parent)
    : QObject(parent), m_index(index), m_marks(marks), m_lock(lock)
{
    for (std::size_t i = 0; i < m_groups.size(); ++i)
        m_groups[i] = std::make_unique<LibraryCardList>(marks, thumbnails, QLatin1String(groupTitles[i]));
    index.prepare();
    connect(&index, &MediaIndex::found, this, &LibrarySearch::arrived);
    connect(&index, &MediaIndex::indexingChanged, this, &LibrarySearch::indexingChanged);
    // A change in indexing or in the results both alter the summary's text, so both are forwarded
    // as summaryChanged.
    connect(this, &LibrarySearch::indexingChanged, this, &LibrarySearch::summaryChanged);
    connect(this, &LibrarySearch::resultsChanged, this, &LibrarySearch::summaryChanged);
    // New files found while results show: asked again, at most twice a second.
    auto *refresh = new QTimer(this);
    refresh->setSingleShot(true);
    refresh->setInterval(500);
    // While a query is out, the rerun is only marked stale and arrived starts it. With no text,
    // nothing is asked.
    connect(refresh, &QTimer::timeout, this, [this] {
        if (m_searching)
            m_stale = true;
        else if (!m_text.isEmpty())
            run();
    });
    // The timer starts only when idle, so a burst of changes gives one timeout 500 ms after its
    // first change, not after its last.
    connect(&index, &MediaIndex::changed, refresh, [refresh] {
        if (!refresh->isActive())
            refresh->start();
    });
    // What is hidden or private changed: the results are asked again at once.
    connect(&marks, &MediaMarks::hiddenChanged, this, &LibrarySearch::run);
    connect(&marks, &MediaMarks::privateFoldersChanged, this, &LibrarySearch::run);
    connect(&lock, &PrivateFolderLock::unlockedChanged, this, &LibrarySearch::run);
}

LibrarySearch::~LibrarySearch() = default;

QList<LibraryCardList *> LibrarySearch::groups() const
{
    QList<LibraryCardList *> all;
    for (const auto &group : m_groups)
        all.append(group.get());
    return all;
}

QQmlListProperty<LibraryCardList> LibrarySearch::groupsProperty()
{
    // The list's data pointer is m_groups itself, and both callbacks cast it back. With only count
    // and at given, QML can read the list but not change it.
    return QQmlListProperty<LibraryCardList>(
        this, &m_groups,
        [](QQmlListProperty<LibraryCardList> *p) {
            return qsizetype(static_cast<decltype(m_groups) *>(p->data)->size());
        },
        [](QQmlListProperty<LibraryCardList> *p, qsizetype i) {
            return (*static_cast<decltype(m_groups) *>(p->data))[std::size_t(i)].get();
        });
}

int LibrarySearch::count() const
{
    int all = 0;
    for (const auto &group : m_groups)
        all += group->count();
    return all;
}

QString LibrarySearch::summary() const
{
    static const std::array<std::pair<const char *, const char *>, 3> words {
        {{"video", "videos"}, {"song", "songs"}, {"picture", "pictures"}}};
    QStringList parts;
    bool cut = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const int total = m_totals.value(qsizetype(i));
        if (total > 0)
            parts.append(QLocale().toString(std::min(total, MediaIndex::countCap - 1))
                         + (total >= MediaIndex::countCap ? QStringLiteral("+ ") : QStringLiteral(" "))
                         + QLatin1String(total == 1 ? words[i].first : words[i].second));
        // cut is set by any group with more matches than limit: 75 videos add "(the first 60 of
        // each shown)".
        cut = cut || total > limit;
    }
    QString text = parts.join(QStringLiteral(" · "));
    if (cut)
        text += QStringLiteral(" (the first %1 of each shown)").arg(limit);
    if (indexing())
        text += QStringLiteral(" · still looking through your folders");
    return text;
}

void LibrarySearch::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    emit textChanged();
    run();
}

void LibrarySearch::run()
{
    // Whitespace-only text counts as empty. m_asked goes to 0, and an empty result with id 0 is
    // passed straight to arrived, which accepts it and clears every group and total. Any later
    // answer to an older query then mismatches and is dropped.
    if (m_text.trimmed().isEmpty()) {
        m_asked = 0;
        arrived({});
        return;
    }
    MediaIndex::Query query;
    query.text = m_text;
    query.limit = limit;
    const QList<QString> hidden = m_marks.hidden().keys();
    query.excludedKeys = QSet<QString>(hidden.begin(), hidden.end());
    // Private folders are left out by path prefix, and only while the lock is closed.
    if (!m_lock.unlocked())
        query.excludedPrefixes = m_marks.privateFolders();
    // Cleared here, because the query asked now already sees the index as it is.
    m_stale = false;
    setSearching(true);
    // search returns the id its answer will carry; keeping only the latest id makes arrived ignore
    // answers to earlier queries.
    m_asked = m_index.search(query);
}

void LibrarySearch::matchHidden(const QString &text, const QSet<QString> &keys)
{
    if (text.trimmed().isEmpty() || keys.isEmpty()) {
        m_hiddenAsked = 0;
        m_hiddenMatches.clear();
        emit hiddenMatched();
        return;
    }
    MediaIndex::Query query;
    query.text = text;
    query.onlyKeys = keys;
    // The limit is the number of keys, so every matching hidden key can come back.
    query.limit = int(keys.size());
    m_hiddenAsked = m_index.search(query);
}

void LibrarySearch::arrived(const MediaIndex::Result &result)
{
    // Checked first. A zero id never matches here, so the empty result run sends itself is not
    // taken as a hidden answer.
    if (result.id && result.id == m_hiddenAsked) {
        m_hiddenMatches.clear();
        for (const MediaIndex::Hit &hit : result.hits)
            m_hiddenMatches.insert(hit.path);
        emit hiddenMatched();
        return;
    }
    if (result.id != m_asked)
        return;
    std::array<QList<LibraryTile>, 3> tiles;
    for (const MediaIndex::Hit &hit : result.hits) {
        const LibraryCard card = LibraryCard::make(hit.path, hit.name, rawValue(hit.kind), MediaOrigin::file(hit.path),
                                                   subtitle(hit));
        // The hit's kind, as an index, picks its group's tile list.
        tiles[std::size_t(hit.kind)].append(LibraryTile::fromCard(card));
    }
    QList<int> totals;
    for (std::size_t i = 0; i < m_groups.size(); ++i) {
        m_groups[i]->setTiles(tiles[i]);
        // The counts are the index's totals before the limit; a group missing from them counts 0.
        totals.append(result.counts.value(int(i)));
    }
    m_totals = totals;
    emit resultsChanged();
    setSearching(false);
    // An index change arrived while this query was out, so the answer may already be old: ask
    // again.
    if (m_stale)
        run();
}

// Root "Movies" and folder "Action/90s" give "Movies › Action › 90s"; a song with an artist
// becomes "Artist · Movies › Action › 90s", and " · offline" is added when the root can't be
// reached.
QString LibrarySearch::subtitle(const MediaIndex::Hit &hit)
{
    QString folder = hit.rootName;
    // The folder is copied first, because replace changes its string in place.
    if (!hit.folder.isEmpty())
        folder += QStringLiteral(" › ") + QString(hit.folder).replace(QLatin1Char('/'), QStringLiteral(" › "));
    if (hit.kind == PlayerMediaKind::audio && !hit.artist.isEmpty())
        folder = hit.artist + QStringLiteral(" · ") + folder;
    if (!hit.online)
        folder += QStringLiteral(" · offline");
    return folder;
}

void LibrarySearch::setRoots(const QList<QUrl> &folders, const QList<LibraryShares::Share> &shares)
{
    QList<MediaIndex::Root> roots;
    for (const QUrl &folder : folders) {
        const QString path = QDir::cleanPath(folder.toLocalFile());
        // A URL with no local path gives an empty path and is skipped. cleanPath drops a trailing
        // slash, so the root's name is its last folder name.
        if (!path.isEmpty())
            roots.append({path, QFileInfo(path).fileName(), false});
    }
    for (const LibraryShares::Share &share : shares)
        roots.append({QDir::cleanPath(share.mountUrl.toLocalFile()), share.name, true});
    m_index.setRoots(roots);
    m_index.start();
}

void LibrarySearch::setSearching(bool searching)
{
    // Emits only on a real change, so repeated calls with the same value stay quiet.
    if (searching == m_searching)
        return;
    m_searching = searching;
    emit searchingChanged();
}
