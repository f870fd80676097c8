/*
 * Wraps one SQLite connection for the search index, plus a small RAII Statement around a prepared
 * query. A Statement binds by index, steps row by row and reads columns. run drains a statement
 * and resets it for reuse, keeping the last result code. Opening for writing checks an existing
 * file cheaply, sets a damaged or foreign file aside, and builds the schema in one transaction.
 * That transaction also stamps the application id and schema version that later opens check.
 */
#include "search/IndexDatabase.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <sqlite3.h>

namespace {

// Folders by path, files by folder and name; the full-text table mirrors the
// searchable columns of files through triggers, holding no copy of its own.
constexpr const char *schema = R"sql(
CREATE TABLE roots(id INTEGER PRIMARY KEY, path TEXT NOT NULL UNIQUE, name TEXT NOT NULL,
                   share INTEGER NOT NULL, online INTEGER NOT NULL DEFAULT 1);
CREATE TABLE folders(id INTEGER PRIMARY KEY, root INTEGER NOT NULL, path TEXT NOT NULL UNIQUE);
CREATE INDEX folders_root ON folders(root);
CREATE TABLE files(id INTEGER PRIMARY KEY, folder INTEGER NOT NULL, name TEXT NOT NULL,
                   kind INTEGER NOT NULL, size INTEGER NOT NULL, modified INTEGER NOT NULL,
                   added INTEGER NOT NULL, probed INTEGER NOT NULL DEFAULT 0,
                   duration REAL, width INTEGER, height INTEGER, title TEXT, artist TEXT, album TEXT,
                   UNIQUE(folder, name));
CREATE INDEX files_unprobed ON files(probed) WHERE probed = 0;
CREATE VIRTUAL TABLE names USING fts5(name, title, artist, album, content='files', content_rowid='id',
                                      tokenize='unicode61 remove_diacritics 2', prefix='1 2 3');
CREATE TRIGGER files_ai AFTER INSERT ON files BEGIN
  INSERT INTO names(rowid, name, title, artist, album) VALUES (new.id, new.name, new.title, new.artist, new.album);
END;
CREATE TRIGGER files_ad AFTER DELETE ON files BEGIN
  INSERT INTO names(names, rowid, name, title, artist, album)
  VALUES ('delete', old.id, old.name, old.title, old.artist, old.album);
END;
CREATE TRIGGER files_au AFTER UPDATE OF name, title, artist, album ON files BEGIN
  INSERT INTO names(names, rowid, name, title, artist, album)
  VALUES ('delete', old.id, old.name, old.title, old.artist, old.album);
  INSERT INTO names(rowid, name, title, artist, album) VALUES (new.id, new.name, new.title, new.artist, new.album);
END;
)sql";

}  // namespace

IndexDatabase::Statement::Statement(sqlite3 *db, const char *sql)
{
    // Without a connection the statement stays null, and step reports no row.
    if (db)
        m_code = sqlite3_prepare_v2(db, sql, -1, &m_statement, nullptr);
}

IndexDatabase::Statement::~Statement()
{
    // sqlite3_finalize does nothing on a null statement, so moved-from or unprepared statements
    // need no check.
    sqlite3_finalize(m_statement);
}

IndexDatabase::Statement::Statement(Statement &&other) noexcept
    : m_statement(std::exchange(other.m_statement, nullptr)), m_code(other.m_code)
{}

IndexDatabase::Statement &IndexDatabase::Statement::operator=(Statement &&other) noexcept
{
    if (this != &other) {
        sqlite3_finalize(m_statement);
        m_statement = std::exchange(other.m_statement, nullptr);
        m_code = other.m_code;
    }
    return *this;
}

IndexDatabase::Statement &IndexDatabase::Statement::bind(int index, qint64 value)
{
    sqlite3_bind_int64(m_statement, index, value);
    return *this;
}

IndexDatabase::Statement &IndexDatabase::Statement::bind(int index, double value)
{
    sqlite3_bind_double(m_statement, index, value);
    return *this;
}

IndexDatabase::Statement &IndexDatabase::Statement::bind(int index, const QString &value)
{
    // A null QString binds SQL NULL, while an empty non-null one binds empty text.
    if (value.isNull())
        return bindNull(index);
    const QByteArray utf8 = value.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes, because utf8 is freed when this returns.
    sqlite3_bind_text(m_statement, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    return *this;
}

IndexDatabase::Statement &IndexDatabase::Statement::bindNull(int index)
{
    sqlite3_bind_null(m_statement, index);
    return *this;
}

bool IndexDatabase::Statement::step()
{
    if (!m_statement)
        return false;
    // m_code keeps SQLITE_ROW, SQLITE_DONE or the error, for run, valid and callers reading
    // code().
    m_code = sqlite3_step(m_statement);
    return m_code == SQLITE_ROW;
}

bool IndexDatabase::Statement::run()
{
    // Rows are drained and discarded; success means the final code was SQLITE_DONE.
    while (step()) {}
    const bool done = m_code == SQLITE_DONE;
    // Resetting and clearing the bindings lets the same statement be bound and run again.
    reset();
    return done;
}

void IndexDatabase::Statement::reset()
{
    sqlite3_reset(m_statement);
    sqlite3_clear_bindings(m_statement);
}

qint64 IndexDatabase::Statement::integer(int column) const
{
    return sqlite3_column_int64(m_statement, column);
}

double IndexDatabase::Statement::real(int column) const
{
    return sqlite3_column_double(m_statement, column);
}

QString IndexDatabase::Statement::text(int column) const
{
    const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(m_statement, column));
    // SQL NULL yields a null QString. The byte count is read after the text, so it measures the
    // UTF-8 form just returned.
    return data ? QString::fromUtf8(data, sqlite3_column_bytes(m_statement, column)) : QString();
}

bool IndexDatabase::Statement::isNull(int column) const
{
    return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}

IndexDatabase::IndexDatabase() = default;

IndexDatabase::~IndexDatabase()
{
    close();
}

void IndexDatabase::close()
{
    // sqlite3_close_v2 accepts null, so close may be called any number of times.
    sqlite3_close_v2(m_db);
    m_db = nullptr;
}

bool IndexDatabase::open(const QString &file, bool write)
{
    close();
    // With NOMUTEX the connection does no locking of its own, so one thread at a time must use it.
    const int flags = write ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX
                            : SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(QFile::encodeName(file).constData(), &m_db, flags, nullptr) != SQLITE_OK) {
        close();
        return false;
    }
    // Waits up to 2 s for another connection's lock before reporting busy.
    sqlite3_busy_timeout(m_db, 2000);
    return true;
}

bool IndexDatabase::exec(const char *sql)
{
    return m_db && sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

qint64 IndexDatabase::lastInsertId() const
{
    return sqlite3_last_insert_rowid(m_db);
}

bool IndexDatabase::isDamage(int code)
{
    // Extended result codes keep the primary code in the low byte.
    const int primary = code & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB || primary == SQLITE_SCHEMA;
}

// Ours, of this version, and whole as far as a cheap look can tell: a full check of
// a large file would hold up the first search.
bool IndexDatabase::valid()
{
    Statement id = prepare("PRAGMA application_id");
    if (!id.step() || id.integer(0) != applicationId)
        return false;
    Statement version = prepare("PRAGMA user_version");
    if (!version.step() || version.integer(0) != schemaVersion)
        return false;
    // The cross join touches all three tables. An empty folders or files table gives no row, so
    // SQLITE_DONE passes as well; a missing table fails the prepare.
    Statement tables = prepare("SELECT count(*) FROM roots, (SELECT 1 FROM folders LIMIT 1), "
                               "(SELECT 1 FROM files LIMIT 1)");
    if (!tables.valid() || (!tables.step() && tables.code() != SQLITE_DONE))
        return false;
    // A prefix MATCH exercises the full-text index; a hit or no hit both pass, and only an error
    // fails.
    Statement fts = prepare("SELECT rowid FROM names WHERE names MATCH 'a*' LIMIT 1");
    return fts.valid() && (fts.step() || fts.code() == SQLITE_DONE);
}

bool IndexDatabase::createSchema()
{
    if (!exec("BEGIN") || !exec(schema))
        return false;
    const QByteArray pragmas = QByteArray("PRAGMA application_id = ") + QByteArray::number(applicationId)
                               + "; PRAGMA user_version = " + QByteArray::number(schemaVersion) + ";";
    return exec(pragmas.constData()) && exec("COMMIT");
}

IndexDatabase::Opened IndexDatabase::openForWriting(const QString &file)
{
    QDir().mkpath(QFileInfo(file).absolutePath());
    const bool existed = QFile::exists(file);
    Opened result = existed ? Opened::existing : Opened::created;
    // An existing file that fails to open or to validate is renamed away, and a new one is created
    // in its place.
    if (existed && (!open(file, true) || !valid())) {
        close();
        if (setAside(file).isEmpty())
            return Opened::failed;
        result = Opened::replaced;
    }
    // The connection is still open here only for a valid existing file.
    if (!isOpen() && !open(file, true))
        return Opened::failed;
    // A cache: losing the last moments to a crash only costs a rescan.
    exec("PRAGMA journal_mode = WAL; PRAGMA synchronous = OFF; PRAGMA temp_store = MEMORY");
    // Only a created or replaced file gets the schema.
    if (result != Opened::existing && !createSchema()) {
        close();
        return Opened::failed;
    }
    return result;
}

bool IndexDatabase::openForReading(const QString &file)
{
    // Opening for reading checks only the application id, not the schema version or the tables.
    if (!QFile::exists(file) || !open(file, false))
        return false;
    Statement id = prepare("PRAGMA application_id");
    if (!id.step() || id.integer(0) != applicationId) {
        close();
        return false;
    }
    return true;
}

QString IndexDatabase::defaultFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
           + QStringLiteral("/Moxtrel/Index/library.sqlite");
}

QString IndexDatabase::setAside(const QString &file)
{
    const QString aside = file + QStringLiteral(".damaged");
    // At most one damaged copy is kept: an earlier .damaged file is removed first.
    QFile::remove(aside);
    // A failed rename returns empty, which openForWriting reports as failure.
    if (QFile::exists(file) && !QFile::rename(file, aside))
        return {};
    // The old database's write-ahead log, shared-memory and journal files are removed too, so the
    // new file does not pick them up.
    for (const char *suffix : {"-wal", "-shm", "-journal"})
        QFile::remove(file + QLatin1String(suffix));
    return aside;
}
