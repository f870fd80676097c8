#include "core/Preferences.h"
#include "core/WindowsSettings.h"
#include "media/MediaEntry.h"
#include "platform/RecentFiles.h"
#include "playback/MediaPlayerSettings.h"
#include "player/MediaPlayer.h"
#include "player/MediaPlayerController.h"
#include "player/MediaPlayerModel.h"
#include "player/MediaStageView.h"
#include "player/PlayerWindow.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

// The player window and the Open Media panel as the application builds them, under
// the offscreen platform.
class TestPlayerWindow : public QObject
{
    Q_OBJECT

    static QQuickWindow *panelWindow()
    {
        for (QWindow *window : QGuiApplication::topLevelWindows())
            if (window->title() == QLatin1String("Open Media") && window->isVisible())
                return qobject_cast<QQuickWindow *>(window);
        return nullptr;
    }

private slots:
    void initTestCase() { m_home = std::make_unique<TestSupport::TempHome>(); }

    void filtersListMediaThenEverything()
    {
        const QStringList filters = PlayerWindow::openPanelFilters();
        QCOMPARE(filters.size(), 2);
        QVERIFY(filters.first().startsWith(QLatin1String("Media (")));
        for (const char *glob : {"*.mp4", "*.mkv", "*.mp3", "*.flac", "*.png"})
            QVERIFY2(filters.first().split(QRegularExpression(QStringLiteral("[ ()]"))).contains(QLatin1String(glob)),
                     glob);
        QCOMPARE(filters.last(), QStringLiteral("All files (*)"));
    }

    void showsItsMessageAndKeepsTheProcessUntilCancelled()
    {
        MediaPlayer &player = MediaPlayer::shared();
        QSignalSpy changed(&player, &MediaPlayer::panelsChanged);
        PlayerWindow::chooseAndOpen();
        QVERIFY(player.hasPanels());
        QCOMPARE(changed.count(), 1);

        QQuickWindow *window = panelWindow();
        QVERIFY(window);
        auto *message = window->findChild<QQuickItem *>(QStringLiteral("message"));
        QVERIFY(message);
        QCOMPARE(message->property("text").toString(),
                 QStringLiteral("Choose a video, song or picture. The player can then step through everything "
                                "else in its folder."));
        QVERIFY(message->isVisible());

        QObject *dialog = window->findChild<QObject *>(QStringLiteral("dialog"));
        QVERIFY(dialog);
        QVERIFY(QMetaObject::invokeMethod(dialog, "reject"));
        QTRY_VERIFY(!player.hasPanels());
        QCOMPARE(changed.count(), 2);
        QVERIFY(player.controllers().isEmpty());
        QVERIFY(!panelWindow());
    }

    // Qt Quick has no handler of its own for the two-finger double tap.
    void smartZoomGestureZoomsAndComesBack()
    {
        const QString picture = m_home->path() + QStringLiteral("/picture.png");
        QImage image(640, 480, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        QVERIFY(image.save(picture));
        MediaPlayerSettings settings(Preferences::media(), WindowsSettings::shared());
        MediaPlayerController controller({*MediaEntry::file(QUrl::fromLocalFile(picture))}, 0, settings,
                                         MediaPlayerController::Services::standard());
        auto *window = static_cast<PlayerWindow *>(PlayerWindow::make(&controller));
        QVERIFY(window->window());
        controller.setStage(window);
        controller.start();
        QTRY_VERIFY(!window->stageView()->image().isNull());

        const auto tap = [&] {
            const QPointF at(window->window()->width() / 3.0, window->window()->height() / 3.0);
            QNativeGestureEvent event(Qt::SmartZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2, at, at,
                                      window->window()->mapToGlobal(at), 0, QPointF());
            QCoreApplication::sendEvent(window->window(), &event);
        };
        tap();
        QCOMPARE(controller.model()->zoom(), 2.0);
        tap();
        QTRY_COMPARE(controller.model()->zoom(), 1.0);
        controller.windowWillClose();
    }

    // Files opened in the player join the desktop's recently used files.
    void openedFileJoinsRecentFiles()
    {
        const QString picture = m_home->path() + QStringLiteral("/recent picture.png");
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(Qt::darkRed);
        QVERIFY(image.save(picture));
        MediaPlayer &player = MediaPlayer::shared();
        player.setSettings(std::make_shared<MediaPlayerSettings>(Preferences::media(), WindowsSettings::shared()));
        player.setWindowFactory(&PlayerWindow::make);
        player.open(QUrl::fromLocalFile(picture));
        QTRY_COMPARE(player.controllers().size(), 1);
        QFile list(RecentFiles::file());
        QTRY_VERIFY(list.exists());
        QVERIFY(list.open(QIODevice::ReadOnly));
        QVERIFY(list.readAll().contains(QUrl::fromLocalFile(picture).toEncoded()));
        player.controllers().first()->windowWillClose();
        QTRY_VERIFY(player.controllers().isEmpty());
    }

private:
    std::unique_ptr<TestSupport::TempHome> m_home;
};

QTEST_MAIN(TestPlayerWindow)
#include "tst_playerwindow.moc"
