/*
 * Keeps the index file level with the folders on disk. setRoots records the wanted roots in the
 * roots table and queues a Visit for each new one. work runs in queued slices, each slice one
 * transaction: it first visits queued folders, each of which may queue its subfolders, and reads
 * the tags of unprobed files once the queue is empty. Monitor reports reach folderChanged, are
 * gathered for 150 ms and are put at the front of the queue. A damage code ends the slice, and
 * damaged sets the file aside and rebuilds it from the wanted roots.
 */
#include "search/IndexWriter.h"

#include "log/Log.h"
#include "media/MediaFile.h"
#include "search/MediaTags.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>

#include <cerrno>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A slice stops taking new work after this many milliseconds. The check comes between folders and
// between files, so one long folder or tag read can run past it.
constexpr int sliceMs = 40;
// How many unprobed files each query in probe fetches.
constexpr int probeBatch = 32;

struct DirCloser
{
    void operator()(DIR *dir) const { closedir(dir); }
};

// By the name alone, as fast as a hash look-up: an index of a hundred thousand files
// cannot open each one to sniff it.
std::optional<PlayerMediaKind> kindOf(const QString &name)
{
    // Cached per thread by lower-cased extension, misses included, so each extension is looked up
    // only once per thread.
    thread_local QHash<QString, std::optional<PlayerMediaKind>> known;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A name with no dot, or with only a leading one such as ".mp4", gets no kind.
    if (dot <= 0)
        return std::nullopt;
    const QString extension = name.mid(dot + 1).toLower();
    if (const auto it = known.constFind(extension); it != known.constEnd())
        return *it;
    std::optional<PlayerMediaKind> kind;
    // The extension lists are checked first. Only what they lack goes to the MIME database, which
    // matches the made-up name "x.<ext>" by extension alone.
    if (MediaFile::videoExtensions().contains(extension))
        kind = PlayerMediaKind::video;
    else if (MediaFile::audioExtensions().contains(extension))
        kind = PlayerMediaKind::audio;
    else if (QMimeDatabase().mimeTypeForFile(QStringLiteral("x.") + extension, QMimeDatabase::MatchExtension)
                 .name()
                 .startsWith(QLatin1String("image/")))
        kind = PlayerMediaKind::image;
    known.insert(extension, kind);
    return kind;
}

qint64 seconds(const timespec &time)
{
    // Whole seconds only. The same value is stored as modified and compared with it on the next
    // visit.
    return qint64(time.tv_sec);
}

// The upper bound of every path below `folder` (given without its "/"): "/" is
// followed by "0" in code order.
QString pastTree(const QString &folder)
{
    // '/' is followed by '0' in code order, so for "/m" every path "/m/..." lies between "/m/" and
    // "/m0", while "/m2" and "/m-x" fall outside.
    return folder + QLatin1Char('0');
}

}  // namespace

IndexWriter::IndexWriter(const QString &file)
    : m_file(file), m_dirtyTimer(this), m_monitors(this, [this](const QString &folder) { folderChanged(folder); })
{
    // Single-shot: the first change starts a 150 ms window, and changes within it are refreshed
    // together.
    m_dirtyTimer.setSingleShot(true);
    m_dirtyTimer.setInterval(150);
    connect(&m_dirtyTimer, &QTimer::timeout, this, &IndexWriter::refreshDirty);
}

IndexWriter::~IndexWriter() = default;

void IndexWriter::open(quint64 request)
{
    // Keeps the highest request number, so idleChanged always reports the newest one.
    m_request = std::max(m_request, request);
    // Behind the window's own threads for the processor: Linux gives each thread its
    // own nice value (QThread's priorities change nothing under the default policy).
    setpriority(PRIO_PROCESS, gettid(), 10);
    const auto opened = m_db.openForWriting(m_file);
    if (opened == IndexDatabase::Opened::failed) {
        Log::warning(Log::Area::library, QStringLiteral("Library index: can't open its file"));
        emit idleChanged(true, m_request);
        return;
    }
    if (opened == IndexDatabase::Opened::replaced) {
        Log::warning(Log::Area::library, QStringLiteral("Library index: unusable file set aside, rebuilding"));
        emit replaced(m_file + QStringLiteral(".damaged"));
    }
    // Each kind's next id follows the largest id stored in its range, so new ids stay inside
    // firstId(kind) to firstId(kind + 1). An empty range starts at firstId(kind).
    for (int kind = 0; kind < int(m_nextId.size()); ++kind) {
        auto last = m_db.prepare("SELECT max(id) FROM files WHERE id >= ? AND id < ?");
        last.bind(1, IndexDatabase::firstId(kind)).bind(2, IndexDatabase::firstId(kind + 1));
        m_nextId[std::size_t(kind)] = last.step() && !last.isNull(0) ? last.integer(0) + 1 : IndexDatabase::firstId(kind);
    }
    m_opened = true;
    m_moreToProbe = true;
    // Applies the roots asked for before the file was open. Request 0 leaves m_request as it is.
    setRoots(m_wanted);
    schedule();
}

void IndexWriter::setRoots(const QList<MediaIndex::Root> &wanted, quint64 request)
{
    m_request = std::max(m_request, request);
    m_wanted = wanted;
    // Until the file is open, the roots are only recorded, and open applies them.
    if (!m_opened)
        return;
    // A folder inside another root is walked with it, not twice.
    QList<MediaIndex::Root> roots;
    for (const MediaIndex::Root &root : wanted) {
        bool inside = false;
        for (const MediaIndex::Root &other : wanted)
            inside = inside || (other.path != root.path && root.path.startsWith(other.path + QLatin1Char('/')));
        // Roots with an empty path are dropped. Of "/m" and "/m/a" only "/m" is kept.
        if (!inside && !root.path.isEmpty())
            roots.append(root);
    }
    QSet<QString> keep;
    for (const MediaIndex::Root &root : std::as_const(roots))
        keep.insert(root.path);
    // All root changes go into one transaction.
    m_db.begin();
    auto stored = m_db.prepare("SELECT id, path, share, online FROM roots");
    QList<std::tuple<qint64, QString, bool, bool>> known;
    // Every stored root is read into a list first, so the table is not changed while it is being
    // read.
    while (stored.step())
        known.append({stored.integer(0), stored.text(1), stored.integer(2) != 0, stored.integer(3) != 0});
    for (const auto &[id, path, share, online] : std::as_const(known)) {
        if (keep.contains(path))
            continue;
        m_roots.remove(path);
        m_monitors.unwatchTree(path);
        // Visits still queued for the removed root would write its folders back, so they are
        // dropped.
        std::erase_if(m_queue, [root = id](const Visit &visit) { return visit.root == root; });
        if (share) {
            // Unmounted: its files stay findable, shown as offline.
            if (online)
                m_db.prepare("UPDATE roots SET online = 0 WHERE id = ?").bind(1, id).run();
        } else {
            removeTree(path);
            m_db.prepare("DELETE FROM roots WHERE id = ?").bind(1, id).run();
        }
        m_changed = true;
    }
    for (const MediaIndex::Root &root : std::as_const(roots)) {
        // An unchanged root is skipped. A new name or share flag goes on to update the row.
        if (m_roots.contains(root.path) && m_roots[root.path].root == root)
            continue;
        auto find = m_db.prepare("SELECT id FROM roots WHERE path = ?");
        find.bind(1, root.path);
        qint64 id = find.step() ? find.integer(0) : 0;
        if (id) {
            // online = 1 marks a share that went offline as mounted again.
            m_db.prepare("UPDATE roots SET name = ?, share = ?, online = 1 WHERE id = ?")
                .bind(1, root.name)
                .bind(2, qint64(root.share))
                .bind(3, id)
                .run();
        } else {
            m_db.prepare("INSERT INTO roots(path, name, share) VALUES (?, ?, ?)")
                .bind(1, root.path)
                .bind(2, root.name)
                .bind(3, qint64(root.share))
                .run();
            id = m_db.lastInsertId();
        }
        // Only a root new to m_roots is walked. A changed one just has its row updated.
        const bool isNew = !m_roots.contains(root.path);
        m_roots.insert(root.path, Root {id, root});
        if (isNew)
            queueRoot(m_roots[root.path]);
        m_changed = true;
    }
    m_db.commit();
    m_moreToProbe = true;
    schedule();
}

void IndexWriter::queueRoot(const Root &root)
{
    // Roots are walked in full. Only roots that are not shares get folder monitors.
    m_queue.push_back(Visit {root.id, root.root.path, true, !root.root.share});
}

const IndexWriter::Root *IndexWriter::rootOf(const QString &path) const
{
    // The added '/' keeps "/m2" from counting as below "/m".
    for (const Root &root : m_roots)
        if (path == root.root.path || path.startsWith(root.root.path + QLatin1Char('/')))
            return &root;
    return nullptr;
}

void IndexWriter::schedule()
{
    // m_scheduled keeps a second call from queueing a second slice. Nothing runs until open
    // succeeds.
    if (m_scheduled || !m_opened)
        return;
    m_scheduled = true;
    setIdle(false);
    // Queued, so each slice starts from the event loop and timers and monitor reports run between
    // slices.
    QMetaObject::invokeMethod(this, &IndexWriter::work, Qt::QueuedConnection);
}

// One slice: folders first, then tags; the monitors' changes run between slices.
void IndexWriter::work()
{
    m_scheduled = false;
    if (!m_opened)
        return;
    QElapsedTimer slice;
    slice.start();
    // A failed BEGIN is treated like any other failure and leads to damaged().
    bool ok = m_db.begin();
    while (ok && !m_queue.empty() && slice.elapsed() < sliceMs) {
        const Visit next = m_queue.front();
        m_queue.pop_front();
        ok = visit(next);
    }
    // Tags are read only once every queued folder is done, so walking comes first.
    if (ok && m_queue.empty() && m_moreToProbe)
        ok = probe(slice);
    ok = ok && m_db.commit();
    if (!ok) {
        damaged();
        return;
    }
    if (std::exchange(m_changed, false))
        emit changed();
    // Idle only when nothing is queued, nothing is left to probe and no dirty folders are waiting.
    if (!m_queue.empty() || m_moreToProbe)
        schedule();
    else if (!m_dirtyTimer.isActive())
        setIdle(true);
}

// Compares one folder on disk with the index and brings the index level with it.
bool IndexWriter::visit(const Visit &visit)
{
    const QByteArray encoded = QFile::encodeName(visit.path);
    const std::unique_ptr<DIR, DirCloser> dir(opendir(encoded.constData()));
    if (!dir) {
        // Gone (or no longer readable): so is everything the index had below it.
        return removeTree(visit.path);
    }
    const qint64 folder = folderId(visit.root, visit.path);
    // Zero means the folder row could not be found or made. Returning false ends the slice in
    // damaged().
    if (!folder)
        return false;
    struct Known
    {
        qint64 id;
        qint64 size;
        qint64 modified;
    };
    QHash<QString, Known> files;
    auto listed = m_db.prepare("SELECT id, name, size, modified FROM files WHERE folder = ?");
    listed.bind(1, folder);
    while (listed.step())
        files.insert(listed.text(1), Known {listed.integer(0), listed.integer(2), listed.integer(3)});
    if (IndexDatabase::isDamage(listed.code()))
        return false;
    QSet<QString> subfolders;
    // Known folders between "path/" and pastTree(path) that belong to this root, which is every
    // folder below this one.
    auto children = m_db.prepare("SELECT path FROM folders WHERE path > ? AND path < ? AND root = ?");
    children.bind(1, visit.path + QLatin1Char('/')).bind(2, pastTree(visit.path)).bind(3, visit.root);
    while (children.step()) {
        const QString path = children.text(0);
        // Only direct children count: visiting "/m/a" keeps "/m/a/b" and skips "/m/a/b/c".
        if (path.indexOf(QLatin1Char('/'), visit.path.size() + 1) < 0)
            subfolders.insert(path);
    }

    auto insert = m_db.prepare(
        "INSERT INTO files(id, folder, name, kind, size, modified, added) VALUES (?, ?, ?, ?, ?, ?, ?)");
    auto update = m_db.prepare("UPDATE files SET size = ?, modified = ?, probed = 0 WHERE id = ?");
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const int fd = dirfd(dir.get());
    QSet<QString> seenFolders;
    while (const dirent *entry = readdir(dir.get())) {
        // Skips ".", ".." and hidden entries.
        if (entry->d_name[0] == '.')
            continue;
        const QString name = QFile::decodeName(entry->d_name);
        struct stat info {};
        if (entry->d_type == DT_DIR) {
            const QString path = visit.path + QLatin1Char('/') + name;
            seenFolders.insert(path);
            // A refresh (recurse false) walks only subfolders the index does not know yet.
            if (visit.recurse || !subfolders.contains(path))
                m_queue.push_back(Visit {visit.root, path, true, visit.monitor});
            continue;
        }
        const auto kind = kindOf(name);
        const bool unknownType = entry->d_type == DT_UNKNOWN;
        // Entries of a known type and no media extension are skipped without a stat. DT_UNKNOWN
        // must be stat'ed to learn whether it is a folder.
        if (!kind && !unknownType)
            continue;
        // Follows links; a linked folder is left out, so a loop of links cannot trap the walk.
        if (fstatat(fd, entry->d_name, &info, 0) != 0 || (entry->d_type == DT_LNK && S_ISDIR(info.st_mode)))
            continue;
        // A folder found only through stat, when readdir gave DT_UNKNOWN.
        if (S_ISDIR(info.st_mode)) {
            const QString path = visit.path + QLatin1Char('/') + name;
            seenFolders.insert(path);
            if (visit.recurse || !subfolders.contains(path))
                m_queue.push_back(Visit {visit.root, path, true, visit.monitor});
            continue;
        }
        if (!kind || !S_ISREG(info.st_mode))
            continue;
        const qint64 size = qint64(info.st_size), modified = seconds(info.st_mtim);
        const auto known = files.constFind(name);
        if (known == files.constEnd()) {
            qint64 &id = m_nextId[std::size_t(*kind)];
            // The kind's next id is taken and advanced in one step.
            insert.bind(1, id++).bind(2, folder).bind(3, name).bind(4, qint64(*kind)).bind(5, size).bind(6, modified);
            insert.bind(7, now);
            // A failure that is not damage skips just this file.
            if (!insert.run() && IndexDatabase::isDamage(insert.code()))
                return false;
            m_changed = m_moreToProbe = true;
        } else {
            // A change in size or time clears probed, so the file's tags are read again.
            if (known->size != size || known->modified != modified) {
                if (!update.bind(1, size).bind(2, modified).bind(3, known->id).run()
                    && IndexDatabase::isDamage(update.code()))
                    return false;
                m_changed = m_moreToProbe = true;
            }
            // Erasing matched files leaves in the hash only those gone from disk.
            files.erase(known);
        }
    }
    auto remove = m_db.prepare("DELETE FROM files WHERE id = ?");
    for (const Known &gone : std::as_const(files)) {
        if (!remove.bind(1, gone.id).run() && IndexDatabase::isDamage(remove.code()))
            return false;
        m_changed = true;
    }
    // Known subfolders no longer on disk go with their whole trees.
    for (const QString &gone : std::as_const(subfolders))
        if (!seenFolders.contains(gone) && !removeTree(gone))
            return false;
    if (visit.monitor)
        m_monitors.watch(visit.path);
    return true;
}

qint64 IndexWriter::folderId(qint64 root, const QString &path)
{
    auto find = m_db.prepare("SELECT id FROM folders WHERE path = ?");
    find.bind(1, path);
    if (find.step())
        return find.integer(0);
    auto insert = m_db.prepare("INSERT INTO folders(root, path) VALUES (?, ?)");
    // Returns 0 when the insert fails.
    return insert.bind(1, root).bind(2, path).run() ? m_db.lastInsertId() : 0;
}

bool IndexWriter::removeTree(const QString &path)
{
    m_monitors.unwatchTree(path);
    const QString below = path + QLatin1Char('/');
    // Files are deleted first: their subquery finds folder ids that the second statement removes.
    auto files = m_db.prepare("DELETE FROM files WHERE folder IN (SELECT id FROM folders "
                              "WHERE path = ?1 OR (path > ?2 AND path < ?3))");
    auto folders = m_db.prepare("DELETE FROM folders WHERE path = ?1 OR (path > ?2 AND path < ?3)");
    for (auto *statement : {&files, &folders}) {
        statement->bind(1, path).bind(2, below).bind(3, pastTree(path));
        if (!statement->run() && IndexDatabase::isDamage(statement->code()))
            return false;
    }
    m_changed = true;
    return true;
}

// Reads the tags of files not read yet, until the slice is used up.
bool IndexWriter::probe(const QElapsedTimer &slice)
{
    // Files under offline shares wait until their share is online again.
    auto next = m_db.prepare("SELECT f.id, d.path, f.name, f.kind FROM files f JOIN folders d ON d.id = f.folder "
                             "JOIN roots r ON r.id = d.root WHERE f.probed = 0 AND r.online = 1 LIMIT ?");
    auto plain = m_db.prepare("UPDATE files SET probed = 1, duration = ?, width = ?, height = ? WHERE id = ?");
    auto tagged = m_db.prepare("UPDATE files SET probed = 1, duration = ?, width = ?, height = ?, title = ?, "
                               "artist = ?, album = ? WHERE id = ?");
    while (slice.elapsed() < sliceMs) {
        struct Pending
        {
            qint64 id;
            QString path;
            PlayerMediaKind kind;
        };
        QList<Pending> batch;
        // Probed rows no longer match, so each round of the same query fetches the next batch.
        next.bind(1, qint64(probeBatch));
        while (next.step())
            batch.append({next.integer(0), next.text(1) + QLatin1Char('/') + next.text(2),
                          PlayerMediaKind(next.integer(3))});
        if (IndexDatabase::isDamage(next.code()))
            return false;
        next.reset();
        if (batch.isEmpty()) {
            m_moreToProbe = false;
            return true;
        }
        for (const Pending &file : std::as_const(batch)) {
            const MediaTags tags = MediaTags::read(file.path, file.kind);
            // A file with any of the three text tags uses the statement that also writes them,
            // which moves the id from parameter 4 to 7.
            const bool hasTags = !tags.title.isEmpty() || !tags.artist.isEmpty() || !tags.album.isEmpty();
            auto &statement = hasTags ? tagged : plain;
            tags.duration ? statement.bind(1, *tags.duration) : statement.bindNull(1);
            tags.size.isValid() ? statement.bind(2, qint64(tags.size.width())).bind(3, qint64(tags.size.height()))
                                : statement.bindNull(2).bindNull(3);
            int column = 4;
            if (hasTags) {
                statement.bind(4, tags.title).bind(5, tags.artist).bind(6, tags.album);
                column = 7;
                // Only new text tags count as a change worth emitting; duration and size alone do
                // not.
                m_changed = true;
            }
            statement.bind(column, file.id);
            if (!statement.run() && IndexDatabase::isDamage(statement.code()))
                return false;
            // Leaving mid-batch is fine: the rest keep probed = 0 and come back in a later slice.
            if (slice.elapsed() >= sliceMs)
                break;
        }
    }
    return true;
}

void IndexWriter::folderChanged(const QString &folder)
{
    // The set merges repeated reports of one folder.
    m_dirty.insert(folder);
    setIdle(false);
    if (!m_dirtyTimer.isActive())
        m_dirtyTimer.start();
}

// Changed folders go first in the queue, looked at alone; new subfolders are walked.
void IndexWriter::refreshDirty()
{
    // Folders outside every root are dropped. Each goes to the queue's front as a non-recursive,
    // monitored visit.
    for (const QString &folder : std::exchange(m_dirty, {}))
        if (const Root *root = rootOf(folder))
            m_queue.push_front(Visit {root->id, folder, false, true});
    schedule();
}

// The file went bad under us: set it aside and build a new one from the roots.
void IndexWriter::damaged()
{
    Log::warning(Log::Area::library, QStringLiteral("Library index: the file is damaged, rebuilding"));
    // m_wanted is kept, so open() adds the same roots to the new file and walks them again.
    m_db.close();
    m_opened = false;
    m_queue.clear();
    m_roots.clear();
    m_monitors.clear();
    // The name from setAside is emitted as is, which is empty when moving the file failed.
    const QString aside = IndexDatabase::setAside(m_file);
    emit replaced(aside);
    open();
}

void IndexWriter::setIdle(bool idle)
{
    // Emits only on a real change, always with the newest request number.
    if (idle == m_idle)
        return;
    m_idle = idle;
    emit idleChanged(idle, m_request);
}
