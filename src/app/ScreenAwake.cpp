#include "app/ScreenAwake.h"

#include "platform/DesktopInhibitor.h"
#include "player/MediaPlayerModel.h"

#include <QTimer>

ScreenAwake::ScreenAwake(DesktopInhibitor &inhibitor, QObject *parent) : QObject(parent), m_inhibitor(inhibitor) {}

void ScreenAwake::watch(const MediaPlayerModel *model)
{
    if (!model || m_models.contains(model))
        return;
    m_models << model;
    for (auto changed : {&MediaPlayerModel::playingChanged, &MediaPlayerModel::kindChanged,
                         &MediaPlayerModel::slideshowChanged})
        connect(model, changed, this, &ScreenAwake::schedule);
    // The model is half gone when this comes: only its address is used.
    connect(model, &QObject::destroyed, this, [this, model] {
        m_models.removeAll(model);
        schedule();
    });
    schedule();
}

// One look on the next turn: stepping from one video to the next pauses the first
// for a moment, which should not let the screen go and take it back.
void ScreenAwake::schedule()
{
    if (m_scheduled)
        return;
    m_scheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_scheduled = false;
        update();
    });
}

QString ScreenAwake::reasonFor(const MediaPlayerModel &model)
{
    if (model.slideshow())
        return QStringLiteral("Showing a slideshow");
    if (model.playing() && model.shownKind() == MediaPlayerModel::Kind::Video)
        return QStringLiteral("Playing a video");
    return {};
}

void ScreenAwake::update()
{
    for (const MediaPlayerModel *model : std::as_const(m_models)) {
        const QString reason = reasonFor(*model);
        if (!reason.isEmpty()) {
            m_inhibitor.hold(reason);
            return;
        }
    }
    m_inhibitor.release();
}
