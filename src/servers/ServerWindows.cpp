/*
 * Implements the navigation and file actions: this folder's editor and browser windows, the
 * desktop's URL handler, and the library callbacks from the wiring code. Each of those callbacks
 * is checked for being empty before use.
 */
#include "servers/ServerWindows.h"

#include "platform/FileManager.h"
#include "servers/NetworkServerEditor.h"
#include "servers/SFTPBrowserWindow.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QUrl>

bool ServerWindows::anyOpen()
{
    return NetworkServerEditor::current() || SFTPBrowserWindow::openCount() > 0;
}

void qml_register_types_ZentrovaMedia_Servers();

void ServerWindows::registerTypes()
{
    // A function-local static runs its initialiser once, so the generated registration is called
    // on the first call only.
    static const bool registered = (qml_register_types_ZentrovaMedia_Servers(), true);
    Q_UNUSED(registered);
}

void ServerWindows::editServer(const std::optional<NetworkShares::Server> &server)
{
    NetworkServerEditor::show(m_store, *this, server);
    // The editor's destruction reports to the library callback; with qApp as the context, the
    // connection lasts as long as the editor does.
    if (NetworkServerEditor *editor = NetworkServerEditor::current(); editor && m_library.windowClosed)
        QObject::connect(editor, &QObject::destroyed, qApp, m_library.windowClosed);
}

void ServerWindows::browseServer(const NetworkShares::Server &server)
{
    SFTPBrowserWindow::show(m_store, server, *this);
    if (SFTPBrowserWindow *browser = SFTPBrowserWindow::find(server.id); browser && m_library.windowClosed)
        QObject::connect(browser, &QObject::destroyed, qApp, m_library.windowClosed);
}

void ServerWindows::showLibrary()
{
    if (m_library.show)
        m_library.show();
}

void ServerWindows::showLibraryFolder(const QString &folder)
{
    // Without a library to show it (tests), the file manager does.
    if (m_library.showFolder)
        m_library.showFolder(folder);
    else
        showInFileManager(folder);
}

void ServerWindows::showInFileManager(const QString &folder)
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

void ServerWindows::play(const QString &file)
{
    if (m_library.play)
        m_library.play(file);
    else
        openWithDefault(file);
}

void ServerWindows::openWithDefault(const QString &file)
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(file));
}

void ServerWindows::reveal(const QString &file)
{
    FileManager::showItem(file);
}
