#pragma once

#include <QObject>

struct PlayerContext;
class QTimer;

// Moving through the list and through time on the user's word: the next and
// previous file, play and pause, the slideshow of pictures, and taking the current
// file away (to the Trash) or showing it in the file manager.
class PlayerStepping : public QObject
{
    Q_OBJECT

public:
    explicit PlayerStepping(PlayerContext &context, QObject *parent = nullptr);

    // Loads the item `by` places away; a toast at either end of the list.
    void step(int by);
    // Plays or pauses; for a picture, starts or stops the slideshow.
    void togglePlay();
    void toggleSlideshow();
    // The next slide comes after player.slideSeconds.
    void scheduleSlide();
    void stopSlides();
    void trashCurrent();
    void revealInFinder();

private:
    void nextSlide();

    PlayerContext &m_context;
    QTimer *m_slideTimer;
};
