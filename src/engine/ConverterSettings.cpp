/*
 * Reads and writes the converter's preferences. Every read is checked: a stored target id must be
 * offered for the kind, the quality must parse, the size must be one of the offered limits, and
 * the folder must exist; anything else reads as the default. Writers store what they are given
 * without checking, so validation happens only on the way back in.
 */
#include "engine/ConverterSettings.h"

#include "core/Preferences.h"
#include "engine/ConvertOptions.h"
#include "engine/ConvertTarget.h"

#include <QFileInfo>
#include <cmath>

namespace ConverterSettings {

QString choiceKey(ConvertKind kind)
{
    return QStringLiteral("fx.converter.") + kind.id();
}

QString choice(const Preferences &prefs, ConvertKind kind)
{
    const QList<ConvertTarget> offered = ConvertTarget::targets(kind);
    // A stored id for a target no longer offered for this kind falls through to the first offered
    // target.
    if (const auto stored = prefs.string(choiceKey(kind))) {
        for (const ConvertTarget &target : offered) {
            if (target.id == *stored)
                return target.id;
        }
    }
    // Empty only if the kind offers no targets.
    return offered.isEmpty() ? QString() : offered.first().id;
}

ConvertQuality quality(const Preferences &prefs)
{
    if (const auto stored = prefs.string(QLatin1String(qualityKey))) {
        if (const auto q = ConvertQuality::fromRawValue(*stored))
            return *q;
    }
    return ConvertQuality::balanced;
}

int maxSize(const Preferences &prefs)
{
    const auto stored = prefs.number(QLatin1String(maxSizeKey));
    // Rejects fractions and magnitudes above 1e9 before the int cast, which could otherwise
    // truncate or overflow: 1080.5 and 1e12 both read as 0.
    if (!stored || std::floor(*stored) != *stored || std::abs(*stored) > 1e9)
        return 0;
    const int size = static_cast<int>(*stored);
    return ConvertOptions::isValidMaxSize(size) ? size : 0;
}

std::optional<QString> folder(const Preferences &prefs)
{
    const auto stored = prefs.string(QLatin1String(folderKey));
    // The folder is checked on every read, so one deleted since it was saved reads as absent.
    if (!stored || stored->isEmpty() || !QFileInfo(*stored).isDir())
        return std::nullopt;
    return *stored;
}

void setChoice(Preferences &prefs, ConvertKind kind, const QString &targetID)
{
    prefs.set(choiceKey(kind), targetID);
}

void setQuality(Preferences &prefs, ConvertQuality quality)
{
    prefs.set(QLatin1String(qualityKey), quality.id());
}

void setMaxSize(Preferences &prefs, int maxSize)
{
    prefs.set(QLatin1String(maxSizeKey), maxSize);
}

void setFolder(Preferences &prefs, const std::optional<QString> &path)
{
    if (path)
        prefs.set(QLatin1String(folderKey), *path);
    else
        prefs.remove(QLatin1String(folderKey));
}

}  // namespace ConverterSettings
