#pragma once

#include "shares/NetworkServers.h"

// How the server store checks an SFTP server: one listing through the system's
// sftp, on the main thread, reported when it ends.
class SftpClientListing : public SftpListing
{
public:
    void list(const NetworkShares::Server &server, const std::optional<QString> &password, const QString &folder,
              std::function<void(std::optional<QString> error)> done) override;
};
