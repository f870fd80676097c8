#pragma once

#include "shares/ServerTypes.h"

#include <QString>

#include <functional>
#include <optional>

// Where the servers' views lead: the editor and browser windows of this folder, the
// library window above it and the file manager. The views call it; the wiring code
// hands in the real one and the tests a recorder.
class ServerNavigation
{
public:
    virtual ~ServerNavigation() = default;
    virtual void editServer(const std::optional<NetworkShares::Server> &server) = 0;
    virtual void browseServer(const NetworkShares::Server &server) = 0;
    virtual void showLibrary() = 0;
    virtual void showLibraryFolder(const QString &folder) = 0;
    virtual void showInFileManager(const QString &folder) = 0;
};

// What a downloaded file leads to: the player, the desktop's default application,
// the file manager. Behind a seam so the browser runs in tests without them.
class SftpFileActions
{
public:
    virtual ~SftpFileActions() = default;
    virtual void play(const QString &file) = 0;
    virtual void openWithDefault(const QString &file) = 0;
    virtual void reveal(const QString &file) = 0;
};
