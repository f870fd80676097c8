#pragma once

// Stand-ins for the screen saver and logind that record what they are asked, one
// line a call, in `calls`. Header only, for one suite each.

#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QStringList>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

inline QStringList calls;

class FakeScreenSaver : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")

public slots:
    uint Inhibit(const QString &app, const QString &reason)
    {
        calls << QStringLiteral("screensaver inhibit %1: %2 -> %3").arg(app, reason).arg(m_next);
        return m_next++;
    }
    void UnInhibit(uint cookie) { calls << QStringLiteral("screensaver uninhibit %1").arg(cookie); }

private:
    uint m_next = 41;
};

// logind hands out the write end of a pipe; the test watches the read end for the
// moment every copy of it is closed.
class FakeLogin : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

public:
    ~FakeLogin() override
    {
        for (int fd : readEnds)
            ::close(fd);
    }
    QList<int> readEnds;  // one a hold, in order
    int readEnd = -1;  // the last one

public slots:
    QDBusUnixFileDescriptor Inhibit(const QString &what, const QString &who, const QString &why, const QString &mode)
    {
        calls << QStringLiteral("login inhibit %1 %2: %3 %4").arg(what, who, why, mode);
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return {};
        readEnd = ends[0];
        readEnds << readEnd;
        QDBusUnixFileDescriptor fd(ends[1]);  // takes a copy
        ::close(ends[1]);
        return fd;
    }
};

// True when nobody holds the pipe's write end any more.
inline bool writeEndClosed(int readEnd)
{
    pollfd p {readEnd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLHUP);
}

