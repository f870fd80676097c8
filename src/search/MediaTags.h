#pragma once

#include "media/PlayerMediaKind.h"

#include <QSize>
#include <QString>

#include <optional>

// What a file says of itself, read in process from its header only: no frame is
// decoded and no child process runs, so a file costs about a millisecond. Blocking
// and thread-safe; fields the file does not give stay empty.
struct MediaTags
{
    std::optional<double> duration;  // seconds
    QSize size;  // pictures and videos
    QString title;
    QString artist;
    QString album;

    static MediaTags read(const QString &path, PlayerMediaKind kind);
};
