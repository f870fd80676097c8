#pragma once

#include <QFile>
#include <QString>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// What may be read as a conversion's or a playback's input. A pipe, a device or a
// socket named like a video would block a reader (ffprobe, ffmpeg, a picture
// decoder) for good, so only regular files, after links are followed, are inputs.
namespace InputFile {

inline bool isRegular(const QString &path)
{
    struct stat info;
    return !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

// True for a regular file whose descriptor refuses to seek: GVfs gives an FTP share's
// files that way (its FTP streams cannot seek, so its FUSE files refuse lseek).
inline bool refusesSeeking(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info {};
    const bool refuses = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0
        && ::lseek(fd, 0, SEEK_END) < 0 && errno == ESPIPE;
    ::close(fd);
    return refuses;
}

// The sentence shown for an existing input that is no regular file.
inline QString notRegularMessage()
{
    return QStringLiteral("This isn't a regular file (it is a pipe, a device or a socket), so it can't be read.");
}

}  // namespace InputFile
