// The player's QML views under Qt Quick Test: each view is built from the real
// module on a real controller and model (tests/player/qml). The controllers are
// never started, so no engine plays: the fixture puts their models in the state a
// row needs, and their stages record what the views asked of them.
#include "core/Preferences.h"
#include "core/WindowsSettings.h"
#include "playback/MediaPlayerSettings.h"
#include "player/ControlBarPlacement.h"
#include "player/MediaPlayerController.h"
#include "player/MediaPlayerModel.h"
#include "support/FakeStage.h"
#include "support/TestSupport.h"
#include "ui/QmlWindows.h"

#include <QFile>
#include <QQmlEngine>
#include <QtQuickTest>

#include <functional>
#include <memory>

void qml_register_types_ZentrovaMedia_Player();

namespace {

using Setter = std::function<void(MediaPlayerModel &, const QVariant &)>;

// One row per model property a test may set; each goes through the model's own setter.
const QHash<QString, Setter> &setters()
{
    static const QHash<QString, Setter> table {
        {"index", [](MediaPlayerModel &m, const QVariant &v) { m.setIndex(v.toInt()); }},
        {"kind",
         [](MediaPlayerModel &m, const QVariant &v) {
             const auto kind = MediaPlayerModel::Kind(v.toInt());
             m.setKind(kind == MediaPlayerModel::Kind::Image       ? PlayerMediaKind::image
                           : kind == MediaPlayerModel::Kind::Audio ? PlayerMediaKind::audio
                                                                   : PlayerMediaKind::video);
         }},
        {"playing", [](MediaPlayerModel &m, const QVariant &v) { m.setPlaying(v.toBool()); }},
        {"current", [](MediaPlayerModel &m, const QVariant &v) { m.setCurrent(v.toDouble()); }},
        {"duration", [](MediaPlayerModel &m, const QVariant &v) { m.setDuration(v.toDouble()); }},
        {"volume", [](MediaPlayerModel &m, const QVariant &v) { m.setVolume(v.toFloat()); }},
        {"muted", [](MediaPlayerModel &m, const QVariant &v) { m.setMuted(v.toBool()); }},
        {"rate", [](MediaPlayerModel &m, const QVariant &v) { m.setRate(v.toFloat()); }},
        {"zoom", [](MediaPlayerModel &m, const QVariant &v) { m.setZoom(v.toDouble()); }},
        {"controlsVisible", [](MediaPlayerModel &m, const QVariant &v) { m.setControlsVisible(v.toBool()); }},
        {"fullScreen", [](MediaPlayerModel &m, const QVariant &v) { m.setFullScreen(v.toBool()); }},
        {"slideshow", [](MediaPlayerModel &m, const QVariant &v) { m.setSlideshow(v.toBool()); }},
        {"toast", [](MediaPlayerModel &m, const QVariant &v) { m.setToast(v.toString()); }},
        {"failed", [](MediaPlayerModel &m, const QVariant &v) { m.setFailed(v.toString()); }},
        {"preparing", [](MediaPlayerModel &m, const QVariant &v) { m.setPreparing(v.toString()); }},
        {"rotation", [](MediaPlayerModel &m, const QVariant &v) { m.setRotation(v.toInt()); }},
        {"effectsAvailable", [](MediaPlayerModel &m, const QVariant &v) { m.setEffectsAvailable(v.toBool()); }},
        {"songTags",
         [](MediaPlayerModel &m, const QVariant &v) {
             const QStringList tags = v.toStringList();
             m.setSongTags(tags.value(0), tags.value(1), tags.value(2));
         }},
    };
    return table;
}

MediaEntry entry(const QString &name)
{
    MediaEntry e;
    e.url = QUrl::fromLocalFile(QStringLiteral("/videos/") + name);
    e.name = name;
    e.kind = PlayerMediaKind::video;
    e.key = e.url.toLocalFile();
    return e;
}

}  // namespace

// Real controllers for the views, kept until the end: the views still read them
// while they are torn down.
class ViewFixture : public QObject
{
    Q_OBJECT

public:
    ViewFixture() : m_settings(std::make_unique<MediaPlayerSettings>(Preferences::media(), WindowsSettings::shared()))
    {}

    // A controller on `count` files (3 unless given) at index 1, 1:05 into a
    // 10-minute video, then `state` set on its model.
    Q_INVOKABLE MediaPlayerController *controller(const QVariantMap &state)
    {
        const int count = state.value(QStringLiteral("count"), 3).toInt();
        QList<MediaEntry> entries;
        for (int i = 0; i < count; ++i)
            entries << entry(i == 1 || count == 1 ? QStringLiteral("clip.mp4") : QStringLiteral("other %1.mp4").arg(i));
        auto *made = new MediaPlayerController(entries, std::min(1, count - 1), *m_settings,
                                               MediaPlayerController::Services::standard(), this);
        auto stage = std::make_unique<FakeStage>();
        made->setStage(stage.get());
        m_stages.insert(made, stage.get());
        m_ownedStages.push_back(std::move(stage));
        made->model()->setCurrent(65);
        made->model()->setDuration(600);
        set(made->model(), state);
        QQmlEngine::setObjectOwnership(made, QQmlEngine::CppOwnership);
        return made;
    }

    Q_INVOKABLE void set(MediaPlayerModel *model, const QVariantMap &state)
    {
        for (auto it = state.cbegin(); it != state.cend(); ++it) {
            if (it.key() == QLatin1String("count"))
                continue;
            const auto setter = setters().find(it.key());
            if (setter == setters().end())
                qFatal("no setter for %s", qPrintable(it.key()));
            (*setter)(*model, it.value());
        }
    }

    // What the controller asked of its window, focus requests left out (they follow
    // every click on the bar, a turn later).
    Q_INVOKABLE QStringList stageCalls(MediaPlayerController *controller) const
    {
        QStringList calls = m_stages.value(controller)->calls;
        calls.removeAll(QStringLiteral("focusStage"));
        return calls;
    }

    // The stored gain of an equalizer band (not the model's).
    Q_INVOKABLE double storedEqBand(int band) const { return m_settings->eqBands().at(size_t(band)); }

    Q_INVOKABLE ControlBarPlacement *placement()
    {
        auto *made = new ControlBarPlacement(Preferences::media(), this);
        QQmlEngine::setObjectOwnership(made, QQmlEngine::CppOwnership);
        return made;
    }

private:
    std::unique_ptr<MediaPlayerSettings> m_settings;
    QHash<MediaPlayerController *, FakeStage *> m_stages;
    std::vector<std::unique_ptr<FakeStage>> m_ownedStages;
};

class Setup : public QObject
{
    Q_OBJECT

public slots:
    void applicationAvailable()
    {
        qml_register_types_ZentrovaMedia_Player();
        m_fixture = std::make_unique<ViewFixture>();
        qmlRegisterSingletonInstance("PlayerViewsFixture", 1, 0, "Fixture", m_fixture.get());
    }
    void qmlEngineAvailable(QQmlEngine *engine) { QmlWindows::prepare(*engine); }

private:
    std::unique_ptr<ViewFixture> m_fixture;
};

int main(int argc, char **argv)
{
    // Draw in software: the views are checked, not the GPU.
    qputenv("QT_QUICK_BACKEND", "software");
    TestSupport::TempHome home;
    const QByteArray dir = qgetenv("ZM_SOURCE_DIR") + "/tests/player/qml";
    Setup setup;
    return quick_test_main_with_setup(argc, argv, "playerviews", dir.constData(), &setup);
}

#include "tst_playerviews.moc"
