#pragma once

#include <QByteArray>
#include <QByteArrayList>

#include <utility>

#include <unistd.h>

class RequestHead;

// What the stream server's loop sends for one request.
namespace StreamReply {

// An owned file descriptor, closed with its owner.
class UniqueFd
{
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    UniqueFd(UniqueFd &&other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    UniqueFd &operator=(UniqueFd &&other) noexcept
    {
        if (this != &other)
            reset(std::exchange(other.m_fd, -1));
        return *this;
    }
    ~UniqueFd() { reset(); }
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }
    explicit operator bool() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

// What one request gets: the head, then for GET `length` bytes of `file` from
// `offset`.
struct Reply
{
    QByteArray head;
    UniqueFd file;
    qint64 offset = 0;
    qint64 length = 0;
};

// The reply to `request` from the served folder, open as `rootFd` (-1 while it
// does not exist). `rootSpellings` are the folder's absolute paths, for links
// inside it that name it in full.
Reply answer(const RequestHead &request, int rootFd, const QByteArrayList &rootSpellings);

// Takes the SIGPIPE that a send to a closed connection left pending on this thread.
void discardPendingSigpipe();
// The send buffer to ask for, or 0 to leave it to the kernel.
int sendBufferRoom();

}  // namespace StreamReply
