#pragma once

#include "platform/MprisPlayer.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <functional>

class MediaPlayer;
class MediaPlayerController;
class MprisService;

// The player the desktop's media keys and panels drive: of the open player windows,
// the one that last started an item or began playing, else the newest. It answers
// the MPRIS service from that window's model and acts through its controller.
class PlayerMpris : public QObject, public MprisPlayer
{
    Q_OBJECT

public:
    // `raise` brings the front player window forward.
    PlayerMpris(MediaPlayer &player, MprisService &service, std::function<void()> raise, QObject *parent = nullptr);
    ~PlayerMpris() override;

    MediaPlayerController *active() const { return m_active; }

    // --- MprisPlayer ---
    Status status() const override;
    Track track() const override;
    qint64 position() const override;
    double volume() const override;
    double rate() const override;
    double minimumRate() const override;
    double maximumRate() const override;
    bool canGoNext() const override;
    bool canGoPrevious() const override;
    bool canSeek() const override;
    void play() override;
    void pause() override;
    void stop() override;
    void next() override;
    void previous() override;
    void seekTo(qint64 position) override;
    void setVolume(double volume) override;
    void setRate(double rate) override;
    void raise() override;

private:
    void controllersChanged();
    void follow(MediaPlayerController *controller);
    void positionReported();

    MediaPlayer &m_player;
    MprisService &m_service;
    std::function<void()> m_raise;
    QPointer<MediaPlayerController> m_active;
    QList<QMetaObject::Connection> m_watching;
    QSet<const MediaPlayerController *> m_hooked;
    double m_lastPosition = 0;
    QElapsedTimer m_sinceLast;
};
