/*
 * Keeps a JSON preferences store in memory and writes it to a file that other stores and processes
 * may share. set changes the in-memory copy at once and queues the change with its before and
 * after values. A writer thread started on first use waits for a quiet spell (or a longest delay)
 * and takes the queue as a numbered batch. Under a lock file it rereads the file and merges each
 * change into what is there, using a per-key merge function when one is registered. Failed batches
 * go back into the queue and are retried. flush waits for the batches holding current changes, and
 * reload adopts the file's contents with queued changes kept on top.
 */
#include "core/Preferences.h"

#include "core/MediaApp.h"
#include "core/PreferencesFile.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QLockFile>
#include <QMutex>
#include <QStandardPaths>
#include <QWaitCondition>

#include <pthread.h>
#include <thread>

namespace {

// Bytes are stored as a one-key object holding base64 text under this key, and object() refuses
// such values.
const QString dataKey = QStringLiteral("$data");

// Data is stored as an object with this one key.
bool dataShaped(const QJsonValue &value)
{
    return value.isObject() && value.toObject().size() == 1 && value.toObject().contains(dataKey);
}

QMutex noticeLock;
// Called when a damaged file has been moved aside. noticeLock guards it because the writer thread
// calls it.
Preferences::SetAsideNotice setAsideNotice;

// Never destroyed: a store made before them is written during static destruction.
QMutex mergeLock;
// Merge functions by key. A key without one takes this copy's value whole, whatever the file
// holds.
QHash<QString, Preferences::Merge> &merges()
{
    static auto *table = new QHash<QString, Preferences::Merge>;
    return *table;
}

QMutex storesLock;
// Every store built and not yet destroyed. flushSamePath and flushAll walk this list under
// storesLock.
QList<Preferences *> &liveStores()
{
    static auto *stores = new QList<Preferences *>;
    return *stores;
}

QString storePath(const QString &id)
{
    // With a config location of ~/.config and id "a.b", this gives ~/.config/a.b/preferences.json.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1Char('/') + id
        + QStringLiteral("/preferences.json");
}

// A change of one key since the writer last took the queue: this copy's value
// before it and now. Either may be undefined (absent).
struct Change
{
    QJsonValue before;
    QJsonValue after;
};

// Combines the file's current value with this copy's change. A registered merge sees theirs,
// before and after, while without one, after simply overwrites the file's value.
QJsonValue merged(const QString &key, const QJsonValue &theirs, const Change &change)
{
    Preferences::Merge merge;
    {
        QMutexLocker lock(&mergeLock);
        // The merge is copied out so that it runs without holding mergeLock.
        merge = merges().value(key);
    }
    return merge ? merge(theirs, change.before, change.after) : change.after;
}

void put(QJsonObject &values, const QString &key, const QJsonValue &value)
{
    // Null and undefined both mean absent, so the key is removed rather than written as null.
    if (value.isUndefined() || value.isNull())
        values.remove(key);
    else
        values.insert(key, value);
}

// Other stores of this process on the same file write what they queued, so
// that a read of the file sees it.
void flushSamePath(const QString &path)
{
    QMutexLocker lock(&storesLock);
    for (Preferences *store : std::as_const(liveStores()))
        if (store->filePath() == path)
            store->flush();
}

// The writer's pause after a failed batch before it retries, cut short by any wake.
constexpr std::chrono::milliseconds retryAfterFailure {2000};

}  // namespace

// One unit of the writer's work. Its number is what flush and adopt compare with taken, finished
// and lastFailed.
struct Preferences::Batch
{
    QHash<QString, Change> changes;
    bool reload = false;
    quint64 number = 0;
};

// State shared between callers and the writer thread, guarded by mutex.
struct Preferences::Queue
{
    QMutex mutex;
    QWaitCondition wake;     // the writer waits for work
    QWaitCondition settled;  // flushes wait for the writer
    QJsonObject values;      // this copy, as readers see it
    QHash<QString, Change> pending;
    // The writer starts a batch once quiet has passed since lastChange or longest has passed since
    // firstChange.
    QElapsedTimer firstChange, lastChange;
    std::chrono::milliseconds quiet {300}, longest {3000};
    quint64 taken = 0;        // batches the writer took
    quint64 finished = 0;     // the last batch it finished
    quint64 lastFailed = 0;   // the last batch it could not write
    // Batches that actually replaced the file, as fileWrites reports.
    quint64 writes = 0;
    int flushers = 0;         // callers waiting: no coalescing
    bool writing = false;
    bool reloadWanted = false;
    bool stopping = false;
    bool giveUp = false;  // a store going away stops waiting for the lock
    std::thread writer;
};

Preferences::Preferences(const QString &filePath, QObject *parent)
    : QObject(parent), m_path(filePath), m_queue(std::make_unique<Queue>())
{
    // Other stores on this path flush first, so this initial read sees what they had queued.
    flushSamePath(m_path);
    m_queue->values = PreferencesFile::read(m_path);
    // The static below is built only on the first construction, so flushAll is registered as a
    // post routine once however many stores exist.
    QMutexLocker lock(&storesLock);
    liveStores().append(this);
    // Written while the application object still stands (the lock file names it),
    // not only by the static stores' destructors.
    static const bool atExit = (qAddPostRoutine([] { flushAll(); }), true);
    Q_UNUSED(atExit);
}

// Leaves the list first so flushAll and flushSamePath no longer reach this store. It then flushes,
// and stops the writer; giveUp lets a writer stuck on the lock file return.
Preferences::~Preferences()
{
    {
        QMutexLocker lock(&storesLock);
        liveStores().removeOne(this);
    }
    flush();
    Queue &q = *m_queue;
    {
        QMutexLocker lock(&q.mutex);
        q.stopping = true;
        q.giveUp = true;
        q.wake.wakeAll();
    }
    // The writer exists only if set or requestReload started it.
    if (q.writer.joinable())
        q.writer.join();
}

Preferences &Preferences::media()
{
    // The store at the suite identifier's path, whichever identity the process runs under.
    static Preferences store(storePath(QLatin1String(MediaApp::moxtrelID)));
    return store;
}

Preferences &Preferences::standard()
{
    // In the suite, standard() and media() are one object, so no two queues write the same file.
    if (MediaApp::isMoxtrel())
        return media();
    static Preferences store(storePath(QLatin1String(MediaApp::appID)));
    return store;
}

QJsonValue Preferences::value(const QString &key) const
{
    QMutexLocker lock(&m_queue->mutex);
    // Reads the in-memory copy, which already holds every set made in this process, written to the
    // file or not.
    return m_queue->values.value(key);
}

bool Preferences::contains(const QString &key) const
{
    return !value(key).isUndefined();
}

std::optional<bool> Preferences::boolean(const QString &key) const
{
    const QJsonValue v = value(key);
    return v.isBool() ? std::optional(v.toBool()) : std::nullopt;
}

std::optional<double> Preferences::number(const QString &key) const
{
    const QJsonValue v = value(key);
    return v.isDouble() ? std::optional(v.toDouble()) : std::nullopt;
}

std::optional<QString> Preferences::string(const QString &key) const
{
    const QJsonValue v = value(key);
    return v.isString() ? std::optional(v.toString()) : std::nullopt;
}

std::optional<QJsonArray> Preferences::array(const QString &key) const
{
    const QJsonValue v = value(key);
    return v.isArray() ? std::optional(v.toArray()) : std::nullopt;
}

std::optional<QJsonObject> Preferences::object(const QString &key) const
{
    const QJsonValue v = value(key);
    // An object shaped like data holds bytes and is reachable only through data().
    if (!v.isObject() || dataShaped(v))
        return std::nullopt;
    return v.toObject();
}

std::optional<QByteArray> Preferences::data(const QString &key) const
{
    return fromDataValue(value(key));
}

QJsonValue Preferences::dataValue(const QByteArray &bytes)
{
    return QJsonObject {{dataKey, QString::fromLatin1(bytes.toBase64())}};
}

std::optional<QByteArray> Preferences::fromDataValue(const QJsonValue &value)
{
    const QJsonObject o = value.toObject();
    // Anything but a one-key object with a string under the key gives no bytes, and so does base64
    // with errors; partial bytes are never returned.
    if (o.size() != 1 || !o.value(dataKey).isString())
        return std::nullopt;
    auto decoded = QByteArray::fromBase64Encoding(o.value(dataKey).toString().toLatin1(),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    return decoded ? std::optional(*decoded) : std::nullopt;
}

void Preferences::set(const QString &key, const QJsonValue &value)
{
    // Null is stored as undefined, so set(key, null) removes the key just as remove() does.
    const QJsonValue stored = value.isNull() ? QJsonValue(QJsonValue::Undefined) : value;
    Queue &q = *m_queue;
    bool differs = false;
    {
        QMutexLocker lock(&q.mutex);
        const QJsonValue old = q.values.value(key);
        differs = old != stored;
        // A key already queued keeps its first before and updates only after, so the change spans
        // everything since the writer last took the queue. For example, with the value 0, set 1
        // then set 2 queues before 0 and after 2.
        if (const auto it = q.pending.find(key); it != q.pending.end()) {
            it->after = stored;
        } else {
            if (q.pending.isEmpty())
                q.firstChange.start();
            q.pending.insert(key, Change {old, stored});
        }
        q.lastChange.start();
        put(q.values, key, stored);
        // The writer thread starts lazily on the first change.
        if (!q.writer.joinable())
            q.writer = std::thread([this] { writerLoop(); });
        q.wake.wakeAll();
    }
    // changed is emitted outside the lock, and only when the visible value moved.
    if (differs)
        emit changed(key);
}

void Preferences::setData(const QString &key, const QByteArray &bytes)
{
    set(key, dataValue(bytes));
}

void Preferences::remove(const QString &key)
{
    set(key, QJsonValue::Undefined);
}

void Preferences::reload()
{
    flushSamePath(m_path);
    Queue &q = *m_queue;
    // A batch taken during the read may or may not be in what was read: read again.
    for (int attempt = 0; attempt < 10; ++attempt) {
        quint64 batch = 0;
        bool busy = false;
        {
            QMutexLocker lock(&q.mutex);
            busy = q.writing;
            batch = q.taken;
        }
        // After ten refused attempts the in-memory copy is left as it was.
        if (!busy && adopt(PreferencesFile::read(m_path), batch))
            return;
        flush();
    }
}

void Preferences::requestReload()
{
    Queue &q = *m_queue;
    // Only raises the flag. The writer reads the file in its own batch and posts the result back
    // to this object's thread for adopt.
    QMutexLocker lock(&q.mutex);
    q.reloadWanted = true;
    if (!q.writer.joinable())
        q.writer = std::thread([this] { writerLoop(); });
    q.wake.wakeAll();
}

bool Preferences::adopt(const QJsonObject &fresh, quint64 batch)
{
    Queue &q = *m_queue;
    QStringList differing;
    {
        QMutexLocker lock(&q.mutex);
        // A batch taken or being written since the file was read may have changed it, so the
        // snapshot could be stale and the caller reads again.
        if (q.writing || q.taken != batch)
            return false;
        QJsonObject next = fresh;
        // What is still queued stays this copy's, measured from the file's values from now on.
        for (auto it = q.pending.begin(); it != q.pending.end(); ++it) {
            const QJsonValue theirs = fresh.value(it.key());
            const QJsonValue mine = merged(it.key(), theirs, *it);
            *it = Change {theirs, mine};
            put(next, it.key(), mine);
        }
        // Keys whose value changed, appeared or vanished each get changed, emitted once the lock
        // is released.
        for (auto it = next.begin(); it != next.end(); ++it)
            if (q.values.value(it.key()) != it.value())
                differing << it.key();
        for (auto it = q.values.begin(); it != q.values.end(); ++it)
            if (!next.contains(it.key()))
                differing << it.key();
        q.values = next;
    }
    for (const QString &key : std::as_const(differing))
        emit changed(key);
    return true;
}

bool Preferences::flush(std::chrono::milliseconds timeout)
{
    Queue &q = *m_queue;
    const QDeadlineTimer deadline(timeout);
    QMutexLocker lock(&q.mutex);
    if (q.pending.isEmpty() && !q.writing)
        return true;
    // first is the oldest batch that holds unwritten changes: the one being written, or else the
    // next one. last is the batch that will take what is pending. With taken 4, writing, and
    // changes pending, first is 4 and last is 5.
    const quint64 first = q.writing ? q.taken : q.taken + 1;
    const quint64 last = q.pending.isEmpty() ? q.taken : q.taken + 1;
    // A nonzero flushers count makes the writer skip its quiet wait.
    ++q.flushers;
    q.wake.wakeAll();
    while (q.finished < last && !deadline.hasExpired())
        q.settled.wait(&q.mutex, deadline);
    --q.flushers;
    // True only when every batch up to last has finished and the most recent failure came before
    // first. On timeout it returns false and the changes stay queued.
    return q.finished >= last && q.lastFailed < first;
}

bool Preferences::flushAll(std::chrono::milliseconds timeout)
{
    bool all = true;
    QMutexLocker lock(&storesLock);
    for (Preferences *store : std::as_const(liveStores()))
        all = store->flush(timeout) && all;
    return all;
}

void Preferences::setCoalescing(std::chrono::milliseconds quiet, std::chrono::milliseconds longest)
{
    QMutexLocker lock(&m_queue->mutex);
    m_queue->quiet = quiet;
    m_queue->longest = longest;
    // Waking the writer makes a waiting batch recompute its deadline with the new spans.
    m_queue->wake.wakeAll();
}

quint64 Preferences::fileWrites() const
{
    QMutexLocker lock(&m_queue->mutex);
    return m_queue->writes;
}

void Preferences::writerLoop()
{
    // Names the thread so that debuggers and process listings show it.
    pthread_setname_np(pthread_self(), "prefs-writer");
    Queue &q = *m_queue;
    QMutexLocker lock(&q.mutex);
    for (;;) {
        while (!q.stopping && q.pending.isEmpty() && !q.reloadWanted)
            q.wake.wait(&q.mutex);
        // Coalesce: wait for a quiet spell, unless someone waits for the file.
        while (!q.stopping && q.flushers == 0 && !q.reloadWanted) {
            // With quiet 300, longest 3000, the last change 100 ms ago and the first 2900 ms ago,
            // the time left is min(200, 100) = 100 ms.
            const qint64 left = std::min(q.quiet.count() - q.lastChange.elapsed(),
                                         q.longest.count() - q.firstChange.elapsed());
            if (left <= 0)
                break;
            q.wake.wait(&q.mutex, QDeadlineTimer(left));
        }
        if (q.stopping)
            return;  // the destructor flushed what it could
        // The queue is taken and the batch numbered under the lock, so any later set goes into the
        // next batch.
        const Batch batch {std::exchange(q.pending, {}), std::exchange(q.reloadWanted, false), ++q.taken};
        q.writing = true;
        // The file work runs without the queue lock, so readers and set are not held up by the
        // disk or the lock file.
        lock.unlock();
        bool written = false;
        const std::optional<QJsonObject> fresh = writeBatch(batch, &written);
        lock.relock();
        q.writing = false;
        q.finished = batch.number;
        q.writes += written ? 1 : 0;
        if (!fresh) {
            // Back into the queue, older than whatever came since.
            q.lastFailed = batch.number;
            for (auto it = batch.changes.cbegin(); it != batch.changes.cend(); ++it) {
                // A change queued since keeps its own after but takes this batch's before, so a
                // merge still sees the state from before both.
                if (const auto later = q.pending.find(it.key()); later != q.pending.end())
                    later->before = it->before;
                else
                    q.pending.insert(it.key(), *it);
            }
            // The returned changes open a new coalescing window.
            q.firstChange.start();
            q.lastChange.start();
        }
        // Flushers are woken whether or not the batch was written, and they check lastFailed.
        q.settled.wakeAll();
        if (batch.reload && fresh) {
            // Adoption runs on this object's thread through a queued call. If a newer batch was
            // taken meanwhile, adopt refuses and another reload is asked for.
            QMetaObject::invokeMethod(
                this,
                [this, snapshot = *fresh, number = batch.number] {
                    if (!adopt(snapshot, number))
                        requestReload();
                },
                Qt::QueuedConnection);
        }
        // After a failure the writer pauses for up to retryAfterFailure, unless a new change,
        // flush or destructor wakes it.
        if (!fresh && !q.stopping)
            q.wake.wait(&q.mutex, QDeadlineTimer(retryAfterFailure));
    }
}

std::optional<QJsonObject> Preferences::writeBatch(const Batch &batch, bool *written)
{
    *written = false;
    if (batch.changes.isEmpty())
        return PreferencesFile::read(m_path);  // a reload with nothing to write
    // The folder may not exist yet on first use.
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    QLockFile lock(m_path + QStringLiteral(".lock"));
    // A lock file older than ten seconds counts as stale and may be taken over.
    lock.setStaleLockTime(10000);
    // Never without the lock; only a store going away gives up waiting.
    while (!lock.tryLock(100)) {
        QMutexLocker queueLock(&m_queue->mutex);
        // Any error other than another holder of the lock fails the batch at once.
        if (lock.error() != QLockFile::LockFailedError || m_queue->giveUp)
            return std::nullopt;
    }
    QString damaged;
    // The file is reread under the lock, so changes made elsewhere are merged in rather than
    // overwritten.
    const QJsonObject fresh = PreferencesFile::read(m_path, &damaged);
    // A damaged file is moved aside and the changes apply over what read returned. The notice goes
    // out only when setAside gave a path.
    if (!damaged.isEmpty()) {
        const QString aside = PreferencesFile::setAside(m_path);
        QMutexLocker noticeLocker(&noticeLock);
        if (!aside.isEmpty() && setAsideNotice)
            setAsideNotice(damaged, aside);
    }
    QJsonObject next = fresh;
    for (auto it = batch.changes.cbegin(); it != batch.changes.cend(); ++it)
        put(next, it.key(), merged(it.key(), fresh.value(it.key()), *it));
    // When merging leaves the file's contents unchanged, nothing is written and written stays
    // false. A damaged file is rewritten even then.
    if (next == fresh && damaged.isEmpty())
        return fresh;
    if (!PreferencesFile::replace(m_path, next))
        return std::nullopt;
    *written = true;
    // The written contents are returned so that a reload batch adopts exactly what is on disk.
    return next;
}

void Preferences::setSetAsideNotice(SetAsideNotice notice)
{
    QMutexLocker lock(&noticeLock);
    setAsideNotice = std::move(notice);
}

// Merges are per key and process-wide, shared by every store.
void Preferences::setMerge(const QString &key, Merge merge)
{
    QMutexLocker lock(&mergeLock);
    merges().insert(key, std::move(merge));
}

// Three-way merge by entry. Keys this copy removed are dropped, keys it added or changed take its
// value, and all other keys keep the file's. For example, theirs {a:1,b:2,c:3}, before {a:1,b:2}
// and after {a:1,b:5} give {a:1,b:5,c:3}.
QJsonObject Preferences::mergeEntries(const QJsonObject &theirs, const QJsonObject &before, const QJsonObject &after)
{
    QJsonObject result = theirs;
    for (auto it = before.begin(); it != before.end(); ++it)
        if (!after.contains(it.key()))
            result.remove(it.key());
    for (auto it = after.begin(); it != after.end(); ++it)
        if (before.value(it.key()) != it.value())
            result.insert(it.key(), it.value());
    return result;
}

QJsonValue Preferences::objectEntries(const QJsonValue &theirs, const QJsonValue &before, const QJsonValue &after)
{
    if (!after.isObject())
        return after;  // removed or replaced by another kind: whole
    // A side that is not a plain object counts as empty, so with an empty before every entry of
    // after is taken.
    const auto asObject = [](const QJsonValue &v) { return v.isObject() && !dataShaped(v) ? v.toObject() : QJsonObject(); };
    return mergeEntries(asObject(theirs), asObject(before), after.toObject());
}

QJsonValue Preferences::dataEntries(const QJsonValue &theirs, const QJsonValue &before, const QJsonValue &after)
{
    const auto decode = [](const QJsonValue &v) -> std::optional<QJsonObject> {
        const std::optional<QByteArray> bytes = fromDataValue(v);
        if (!bytes)
            return std::nullopt;
        const QJsonDocument document = QJsonDocument::fromJson(*bytes);
        return document.isObject() ? std::optional(document.object()) : std::nullopt;
    };
    const std::optional<QJsonObject> mine = decode(after);
    // When this copy's bytes are not a JSON object they replace the stored value whole, while the
    // other sides fall back to empty objects.
    if (!mine)
        return after;
    const QJsonObject result = mergeEntries(decode(theirs).value_or(QJsonObject()),
                                            decode(before).value_or(QJsonObject()), *mine);
    // The merged object is stored back as compact JSON bytes in the data shape.
    return dataValue(QJsonDocument(result).toJson(QJsonDocument::Compact));
}
