/*
 * Reads a file's tags by its kind. Pictures get only their pixel size from QImageReader, with
 * auto-transform on. Every other kind copies duration, size, title, artist and album from the
 * codec module's container read.
 */
#include "search/MediaTags.h"

#include "platform/CodecCalls.h"
#include "platform/CodecModule.h"

#include <QImageReader>

MediaTags MediaTags::read(const QString &path, PlayerMediaKind kind)
{
    MediaTags tags;
    if (kind == PlayerMediaKind::image) {
        QImageReader reader(path);
        reader.setAutoTransform(true);
        tags.size = reader.size();
        return tags;
    }
    const CodecCalls::Tags read = CodecModule::calls().containerTags(path);
    tags.duration = read.duration;
    tags.size = read.size;
    tags.title = read.title;
    tags.artist = read.artist;
    tags.album = read.album;
    return tags;
}
