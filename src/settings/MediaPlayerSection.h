#pragma once

#include "settings/SettingPicker.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>

class MediaDefaults;
class MediaMarks;
class MediaPlayerSettings;
class WindowsSettings;

// The Player tab: the player's options, whether this application opens videos and
// pictures, and a summary of the watch history and marks. It keeps no state of its
// own; every row reads the stores it was given and writes through them.
class MediaPlayerSection : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the application at start-up")
    Q_PROPERTY(bool opensVideos READ opensVideos NOTIFY defaultsChanged)
    Q_PROPERTY(bool opensPictures READ opensPictures NOTIFY defaultsChanged)
    Q_PROPERTY(bool resume READ resume NOTIFY resumeChanged)
    Q_PROPERTY(bool seekPreviews READ seekPreviews NOTIFY resumeChanged)
    Q_PROPERTY(int historyCount READ historyCount NOTIFY summaryChanged)
    Q_PROPERTY(int hiddenCount READ hiddenCount NOTIFY summaryChanged)
    Q_PROPERTY(int privateCount READ privateCount NOTIFY summaryChanged)
    Q_PROPERTY(QString summary READ summary NOTIFY summaryChanged)
    Q_PROPERTY(bool canShowHidden READ canShowHidden NOTIFY summaryChanged)
    Q_PROPERTY(SettingPicker *endAction READ endAction CONSTANT)
    Q_PROPERTY(SettingPicker *longSkip READ longSkip CONSTANT)
    Q_PROPERTY(SettingPicker *slideSeconds READ slideSeconds CONSTANT)

public:
    // The library window sits above this layer: the wiring code says how to open
    // its hidden-items view.
    using HiddenRoute = std::function<void()>;
    static void setHiddenRoute(HiddenRoute route);

    MediaPlayerSection(MediaDefaults &defaults, MediaMarks &marks, MediaPlayerSettings &player,
                       WindowsSettings &windows, QObject *parent = nullptr);
    ~MediaPlayerSection() override;

    bool opensVideos() const;
    bool opensPictures() const;
    bool resume() const;
    bool seekPreviews() const;
    int historyCount() const;
    int hiddenCount() const;
    int privateCount() const;
    QString summary() const;
    bool canShowHidden() const;
    SettingPicker *endAction() const { return m_endAction; }
    SettingPicker *longSkip() const { return m_longSkip; }
    SettingPicker *slideSeconds() const { return m_slideSeconds; }

    // Each time the tab shows: the desktop may have changed its defaults meanwhile.
    Q_INVOKABLE void shown();
    Q_INVOKABLE void setOpensVideos(bool on);
    Q_INVOKABLE void setOpensPictures(bool on);
    Q_INVOKABLE void setResume(bool on);
    Q_INVOKABLE void setSeekPreviews(bool on);
    // After the confirmation: the whole watch history and every resume position go.
    Q_INVOKABLE void clearHistory();
    Q_INVOKABLE void showHidden();

    // The tab's texts, said for this system.
    Q_INVOKABLE QString footer() const;
    Q_INVOKABLE QString intro() const;
    Q_INVOKABLE QString videosTitle() const;
    Q_INVOKABLE QString videosDetail() const;
    Q_INVOKABLE QString picturesTitle() const;
    Q_INVOKABLE QString picturesDetail() const;
    Q_INVOKABLE QString resumeDetail() const;
    Q_INVOKABLE QString seekPreviewsDetail() const;

signals:
    void defaultsChanged();
    void resumeChanged();
    void summaryChanged();

private:
    MediaDefaults &m_defaults;
    MediaMarks &m_marks;
    MediaPlayerSettings &m_player;
    WindowsSettings &m_windows;
    SettingPicker *m_endAction;
    SettingPicker *m_longSkip;
    SettingPicker *m_slideSeconds;
};
