#include "app/MountedShares.h"

#include "shares/NetworkServers.h"

MountedShares::MountedShares(NetworkServers &servers) : m_servers(servers)
{
    connect(&servers, &NetworkServers::statesChanged, this, &LibraryShares::changed);
    connect(&servers, &NetworkServers::savedChanged, this, &LibraryShares::changed);
}

QList<LibraryShares::Share> MountedShares::mounted() const
{
    QList<Share> result;
    for (const NetworkServers::Server &server : m_servers.saved())
        if (const auto mountPoint = m_servers.mountPoint(server))
            result.append({server.id, server.name, NetworkShares::symbol(server.kind), QUrl::fromLocalFile(*mountPoint)});
    return result;
}
