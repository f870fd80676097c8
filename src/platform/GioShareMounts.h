#pragma once

#include "platform/ShareMounts.h"

#include <QHash>

#include <memory>

// Mounting through GIO and GVfs. The mount point is the share's folder under GVfs's
// FUSE daemon ($XDG_RUNTIME_DIR/gvfs/…), so every program can read it as files.
// Lives on the main thread: GIO reports on the thread-default main context, which
// Qt's event loop runs.
class GioShareMounts final : public ShareMounts
{
    Q_OBJECT

public:
    explicit GioShareMounts(QObject *parent = nullptr);
    ~GioShareMounts() override;

    void mount(const QUrl &url, const QString &user, const std::optional<QString> &password, MountDone done) override;
    void unmount(const QString &path, UnmountDone done) override;
    QList<Mounted> mounted() const override;

    // How long a mount may take before it counts as unreachable (code 60).
    void setTimeLimit(int milliseconds) { m_limitMs = milliseconds; }

    // The POSIX-style code of a GIO error (domain G_IO_ERROR); `refused` is set when
    // the server turned the credentials down and GVfs asked again.
    static qint32 codeForError(int gioErrorCode, bool credentialsRefused);

    // When the share at `mountPoint` last went away (ms since the epoch), or 0: the
    // FUSE daemon's memory, so kept for the process, not for one object.
    static qint64 unmountedAt(const QString &mountPoint);

private:
    struct Monitor;
    void noteMount(void *mount);
    void forgetMount(void *mount);

    std::unique_ptr<Monitor> m_monitor;
    QHash<void *, QString> m_points;  // GMount* → mount point, known before it goes
    int m_limitMs = 60000;
};
