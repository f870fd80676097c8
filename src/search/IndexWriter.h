#pragma once

#include "search/FolderMonitors.h"
#include "search/IndexDatabase.h"
#include "search/MediaIndex.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QTimer>

#include <array>
#include <deque>

// The index's one writer, on its own thread: walks the roots folder by folder,
// comparing each with what the index holds, reads the new files' tags, and follows
// the monitors' changes. Work comes in slices of a few tens of milliseconds, so a
// change reported while a large tree is walked is still seen within a second.
class IndexWriter : public QObject
{
    Q_OBJECT

public:
    explicit IndexWriter(const QString &file);
    ~IndexWriter() override;

    // Called on the writer's thread; `request` numbers what the index asked, so its
    // idleness is known to follow the last request.
    void open(quint64 request = 0);
    void setRoots(const QList<MediaIndex::Root> &roots, quint64 request = 0);

signals:
    void changed();
    void idleChanged(bool idle, quint64 lastRequest);
    void replaced(const QString &asideFile);

private:
    struct Root
    {
        qint64 id = 0;
        MediaIndex::Root root;
    };
    struct Visit
    {
        qint64 root = 0;
        QString path;
        bool recurse = true;  // also folders the index already knows
        bool monitor = false;
    };

    void schedule();
    void work();
    bool visit(const Visit &visit);
    bool probe(const QElapsedTimer &slice);
    void folderChanged(const QString &folder);
    void refreshDirty();
    bool removeTree(const QString &path);
    qint64 folderId(qint64 root, const QString &path);
    void queueRoot(const Root &root);
    void damaged();
    void setIdle(bool idle);
    const Root *rootOf(const QString &path) const;

    QString m_file;
    IndexDatabase m_db;
    QList<MediaIndex::Root> m_wanted;
    QHash<QString, Root> m_roots;  // by path: the roots being indexed now
    std::deque<Visit> m_queue;
    QSet<QString> m_dirty;
    QTimer m_dirtyTimer;  // a child, so it moves to the writer's thread with it
    FolderMonitors m_monitors;
    std::array<qint64, 3> m_nextId {};  // per kind
    bool m_opened = false;
    bool m_scheduled = false;
    bool m_moreToProbe = true;
    bool m_changed = false;
    bool m_idle = true;
    quint64 m_request = 0;
};
