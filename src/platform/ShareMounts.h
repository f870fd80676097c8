#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

// The system's share mounting, behind a seam so that the store above it can be
// tested with outcomes no local server produces. Statuses are POSIX-style codes:
// 0 success, 2 not found, 13 credentials refused, 17 already mounted, 45 not
// supported, 60 unreachable or timed out, 61 refused, -128 cancelled; anything else
// keeps a stable code of its own.
class ShareMounts : public QObject
{
    Q_OBJECT

public:
    struct Outcome
    {
        qint32 code = 0;
        QString mountPoint;  // success: the local folder asked for, at or below the share's root
    };
    // A mounted share: the network URL it came from and its local folder.
    struct Mounted
    {
        QUrl remountUrl;
        QString mountPoint;
    };
    using MountDone = std::function<void(const Outcome &)>;
    // None on success, else the system's description of the failure.
    using UnmountDone = std::function<void(const std::optional<QString> &error)>;

    using QObject::QObject;

    // Never shows a dialog: a guest mount (empty user, no or empty password) answers
    // "anonymous"; any question beyond the credentials given is refused. A URL with a
    // path opens that folder of the share; a folder that isn't there fails with 2.
    // `done` runs on the thread that called, exactly once.
    virtual void mount(const QUrl &url, const QString &user, const std::optional<QString> &password,
                       MountDone done) = 0;
    // Unmounts the share whose folder holds `path`.
    virtual void unmount(const QString &path, UnmountDone done) = 0;
    virtual QList<Mounted> mounted() const = 0;

    // True when `path` is the folder `root` or lies below it.
    static bool holds(const QString &root, const QString &path)
    {
        return !root.isEmpty() && (path == root || (path.startsWith(root) && path.at(root.size()) == u'/'));
    }

signals:
    // A share went away, by us or by anyone else: the folder of its root.
    void unmounted(const QString &mountPoint);
};
