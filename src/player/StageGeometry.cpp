/*
 * Implements the stage and control-bar arithmetic as free functions over plain values. Turns are
 * reduced to 0...359 before any comparison. Every zoom result passes through clampOffset, so a
 * returned pan stays within reach. The bar's stored window fractions convert to and from points,
 * measured from the default bottom offset.
 */
#include "player/StageGeometry.h"

#include <QList>
#include <QRectF>

#include <algorithm>

namespace StageGeometry {

QSizeF contentSize(QSizeF stage, int turned)
{
    const int t = normalizedTurn(turned);
    return (t == 90 || t == 270) ? stage.transposed() : stage;
}

QPointF clampOffset(QPointF offset, QSizeF stage, double zoom)
{
    // Half the zoomed-in growth per axis. Below zoom 1 this is negative and floors at 0, which
    // pins the offset. Example: width 800 at zoom 3 allows pans within ±800.
    const double lx = std::max(stage.width() * (zoom - 1) * 0.5, 0.0);
    const double ly = std::max(stage.height() * (zoom - 1) * 0.5, 0.0);
    return {std::clamp(offset.x(), -lx, lx), std::clamp(offset.y(), -ly, ly)};
}

std::optional<View> zoomAbout(const View &view, double factor, std::optional<QPointF> anchor, QSizeF stage)
{
    const double z = std::clamp(view.zoom * factor, minZoom, maxZoom);
    if (z == view.zoom)
        return std::nullopt;
    const QPointF c(stage.width() / 2, stage.height() / 2);
    const QPointF a = anchor.value_or(c) - c;
    View out;
    // Near 1 a default View is returned, whose offset is zero, so the content recentres.
    if (z <= 1.001) {
        out.zoom = 1;
        return out;
    }
    out.zoom = z;
    // The anchor's content point, (a - offset) / zoom, is scaled by the new zoom and subtracted
    // from the anchor so it stays put. Anchor 100, offset 0, zoom 1 to 2 gives offset -100.
    out.offset = a - z * ((a - view.offset) / view.zoom);
    out.offset = clampOffset(out.offset, stage, z);
    return out;
}

int normalizedTurn(int turned)
{
    return ((turned % 360) + 360) % 360;
}

int turnDelta(int turned, int degrees)
{
    const int e = normalizedTurn(turned);
    // Adding 540 keeps the remainder positive and shifts it by 180, so the result lands in
    // -180...179. From 350 to 10: -340, then 200, then 200, minus 180 gives 20.
    return ((((degrees - e) % 360) + 540) % 360) - 180;
}

Bar clampBar(Bar bar, QSizeF root, QSizeF barSize, bool fullScreen)
{
    // The span is at least the bar's own width, else the window less 36, capped at 640. Room is
    // what is left on either side, less an 8-point margin.
    const double span = std::max(barSize.width(), std::min(root.width() - 36, 640.0));
    const double room = std::max((root.width() - span) * 0.5 - 8, 0.0);
    bar.x = std::clamp(bar.x, -room, room);
    // The bar's top must stay 8 points below the window top in full screen, or 34 otherwise for
    // the title bar. Its bottom stays at least 8 points above the window bottom.
    const double top = -(root.height() - barSize.height() - (fullScreen ? 8 : 34));
    bar.bottom = std::min(std::max(bar.bottom, top), -8.0);
    return bar;
}

Bar barFromFractions(const QList<double> &fractions, QSizeF root)
{
    const double x = fractions.size() > 0 ? fractions.at(0) : 0;
    const double y = fractions.size() > 1 ? fractions.at(1) : 0;
    return {x * root.width(), barDefaultBottom - y * root.height()};
}

QList<double> fractionsFromBar(Bar bar, QSizeF root)
{
    if (root.width() <= 0 || root.height() <= 0)
        return {};
    return {bar.x / root.width(), (barDefaultBottom - bar.bottom) / root.height()};
}

bool nearBar(QPointF point, const QRectF &barFrame)
{
    return barFrame.adjusted(-24, -24, 24, 24).contains(point);
}

}  // namespace StageGeometry
