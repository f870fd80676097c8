/*
 * Drives the window-facing state through the context's model and stage. Every call that reaches
 * the stage first checks that it exists. Two single-shot timers run here: one hides the controls
 * some time after showControls, the other clears the toast, and each restart grants the full
 * interval again. sizeWindow fits the window to the first content size once. Rotation and zoom go
 * to both the model and the stage, and rotation is also saved for the current entry.
 */
#include "player/PlayerWindowState.h"

#include "playback/MediaPlayerSettings.h"
#include "player/MediaPlayerModel.h"
#include "player/PlayerContext.h"
#include "player/PlayerStage.h"

#include <QGuiApplication>
#include <QTimer>

#include <cmath>

PlayerWindowState::PlayerWindowState(PlayerContext &context, QObject *parent)
    : QObject(parent), m_context(context), m_hideTimer(new QTimer(this)), m_toastTimer(new QTimer(this))
{
    m_hideTimer->setSingleShot(true);
    m_hideTimer->setInterval(context.services.timing.hideControls);
    m_toastTimer->setSingleShot(true);
    m_toastTimer->setInterval(context.services.timing.clearToast);
    // Expiry does not hide unconditionally; hideControlsIfIdle decides whether it may.
    connect(m_hideTimer, &QTimer::timeout, this, &PlayerWindowState::hideControlsIfIdle);
    connect(m_toastTimer, &QTimer::timeout, this, [this] { m_context.model->setToast(std::nullopt); });
}

void PlayerWindowState::showControls()
{
    m_context.model->setControlsVisible(true);
    if (m_context.stage)
        m_context.stage->showPointer();
    // Restarting on every call means each new showControls pushes the hiding back by the full
    // interval.
    m_hideTimer->start();
}

void PlayerWindowState::hideControlsIfIdle()
{
    MediaPlayerModel &model = *m_context.model;
    PlayerStage *stage = m_context.stage;
    // Controls hide only while playing, in full screen or during a slideshow; a paused item in a
    // window keeps them.
    const bool busy = model.playing() || model.fullScreen() || model.slideshow();
    // When held, nothing reschedules the hiding; the next showControls starts the timer again.
    const bool held = (stage && stage->pointerOverControls()) || model.showAdjust();
    if (!busy || held)
        return;
    model.setControlsVisible(false);
    if (model.fullScreen() && stage)
        stage->hidePointerUntilMoved();
}

void PlayerWindowState::showToast(const QString &text)
{
    m_context.model->setToast(text);
    // A new toast replaces any shown text and gets the full time from now.
    m_toastTimer->start();
}

void PlayerWindowState::refocus()
{
    // Deferred to a later pass of the event loop, and skipped if any mouse button is down at that
    // point.
    QTimer::singleShot(0, this, [this] {
        if (m_context.stage && QGuiApplication::mouseButtons() == Qt::NoButton)
            m_context.stage->focusStage();
    });
}

void PlayerWindowState::stop()
{
    m_hideTimer->stop();
}

void PlayerWindowState::sizeWindow(QSizeF size)
{
    PlayerStage *stage = m_context.stage;
    // The !(x > 0) form also rejects NaN sizes, not just zero or negative ones.
    if (m_sizedOnce || m_context.model->fullScreen() || !stage || !(size.width() > 0 && size.height() > 0))
        return;
    const auto area = stage->screenArea();
    if (!area)
        return;
    // Set only after a screen area is known, so a call made without one can still size the window
    // later.
    m_sizedOnce = true;
    // At 90 or 270 degrees the picture's width and height swap on screen.
    if (m_context.model->rotation() == 90 || m_context.model->rotation() == 270)
        size.transpose();
    // Example: area 1920×1080 with 1920×1080 content gives box 1382.4 and minimumWidth 1056. The
    // scale is min(814.4/1080, 0.72) = 0.72, so the content becomes 1382 × 778, unless the stage's
    // minimum height is larger.
    const double box = area->width() * 0.72;
    const double minimumWidth = std::min(std::max(area->width() * 0.55, 860.0), box);
    const double scale = std::min((area->height() * 0.78 - 28) / size.height(), box / size.width());
    const QSize content(int(std::lround(std::max(size.width() * scale, minimumWidth))),
                        int(std::lround(std::max(size.height() * scale, double(stage->minimumContentHeight())))));
    stage->resizeContent(content);
}

void PlayerWindowState::windowWillEnterFullScreen()
{
    m_context.model->setFullScreen(true);
}

void PlayerWindowState::windowWillExitFullScreen()
{
    m_context.model->setFullScreen(false);
    if (m_context.stage)
        m_context.stage->showPointer();
}

void PlayerWindowState::toggleFullScreen()
{
    if (m_context.stage)
        m_context.stage->setFullScreen(!m_context.model->fullScreen());
}

void PlayerWindowState::setRotation(int degrees)
{
    // Brings any whole number into 0..359: -90 becomes 270 and 450 becomes 90.
    const int value = ((degrees % 360) + 360) % 360;
    m_context.model->setRotation(value);
    if (m_context.stage)
        m_context.stage->setRotation(value, true);
    // Stored per item only while an entry is loaded.
    if (const auto entry = m_context.model->entry())
        m_context.settings->saveRotation(entry->key, value);
    showToast(value == 0 ? QStringLiteral("Original orientation") : QStringLiteral("Rotated %1°").arg(value));
}

void PlayerWindowState::rotate(int by)
{
    // Example: from 270, rotate(90) passes 360, which is stored as 0 and toasts "Original
    // orientation".
    setRotation(m_context.model->rotation() + by);
}

void PlayerWindowState::resetZoom()
{
    if (m_context.stage)
        m_context.stage->resetZoom(true);
}

void PlayerWindowState::zoom(double factor)
{
    if (m_context.stage)
        m_context.stage->zoomBy(factor);
}

void PlayerWindowState::zoomChanged(double zoom)
{
    m_context.model->setZoom(zoom);
    // A zoom change also shows the controls and restarts their hide timer.
    showControls();
}
