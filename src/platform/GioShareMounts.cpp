// GIO's headers use "signals" as a field name: include them before Qt's macros.
#include <gio/gio.h>

#include "platform/GioShareMounts.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QPointer>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <cerrno>

namespace {

struct Unref
{
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T> using Owned = std::unique_ptr<T, Unref>;
struct ErrorFree
{
    void operator()(GError *error) const { g_error_free(error); }
};
using Error = std::unique_ptr<GError, ErrorFree>;
struct CharFree
{
    void operator()(char *text) const { g_free(text); }
};
using Text = std::unique_ptr<char, CharFree>;

QString pathOf(GMount *mount)
{
    Owned<GFile> root(g_mount_get_root(mount));
    Text path(root ? g_file_get_path(root.get()) : nullptr);
    return path ? QString::fromUtf8(path.get()) : QString();
}

// The credentials of one mount and what became of the questions GVfs asked.
struct Answers
{
    QString user, domain;
    std::optional<QString> password;
    bool guest = false;
    int asked = 0;
    bool refused = false;
};

// "DOMAIN\user" and "DOMAIN;user" name a Windows domain; a plain name takes the
// domain the server offers.
void splitDomain(Answers &answers)
{
    for (QChar separator : {QChar(u'\\'), QChar(u';')}) {
        const qsizetype at = answers.user.indexOf(separator);
        if (at > 0) {
            answers.domain = answers.user.left(at);
            answers.user = answers.user.mid(at + 1);
            return;
        }
    }
}

void askPassword(GMountOperation *op, const char *, const char *, const char *defaultDomain, GAskPasswordFlags flags,
                 gpointer data)
{
    auto *answers = static_cast<Answers *>(data);
    // GVfs asks again only when the last answer was turned down; a second answer
    // would be the same, so stop here and report the refusal.
    if (answers->asked++ > 0) {
        answers->refused = true;
        g_mount_operation_reply(op, G_MOUNT_OPERATION_ABORTED);
        return;
    }
    if (answers->guest) {
        if (!(flags & G_ASK_PASSWORD_ANONYMOUS_SUPPORTED)) {
            answers->refused = true;
            g_mount_operation_reply(op, G_MOUNT_OPERATION_ABORTED);
            return;
        }
        g_mount_operation_set_anonymous(op, TRUE);
    } else {
        g_mount_operation_set_anonymous(op, FALSE);
        g_mount_operation_set_username(op, answers->user.toUtf8().constData());
        g_mount_operation_set_password(op, answers->password.value_or(QString()).toUtf8().constData());
        const QByteArray domain = answers->domain.isEmpty() ? QByteArray(defaultDomain ? defaultDomain : "")
                                                            : answers->domain.toUtf8();
        g_mount_operation_set_domain(op, domain.constData());
    }
    g_mount_operation_set_password_save(op, G_PASSWORD_SAVE_NEVER);
    g_mount_operation_reply(op, G_MOUNT_OPERATION_HANDLED);
}

// Any other question ("trust this certificate?", "which program to close?") is one
// only the user could answer; with no dialog, the answer is no.
void refuseQuestion(GMountOperation *op, const char *, const char **, gpointer)
{
    g_mount_operation_reply(op, G_MOUNT_OPERATION_ABORTED);
}
void refuseProcesses(GMountOperation *op, const char *, GArray *, const char **, gpointer)
{
    g_mount_operation_reply(op, G_MOUNT_OPERATION_ABORTED);
}

Owned<GMountOperation> silentOperation(Answers *answers)
{
    Owned<GMountOperation> op(g_mount_operation_new());
    if (answers)
        g_signal_connect(op.get(), "ask-password", G_CALLBACK(askPassword), answers);
    g_signal_connect(op.get(), "ask-question", G_CALLBACK(refuseQuestion), nullptr);
    g_signal_connect(op.get(), "show-processes", G_CALLBACK(refuseProcesses), nullptr);
    return op;
}

// GVfs's SMB backend reports what libsmbclient said only as the text of its errno
// inside a general failure ("Failed to mount Windows share: No such file or
// directory"). The text comes from g_strerror in this process's own locale, so the
// same call recognises it.
std::optional<qint32> codeFromErrnoText(const char *message)
{
    static const std::pair<int, qint32> errnos[] = {
        {ENOENT, 2},        {EACCES, 13},      {EPERM, 13},     {ECONNREFUSED, 61}, {ETIMEDOUT, 60},
        {EHOSTUNREACH, 65}, {ENETUNREACH, 51}, {EHOSTDOWN, 64}, {ENOTSUP, 45},
    };
    const QByteArray text(message);
    for (const auto &[number, code] : errnos)
        if (text.endsWith(QByteArray(": ") + g_strerror(number)))
            return code;
    return std::nullopt;
}

const char *const timedOutKey = "zm-timed-out";

// GVfs hands a mount asked for while another of the same server is under way the
// first one's answer (after a refused login: "cancelled"), never its own: mounts of
// one server go one at a time, in the order asked. Main thread only.
QHash<QString, QList<std::function<void()>>> &waitingByServer()
{
    static QHash<QString, QList<std::function<void()>>> waiting;
    return waiting;
}

QString serverOf(const QUrl &url)
{
    return url.adjusted(QUrl::RemovePath | QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment)
        .toString()
        .toLower();
}

// Runs `start` now when no mount of `server` is under way, else once those before it end.
void queueForServer(const QString &server, std::function<void()> start)
{
    auto &waiting = waitingByServer();
    if (waiting.contains(server)) {
        waiting[server] << std::move(start);
        return;
    }
    waiting.insert(server, {});
    start();
}

void releaseServer(const QString &server)
{
    auto &waiting = waitingByServer();
    const auto it = waiting.find(server);
    if (it == waiting.end())
        return;
    if (it->isEmpty()) {
        waiting.erase(it);
        return;
    }
    std::function<void()> next = it->takeFirst();
    next();
}

struct MountRequest
{
    QPointer<GioShareMounts> owner;
    QString server;  // whose queue this request holds
    Owned<GFile> file;
    Owned<GCancellable> cancellable;
    Answers answers;
    Owned<GMountOperation> op;
    ShareMounts::MountDone done;
    Owned<GMount> mount;  // once mounted
    bool mountedBefore = false;  // by anyone, before this request
    bool folderNext = false;  // WebDAV: mount the folder itself when the server's root fails

    void finish(ShareMounts::Outcome outcome)
    {
        if (g_object_get_data(G_OBJECT(cancellable.get()), timedOutKey) && outcome.code != 0)
            outcome.code = 60;
        // A share this request mounted only to find the folder missing goes again.
        if (outcome.code != 0 && mount && !mountedBefore)
            g_mount_unmount_with_operation(mount.get(), G_MOUNT_UNMOUNT_NONE, nullptr, nullptr, nullptr, nullptr);
        if (owner && done)
            done(outcome);
        const QString held = server;
        delete this;
        releaseServer(held);
    }
};

// Waits on the FUSE folder happen here: a slow or stalled server blocks a stat, and
// the main thread must never wait for one.
QThreadPool &folderWaits()
{
    static QThreadPool pool;
    static const bool named = [] {
        pool.setObjectName(QStringLiteral("Moxtrel.shares.fuse"));
        pool.setMaxThreadCount(2);
        return true;
    }();
    Q_UNUSED(named);
    return pool;
}

// gvfsd-fuse and the kernel's caches keep a share's folder from its last mount for
// about a second (absent, or empty and unreadable): a share mounted again that soon
// is reported once that has passed and its folder is there, so that whoever opens it
// next finds its files. Even a fresh mount's folder shows a few milliseconds after
// GVfs reports it mounted: looked for often at first.
void awaitFolder(MountRequest *request, const QString &folder, qint64 readyAt)
{
    folderWaits().start([request, folder, readyAt] {
        constexpr int limitMs = 5000;
        for (int waited = 0; waited < limitMs;) {
            if (QDateTime::currentMSecsSinceEpoch() >= readyAt && QFileInfo(folder).isDir())
                break;
            const int stepMs = waited < 200 ? 2 : 20;
            QThread::msleep(stepMs);
            waited += stepMs;
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [request, folder] { request->finish({0, folder}); }, Qt::QueuedConnection);
    });
}

void awaitFolder(MountRequest *request)
{
    const QString root = pathOf(request->mount.get());
    Text path(g_file_get_path(request->file.get()));
    const QString folder = path ? QString::fromUtf8(path.get()) : root;
    awaitFolder(request, folder, GioShareMounts::unmountedAt(root) + 1500);
}

void onQueried(GObject *source, GAsyncResult *result, gpointer data)
{
    auto *request = static_cast<MountRequest *>(data);
    GError *raw = nullptr;
    Owned<GFileInfo> info(g_file_query_info_finish(G_FILE(source), result, &raw));
    Error error(raw);
    if (!info) {
        const int gioCode = error && error->domain == G_IO_ERROR ? error->code : G_IO_ERROR_FAILED;
        request->finish({GioShareMounts::codeForError(gioCode, false), {}});
        return;
    }
    // A file where a folder was asked for is no folder to open.
    if (g_file_info_get_file_type(info.get()) != G_FILE_TYPE_DIRECTORY) {
        request->finish({2, {}});
        return;
    }
    awaitFolder(request);
}

void onFoundMount(GObject *source, GAsyncResult *result, gpointer data)
{
    auto *request = static_cast<MountRequest *>(data);
    GError *raw = nullptr;
    request->mount.reset(g_file_find_enclosing_mount_finish(G_FILE(source), result, &raw));
    Error error(raw);
    // Mounted, but without GVfs's FUSE daemon no program could read it as files.
    if (!request->mount || pathOf(request->mount.get()).isEmpty()) {
        request->finish({-1, {}});
        return;
    }
    // The share's own root is a folder: asking the server again would only cost a
    // round trip.
    Owned<GFile> root(g_mount_get_root(request->mount.get()));
    if (g_file_equal(root.get(), request->file.get())) {
        awaitFolder(request);
        return;
    }
    // The folder asked for may be below the mount's root, and missing.
    g_file_query_info_async(request->file.get(), G_FILE_ATTRIBUTE_STANDARD_TYPE, G_FILE_QUERY_INFO_NONE,
                            G_PRIORITY_DEFAULT, request->cancellable.get(), onQueried, request);
}

void onMounted(GObject *source, GAsyncResult *result, gpointer data);

// The root's mount failed: a server whose WebDAV share is only a folder of it.
void retryAtFolder(MountRequest *request)
{
    request->folderNext = false;
    request->answers.asked = 0;
    request->answers.refused = false;
    g_file_mount_enclosing_volume(request->file.get(), G_MOUNT_MOUNT_NONE, request->op.get(),
                                  request->cancellable.get(), onMounted, request);
}

void onMounted(GObject *source, GAsyncResult *result, gpointer data)
{
    auto *request = static_cast<MountRequest *>(data);
    GError *raw = nullptr;
    const bool done = g_file_mount_enclosing_volume_finish(G_FILE(source), result, &raw);
    Error error(raw);
    if (!done) {
        const int gioCode = error && error->domain == G_IO_ERROR ? error->code : G_IO_ERROR_FAILED;
        qint32 code = GioShareMounts::codeForError(gioCode, request->answers.refused);
        if (gioCode == G_IO_ERROR_FAILED && error)
            code = codeFromErrnoText(error->message).value_or(code);
        // Only a root that is no share of its own sends us on to the folder: a refused
        // login or an unreachable server would answer the same there.
        static const QList<qint32> final {13, 51, 60, 61, 64, 65, -128};
        if (request->folderNext && !final.contains(code) && gioCode != G_IO_ERROR_CANCELLED) {
            retryAtFolder(request);
            return;
        }
        if (code != 17) {
            request->finish({code, {}});
            return;
        }
        request->mountedBefore = true;
    }
    g_file_find_enclosing_mount_async(request->file.get(), G_PRIORITY_DEFAULT, request->cancellable.get(), onFoundMount,
                                      request);
}

struct UnmountRequest
{
    QPointer<GioShareMounts> owner;
    Owned<GMountOperation> op;
    ShareMounts::UnmountDone done;
};

void onUnmounted(GObject *source, GAsyncResult *result, gpointer data)
{
    std::unique_ptr<UnmountRequest> request(static_cast<UnmountRequest *>(data));
    GError *raw = nullptr;
    const bool done = g_mount_unmount_with_operation_finish(G_MOUNT(source), result, &raw);
    Error error(raw);
    if (!request->owner || !request->done)
        return;
    if (done)
        request->done(std::nullopt);
    else
        request->done(QString::fromUtf8(error ? error->message : "unknown error"));
}

}  // namespace

namespace {
QHash<QString, qint64> &unmountTimes()
{
    static QHash<QString, qint64> times;  // main thread only
    return times;
}
}  // namespace

qint64 GioShareMounts::unmountedAt(const QString &mountPoint)
{
    return unmountTimes().value(mountPoint);
}

struct GioShareMounts::Monitor
{
    Owned<GVolumeMonitor> monitor;
    gulong added = 0, removed = 0;
};

GioShareMounts::GioShareMounts(QObject *parent) : ShareMounts(parent), m_monitor(std::make_unique<Monitor>())
{
    m_monitor->monitor.reset(g_volume_monitor_get());
    auto onAdded = +[](GVolumeMonitor *, GMount *mount, gpointer self) {
        static_cast<GioShareMounts *>(self)->noteMount(mount);
    };
    auto onRemoved = +[](GVolumeMonitor *, GMount *mount, gpointer self) {
        static_cast<GioShareMounts *>(self)->forgetMount(mount);
    };
    m_monitor->added = g_signal_connect(m_monitor->monitor.get(), "mount-added", G_CALLBACK(onAdded), this);
    m_monitor->removed = g_signal_connect(m_monitor->monitor.get(), "mount-removed", G_CALLBACK(onRemoved), this);
    GList *mounts = g_volume_monitor_get_mounts(m_monitor->monitor.get());
    for (GList *item = mounts; item; item = item->next)
        noteMount(item->data);
    g_list_free_full(mounts, g_object_unref);
}

GioShareMounts::~GioShareMounts()
{
    g_signal_handler_disconnect(m_monitor->monitor.get(), m_monitor->added);
    g_signal_handler_disconnect(m_monitor->monitor.get(), m_monitor->removed);
}

void GioShareMounts::noteMount(void *mount)
{
    const QString point = pathOf(static_cast<GMount *>(mount));
    if (!point.isEmpty())
        m_points.insert(mount, point);
}

void GioShareMounts::forgetMount(void *mount)
{
    // The FUSE path of a mount that is gone may no longer be known: use the one
    // noted while it was there.
    QString point = m_points.take(mount);
    if (point.isEmpty())
        point = pathOf(static_cast<GMount *>(mount));
    if (point.isEmpty())
        return;
    unmountTimes().insert(point, QDateTime::currentMSecsSinceEpoch());
    emit unmounted(point);
}

void GioShareMounts::mount(const QUrl &url, const QString &user, const std::optional<QString> &password, MountDone done)
{
    auto *request = new MountRequest;
    request->owner = this;
    request->done = std::move(done);
    request->file.reset(g_file_new_for_uri(url.toEncoded().constData()));
    // GVfs's WebDAV backend fails on a folder that the server redirects to its name
    // with a trailing "/" (Apache, lighttpd) and never answers for a missing one: the
    // server's root is mounted first and the folder looked up below it.
    Owned<GFile> first(G_FILE(g_object_ref(request->file.get())));
    const QString scheme = url.scheme().toLower();
    if ((scheme == u"dav" || scheme == u"davs") && url.path().count(u'/') != url.path().size()) {
        request->folderNext = true;
        first.reset(g_file_new_for_uri(url.adjusted(QUrl::RemovePath).toEncoded().constData()));
    }
    request->cancellable.reset(g_cancellable_new());
    request->answers.user = user;
    request->answers.password = password;
    request->answers.guest = user.isEmpty() && password.value_or(QString()).isEmpty();
    splitDomain(request->answers);
    request->op = silentOperation(&request->answers);
    request->server = serverOf(url);
    queueForServer(request->server, [this, request, first = std::shared_ptr<GFile>(first.release(), Unref())] {
        // Its owner went while it waited: nobody wants the answer.
        if (!request->owner) {
            request->finish({-128, {}});
            return;
        }
        // A server that takes the connection and never answers would hold the mount
        // forever; cancelling it reports "unreachable".
        std::shared_ptr<GCancellable> cancel(G_CANCELLABLE(g_object_ref(request->cancellable.get())), Unref());
        QTimer::singleShot(m_limitMs, this, [cancel] {
            if (!g_cancellable_is_cancelled(cancel.get())) {
                g_object_set_data(G_OBJECT(cancel.get()), timedOutKey, GINT_TO_POINTER(1));
                g_cancellable_cancel(cancel.get());
            }
        });
        g_file_mount_enclosing_volume(first.get(), G_MOUNT_MOUNT_NONE, request->op.get(), request->cancellable.get(),
                                      onMounted, request);
    });
}

void GioShareMounts::unmount(const QString &path, UnmountDone done)
{
    // The mount whose folder holds `path`: a share opened at a sub-folder goes whole.
    GList *mounts = g_volume_monitor_get_mounts(m_monitor->monitor.get());
    GMount *target = nullptr;
    for (GList *item = mounts; item && !target; item = item->next)
        if (ShareMounts::holds(pathOf(G_MOUNT(item->data)), path))
            target = G_MOUNT(g_object_ref(item->data));
    g_list_free_full(mounts, g_object_unref);
    if (!target) {
        // Someone else unmounted it already: what was asked for is done.
        done(std::nullopt);
        return;
    }
    auto *request = new UnmountRequest {this, silentOperation(nullptr), std::move(done)};
    g_mount_unmount_with_operation(target, G_MOUNT_UNMOUNT_NONE, request->op.get(), nullptr, onUnmounted, request);
    g_object_unref(target);
}

QList<ShareMounts::Mounted> GioShareMounts::mounted() const
{
    QList<Mounted> list;
    GList *mounts = g_volume_monitor_get_mounts(m_monitor->monitor.get());
    for (GList *item = mounts; item; item = item->next) {
        Owned<GFile> root(g_mount_get_root(G_MOUNT(item->data)));
        Text uri(g_file_get_uri(root.get()));
        Text path(g_file_get_path(root.get()));
        if (uri && path)
            list << Mounted {QUrl(QString::fromUtf8(uri.get())), QString::fromUtf8(path.get())};
    }
    g_list_free_full(mounts, g_object_unref);
    return list;
}

qint32 GioShareMounts::codeForError(int gioErrorCode, bool credentialsRefused)
{
    switch (gioErrorCode) {
    case G_IO_ERROR_PERMISSION_DENIED:
        return 13;
    case G_IO_ERROR_NOT_FOUND:
        return 2;
    case G_IO_ERROR_HOST_NOT_FOUND:
    case G_IO_ERROR_TIMED_OUT:
        return 60;
    case G_IO_ERROR_HOST_UNREACHABLE:
        return 65;
    case G_IO_ERROR_NETWORK_UNREACHABLE:
        return 51;
    case G_IO_ERROR_CONNECTION_REFUSED:
        return 61;
    case G_IO_ERROR_ALREADY_MOUNTED:
        return 17;
    case G_IO_ERROR_NOT_SUPPORTED:
        return 45;
    case G_IO_ERROR_CANCELLED:
    case G_IO_ERROR_FAILED_HANDLED:
        // Our own "no" to a second password question is a refusal, not a cancel.
        return credentialsRefused ? 13 : -128;
    default:
        // Clear of every code the message table knows.
        return 1000 + gioErrorCode;
    }
}
