#pragma once

#include <QFile>
#include <QString>

#include <sys/stat.h>

// What may be read as a conversion's or a playback's input. A pipe, a device or a
// socket named like a video would block a reader (ffprobe, ffmpeg, a picture
// decoder) for good, so only regular files, after links are followed, are inputs.
namespace InputFile {

inline bool isRegular(const QString &path)
{
    struct stat info;
    return !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

// The sentence shown for an existing input that is no regular file.
inline QString notRegularMessage()
{
    return QStringLiteral("This isn't a regular file (it is a pipe, a device or a socket), so it can't be read.");
}

}  // namespace InputFile
