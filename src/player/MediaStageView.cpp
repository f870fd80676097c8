/*
 * Keeps the stage's content (a still picture, cover art, or a PlayerEngine's video routed to the
 * QML video item's surface), its zoom, pan and turn, and turns raw input into controller calls.
 * Every geometry change goes through apply, which records how long QML should animate it and emits
 * geometryChanged. Zoom changes are reported back through the controller's zoomChanged. Keys and
 * scrolls are mapped by PlayerInput to an Action that run dispatches. A single click is held back
 * by a single-shot timer, so that a double click toggles full screen and does not also toggle
 * play. The engine's video surface is detached whenever the engine is replaced and when the stage
 * is destroyed.
 */
#include "player/MediaStageView.h"

#include "playback/PlayerEngine.h"
#include "player/MediaPlayerController.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QLineF>
#include <QStyleHints>
#include <QTimer>

using PlayerInput::Command;

namespace {
// Animation length for an animated resetZoom; turnMs plays the same role for setRotation.
constexpr int zoomResetMs = 220;
constexpr int turnMs = 250;

// Wall-clock milliseconds handed to the click gate with each press.
qint64 now()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// Read from the platform's settings; used both to build the click gate and to start the click
// timer, so the two agree on the window.
int doubleClickInterval()
{
    return QGuiApplication::styleHints()->mouseDoubleClickInterval();
}
}  // namespace

MediaStageView::MediaStageView(MediaPlayerController *controller, QObject *parent)
    : QObject(parent), m_controller(controller), m_clicks(doubleClickInterval()), m_clickTimer(new QTimer(this))
{
    // One timeout per press; a new press restarts it.
    m_clickTimer->setSingleShot(true);
    connect(m_clickTimer, &QTimer::timeout, this, &MediaStageView::fireClick);
}

MediaStageView::~MediaStageView()
{
    // Detaches the surface so the engine is not left holding this stage's video surface after the
    // stage is gone.
    if (m_player)
        m_player->setVideoSurface(nullptr);
}

QSizeF MediaStageView::contentSize() const
{
    // Cover art is a square 0.55 of the shorter stage side, whatever the turn; an 800×450 stage
    // gives 247.5×247.5.
    if (m_artwork) {
        const double side = 0.55 * std::min(m_stage.width(), m_stage.height());
        return {side, side};
    }
    return StageGeometry::contentSize(m_stage, m_turned);
}

void MediaStageView::setStageSize(QSizeF size)
{
    // An empty size is dropped, so the last real size stays in use.
    if (size == m_stage || size.isEmpty())
        return;
    m_stage = size;
    // Re-clamped because a smaller stage can allow less pan at the same zoom.
    m_view.offset = StageGeometry::clampOffset(m_view.offset, m_stage, m_view.zoom);
    apply(0);
}

bool MediaStageView::isPicture() const
{
    return m_controller && m_controller->model()->kind() == PlayerMediaKind::image;
}

// m_animation is read by QML along with the rest of the geometry, so it must be set before the
// signal.
void MediaStageView::apply(int animation)
{
    m_animation = animation;
    emit geometryChanged();
}

void MediaStageView::resetZoom(bool animated)
{
    // Back to the default view; the controller is told a zoom of 1 to match.
    m_view = {};
    apply(animated ? zoomResetMs : 0);
    if (m_controller)
        m_controller->zoomChanged(1);
}

void MediaStageView::setRotation(int degrees, bool animated)
{
    // m_turned grows by whatever turnDelta gives for the current and the requested angle, not set
    // to degrees directly; zoom and pan are cleared with the turn.
    m_turned += StageGeometry::turnDelta(m_turned, degrees);
    m_view = {};
    apply(animated ? turnMs : 0);
    if (m_controller)
        m_controller->zoomChanged(1);
}

void MediaStageView::zoomBy(double factor, std::optional<QPointF> anchor)
{
    const auto next = StageGeometry::zoomAbout(m_view, factor, anchor, m_stage);
    // No result from zoomAbout means nothing changes: no signal, and the controller is not told.
    if (!next)
        return;
    m_view = *next;
    apply(0);
    if (m_controller)
        m_controller->zoomChanged(m_view.zoom);
}

// Picture or cover: the engine is detached first so it stops feeding frames under the image.
void MediaStageView::show(const QImage &image, bool isArtwork)
{
    if (m_player)
        m_player->setVideoSurface(nullptr);
    m_player = nullptr;
    m_video = false;
    m_image = image;
    // A null image is never treated as artwork, so contentSize falls back to the StageGeometry
    // size.
    m_artwork = isArtwork && !image.isNull();
    emit contentChanged();
    apply(0);
}

void MediaStageView::show(PlayerEngine *player)
{
    // Detaches only a different engine, so showing the same engine again keeps its surface
    // attached.
    if (m_player && m_player != player)
        m_player->setVideoSurface(nullptr);
    m_player = player;
    m_image = QImage();
    m_artwork = false;
    m_video = player != nullptr;
    if (m_player)
        m_player->setVideoSurface(m_surface);
    else if (m_surface)
        m_surface->setVideoFrame({});  // no stale last frame under the next item
    emit contentChanged();
    apply(0);
}

PlayerEngine *MediaStageView::player() const
{
    return m_player;
}

void MediaStageView::setVideoItem(StageVideo *video)
{
    // This may come before or after show(player); either order ends with the current engine
    // drawing into this surface.
    m_surface = video ? video->surface() : nullptr;
    if (m_player)
        m_player->setVideoSurface(m_surface);
}

void MediaStageView::setPointerHidden(bool hidden)
{
    if (m_pointerHidden == hidden)
        return;
    m_pointerHidden = hidden;
    emit pointerChanged();
}

bool MediaStageView::key(int key, int modifiers)
{
    if (!m_controller)
        return false;
    // Controls are revealed on every key, even one that turns out to be unhandled.
    m_controller->showControls();
    const auto *model = m_controller->model();
    const PlayerInput::KeyContext context {isPicture(), model->fullScreen(), m_view.zoom, m_controller->longSkip(),
                                           !model->failedText().isEmpty()};
    const auto action = PlayerInput::keyAction(key, Qt::KeyboardModifiers(modifiers), context);
    // false tells the caller the key was not taken.
    if (action.command == Command::none)
        return false;
    // No anchor, so a key zoom happens about the centre.
    run(action, std::nullopt);
    return true;
}

void MediaStageView::run(const PlayerInput::Action &a, std::optional<QPointF> anchor)
{
    MediaPlayerController *c = m_controller;
    if (!c)
        return;
    const auto *model = c->model();
    switch (a.command) {
    case Command::none:
        break;
    case Command::toggleFullScreen:
        c->toggleFullScreen();
        break;
    case Command::leaveFullScreen:
        // Only ever leaves full screen; in a window this does nothing.
        if (model->fullScreen())
            c->toggleFullScreen();
        break;
    case Command::togglePlay:
        c->togglePlay();
        break;
    case Command::trash:
        c->trashCurrent();
        break;
    case Command::seekBy:
        c->seekBy(a.amount);
        break;
    case Command::step:
        c->step(int(a.amount));
        break;
    case Command::zoomBy:
        zoomBy(a.amount, anchor);
        break;
    case Command::resetZoom:
        resetZoom(true);
        break;
    case Command::volumeBy:
        // Adds the step to the current volume and announces it; setVolume clamps the result and
        // refuses boost where effects are unavailable.
        c->setVolume(float(model->volume() + a.amount), true);
        break;
    case Command::toggleMute:
        c->toggleMute();
        break;
    case Command::frameStep:
        c->frameStep(int(a.amount));
        break;
    case Command::faster:
        c->stepRate(true);
        break;
    case Command::slower:
        c->stepRate(false);
        break;
    case Command::rotateBy:
        // Adds to the model's rotation; the controller decides what the new angle does to the
        // stage.
        c->setRotation(model->rotation() + int(a.amount));
        break;
    case Command::pan:
        // Pans by the action's delta, clamped so the content stays within the bounds allowed at
        // this zoom.
        m_view.offset = StageGeometry::clampOffset(m_view.offset + a.delta, m_stage, m_view.zoom);
        apply(0);
        break;
    case Command::scrollSeek:
        break;  // needs the event's deltas; see wheel()
    }
}

void MediaStageView::wheel(double angleX, double angleY, double pixelX, double pixelY, int phase, int modifiers,
                           bool inverted, bool overBar, double x, double y)
{
    MediaPlayerController *c = m_controller;
    if (!c)
        return;
    c->showControls();
    // Pixel deltas mark a precise (trackpad-like) device; otherwise the angle is used, so a wheel
    // notch with angleY 120 gives a delta of 1 line.
    const bool precise = pixelX != 0 || pixelY != 0;
    // Wheel clicks are 120 units; the table's deltas are in lines.
    const QPointF delta = precise ? QPointF(pixelX, pixelY) : QPointF(angleX, angleY) / 120.0;
    // Over the control bar, anything but a picture seeks directly, without the scroll table.
    if (overBar && !isPicture()) {
        c->scrollSeek(delta.x(), delta.y(), precise, inverted);
        return;
    }
    const PlayerInput::Scroll scroll {precise, delta, Qt::ScrollPhase(phase), Qt::KeyboardModifiers(modifiers)};
    const auto action = PlayerInput::scrollAction(scroll, {isPicture(), m_view.zoom});
    if (action.command == Command::scrollSeek) {
        c->scrollSeek(delta.x(), delta.y(), precise, inverted);
    } else if (precise && action.command == Command::none) {
        if (const auto step = m_swipe.feed(scroll))
            c->step(*step);
    } else {
        // Other actions run anchored at the pointer, so a scroll zoom centres on it.
        run(action, QPointF(x, y));
    }
}

void MediaStageView::smartMagnify(QPointF at)
{
    if (!m_controller)
        return;
    m_controller->showControls();
    // PlayerInput picks the action from the current zoom, anchored at the gesture point.
    run(PlayerInput::smartMagnifyAction(m_view.zoom), at);
}

void MediaStageView::pinch(double scale, double x, double y)
{
    if (!m_controller)
        return;
    m_controller->showControls();
    zoomBy(scale, QPointF(x, y));
}

void MediaStageView::press(double x, double y)
{
    const QPointF at(x, y);
    // Keeps the pointer and offset at press, so drag places the content from where it started, not
    // by adding up small moves.
    m_dragStart = std::make_pair(at, m_view.offset);
    if (m_clicks.press(at, now()) == PlayerInput::ClickGate::Press::doubleClick) {
        // Cancels the pending single click so a double click does not also toggle play.
        m_clickTimer->stop();
        if (m_controller)
            m_controller->toggleFullScreen();
        return;
    }
    m_clickTimer->start(doubleClickInterval());
}

void MediaStageView::drag(double x, double y)
{
    if (!m_dragStart)
        return;
    const QPointF at(x, y);
    // Once the gate has no deadline after a move, the pending click is cancelled, so a drag never
    // toggles play.
    m_clicks.move(at);
    if (!m_clicks.deadline())
        m_clickTimer->stop();
    // Only zoomed-in content pans; at zoom 1 a drag does nothing to the view.
    if (m_view.zoom > 1) {
        m_view.offset = StageGeometry::clampOffset(m_dragStart->second + (at - m_dragStart->first), m_stage,
                                                   m_view.zoom);
        // pointerChanged fires once when a drag starts grabbing, not on every move.
        if (!m_grabbing) {
            m_grabbing = true;
            emit pointerChanged();
        }
        apply(0);
    }
}

void MediaStageView::release()
{
    // Ends the drag; later drag calls are ignored until the next press.
    m_dragStart.reset();
    if (m_grabbing) {
        m_grabbing = false;
        emit pointerChanged();
    }
}

void MediaStageView::fireClick()
{
    // The timer is the clock here: it runs out exactly at the gate's deadline.
    const auto due = m_clicks.deadline();
    // Plays or pauses only when the gate confirms the click at its own deadline.
    if (due && m_clicks.fire(*due) && m_controller)
        m_controller->togglePlay();
}

void MediaStageView::pointerMoved(double x, double y, QRectF bar)
{
    // The pointer counts as over the controls when StageGeometry places it near the bar's frame.
    const bool over = StageGeometry::nearBar(QPointF(x, y), bar);
    bool changed = over != m_overControls;
    m_overControls = over;
    // Any movement shows a hidden pointer again, with one pointerChanged for both changes.
    if (m_pointerHidden) {
        m_pointerHidden = false;
        changed = true;
    }
    if (changed)
        emit pointerChanged();
    if (m_controller)
        m_controller->showControls();
}
