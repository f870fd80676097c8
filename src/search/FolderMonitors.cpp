// GLib names a struct member "signals", which Qt defines as a keyword: GIO first.
#include <gio/gio.h>

#include "search/FolderMonitors.h"

#include <QFile>

namespace {

struct Listener
{
    // A weak pointer: once the owner is destroyed, events are dropped instead of posted to it.
    QPointer<QObject> context;
    std::function<void(const QString &)> changed;
    QString folder;
};

void onChanged(GFileMonitor *, GFile *, GFile *, GFileMonitorEvent event, gpointer data)
{
    if (event == G_FILE_MONITOR_EVENT_PRE_UNMOUNT || event == G_FILE_MONITOR_EVENT_CHANGED)
        return;  // a write in progress: "changes done" follows it
    const auto *listener = static_cast<const Listener *>(data);
    if (!listener->context)
        return;
    // Whichever thread GIO calls from, the owner hears it on its own.
    QMetaObject::invokeMethod(
        listener->context.data(), [changed = listener->changed, folder = listener->folder] { changed(folder); },
        Qt::QueuedConnection);
}

// The destroy notifier given to g_signal_connect_data; each listener lives exactly as long as its
// signal connection.
void forget(gpointer data, GClosure *)
{
    delete static_cast<Listener *>(data);
}

void stop(GFileMonitor *monitor)
{
    // Disconnecting the handler frees its listener through forget and ends callbacks before the
    // monitor is cancelled and its reference released.
    g_signal_handlers_disconnect_matched(monitor, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                         reinterpret_cast<gpointer>(&onChanged), nullptr);
    g_file_monitor_cancel(monitor);
    g_object_unref(monitor);
}

}  // namespace

FolderMonitors::FolderMonitors(QObject *context, std::function<void(const QString &)> changed)
    : m_context(context), m_changed(std::move(changed))
{}

FolderMonitors::~FolderMonitors()
{
    clear();
}

void FolderMonitors::watch(const QString &folder)
{
    // A folder already in the map keeps its one monitor; watching it again does nothing.
    if (m_monitors.contains(folder))
        return;
    GFile *file = g_file_new_for_path(QFile::encodeName(folder).constData());
    GError *error = nullptr;
    GFileMonitor *monitor = g_file_monitor_directory(file, G_FILE_MONITOR_WATCH_MOVES, nullptr, &error);
    g_object_unref(file);
    // The error text is discarded. A null monitor alone decides failure, and the folder then stays
    // out of the map.
    g_clear_error(&error);
    if (!monitor)
        return;
    // GIO coalesces repeated change events from this monitor to at most one per 200 ms.
    g_file_monitor_set_rate_limit(monitor, 200);
    g_signal_connect_data(monitor, "changed", G_CALLBACK(onChanged), new Listener {m_context, m_changed, folder},
                          &forget, GConnectFlags(0));
    m_monitors.insert(folder, monitor);
}

void FolderMonitors::unwatchTree(const QString &folder)
{
    if (GFileMonitor *monitor = m_monitors.take(folder))
        stop(monitor);
    // Sorted by path: everything below the folder follows its "/" form at once.
    const QString below = folder + QLatin1Char('/');
    // "/a/b-x" sorts before "/a/b/" and "/a/b/c" after it, so starting at lowerBound walks exactly
    // the descendants, stopping at the first key without the prefix.
    for (auto it = m_monitors.lowerBound(below); it != m_monitors.end() && it.key().startsWith(below);) {
        stop(it.value());
        it = m_monitors.erase(it);
    }
}

void FolderMonitors::clear()
{
    // Each monitor is stopped, then the whole map is emptied at once.
    for (GFileMonitor *monitor : std::as_const(m_monitors))
        stop(monitor);
    m_monitors.clear();
}
