/*
 * Lists the saved network servers that currently have a mount point. It attaches to one
 * NetworkServers store and forwards the store's state and saved-list changes as
 * LibraryShares::changed.
 */
#include "app/MountedShares.h"

#include "shares/NetworkServers.h"

MountedShares::MountedShares(NetworkServers &servers)
{
    attach(servers);
}

void MountedShares::attach(NetworkServers &servers)
{
    // Any later attach is ignored, and the first store stays.
    if (m_servers)
        return;
    m_servers = &servers;
    connect(&servers, &NetworkServers::statesChanged, this, &LibraryShares::changed);
    connect(&servers, &NetworkServers::savedChanged, this, &LibraryShares::changed);
    // Emitted at once, so a list read before attaching (which was empty) is refreshed.
    emit changed();
}

QList<LibraryShares::Share> MountedShares::mounted() const
{
    QList<Share> result;
    if (!m_servers)
        return result;
    // Servers without a mount point are left out; the rest keep their saved order.
    for (const NetworkServers::Server &server : m_servers->saved())
        if (const auto mountPoint = m_servers->mountPoint(server))
            result.append({server.id, server.name, NetworkShares::symbol(server.kind), QUrl::fromLocalFile(*mountPoint)});
    return result;
}
