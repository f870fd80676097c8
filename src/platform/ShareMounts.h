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
        QString mountPoint;  // success: the local folder of the share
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
    // "anonymous"; any question beyond the credentials given is refused. `done` runs
    // on the thread that called, exactly once.
    virtual void mount(const QUrl &url, const QString &user, const std::optional<QString> &password,
                       MountDone done) = 0;
    virtual void unmount(const QString &mountPoint, UnmountDone done) = 0;
    virtual QList<Mounted> mounted() const = 0;

signals:
    // A share went away, by us or by anyone else.
    void unmounted(const QString &mountPoint);
};
