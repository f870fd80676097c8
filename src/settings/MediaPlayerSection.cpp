/*
 * Backs the player settings tab. Each getter reads straight from the defaults, marks, player
 * settings or window settings stores given to the constructor, and each setter writes back through
 * those stores without caching anything. The constructor builds three pickers bound to
 * window-setting keys, each seeded with that key's built-in default, and forwards the stores'
 * change signals so the bound properties re-read. The hidden-items route is one file-wide function
 * shared by every instance; showHidden does nothing until setHiddenRoute has installed it. shown()
 * is meant to run each time the tab appears, so freshly reloaded data reaches the summary.
 */
#include "settings/MediaPlayerSection.h"

#include "core/MediaApp.h"
#include "core/WindowsSettings.h"
#include "library/MediaMarks.h"
#include "library/MediaRecents.h"
#include "playback/MediaDefaults.h"
#include "playback/MediaPlayerSettings.h"
#include "settings/SettingPicker.h"

namespace {

// A function-local static, so the route exists on first use whatever the order of initialisation.
// It starts empty, which keeps canShowHidden false until the wiring sets a route.
MediaPlayerSection::HiddenRoute &hiddenRoute()
{
    static MediaPlayerSection::HiddenRoute route;
    return route;
}

// Makes picker choices whose values are doubles, which matches how SettingPicker::index compares
// numbers. For example, 10 becomes the label "10 seconds" with the value 10.0.
QList<SettingPicker::Choice> secondsChoices(const QList<int> &values)
{
    QList<SettingPicker::Choice> choices;
    for (int seconds : values)
        choices.push_back({QObject::tr("%1 seconds").arg(seconds), double(seconds)});
    return choices;
}

}  // namespace

void MediaPlayerSection::setHiddenRoute(HiddenRoute route)
{
    // Replaces any earlier route; because every section shares the one static, the new route
    // applies to existing and later sections alike.
    hiddenRoute() = std::move(route);
}

MediaPlayerSection::MediaPlayerSection(MediaDefaults &defaults, MediaMarks &marks, MediaPlayerSettings &player,
                                       WindowsSettings &windows, QObject *parent)
    : QObject(parent), m_defaults(defaults), m_marks(marks), m_player(player), m_windows(windows)
{
    // The fallback is the key's built-in default, so the picker shows that choice until the user
    // stores another.
    const QString end = QStringLiteral("player.endAction");
    m_endAction = new SettingPicker(windows, end, WindowsSettings::builtInDefault(end).toVariant(),
                                    tr("When a video ends"),
                                    {{tr("Play the next file in the folder"), QStringLiteral("next")},
                                     {tr("Play it again"), QStringLiteral("repeat")},
                                     {tr("Stop"), QStringLiteral("stop")}},
                                    this);
    // The value argument is ignored, so this icon stays the same whatever end action is chosen.
    m_endAction->setSymbol([](const QVariant &) { return QStringLiteral("forward.end"); });
    const QString skip = QStringLiteral("player.longSkip");
    m_longSkip = new SettingPicker(windows, skip, WindowsSettings::builtInDefault(skip).toVariant(),
                                   tr("Skip back / forward (J, L)"), secondsChoices(MediaPlayerSettings::skipLengths()),
                                   this);
    // The symbol follows the skip it stands for, as on the player's buttons.
    m_longSkip->setSymbol([this](const QVariant &) { return m_player.skipSymbol(true); });
    const QString slide = QStringLiteral("player.slideSeconds");
    m_slideSeconds = new SettingPicker(windows, slide, WindowsSettings::builtInDefault(slide).toVariant(),
                                       tr("Slideshow speed (Space on a picture)"),
                                       secondsChoices(MediaPlayerSettings::slideIntervals()), this);
    m_slideSeconds->setSymbol([](const QVariant &) { return QStringLiteral("play.square.stack"); });

    // One signal serves both opensVideos and opensPictures, since both read the same isDefault
    // map.
    connect(&defaults, &MediaDefaults::isDefaultChanged, this, &MediaPlayerSection::defaultsChanged);
    // Any revision of the window settings re-notifies resume and seekPreviews together, because
    // both share resumeChanged. The pickers listen separately, through their own bindings.
    connect(&windows, &WindowsSettings::revisionChanged, this, &MediaPlayerSection::resumeChanged);
    // History changes come from a shared notifier rather than from the marks store, so both
    // sources feed summaryChanged.
    connect(&MediaRecents::notifier(), &MediaRecents::Notifier::changed, this, &MediaPlayerSection::summaryChanged);
    connect(&marks, &MediaMarks::hiddenChanged, this, &MediaPlayerSection::summaryChanged);
    connect(&marks, &MediaMarks::privateFoldersChanged, this, &MediaPlayerSection::summaryChanged);
}

MediaPlayerSection::~MediaPlayerSection() = default;

bool MediaPlayerSection::opensVideos() const
{
    // A group missing from the map reads as false, so the switch shows off until the store reports
    // that group.
    return m_defaults.isDefault().value(MediaDefaults::Group::video, false);
}

bool MediaPlayerSection::opensPictures() const
{
    return m_defaults.isDefault().value(MediaDefaults::Group::picture, false);
}

bool MediaPlayerSection::resume() const
{
    return m_player.resume();
}

int MediaPlayerSection::historyCount() const
{
    return int(MediaRecents::all().size());
}

int MediaPlayerSection::hiddenCount() const
{
    return int(m_marks.hidden().size());
}

int MediaPlayerSection::privateCount() const
{
    return int(m_marks.privateFolders().size());
}

QString MediaPlayerSection::summary() const
{
    return tr("%1 in Continue Watching & Recently Played · %2 hidden · %3 private folder(s)")
        .arg(historyCount())
        .arg(hiddenCount())
        .arg(privateCount());
}

bool MediaPlayerSection::canShowHidden() const
{
    // Both conditions must hold: with nothing hidden, or with no route installed by the wiring,
    // the button stays off.
    return hiddenCount() > 0 && hiddenRoute();
}

void MediaPlayerSection::shown()
{
    // Re-reads which groups this application opens; any change reaches QML through
    // isDefaultChanged, not through the summaryChanged below.
    m_defaults.refresh();
    // The other program of the suite may have written meanwhile.
    m_marks.reload();
    // Emitted unconditionally, so the counts are re-read after the reload even when no store
    // signalled.
    emit summaryChanged();
}

void MediaPlayerSection::setOpensVideos(bool on)
{
    // No signal here: the switch updates once the defaults store emits isDefaultChanged.
    m_defaults.set(MediaDefaults::Group::video, on);
}

void MediaPlayerSection::setOpensPictures(bool on)
{
    m_defaults.set(MediaDefaults::Group::picture, on);
}

void MediaPlayerSection::setResume(bool on)
{
    // The new value shows once the window settings report a revision, through the resumeChanged
    // connection.
    m_windows.set(QStringLiteral("player.resume"), on);
}

bool MediaPlayerSection::seekPreviews() const
{
    return m_player.seekPreviews();
}

void MediaPlayerSection::setSeekPreviews(bool on)
{
    m_windows.set(QStringLiteral("player.seekPreviews"), on);
}

void MediaPlayerSection::clearHistory()
{
    MediaRecents::clear(MediaRecents::Clearing::everything, m_player);
}

void MediaPlayerSection::showHidden()
{
    // The guard also keeps an empty std::function from being called, which would throw
    // std::bad_function_call.
    if (canShowHidden())
        hiddenRoute()();
}

QString MediaPlayerSection::footer() const
{
    return tr("Plays almost anything: MP4, MOV, MKV, WebM, AVI, WMV, FLV, MP3, FLAC, Opus, WMA and most pictures. "
              "Formats the system can't play are rewrapped or converted on the fly by FFmpeg. Click to pause, "
              "double-click for full screen, mouse wheel for volume, Ctrl + wheel or pinch to zoom, Ctrl+Backspace "
              "moves the file to the Trash.");
}

QString MediaPlayerSection::intro() const
{
    return tr("Videos, music and pictures. Pinch to zoom, swipe or press → / N for the next file in the folder.");
}

QString MediaPlayerSection::videosTitle() const
{
    // The application name is substituted at run time, so translations keep %1 in place.
    return tr("Open videos with %1").arg(MediaApp::name());
}

QString MediaPlayerSection::videosDetail() const
{
    return tr("Double-clicking a video in Files plays it here instead of the desktop's default player.");
}

QString MediaPlayerSection::picturesTitle() const
{
    return tr("Open pictures with %1").arg(MediaApp::name());
}

QString MediaPlayerSection::picturesDetail() const
{
    return tr("Double-clicking a picture opens it here instead of the desktop's default viewer, ready to step "
              "through the folder.");
}

QString MediaPlayerSection::seekPreviewsDetail() const
{
    return tr("Pointing at the seek bar shows a picture of that moment. The pictures are made in the background "
              "and kept with the library's thumbnails.");
}

QString MediaPlayerSection::resumeDetail() const
{
    return tr("Videos longer than 2 minutes start again from where you stopped. Kept on this computer only.");
}
