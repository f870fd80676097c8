/*
 * Hands each note from the player straight to the shared watch history.
 */
#include "library/RecentsHistory.h"

#include "library/MediaRecents.h"

void RecentsHistory::note(const MediaEntry &entry, double seconds, double duration)
{
    MediaRecents::note(entry, seconds, duration);
}
