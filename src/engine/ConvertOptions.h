#pragma once

#include "engine/ConvertQuality.h"

#include <QList>
#include <QString>

// The settings passed to every conversion. `maxSize` is 0 (keep the size) or a
// limit: the frame height of videos, the longest side of pictures and pages.
struct ConvertOptions
{
    ConvertQuality quality = ConvertQuality::balanced;
    int maxSize = 0;

    // The limits offered to the user, 0 first.
    static QList<int> sizeChoices() { return {0, 2160, 1080, 720, 480}; }
    static bool isValidMaxSize(int size) { return sizeChoices().contains(size); }
    // What the user sees for a limit: "Original", "4K (2160)", "1080p / 1080 px"...; the
    // number after the slash is the longest side a picture is given.
    static QString sizeTitle(int size)
    {
        switch (size) {
        case 0:
            return QStringLiteral("Original");
        case 2160:
            return QStringLiteral("4K (2160)");
        case 1080:
            return QStringLiteral("1080p / 1080 px");
        case 720:
            return QStringLiteral("720p / 720 px");
        case 480:
            return QStringLiteral("480p / 480 px");
        default:
            return QString::number(size);
        }
    }

    friend bool operator==(const ConvertOptions &, const ConvertOptions &) = default;
};
