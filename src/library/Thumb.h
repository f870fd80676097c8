#pragma once

#include <QUrl>

// Which picture a card shows: one made by LibraryThumbnails for a local file, or
// none (the card's symbol).
struct Thumb
{
    enum class Kind { none, file };
    Kind kind = Kind::none;
    QUrl url;

    static Thumb none() { return {}; }
    static Thumb file(const QUrl &url) { return {Kind::file, url}; }
    friend bool operator==(const Thumb &, const Thumb &) = default;
};
