#include "engine/OpenBeneath.h"

#include <cerrno>
#include <climits>
#include <deque>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr int readFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
// As many links as the kernel follows in one path.
constexpr int linkLimit = 40;

class Descriptors
{
public:
    ~Descriptors() { clear(); }
    void push(int fd) { m_fds.push_back(fd); }
    bool empty() const { return m_fds.empty(); }
    int top(int root) const { return m_fds.empty() ? root : m_fds.back(); }
    void pop()
    {
        ::close(m_fds.back());
        m_fds.pop_back();
    }
    void clear()
    {
        while (!m_fds.empty())
            pop();
    }

private:
    std::vector<int> m_fds;
};

void prependComponents(std::deque<QByteArray> &rest, const QByteArray &path)
{
    const QByteArrayList parts = path.split('/');
    for (auto it = parts.crbegin(); it != parts.crend(); ++it)
        if (!it->isEmpty() && *it != ".")
            rest.push_front(*it);
}

// The part of an absolute link target below the folder; nothing when it points
// elsewhere.
std::optional<QByteArray> belowRoot(const QByteArray &target, const QByteArrayList &rootSpellings)
{
    for (const QByteArray &root : rootSpellings) {
        if (root.isEmpty())
            continue;
        if (target == root)
            return QByteArray();
        if (target.startsWith(root + '/'))
            return target.mid(root.size() + 1);
    }
    return std::nullopt;
}

// Every component is opened with O_NOFOLLOW relative to the folder opened
// before it; a link is read and its target walked the same way, so a link
// swapped in mid-walk is read like any other and cannot lead out. ".." goes
// back to the descriptor held for the parent, never past the folder.
int walk(int rootFd, const QByteArray &relative, const QByteArrayList &rootSpellings)
{
    std::deque<QByteArray> rest;
    prependComponents(rest, relative);
    Descriptors folders;
    int links = 0;
    while (!rest.empty()) {
        const QByteArray name = rest.front();
        rest.pop_front();
        if (name == "..") {
            if (folders.empty()) {
                errno = EXDEV;
                return -1;
            }
            folders.pop();
            continue;
        }
        const int at = folders.top(rootFd);
        const bool last = rest.empty();
        const int fd = ::openat(at, name.constData(),
                                last ? readFlags | O_NOFOLLOW : O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            if (last)
                return fd;
            folders.push(fd);
            continue;
        }
        if (errno != ELOOP && errno != ENOTDIR)
            return -1;
        char target[PATH_MAX];
        const ssize_t length = ::readlinkat(at, name.constData(), target, sizeof target);
        if (length <= 0 || size_t(length) >= sizeof target || ++links > linkLimit) {
            errno = length <= 0 ? ENOTDIR : ELOOP;
            return -1;
        }
        QByteArray link(target, length);
        if (link.startsWith('/')) {
            const auto inside = belowRoot(link, rootSpellings);
            if (!inside) {
                errno = EXDEV;
                return -1;
            }
            folders.clear();
            link = *inside;
        }
        prependComponents(rest, link);
    }
    // The path ended on a folder (or named none).
    errno = EISDIR;
    return -1;
}

}  // namespace

int OpenBeneath::open(int rootFd, const QByteArray &relative, const QByteArrayList &rootSpellings, Resolver resolver)
{
    if (relative.isEmpty() || relative.startsWith('/') || relative.contains('\0')) {
        errno = EINVAL;
        return -1;
    }
    if (resolver == Resolver::automatic) {
        open_how how {};
        how.flags = readFlags;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
        for (int attempt = 0; attempt < 4; ++attempt) {
            const long fd = ::syscall(SYS_openat2, rootFd, relative.constData(), &how, sizeof how);
            if (fd >= 0)
                return int(fd);
            // A rename somewhere below the folder while resolving: look again.
            if (errno != EAGAIN && errno != EINTR)
                break;
        }
        // Without openat2 (old kernel, or a sandbox that forbids it) the walk does
        // the same; it also takes the absolute links that point back inside, which
        // openat2 refuses as a whole (EXDEV).
        if (errno != ENOSYS && errno != EPERM && errno != EINVAL && errno != E2BIG && errno != EXDEV && errno != EAGAIN)
            return -1;
    }
    return walk(rootFd, relative, rootSpellings);
}
