#pragma once

#include <QString>
#include <QVariant>

#include <memory>

struct sqlite3;
struct sqlite3_stmt;

// One connection to the library index, a SQLite file with a full-text table of
// names and tags. The file carries our application id and schema version: a file
// that is not SQLite, is someone else's, is of another version or fails its check
// is moved aside (".damaged") and a fresh one made in its place. Not thread-safe:
// one connection per thread.
class IndexDatabase
{
public:
    static constexpr int schemaVersion = 2;
    static constexpr int applicationId = 0x5a4d4958;  // "ZMIX"

    class Statement
    {
    public:
        Statement() = default;
        Statement(sqlite3 *db, const char *sql);
        ~Statement();
        Statement(Statement &&other) noexcept;
        Statement &operator=(Statement &&other) noexcept;

        bool valid() const { return m_statement != nullptr; }
        Statement &bind(int index, qint64 value);
        Statement &bind(int index, double value);
        Statement &bind(int index, const QString &value);  // null string: SQL NULL
        Statement &bindNull(int index);
        // True while a row is there; false at the end or on an error (see code()).
        bool step();
        // step() until done; false on an error.
        bool run();
        void reset();
        int code() const { return m_code; }

        qint64 integer(int column) const;
        double real(int column) const;
        QString text(int column) const;
        bool isNull(int column) const;

    private:
        sqlite3_stmt *m_statement = nullptr;
        int m_code = 0;
    };

    enum class Opened { existing, created, replaced, failed };

    // A file's id holds its kind: each kind's files are one range of ids, which the
    // full-text table narrows to without reading any row.
    static qint64 firstId(int kind) { return qint64(kind + 1) << 40; }

    IndexDatabase();
    ~IndexDatabase();
    IndexDatabase(const IndexDatabase &) = delete;
    IndexDatabase &operator=(const IndexDatabase &) = delete;

    // The writer's connection: makes the schema, sets a bad file aside.
    Opened openForWriting(const QString &file);
    // A reader's connection: never changes the file; false when it is not usable.
    bool openForReading(const QString &file);
    void close();
    bool isOpen() const { return m_db != nullptr; }

    Statement prepare(const char *sql) const { return Statement(m_db, sql); }
    bool exec(const char *sql);
    bool begin() { return exec("BEGIN"); }
    bool commit() { return exec("COMMIT"); }
    qint64 lastInsertId() const;
    // The last failure was the file's, not ours: it must be set aside.
    static bool isDamage(int code);

    // Where the index lives: $XDG_CACHE_HOME/Moxtrel/Index/library.sqlite.
    static QString defaultFile();
    // Moves a file (and its journal files) aside; the new name, empty when it failed.
    static QString setAside(const QString &file);

private:
    bool open(const QString &file, bool write);
    bool valid();
    bool createSchema();

    sqlite3 *m_db = nullptr;
};
