#pragma once

#include <QStringList>

// What the installed GStreamer can open directly, asked of its registry: a file
// format is playable when a demuxer or decoder that playback would pick (rank
// marginal or above) accepts what the type finders say files with that extension
// hold. Whether every stream inside decodes is only known by playing it; the
// player falls back to conversion for those.
namespace PlayableFormats {

// Of the lower-case `extensions`, those no such element accepts, in their order.
// Initialises GStreamer if needed; safe on any thread.
QStringList unplayable(const QStringList &extensions);

}  // namespace PlayableFormats
