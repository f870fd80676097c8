// Open files and resident memory while a player steps through many small items
// (3 s MP4, WebM and PNG, made by ffmpeg), as Page Down does. Prints both after the
// first 20 steps and every 100 after. Goal: open files flat, resident memory within
// 50 MB of where it stood after 20 steps.
//
//   bench_playersoak [STEPS=1000]
#include "core/Preferences.h"
#include "core/WindowsSettings.h"
#include "playback/MediaPlayerSettings.h"
#include "playback/PlayerAudioEffects.h"
#include "playback/PlayerEngine.h"
#include "player/MediaPlayerController.h"
#include "player/PlayerHistory.h"
#include "support/FakeStage.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <cstdio>

namespace {

// Overrides note to do nothing, so the soak's thousands of steps record no play positions.
class NoHistory : public PlayerHistory
{
public:
    void note(const MediaEntry &, double, double) override {}
};

// Counts the entries of /proc/self/fd, one per open descriptor; System is in the filter so links
// to pipes and sockets, which resolve to no file, are counted too.
int openFiles()
{
    return int(
        QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot).size());
}

// Reads VmRSS, given in kB, and divides by 1024: "VmRSS: 204800 kB" gives 200.0 MB. Returns -1 if
// the file or the line is missing.
double residentMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024;
    }
    return -1;
}

// Makes three of each kind, nine items in all, interleaved as clip, film, picture; a failed
// makeMedia leaves an empty string, which main checks for.
QStringList makeItems(const QString &dir)
{
    QStringList items;
    for (int i = 0; i < 3; ++i) {
        items << TestSupport::makeMedia(dir + QStringLiteral("/clip %1.mp4").arg(i),
                                        {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:d=3", "-f", "lavfi", "-i",
                                         "sine=d=3", "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac",
                                         "-shortest"});
        items << TestSupport::makeMedia(dir + QStringLiteral("/film %1.webm").arg(i),
                                        {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:d=3", "-f", "lavfi", "-i",
                                         "sine=d=3", "-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8",
                                         "-c:a", "libopus", "-shortest"});
        items << TestSupport::makeMedia(dir + QStringLiteral("/picture %1.png").arg(i),
                                        {"-f", "lavfi", "-i", "testsrc2=size=1280x720", "-frames:v", "1"});
    }
    return items;
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // A non-number argument gives 0 steps.
    const int steps = argc > 1 ? QByteArray(argv[1]).toInt() : 1000;
    TestSupport::TempHome home;
    const QStringList items = makeItems(home.path());
    if (items.contains(QString())) {
        std::fprintf(stderr, "ffmpeg could not make the items\n");
        return 1;
    }
    MediaPlayerSettings settings(Preferences::media(), WindowsSettings::shared());
    WindowsSettings::shared().set(QStringLiteral("player.endAction"), QStringLiteral("stop"));
    NoHistory history;
    MediaPlayerController::Services services = MediaPlayerController::Services::standard();
    // Each engine gets the fakesink audio sink, so audio goes nowhere and no sound device is
    // needed.
    services.makeEngine = [](std::shared_ptr<PlayerAudioEffects> effects) {
        auto engine = std::make_unique<PlayerEngine>(std::move(effects));
        engine->setAudioSinkFactory("fakesink");
        return engine;
    };
    services.history = &history;
    QList<MediaEntry> entries;
    for (const QString &path : items)
        entries.append(*MediaEntry::file(QUrl::fromLocalFile(path)));
    FakeStage stage;
    MediaPlayerController controller(entries, 0, settings, services);
    controller.setStage(&stage);
    controller.start();

    int filesAt20 = 0;
    double memoryAt20 = 0;
    for (int step = 0; step < steps; ++step) {
        // The first step is the item opened by start(), so it is not stepped to.
        if (step > 0) {
            const MediaPlayerModel &model = *controller.model();
            // Moves forward one item, and from the last item jumps back by its own index: at index
            // 8 of 9, step(-8) lands on 0.
            controller.step(model.index() + 1 < model.count() ? 1 : -model.index());
        }
        // A picture is waited for on the stage: the image is cleared first so that only a newly
        // shown one ends the wait.
        if (controller.model()->kind() == PlayerMediaKind::image) {
            stage.image = QImage();
            (void)QTest::qWaitFor([&] { return !stage.image.isNull(); }, 20000);  // a slow picture still counts as a step
        } else {
            // The wait's result is ignored, so an item that never starts within 20 s still counts
            // as a step.
            QSignalSpy started(&controller, &MediaPlayerController::itemStarted);
            started.wait(20000);
        }
        QTest::qWait(50);
        // Step 20 is the baseline the final differences are measured against.
        if (step + 1 == 20) {
            filesAt20 = openFiles();
            memoryAt20 = residentMb();
        }
        if (step + 1 == 20 || (step + 1) % 100 == 0)
            std::printf("step %5d: %4d open files, %7.1f MB resident\n", step + 1, openFiles(), residentMb());
    }
    // Closing and then waiting 2 s lets the player release what it holds before the last count.
    controller.windowWillClose();
    QTest::qWait(2000);
    std::printf("after %d steps: open files %+d, resident memory %+.1f MB against step 20\n", steps,
                openFiles() - filesAt20, residentMb() - memoryAt20);
    return 0;
}
