#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <optional>
#include <utility>

// What an HTTP request head asks of the stream server, read without touching
// the file system: the method, the path below the secret, the byte range. Any
// bytes at all may come in; whatever cannot be understood becomes an error
// status, never a crash or a path that leaves the served folder.
class RequestHead
{
public:
    enum class Status { ok, notFound, methodNotAllowed };

    // `head` is the head as received (bytes after its blank line are ignored);
    // `secret` the first path component every URL must carry.
    static RequestHead parse(QByteArrayView head, QByteArrayView secret);

    // Where the head's blank line ends in `data`; -1 while there is none.
    static qsizetype end(QByteArrayView data);

    Status status() const { return m_status; }
    // HEAD rather than GET: the reply has no body.
    bool headOnly() const { return m_headOnly; }
    // The path below the served folder: percent-decoded UTF-8, components joined
    // by "/", never empty, absolute, "." or ".." and never holding a NUL.
    QByteArray path() const { return m_path; }

    // The first and last byte the first "Range: bytes=" line asks for, fitted to
    // a file of `size` bytes; nothing when the whole file is to be sent.
    std::optional<std::pair<qint64, qint64>> range(qint64 size) const;

private:
    Status m_status = Status::notFound;
    bool m_headOnly = false;
    QByteArray m_path;
    bool m_hasRange = false;
    std::optional<qint64> m_rangeFirst;
    std::optional<qint64> m_rangeLast;
};
