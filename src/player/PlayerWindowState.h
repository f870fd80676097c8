#pragma once

#include <QObject>
#include <QSizeF>
#include <QString>

struct PlayerContext;
class QTimer;

// The window-facing state of a player: whether the controls show, the toast, the
// window's first size, full screen, and the stage's turn and zoom as the model
// reports them.
class PlayerWindowState : public QObject
{
    Q_OBJECT

public:
    explicit PlayerWindowState(PlayerContext &context, QObject *parent = nullptr);

    // Shows the controls and the pointer; they hide again after a while of playing.
    void showControls();
    // The toast shows `text` for a moment.
    void showToast(const QString &text);
    // Gives the stage the keyboard focus once the mouse buttons are up.
    void refocus();
    // Sizes the window to content of `size` once per window (not in full screen).
    void sizeWindow(QSizeF size);
    // The window is closing: nothing hides any more.
    void stop();

    void windowWillEnterFullScreen();
    void windowWillExitFullScreen();
    void toggleFullScreen();

    // Turns the current item to `degrees` (any whole number, kept as 0..359) and
    // stores it for the item.
    void setRotation(int degrees);
    void rotate(int by);
    void resetZoom();
    void zoom(double factor);
    // Called by the stage whenever its zoom changes.
    void zoomChanged(double zoom);

private:
    void hideControlsIfIdle();

    PlayerContext &m_context;
    QTimer *m_hideTimer;
    QTimer *m_toastTimer;
    bool m_sizedOnce = false;
};
