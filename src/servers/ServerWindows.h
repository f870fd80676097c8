#pragma once

#include "servers/ServerNavigation.h"

#include <functional>

class NetworkServers;

// The real ways out of the servers' views: this folder's windows, and the library
// window and the file manager, which the wiring code hands in.
class ServerWindows final : public ServerNavigation, public SftpFileActions
{
public:
    struct Library
    {
        std::function<void()> show;
        std::function<void(const QString &folder)> showFolder;
        std::function<void(const QString &file)> play;
        std::function<void()> windowClosed;  // an editor or browser window went
    };

    ServerWindows(NetworkServers &store, Library library) : m_store(store), m_library(std::move(library)) {}

    // Whether an editor or browser window is open (the process stays for it).
    static bool anyOpen();
    // The module's QML types, before a view of it is built elsewhere (the Settings tab).
    static void registerTypes();

    void editServer(const std::optional<NetworkShares::Server> &server) override;
    void browseServer(const NetworkShares::Server &server) override;
    void showLibrary() override;
    void showLibraryFolder(const QString &folder) override;
    void showInFileManager(const QString &folder) override;

    void play(const QString &file) override;
    void openWithDefault(const QString &file) override;
    void reveal(const QString &file) override;

private:
    NetworkServers &m_store;
    Library m_library;
};
