/*
 * Keeps at most one browser window per server id in a static registry: `show` raises the
 * registered window, or builds a new one from QML with the model passed as the property "browser".
 * Hiding the window unregisters it and schedules its deletion, and quitting deletes any that are
 * still open. Members are destroyed in reverse order, so the window goes before the model it
 * shows.
 */
#include "servers/SFTPBrowserWindow.h"

#include "servers/ServerWindows.h"
#include "ui/QmlWindows.h"

#include <QCoreApplication>
#include <QHash>
#include <QQuickWindow>

using namespace Qt::StringLiterals;

namespace {

const QUrl windowQml(u"qrc:/qt/qml/ZentrovaMedia/Servers/SFTPBrowserWindow.qml"_s);

QHash<QString, SFTPBrowserWindow *> &windows()
{
    static QHash<QString, SFTPBrowserWindow *> all;
    return all;
}

}  // namespace

SFTPBrowserWindow::SFTPBrowserWindow(NetworkServers &store, const NetworkShares::Server &server,
                                     SftpFileActions &actions)
    : m_serverId(server.id),
      m_model(std::make_unique<SFTPBrowserModel>(store, server, actions, SFTPBrowserModel::Places::standard()))
{}

SFTPBrowserWindow::~SFTPBrowserWindow()
{
    // closed() has already removed the entry, and a new window for the same server may have taken
    // the id before deleteLater ran, so only this object's own entry is removed.
    if (windows().value(m_serverId) == this)
        windows().remove(m_serverId);
}

void SFTPBrowserWindow::show(NetworkServers &store, const NetworkShares::Server &server, SftpFileActions &actions)
{
    if (SFTPBrowserWindow *open = find(server.id)) {
        QmlWindows::present(open->m_window.get());
        return;
    }
    ServerWindows::registerTypes();
    auto *made = new SFTPBrowserWindow(store, server, actions);
    QObject *root = QmlWindows::create(windowQml, {{u"browser"_s, QVariant::fromValue(made->m_model.get())}});
    made->m_window.reset(qobject_cast<QQuickWindow *>(root));
    // The QML root was not a window, so both objects are dropped and nothing is registered.
    if (!made->m_window) {
        delete root;
        delete made;
        return;
    }
    windows().insert(server.id, made);
    connect(made->m_window.get(), &QWindow::visibleChanged, made, [made] {
        if (!made->m_window->isVisible())
            made->closed();
    });
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, made, [made] { delete made; });
    QmlWindows::present(made->m_window.get());
}

SFTPBrowserWindow *SFTPBrowserWindow::find(const QString &serverId)
{
    return windows().value(serverId);
}

int SFTPBrowserWindow::openCount()
{
    return int(windows().size());
}

void SFTPBrowserWindow::closed()
{
    windows().remove(m_serverId);
    QObject::disconnect(m_window.get(), nullptr, this, nullptr);
    deleteLater();
}
