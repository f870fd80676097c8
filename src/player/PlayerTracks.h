#pragma once

#include "media/MediaEntry.h"
#include "player/TrackRows.h"

#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

struct PlayerContext;
class PlayerEngine;

// The audio and subtitle tracks of the item playing, as the window's menus list
// them, and the subtitle text to draw. A choice is remembered per item; subtitle
// files beside a local item are read off the main thread and join the list.
class PlayerTracks : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("part of a player")
    // "English – Commentary", "Track 2"; audio only when there is more than one.
    Q_PROPERTY(QStringList audioTracks READ audioTracks NOTIFY tracksChanged)
    Q_PROPERTY(QStringList subtitleTracks READ subtitleTracks NOTIFY tracksChanged)
    Q_PROPERTY(int audioTrack READ audioTrack NOTIFY selectionChanged)
    Q_PROPERTY(int subtitleTrack READ subtitleTrack NOTIFY selectionChanged)  // -1: Off
    Q_PROPERTY(bool hasChoices READ hasChoices NOTIFY tracksChanged)
    Q_PROPERTY(QString subtitleText READ subtitleText NOTIFY subtitleTextChanged)
    // The menus' rows: both parts (the bar's menu), or one (the context menu's items).
    Q_PROPERTY(TrackRows *menuRows READ menuRows CONSTANT)
    Q_PROPERTY(TrackRows *subtitleRows READ subtitleRows CONSTANT)
    Q_PROPERTY(TrackRows *audioRows READ audioRows CONSTANT)

public:
    explicit PlayerTracks(PlayerContext &context, QObject *parent = nullptr);

    // The engine now playing `entry`; called after it was opened.
    void attach(PlayerEngine *engine, const MediaEntry &entry);
    // The engine is going.
    void detach();

    QStringList audioTracks() const { return m_audio; }
    QStringList subtitleTracks() const { return m_subtitles; }
    int audioTrack() const;
    int subtitleTrack() const;
    bool hasChoices() const { return m_audio.size() > 1 || !m_subtitles.isEmpty(); }
    QString subtitleText() const;
    TrackRows *menuRows() const { return m_menuRows; }
    TrackRows *subtitleRows() const { return m_subtitleRows; }
    TrackRows *audioRows() const { return m_audioRows; }

    Q_INVOKABLE void chooseAudio(int index);
    Q_INVOKABLE void chooseSubtitle(int index);

    // "English", "English – Commentary", "Commentary", or "Track N" (`number` from 1).
    static QString label(const QString &language, const QString &title, int number);

signals:
    void tracksChanged();
    void selectionChanged();
    void subtitleTextChanged();

private:
    void readLists();
    void applyRemembered();

    PlayerContext &m_context;
    PlayerEngine *m_engine = nullptr;
    QString m_key;
    QStringList m_audio;
    QStringList m_subtitles;
    TrackRows *m_menuRows;
    TrackRows *m_subtitleRows;
    TrackRows *m_audioRows;
};
