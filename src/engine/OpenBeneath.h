#pragma once

#include <QByteArray>
#include <QByteArrayList>

// Opening a file below a folder so that nothing outside it can be reached: not
// through "..", not through a link, and not by swapping a folder for a link
// while the path is being followed, since there is no moment between checking
// a path and opening it.
namespace OpenBeneath {

enum class Resolver {
    automatic,  // the kernel's openat2 where it has one, else the walk
    walk,  // one component at a time from the folder's descriptor, links read by us
};

// A descriptor (the caller closes it) for `relative`, components joined by "/",
// below the folder open as `rootFd`, opened read-only and non-blocking; -1 with
// errno set otherwise. Links are followed while they stay below the folder; an
// absolute link counts as inside when it starts with one of `rootSpellings`
// (absolute paths of the folder, no trailing "/").
int open(int rootFd, const QByteArray &relative, const QByteArrayList &rootSpellings,
         Resolver resolver = Resolver::automatic);

}  // namespace OpenBeneath
