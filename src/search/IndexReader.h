#pragma once

#include "search/IndexDatabase.h"
#include "search/MediaIndex.h"

#include <QObject>

#include <atomic>

// The searches, on their own thread with their own read-only connection, so a
// search never waits for the writer. Only the newest search asked for runs: those
// overtaken while waiting are dropped.
class IndexReader : public QObject
{
    Q_OBJECT

public:
    explicit IndexReader(const QString &file);

    // Called on the reader's thread.
    void search(quint64 id, const MediaIndex::Query &query);
    // Opens the file and reads its schema, so the first search costs no more than the next.
    void warm();
    // The file was replaced: the next search opens it anew.
    void reopen();

    std::atomic<quint64> newest {0};

signals:
    void found(const MediaIndex::Result &result);

private:
    bool ensureOpen();
    void fill(const MediaIndex::Query &query, const QString &match, MediaIndex::Result &result);

    QString m_file;
    IndexDatabase m_db;
};
