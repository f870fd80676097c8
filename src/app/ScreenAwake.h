#pragma once

#include <QList>
#include <QObject>

class DesktopInhibitor;
class MediaPlayerModel;

// Keeps the screen on while a player shows a video playing or a slideshow: songs,
// pictures and paused videos let the desktop go idle. Follows the players' models;
// a closed player's model going away lets go of what it held.
class ScreenAwake : public QObject
{
    Q_OBJECT

public:
    explicit ScreenAwake(DesktopInhibitor &inhibitor, QObject *parent = nullptr);

    // Follows `model` until it is destroyed; a model already followed is ignored.
    void watch(const MediaPlayerModel *model);

    // What the inhibition says for `model`; empty when the model needs none.
    static QString reasonFor(const MediaPlayerModel &model);

private:
    void schedule();
    void update();

    DesktopInhibitor &m_inhibitor;
    QList<const MediaPlayerModel *> m_models;
    bool m_scheduled = false;
};
