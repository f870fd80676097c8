/*
 * Registry of the open player controllers. open(url) collects the playable files of the file's
 * folder and finds its place among them; open(entries, index) builds a controller, gives it a
 * window when a factory is set, and starts it. The controller's onClose removes it and deletes it
 * later, and closeAll() deletes the rest, from the destructor or, for the shared instance, on
 * aboutToQuit.
 */
#include "player/MediaPlayer.h"

#include "log/Log.h"
#include "media/MediaFile.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <utility>

MediaPlayer::MediaPlayer(std::shared_ptr<MediaPlayerSettings> settings, MediaPlayerController::Services services,
                         QObject *parent)
    : QObject(parent), m_settings(std::move(settings)), m_services(std::move(services))
{}

MediaPlayer::~MediaPlayer()
{
    closeAll();
}

MediaPlayer &MediaPlayer::shared()
{
    static MediaPlayer instance;
    // Its players end with the application's event loop: at process exit the stores
    // they save their places into are gone already (a use after free on every quit
    // while playing).
    static const bool ending = [] {
        // Connected once, on the first call; with no application object yet, only the destructor
        // closes the players.
        if (QCoreApplication::instance())
            QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, &instance,
                             [] { instance.closeAll(); });
        return true;
    }();
    Q_UNUSED(ending);
    return instance;
}

void MediaPlayer::closeAll()
{
    // The list is emptied before the deletes run; a QPointer whose controller is already gone
    // gives null, and deleting null does nothing.
    const QList<QPointer<MediaPlayerController>> controllers = std::exchange(m_controllers, {});
    for (const auto &controller : controllers)
        delete controller.data();
}

void MediaPlayer::open(const QUrl &url)
{
    if (!MediaFile::kind(url))
        return;
    QList<MediaEntry> entries;
    int index = -1;
    const QString opened = QFileInfo(url.toLocalFile()).absoluteFilePath();
    for (const QUrl &sibling : MediaFile::siblings(url)) {
        const auto entry = MediaEntry::file(sibling);
        if (!entry)
            continue;
        // Only the first sibling with the same absolute path sets the index, counted among the
        // entries kept, not the siblings skipped.
        if (index < 0 && QFileInfo(sibling.toLocalFile()).absoluteFilePath() == opened)
            index = int(entries.size());
        entries.append(*entry);
    }
    // When the opened file is not among them, it goes first if it makes an entry; index 0 then
    // points at it, at the first sibling, or at an empty list that opens nothing.
    if (index < 0) {
        if (const auto entry = MediaEntry::file(url))
            entries.prepend(*entry);
        index = 0;
    }
    open(entries, index);
}

void MediaPlayer::open(const QList<MediaEntry> &entries, int index)
{
    if (index < 0 || index >= entries.size())
        return;
    if (!m_settings) {
        Log::error(Log::Area::app, QStringLiteral("Media player has no settings to open a file with"));
        return;
    }
    auto *controller = new MediaPlayerController(entries, index, *m_settings, m_services);
    m_controllers.append(controller);
    QPointer<MediaPlayer> self(this);
    QPointer<MediaPlayerController> weak(controller);
    // The QPointers make a call after either object is gone do nothing; deleteLater is used
    // because the call comes from inside the controller's windowWillClose.
    controller->onClose = [self, weak] {
        if (!self || !weak)
            return;
        self->m_controllers.removeAll(weak);
        weak->deleteLater();
        emit self->controllersChanged();
    };
    if (m_windowFactory)
        controller->setStage(m_windowFactory(controller));
    const MediaEntry &entry = entries.at(index);
    Log::info(
        Log::Area::app,
        QStringLiteral("Media player opened a %1 %2")
            .arg(rawValue(entry.kind), entry.local ? QStringLiteral("file") : QStringLiteral("stream from a server")));
    emit controllersChanged();
    controller->start();
}

QList<MediaPlayerController *> MediaPlayer::controllers() const
{
    QList<MediaPlayerController *> list;
    for (const auto &controller : m_controllers)
        if (controller)
            list.append(controller.data());
    return list;
}

void MediaPlayer::addPanel(QObject *panel)
{
    m_panels.append(panel);
    // A destroyed panel leaves the list on its own, so hasPanels() turns false without a call.
    connect(panel, &QObject::destroyed, this, [this, panel] {
        m_panels.removeAll(panel);
        emit panelsChanged();
    });
    emit panelsChanged();
}
