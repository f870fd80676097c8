#pragma once

// The servers' ways out, recorded: the windows they would open and the files
// they would hand on. Everything below them (the store, sftp, sshd) runs for real.

#include "servers/ServerNavigation.h"

#include <QStringList>

class RecordingNavigation final : public ServerNavigation
{
public:
    QStringList calls;
    std::optional<NetworkShares::Server> edited;

    void editServer(const std::optional<NetworkShares::Server> &server) override
    {
        edited = server;
        calls << (server ? QStringLiteral("edit ") + server->name : QStringLiteral("edit new"));
    }
    void browseServer(const NetworkShares::Server &server) override
    {
        calls << QStringLiteral("browse ") + server.name;
    }
    void showLibrary() override { calls << QStringLiteral("library"); }
    void showLibraryFolder(const QString &folder) override { calls << QStringLiteral("library ") + folder; }
    void showInFileManager(const QString &folder) override { calls << QStringLiteral("files ") + folder; }
};

class RecordingFileActions final : public SftpFileActions
{
public:
    QStringList calls;
    void play(const QString &file) override { calls << QStringLiteral("play ") + file; }
    void openWithDefault(const QString &file) override { calls << QStringLiteral("open ") + file; }
    void reveal(const QString &file) override { calls << QStringLiteral("reveal ") + file; }
};
