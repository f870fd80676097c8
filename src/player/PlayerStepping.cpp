/*
 * Moves between the entries of the model's file list and toggles playing, the slideshow and
 * trashing. Changing the entry always sets the model's index and then calls the loader's load. The
 * slideshow runs on a single-shot timer, so each scheduleSlide call gives one advance through
 * nextSlide. Trashing tears the current item down before moving its file, then reloads a neighbour
 * or closes the window when the list is empty.
 */
#include "player/PlayerStepping.h"

#include "log/Log.h"
#include "platform/FileManager.h"
#include "playback/MediaPlayerSettings.h"
#include "playback/PlayerEngine.h"
#include "player/MediaPlayerModel.h"
#include "player/PlayerContext.h"
#include "player/PlayerLoading.h"
#include "player/PlayerStage.h"
#include "player/PlayerWindowState.h"

#include <QFile>
#include <QTimer>

#include <cmath>

PlayerStepping::PlayerStepping(PlayerContext &context, QObject *parent)
    : QObject(parent), m_context(context), m_slideTimer(new QTimer(this))
{
    m_slideTimer->setSingleShot(true);
    // scheduleSlide replaces this interval before every start.
    m_slideTimer->setInterval(4000);
    connect(m_slideTimer, &QTimer::timeout, this, &PlayerStepping::nextSlide);
}

void PlayerStepping::nextSlide()
{
    MediaPlayerModel &model = *m_context.model;
    if (!model.slideshow())
        return;
    // Wraps around: index -1 makes step(+1) target 0; with a single entry the same entry reloads.
    if (model.index() == model.count() - 1)
        model.setIndex(-1);  // so that the step lands on the first item
    step(+1);
}

void PlayerStepping::step(int by)
{
    const int target = m_context.model->index() + by;
    // Out of range, the index is kept and only a toast explains why.
    if (target < 0 || target >= m_context.model->count()) {
        m_context.window->showToast(by > 0 ? QStringLiteral("Last file in this folder")
                                           : QStringLiteral("First file in this folder"));
        return;
    }
    m_context.model->setIndex(target);
    m_context.loading->load();
}

void PlayerStepping::togglePlay()
{
    MediaPlayerModel &model = *m_context.model;
    if (model.kind() == PlayerMediaKind::image) {
        toggleSlideshow();
        return;
    }
    if (PlayerEngine *engine = m_context.engine) {
        if (engine->isPlaying()) {
            engine->pause();
        } else {
            // Prefers the engine's duration and falls back on the model's. Within 0.2 s of the
            // end, play restarts from 0 rather than stopping at once.
            const double length = engine->duration() > 0 ? engine->duration() : model.duration();
            if (std::isfinite(length) && length > 0 && engine->position() >= length - 0.2)
                engine->seek(0);
            // Play is started by setting the model's rate.
            engine->setRate(model.rate());
        }
        model.setPlaying(engine->isPlaying());
    }
    m_context.window->showControls();
}

void PlayerStepping::toggleSlideshow()
{
    MediaPlayerModel &model = *m_context.model;
    model.setSlideshow(!model.slideshow());
    m_context.window->showToast(model.slideshow() ? QStringLiteral("Slideshow on") : QStringLiteral("Slideshow off"));
    if (model.slideshow())
        scheduleSlide();
    else
        m_slideTimer->stop();
}

void PlayerStepping::scheduleSlide()
{
    m_slideTimer->stop();
    // At least 1 s, multiplied by the context's slide unit to get the timer interval.
    const double seconds = std::max(m_context.settings->slideSeconds(), 1.0);
    m_slideTimer->setInterval(int(seconds * m_context.services.timing.slideUnit));
    m_slideTimer->start();
}

void PlayerStepping::stopSlides()
{
    m_slideTimer->stop();
}

void PlayerStepping::trashCurrent()
{
    MediaPlayerModel &model = *m_context.model;
    const auto entry = model.entry();
    if (!entry || !entry->local)
        return;
    // Done first, so the position is stored and the engine released before the file moves.
    m_context.loading->tearDown();
    if (!QFile::moveToTrash(entry->url.toLocalFile())) {
        Log::info(Log::Area::app, QStringLiteral("Media player couldn't move a file to the Trash"));
        m_context.window->showToast(QStringLiteral("Couldn't move it to the Trash"));
        // The item was torn down, so the same entry is loaded again.
        m_context.loading->load();
        return;
    }
    QList<MediaEntry> files = model.files();
    files.removeAt(model.index());
    model.setFiles(files);
    if (files.isEmpty()) {
        if (m_context.stage)
            m_context.stage->closeWindow();
        else
            m_context.close();
        return;
    }
    // Removing the last entry moves to the new last; otherwise the following entry now holds the
    // same index.
    model.setIndex(std::min(model.index(), int(files.size()) - 1));
    m_context.loading->load();
    m_context.window->showToast(QStringLiteral("Moved to the Trash"));
}

void PlayerStepping::revealInFinder()
{
    const auto entry = m_context.model->entry();
    if (entry && entry->local)
        FileManager::showItem(entry->url.toLocalFile());
}
