/*
 * Shared constants and helpers for the SFTP client tests: the user-facing messages the client is
 * expected to report, a password that needs quoting, and helpers to collect entry names, build
 * deterministic byte buffers and read files back.
 */
#pragma once

// What the SFTP client suites share: the messages they expect and small helpers.

#include "shares/SFTPClient.h"

#include <QFile>
#include <QString>
#include <QStringList>

#include <optional>

// Registered so that these types can serve as QTest data columns read with QFETCH.
Q_DECLARE_METATYPE(SFTPClient::Target)
Q_DECLARE_METATYPE(SFTPClient::Entry)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace SFTPTestData {

using namespace Qt::StringLiterals;

// Quotes, backslashes, non-ASCII, a colon and spaces: all must reach ssh intact.
inline const QString password = u"p \"w' $x\\ ü:1"_s;

inline const QString refusedLogin = u"The server didn't accept the user name, password or SSH key."_s;
inline const QString unreachable =
    u"Couldn't reach the server. Check the address and that it's on the same network (or VPN)."_s;
inline const QString refusedPort = u"The server refused the connection. Is SSH turned on, and is the port right?"_s;
inline const QString missing = u"That folder or file doesn't exist on the server."_s;
inline const QString badTarget = u"This server's address or user name isn't valid."_s;
inline const QString badName = u"That file name has characters SFTP can't handle."_s;

inline QStringList names(const QList<SFTPClient::Entry> &entries)
{
    QStringList result;
    for (const SFTPClient::Entry &entry : entries)
        result << entry.name;
    return result;
}

inline QByteArray pattern(int size, int seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 31 + seed + i / 509) & 0xFF);
    return bytes;
}

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    // An unreadable file gives a marker text instead of an empty array.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

}  // namespace SFTPTestData
