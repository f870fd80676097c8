#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

// What the desktop's media keys and panels drive through MPRIS: the player behind
// the service. The player layer implements it for its active window; positions and
// lengths are in microseconds, as MPRIS counts them.
class MprisPlayer
{
public:
    enum class Status { stopped, playing, paused };

    struct Track
    {
        QString id;  // unique per item, e.g. its key; becomes the D-Bus track id
        QString title;
        QStringList artists;
        QString album;
        QUrl url;
        QUrl art;
        qint64 length = 0;
    };

    virtual ~MprisPlayer() = default;

    virtual Status status() const = 0;
    virtual Track track() const = 0;
    virtual qint64 position() const = 0;
    virtual double volume() const = 0;  // 0 to 1
    virtual double rate() const = 0;
    virtual double minimumRate() const = 0;
    virtual double maximumRate() const = 0;
    virtual bool canGoNext() const = 0;
    virtual bool canGoPrevious() const = 0;
    virtual bool canSeek() const = 0;

    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void stop() = 0;
    virtual void next() = 0;
    virtual void previous() = 0;
    virtual void seekTo(qint64 position) = 0;
    virtual void setVolume(double volume) = 0;
    virtual void setRate(double rate) = 0;
    virtual void raise() = 0;
};
