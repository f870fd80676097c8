/*
 * Runs searches against the index through a read-only connection and turns matching rows into
 * hits. search drops a request whose id is no longer the newest, builds the match expression and
 * times fill. fill works kind by kind. For each kind it counts matches up to MediaIndex::countCap,
 * picks a ranked or a newest-first query by that count, and reads up to query.limit hits. Private
 * prefixes are left out both in SQL and again in excluded. A damage code closes the connection, so
 * the next search reopens it through ensureOpen.
 */
#include "search/IndexReader.h"

#include <QElapsedTimer>

namespace {

// Shared head of both row queries. hitFrom reads these columns by position, so their order here
// and there must change together. Callers append the rowid range, the filters and the ORDER BY.
constexpr const char *columns =
    "SELECT d.path, f.name, f.kind, f.size, f.modified, f.duration, f.width, f.height, f.title, f.artist, "
    "f.album, r.path, r.name, r.share, r.online FROM names JOIN files f ON f.id = names.rowid "
    "JOIN folders d ON d.id = f.folder JOIN roots r ON r.id = d.root WHERE names MATCH ?1 ";

MediaIndex::Hit hitFrom(const IndexDatabase::Statement &row)
{
    MediaIndex::Hit hit;
    const QString folder = row.text(0);
    hit.name = row.text(1);
    hit.path = folder + QLatin1Char('/') + hit.name;
    hit.kind = PlayerMediaKind(row.integer(2));
    hit.bytes = row.integer(3);
    // Stored as whole seconds since the epoch, read back as UTC.
    hit.modified = QDateTime::fromSecsSinceEpoch(row.integer(4), Qt::UTC);
    // NULL means no duration was stored, so the field keeps its default.
    if (!row.isNull(5))
        hit.duration = row.real(5);
    if (!row.isNull(6))
        hit.size = QSize(int(row.integer(6)), int(row.integer(7)));
    hit.title = row.text(8);
    hit.artist = row.text(9);
    hit.album = row.text(10);
    const QString root = row.text(11);
    // The folder below its root: with root "/m" and folder "/m/a/b" this gives "a/b", and a file
    // directly in the root gets an empty string.
    hit.folder = folder.size() > root.size() ? folder.mid(root.size() + 1) : QString();
    hit.rootName = row.text(12);
    hit.share = row.integer(13) != 0;
    hit.online = row.integer(14) != 0;
    return hit;
}

bool excluded(const MediaIndex::Query &query, const MediaIndex::Hit &hit)
{
    // A hit is dropped when its path is excluded, or when onlyKeys is set and does not list it.
    if (query.excludedKeys.contains(hit.path) || (query.onlyKeys && !query.onlyKeys->contains(hit.path)))
        return true;
    for (const QString &prefix : query.excludedPrefixes)
        if (hit.path.startsWith(prefix))
            return true;
    return false;
}

// Private folders are left out by the database itself (a range of folder paths per
// folder), so a large private folder cannot crowd the others out of the limit.
QByteArray privateClause(const MediaIndex::Query &query)
{
    QByteArray clause;
    for (int i = 0; i < query.excludedPrefixes.size(); ++i) {
        // Prefix i takes parameters ?10+2i and ?11+2i, the same numbers bindAll fills. For i = 0
        // that is ?10 and ?11, which leaves ?1 to ?4 for the shared values.
        const QByteArray low = QByteArray::number(10 + 2 * i), high = QByteArray::number(11 + 2 * i);
        // Appending '/' to d.path puts the folder named by the prefix itself inside the range, as
        // well as every folder below it.
        clause += "AND NOT (d.path || '/' >= ?" + low + " AND d.path || '/' < ?" + high + ") ";
    }
    return clause;
}

}  // namespace

IndexReader::IndexReader(const QString &file) : m_file(file) {}

bool IndexReader::ensureOpen()
{
    // Opens lazily. After reopen() or a close on damage, this is where the file is opened again.
    return m_db.isOpen() || m_db.openForReading(m_file);
}

void IndexReader::warm()
{
    if (ensureOpen())
        m_db.prepare("SELECT rowid FROM names WHERE names MATCH 'a*' LIMIT 1").step();
}

void IndexReader::reopen()
{
    m_db.close();
}

void IndexReader::search(quint64 id, const MediaIndex::Query &query)
{
    // newest is set from another thread. Only a request still equal to it is worth running.
    if (id != newest.load())
        return;  // overtaken while waiting
    QElapsedTimer clock;
    clock.start();
    MediaIndex::Result result;
    result.id = id;
    const QString match = MediaIndex::matchExpression(query.text);
    // With an empty match no query runs, but a result for this id is still emitted.
    if (!match.isEmpty() && ensureOpen())
        fill(query, match, result);
    // Nanoseconds divided by 1e6 give milliseconds with a fraction.
    result.searchMs = double(clock.nsecsElapsed()) / 1e6;
    emit found(result);
}

void IndexReader::fill(const MediaIndex::Query &query, const QString &match, MediaIndex::Result &result)
{
    QByteArray filters = privateClause(query);
    if (query.onlyKeys) {
        // A few hidden files: their rows by path, then the match among them.
        QStringList ids;
        auto find = m_db.prepare("SELECT f.id FROM files f JOIN folders d ON d.id = f.folder "
                                 "WHERE d.path = ? AND f.name = ?");
        for (const QString &key : *query.onlyKeys) {
            const qsizetype slash = key.lastIndexOf(QLatin1Char('/'));
            // A key splits at its last '/' into folder path and file name. Keys with no row are
            // skipped, and the ids go into the IN list as plain numbers.
            find.bind(1, key.left(slash)).bind(2, key.mid(slash + 1));
            if (find.step())
                ids.append(QString::number(find.integer(0)));
            find.reset();
        }
        filters += "AND f.id IN (" + ids.join(QLatin1Char(',')).toLatin1() + ") ";
    }
    // Each kind's rows are one id range: for kind 0 that is firstId(0) = 2^40 up to firstId(1) =
    // 2^41.
    const QByteArray range = "AND names.rowid >= ?2 AND names.rowid < ?3 ";
    // Without filters the full-text table counts alone, never reading a row.
    auto counts = m_db.prepare(
        filters.isEmpty()
            ? "SELECT count(*) FROM (SELECT rowid FROM names WHERE names MATCH ?1 AND rowid >= ?2 AND rowid < ?3 LIMIT ?4)"
            : QByteArray("SELECT count(*) FROM (SELECT f.id FROM names JOIN files f ON f.id = names.rowid "
                         "JOIN folders d ON d.id = f.folder WHERE names MATCH ?1 ")
                  .append(range)
                  .append(filters)
                  .append("LIMIT ?4)")
                  .constData());
    const QByteArray select = QByteArray(columns).append(range).append(filters);
    // Ranked while few match; past that the ranking would cost more than the goal
    // allows, so the files found last come first.
    auto ranked = m_db.prepare(QByteArray(select).append("ORDER BY rank LIMIT ?4").constData());
    auto newest = m_db.prepare(QByteArray(select).append("ORDER BY names.rowid DESC LIMIT ?4").constData());
    auto bindAll = [&](IndexDatabase::Statement &statement, int kind, qint64 limit) {
        statement.bind(1, match).bind(2, IndexDatabase::firstId(kind)).bind(3, IndexDatabase::firstId(kind + 1));
        statement.bind(4, limit);
        for (int i = 0; i < query.excludedPrefixes.size(); ++i) {
            const QString &prefix = query.excludedPrefixes[i];
            // The upper bound is the prefix with its last character made '0'. For a prefix ending
            // in '/', such as "/m/p/", the range is "/m/p/" to "/m/p0", which holds every folder
            // at or below /m/p.
            statement.bind(10 + 2 * i, prefix).bind(11 + 2 * i, prefix.left(prefix.size() - 1) + QLatin1Char('0'));
        }
    };
    for (const PlayerMediaKind kind : {PlayerMediaKind::video, PlayerMediaKind::audio, PlayerMediaKind::image}) {
        bindAll(counts, int(kind), MediaIndex::countCap);
        // A failed count counts as zero, and the kind is skipped.
        const int count = counts.step() ? int(counts.integer(0)) : 0;
        counts.reset();
        if (count == 0)
            continue;
        result.counts.insert(int(kind), count);
        // A count below the cap is exact, so ranking stays cheap. A count that reached the cap
        // means at least that many match, so rowid order is used instead.
        auto &rows = count < MediaIndex::countCap ? ranked : newest;
        // Hidden files are dropped here: fetching that many more keeps the limit whole.
        bindAll(rows, int(kind), query.limit + query.excludedKeys.size());
        int taken = 0;
        // taken counts only kept hits, so excluded rows do not use up the limit.
        while (taken < query.limit && rows.step()) {
            MediaIndex::Hit hit = hitFrom(rows);
            if (!excluded(query, hit)) {
                result.hits.append(hit);
                ++taken;
            }
        }
        // The code is taken before reset(). On damage the remaining kinds are skipped and the hits
        // found so far are still emitted.
        const bool damage = IndexDatabase::isDamage(rows.code());
        rows.reset();
        if (damage) {
            m_db.close();
            return;
        }
    }
}
