#pragma once

#include "library/LibraryShares.h"

class NetworkServers;

// The library's Network section over the network store: the saved servers that are
// mounted now, in saved order, each by its name and its kind's symbol, at its mount
// point. Says so whenever a connection state or the saved list changes.
class MountedShares final : public LibraryShares
{
public:
    explicit MountedShares(NetworkServers &servers);
    // None until attached.
    MountedShares() = default;
    // Follows `servers` from now on, and says so.
    void attach(NetworkServers &servers);
    QList<Share> mounted() const override;

private:
    NetworkServers *m_servers = nullptr;
};
