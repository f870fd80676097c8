#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>

// A folder on a file system whose every call waits `delay`, like a share on a poor
// network (zm-slowfs over FUSE), for tests and benches. The same files are also
// reachable at full speed under source(). With calls logged, each call names the
// thread that made it, so a test can tell which thread touched the disk.
class SlowFilesystem
{
public:
    explicit SlowFilesystem(std::chrono::milliseconds delay, bool logCalls = false);
    ~SlowFilesystem();
    SlowFilesystem(const SlowFilesystem &) = delete;
    SlowFilesystem &operator=(const SlowFilesystem &) = delete;

    // Empty once mounted, else why it could not be (no FUSE on this machine...).
    QString error() const { return m_error; }
    QString path() const;    // the slow view
    QString source() const;  // the same files, at full speed

    struct Call
    {
        QString name;  // "open", "write", "rename"...
        QString path;  // inside the mount, from "/"
        qint64 thread = 0;  // the caller's thread id (gettid)
    };
    QList<Call> calls() const;  // in order, since the mount

    // Where zm-slowfs is, beside the test or bench programs.
    static QString program();

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_error;
};
