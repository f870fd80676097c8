#pragma once

#include "media/PlayerMediaKind.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QSet>
#include <QSize>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class IndexReader;
class IndexWriter;
class QThread;

// One index of every media file of the library's folders and mounted shares: names,
// kinds, sizes, dates and what the files say of themselves, searchable by name and
// tag as one types. A writer thread builds it in the background and keeps it fresh
// (file monitors on local folders, a rescan when a share mounts); searches run on a
// reader thread and answer by signal. The file survives the process, so a relaunch
// answers at once while the writer checks for changes. Made and used on the main
// thread.
class MediaIndex : public QObject
{
    Q_OBJECT

public:
    struct Root
    {
        QString path;  // absolute, no trailing "/"
        QString name;  // shown with the results: the folder's or server's name
        bool share = false;  // a mounted share: no monitors; kept, offline, when it goes
        friend bool operator==(const Root &, const Root &) = default;
    };

    struct Query
    {
        QString text;
        QStringList excludedPrefixes;  // folders ("/a/b/") whose files never show
        QSet<QString> excludedKeys;  // files that never show
        std::optional<QSet<QString>> onlyKeys;  // set: only these files
        int limit = 60;  // per kind
    };

    struct Hit
    {
        QString path;
        QString name;
        PlayerMediaKind kind = PlayerMediaKind::video;
        qint64 bytes = 0;
        QDateTime modified;
        std::optional<double> duration;
        QSize size;
        QString title;
        QString artist;
        QString album;
        QString folder;  // the file's folder inside its root, "" at the top
        QString rootName;
        bool share = false;
        bool online = true;
    };

    struct Result
    {
        quint64 id = 0;
        QList<Hit> hits;  // videos, then songs, then pictures; best first in each
        QHash<int, int> counts;  // matches per PlayerMediaKind (as int), before limits, up to countCap
        double searchMs = 0;  // time on the searcher's thread (benchmarks)
    };

    // Matches are counted up to this many; so many are shown newest first, unranked.
    static constexpr int countCap = 1001;

    // Empty `file`: the index in the user's cache folder.
    explicit MediaIndex(const QString &file = {}, QObject *parent = nullptr);
    ~MediaIndex() override;

    QString file() const { return m_file; }
    // Starts the writer: opens (or remakes) the file and checks the roots set so far.
    void start();
    bool started() const { return m_started; }
    // The folders and shares to index; local ones missing from the list are forgotten,
    // shares missing from it go offline.
    void setRoots(const QList<Root> &roots);
    QList<Root> roots() const { return m_roots; }
    // Answers with found(); an answer for an older search may come, its id tells.
    quint64 search(const Query &query);
    // Work left: folders to scan, files to read.
    bool indexing() const { return m_indexing; }

    // Opens the searcher's connection ahead of the first search.
    void prepare();
    // Blocks until the writer has nothing left to do (tests and benchmarks only).
    bool waitUntilIdle(int timeoutMs);

    // Splits a typed text into the full-text query it stands for: each word a prefix.
    static QString matchExpression(const QString &text);

signals:
    void found(const MediaIndex::Result &result);
    // The index's contents changed: a search shown may be out of date.
    void changed();
    void indexingChanged();
    // The file was not usable and was set aside; a new one is being built.
    void replaced(const QString &asideFile);

private:
    void writerIdle(bool idle, quint64 lastRequest);
    void setIndexing(bool indexing);

    QString m_file;
    std::unique_ptr<QThread> m_writerThread;
    std::unique_ptr<QThread> m_readerThread;
    IndexWriter *m_writer = nullptr;  // lives on its thread, deleted when it ends
    IndexReader *m_reader = nullptr;
    QList<Root> m_roots;
    quint64 m_lastSearch = 0;
    quint64 m_requests = 0;  // asked of the writer; idle only once it has taken the last
    bool m_started = false;
    bool m_indexing = false;
};

Q_DECLARE_METATYPE(MediaIndex::Result)
Q_DECLARE_METATYPE(MediaIndex::Query)
Q_DECLARE_METATYPE(QList<MediaIndex::Root>)
