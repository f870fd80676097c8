#pragma once

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

typedef struct _GFileMonitor GFileMonitor;

// One GIO file monitor (inotify) per local folder: any change in a folder (a file
// made, written, renamed, moved or deleted) calls `changed` with that folder, on the
// thread of `context`. Folders only: a folder's monitor also sees its subfolders
// come and go, so each folder of a tree gets its own.
class FolderMonitors
{
public:
    FolderMonitors(QObject *context, std::function<void(const QString &folder)> changed);
    ~FolderMonitors();
    FolderMonitors(const FolderMonitors &) = delete;
    FolderMonitors &operator=(const FolderMonitors &) = delete;

    void watch(const QString &folder);
    // The folder and every folder below it.
    void unwatchTree(const QString &folder);
    void clear();
    int count() const { return int(m_monitors.size()); }

private:
    QPointer<QObject> m_context;
    std::function<void(const QString &)> m_changed;
    QMap<QString, GFileMonitor *> m_monitors;
};
