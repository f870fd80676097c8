/*
 * Turns player values into the strings, symbol names and tables the QML views show. Most functions
 * delegate to the settings, audio effects or controller and add the wording around them. Each
 * result depends only on the arguments, so the QML singleton instance holds no state of its own.
 */
#include "player/PlayerViewText.h"

#include "playback/MediaPlayerSettings.h"
#include "playback/PlayerAudioEffects.h"
#include "player/MediaPlayerController.h"

#include <algorithm>
#include <cmath>

double PlayerViewText::maxBoost()
{
    return PlayerAudioEffects::maxBoost;
}
QStringList PlayerViewText::bandLabels()
{
    return PlayerAudioEffects::bandLabels();
}

QStringList PlayerViewText::presetNames()
{
    QStringList names;
    for (const auto &preset : PlayerAudioEffects::presets())
        names << preset.name;
    return names;
}

// The float rates are widened to double so QML receives plain numbers.
QVariantList PlayerViewText::rates()
{
    QVariantList list;
    for (float rate : MediaPlayerSettings::rates())
        list << double(rate);
    return list;
}

QString PlayerViewText::clock(double seconds)
{
    return MediaPlayerController::clock(seconds);
}

QString PlayerViewText::remaining(double current, double duration)
{
    // Clamped at zero, so a position past the duration never produces a negative remaining time.
    return QStringLiteral("\u2212") + clock(std::max(duration - current, 0.0));
}

QString PlayerViewText::rateLabel(double rate)
{
    return MediaPlayerSettings::rateLabel(float(rate));
}

QString PlayerViewText::rateMenuItem(double rate)
{
    // The 0.001 tolerance lets a rate that is 1 up to float rounding still read "Normal".
    if (std::abs(rate - 1) < 0.001)
        return QStringLiteral("Normal");
    return rate < 1 ? rateLabel(rate) + QStringLiteral(" (slow motion)") : rateLabel(rate);
}

QString PlayerViewText::rateChip(double rate)
{
    return std::abs(rate - 1) < 0.001 ? QStringLiteral("Normal") : rateLabel(rate);
}

QString PlayerViewText::volumeHelp(double volume)
{
    // Example: volume 0.8 rounds to 80, giving "Volume 80 %".
    return QStringLiteral("Volume %1 %").arg(std::lround(volume * 100));
}

QString PlayerViewText::volumeValue(double volume)
{
    const QString value = QStringLiteral("%1 %").arg(std::lround(volume * 100));
    // Above 1.001 the volume is amplified: 1.5 gives "150 % boost". The tolerance keeps a rounded
    // 1.0 from counting as a boost.
    return volume > 1.001 ? value + QStringLiteral(" boost") : value;
}

QString PlayerViewText::playSymbol(bool playing)
{
    return playing ? QStringLiteral("pause.fill") : QStringLiteral("play.fill");
}

QString PlayerViewText::muteSymbol(bool muted, double volume)
{
    // Zero volume shows the same symbol as mute. A boosted volume gets the third-wave symbol,
    // matching volumeValue's threshold.
    if (muted || volume == 0)
        return QStringLiteral("speaker.slash.fill");
    return volume > 1.001 ? QStringLiteral("speaker.wave.3.fill") : QStringLiteral("speaker.wave.2.fill");
}

QString PlayerViewText::fullScreenSymbol(bool fullScreen)
{
    return fullScreen ? QStringLiteral("arrow.down.right.and.arrow.up.left")
                      : QStringLiteral("arrow.up.left.and.arrow.down.right");
}

QString PlayerViewText::skipSymbol(bool forward, double seconds)
{
    return MediaPlayerSettings::skipSymbol(forward, seconds);
}

QString PlayerViewText::skipTooltip(bool forward, double seconds)
{
    const QString help = MediaPlayerSettings::skipHelp(seconds);
    return forward ? QStringLiteral("Forward ") + help + QStringLiteral(" (L, ⇧→)")
                   : QStringLiteral("Back ") + help + QStringLiteral(" (J, ⇧←)");
}

QString PlayerViewText::zoomLabel(double zoom)
{
    return QStringLiteral("%1 %").arg(std::lround(zoom * 100));
}

double PlayerViewText::bandValue(double y, double height)
{
    // Maps the pointer to -1..1: the middle of the band is 0, and 6 px from either edge reaches
    // the end. Example: height 100 gives (50 - 6) / 44 = 1 at y = 6, hence 12; y = 94 gives -12.
    // Points nearer the edge are clamped.
    const double v = (height / 2 - y) / (height / 2 - 6);
    return std::clamp(v, -1.0, 1.0) * 12;
}
