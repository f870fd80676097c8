/*
 * Turns a parsed request head into a reply: either a head with no body, or a 200 or 206 head plus
 * the open file, offset and length the caller then streams. It also has helpers for the server
 * thread's blocked SIGPIPE and for the socket send buffer size.
 */
#include "engine/LocalStreamServerReply.h"

#include "engine/OpenBeneath.h"
#include "engine/RequestHead.h"

#include <QFile>
#include <QString>

#include <csignal>

#include <sys/stat.h>

using namespace StreamReply;

namespace {

// Only 404 and 405 come here: any code other than 404 gets the 405 reason phrase.
QByteArray errorReply(int code)
{
    const QByteArray reason = code == 404 ? "Not Found" : "Method Not Allowed";
    return "HTTP/1.1 " + QByteArray::number(code) + ' ' + reason + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

// Only the last path segment's text after its last dot counts, and a leading dot is no extension:
// "x/.m3u8" is served as video/mp4, "x/a.m4s" as video/iso.segment.
QByteArray contentType(const QString &path)
{
    const QString name = path.section(QLatin1Char('/'), -1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot > 0 ? name.mid(dot + 1) : QString();
    if (extension == QLatin1String("m3u8"))
        return "application/vnd.apple.mpegurl";
    if (extension == QLatin1String("m4s"))
        return "video/iso.segment";
    return "video/mp4";
}

Reply errorAnswer(int code)
{
    Reply reply;
    reply.head = errorReply(code);
    return reply;
}

}  // namespace

namespace StreamReply {

Reply answer(const RequestHead &request, int rootFd, const QByteArrayList &rootSpellings)
{
    switch (request.status()) {
    case RequestHead::Status::methodNotAllowed:
        return errorAnswer(405);
    case RequestHead::Status::notFound:
        return errorAnswer(404);
    case RequestHead::Status::ok:
        break;
    }
    // Resolved and opened in one step below the folder: a folder swapped for a
    // link meanwhile cannot lead out. Non-blocking so that a FIFO cannot hold the
    // thread; it is no regular file.
    UniqueFd file(rootFd < 0 ? -1 : OpenBeneath::open(rootFd, request.path(), rootSpellings));
    struct stat info
    {};
    // Anything that does not open below the root, or is no regular file (a folder, FIFO or
    // device), is answered as missing.
    if (!file || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return errorAnswer(404);
    const qint64 size = info.st_size;

    Reply reply;
    QByteArray rangeLine;
    qint64 offset = 0, length = size;
    QByteArray status = "200 OK";
    // The range is inclusive at both ends: for a 1000-byte file and 100–199, the offset is 100,
    // the length is 200 - 100 + 1 = 100, and the line reads "bytes 100-199/1000".
    if (const auto range = request.range(size)) {
        offset = range->first;
        length = range->second - range->first + 1;
        status = "206 Partial Content";
        rangeLine = "Content-Range: bytes " + QByteArray::number(range->first) + '-' + QByteArray::number(range->second)
            + '/' + QByteArray::number(size) + "\r\n";
    }
    reply.head = "HTTP/1.1 " + status + "\r\nContent-Type: " + contentType(QString::fromUtf8(request.path()))
        + "\r\nContent-Length: " + QByteArray::number(length) + "\r\n" + rangeLine
        + "Accept-Ranges: bytes\r\nCache-Control: no-cache\r\nConnection: close\r\n\r\n";
    // For HEAD or an empty file, the reply keeps no file, so the caller sends only the head.
    if (!request.headOnly() && length > 0) {
        reply.file = std::move(file);
        reply.offset = offset;
        reply.length = length;
    }
    return reply;
}

}  // namespace StreamReply

void StreamReply::discardPendingSigpipe()
{
    // Checked first because sigwait blocks until a signal arrives; with none pending, it would
    // hang the thread.
    sigset_t pending;
    sigpending(&pending);
    if (sigismember(&pending, SIGPIPE) != 1)
        return;
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    int signal = 0;
    // Takes the pending SIGPIPE off, so it does not fire later if the signal is ever unblocked.
    sigwait(&pipe, &signal);
}

int StreamReply::sendBufferRoom()
{
    // 4 MiB, used only when wmem_max allows that much. Otherwise, or when the limit can't be read,
    // 0 leaves the kernel's own sizing.
    constexpr int wanted = 4 << 20;
    QFile limit(QStringLiteral("/proc/sys/net/core/wmem_max"));
    if (!limit.open(QIODevice::ReadOnly))
        return 0;
    return limit.readAll().trimmed().toLongLong() >= wanted ? wanted : 0;
}
