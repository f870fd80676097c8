/*
 * Each case builds the player as the application does: a MediaPlayerController over one
 * MediaEntry, a PlayerWindow from PlayerWindow::make, then setStage, and start where the case
 * needs a picture. The case then drives the Quick scene through objects found by objectName,
 * synthetic mouse, key and gesture events, and invokeMethod on QML menus. Each controller-backed
 * case ends with windowWillClose. initTestCase makes one temporary home for the whole run and
 * touches Preferences::media() there first, so the shared store and the media files the cases
 * write live in that home. Two helpers read menus row by row so a case can compare a whole menu
 * with one list.
 */
#include "core/Preferences.h"
#include "core/WindowsSettings.h"
#include "media/MediaEntry.h"
#include "platform/RecentFiles.h"
#include "playback/MediaPlayerSettings.h"
#include "playback/PlayableFormats.h"
#include "playback/PlayerAudioEffects.h"
#include "playback/PlayerEngine.h"
#include "player/MediaPlayer.h"
#include "player/MediaPlayerController.h"
#include "player/MediaPlayerModel.h"
#include "player/MediaStageView.h"
#include "player/OpenMediaPanel.h"
#include "player/PlayerTracks.h"
#include "player/PlayerWindow.h"
#include "support/EngineMedia.h"
#include "support/TestSupport.h"
#include "ui/AppCommands.h"
#include "ui/FileChooser.h"
#include <future>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

// The player window and the Open Media panel as the application builds them, under
// the offscreen platform.
namespace {

// A menu's rows as shown, opened: each row's text with " ✓" when ticked, "—" for
// a separator; rows hidden are left out.
QStringList menuRows(QObject *menu)
{
    // Opening is asynchronous. If "opened" is not set within 5 s, a single marker row is returned
    // so the comparison fails with a readable list.
    QMetaObject::invokeMethod(menu, "open");
    if (!QTest::qWaitFor([menu] { return menu->property("opened").toBool(); }, 5000))
        return {QStringLiteral("(not opened)")};
    QStringList rows;
    // "count" covers separators and hidden rows too; itemAt gives each row's item.
    const int count = menu->property("count").toInt();
    for (int i = 0; i < count; ++i) {
        QQuickItem *item = nullptr;
        QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem *, item), Q_ARG(int, i));
        // A null item is skipped the same way as a hidden one.
        if (!item || !item->isVisible())
            continue;
        const QVariant text = item->property("text");
        // A separator has no "text" property, so an invalid QVariant marks it. A ticked row
        // "English" reads "English ✓".
        if (!text.isValid()) {
            rows << QStringLiteral("—");
            continue;
        }
        rows << text.toString() + (item->property("checked").toBool() ? QStringLiteral(" ✓") : QString());
    }
    // The menu is closed again so the next open starts from a closed state. A menu still visible
    // after 5 s adds "(not closed)", which makes any expected list differ.
    QMetaObject::invokeMethod(menu, "close");
    if (!QTest::qWaitFor([menu] { return !menu->property("visible").toBool(); }, 5000))
        rows << QStringLiteral("(not closed)");
    return rows;
}

// The row of `menu` that reads `text`; none when it has no such row.
QQuickItem *menuRow(QObject *menu, const QString &text)
{
    // Unlike menuRows, this neither opens the menu nor skips hidden rows. The first row whose text
    // matches wins.
    for (int i = 0; i < menu->property("count").toInt(); ++i) {
        QQuickItem *item = nullptr;
        QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem *, item), Q_ARG(int, i));
        // A separator's missing text reads as an empty string, so it never matches a non-empty
        // text.
        if (item && item->property("text").toString() == text)
            return item;
    }
    return nullptr;
}

}  // namespace

// The cases share m_home, Preferences::media() and the shared MediaPlayer, AppCommands and
// WindowsSettings, so each case removes what it stored or set before it ends.
class TestPlayerWindow : public QObject
{
    Q_OBJECT

    static QQuickWindow *panelWindow()
    {
        // Found by title among visible top-level windows. Once the panel is closed or hidden this
        // gives null, which is what the cancel case checks.
        for (QWindow *window : QGuiApplication::topLevelWindows())
            if (window->title() == QLatin1String("Open Media") && window->isVisible())
                return qobject_cast<QQuickWindow *>(window);
        return nullptr;
    }

    // Through the visual children too: a repeater's items are not its QObject children.
    static QQuickItem *itemNamed(QQuickItem *root, const QString &name)
    {
        // Depth first, root included; the first match in child order wins.
        if (root->objectName() == name)
            return root;
        for (QQuickItem *child : root->childItems())
            if (QQuickItem *found = itemNamed(child, name))
                return found;
        return nullptr;
    }

private slots:
    void initTestCase()
    {
        // Made before anything reads the home directory; the picture, film and recent-file cases
        // write their files under it.
        m_home = std::make_unique<TestSupport::TempHome>();
        // The store takes its file's path once: in this home, which outlives every
        // case, not in the first case's own home (written again after it is gone).
        Preferences::media();
        // The application's own chooser, not a desktop's the machine may run.
        FileChooser::usePortal(false);
    }

    // One media filter, then one per kind, each sorted: the same on every launch, and
    // nothing that leads to a file the player cannot open.
    void filtersListMediaThenEachKind()
    {
        // Called twice: the list must come out the same both times.
        const QStringList filters = PlayerWindow::openPanelFilters();
        QCOMPARE(filters, PlayerWindow::openPanelFilters());
        QCOMPARE(filters.size(), 4);
        const QStringList names {"Media", "Videos", "Music", "Pictures"};
        QList<QStringList> patterns;
        for (int i = 0; i < filters.size(); ++i) {
            const QString &f = filters[i];
            // Each entry reads "Name (globs)". For "Videos (*.mkv *.mp4)", mid(6 + 2) leaves
            // "*.mkv *.mp4)", chopped(1) drops the ")", and the split gives the two globs.
            QVERIFY2(f.startsWith(names[i] + QStringLiteral(" (")) && f.endsWith(u')'), qPrintable(f));
            patterns << f.mid(names[i].size() + 2).chopped(1).split(u' ');
            // A bare "*" would let the panel show files of any type.
            QVERIFY(!patterns.last().contains(QStringLiteral("*")));
        }
        // Index 0 is Media; kinds 1 to 3 must each be sorted and hold no duplicate.
        for (int kind = 1; kind < 4; ++kind) {
            QStringList sorted = patterns[kind];
            sorted.sort();
            QCOMPARE(patterns[kind], sorted);
            QCOMPARE(QSet<QString>(sorted.cbegin(), sorted.cend()).size(), sorted.size());
        }
        // Media must equal Videos, then Music, then Pictures, joined in that order, so it holds no
        // glob that some kind lacks.
        QCOMPARE(patterns[0], patterns[1] + patterns[2] + patterns[3]);
        // Spot checks that common extensions land in the right kind.
        for (const char *glob : {"*.mp4", "*.mkv", "*.webm"})
            QVERIFY2(patterns[1].contains(QLatin1String(glob)), glob);
        for (const char *glob : {"*.mp3", "*.flac", "*.opus"})
            QVERIFY2(patterns[2].contains(QLatin1String(glob)), glob);
        for (const char *glob : {"*.png", "*.jpg", "*.heic"})
            QVERIFY2(patterns[3].contains(QLatin1String(glob)), glob);
    }

    // The last folder used, else Videos, else home.
    void panelStartsInAUsefulFolder_data()
    {
        QTest::addColumn<QString>("stored");  // relative to home; "" for none
        QTest::addColumn<bool>("videos");  // ~/Videos exists
        QTest::addColumn<QString>("expected");
        QTest::newRow("nothing stored, no Videos") << "" << false << "";
        QTest::newRow("nothing stored, Videos") << "" << true << "Videos";
        QTest::newRow("last folder") << "Films/2024" << true << "Films/2024";
        // "Gone" is remembered but its folder is never made, so the stored folder does not exist
        // and Videos is used.
        QTest::newRow("last folder gone") << "Gone" << true << "Videos";
    }

    void panelStartsInAUsefulFolder()
    {
        QFETCH(QString, stored);
        QFETCH(bool, videos);
        QFETCH(QString, expected);
        // A fresh home for each row, so a Videos folder made in one row does not carry over to the
        // next.
        TestSupport::TempHome home;
        const QString root = QDir::homePath();
        QCOMPARE(root, home.path());
        if (videos)
            QVERIFY(QDir().mkpath(root + QStringLiteral("/Videos")));
        Preferences &preferences = Preferences::media();
        if (!stored.isEmpty()) {
            if (stored != QLatin1String("Gone"))
                QVERIFY(QDir().mkpath(root + u'/' + stored));
            // remember is given a file inside the folder; the check below expects startFolder to
            // give back that file's folder.
            OpenMediaPanel::remember(preferences, QUrl::fromLocalFile(root + u'/' + stored + QStringLiteral("/a.mkv")));
        }
        // An empty expected value stands for the home folder itself.
        const QString want = expected.isEmpty() ? root : root + u'/' + expected;
        QCOMPARE(OpenMediaPanel::startFolder(preferences).toLocalFile(), want);
        // Preferences::media() is one store for the whole run, so the key is cleared before the
        // next row.
        preferences.remove(QStringLiteral("fx.player.openFolder"));
    }

    void showsItsMessageAndKeepsTheProcessUntilCancelled()
    {
        MediaPlayer &player = MediaPlayer::shared();
        QSignalSpy changed(&player, &MediaPlayer::panelsChanged);
        // Opening the panel adds it to the shared player's panels, which signals exactly once.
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

        // The file chooser is reached through the panel window's "chooser" property.
        auto *dialog = window->property("chooser").value<FileChooser *>();
        QVERIFY(dialog);
        QCOMPARE(dialog->objectName(), QStringLiteral("dialog"));
        // The chooser offers the same filters the filter test checks.
        QCOMPARE(dialog->property("nameFilters").toStringList(), PlayerWindow::openPanelFilters());
        // reject acts as the user's Cancel. The panel goes away after the event loop runs, hence
        // QTRY, and a second panelsChanged follows.
        QVERIFY(QMetaObject::invokeMethod(dialog, "reject"));
        QTRY_VERIFY(!player.hasPanels());
        QCOMPARE(changed.count(), 2);
        // Cancelling must leave no controller and no visible panel window.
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
        // A list with one entry, and index 0 as the entry to show.
        MediaPlayerController controller({*MediaEntry::file(QUrl::fromLocalFile(picture))}, 0, settings,
                                         MediaPlayerController::Services::standard());
        // make returns a base pointer; the cast gives access to stageView.
        auto *window = static_cast<PlayerWindow *>(PlayerWindow::make(&controller));
        QVERIFY(window->window());
        // The stage is set before start so the controller has a window to show its picture in.
        controller.setStage(window);
        controller.start();
        // Waits for the decoded picture, so the gesture acts on a shown image.
        QTRY_VERIFY(!window->stageView()->image().isNull());

        const auto tap = [&] {
            // A third of the way in on each axis, away from the centre of the window.
            const QPointF at(window->window()->width() / 3.0, window->window()->height() / 3.0);
            // Two fingers, local and scene position both "at", global position from mapToGlobal,
            // value 0 and no delta.
            QNativeGestureEvent event(Qt::SmartZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2, at, at,
                                      window->window()->mapToGlobal(at), 0, QPointF());
            // sendEvent delivers synchronously, so the first zoom is checked at once without QTRY.
            QCoreApplication::sendEvent(window->window(), &event);
        };
        tap();
        QCOMPARE(controller.model()->zoom(), 2.0);
        tap();
        // The way back is polled with QTRY; only the first zoom is checked directly.
        QTRY_COMPARE(controller.model()->zoom(), 1.0);
        // Tears the window down while the stack's controller and settings still exist.
        controller.windowWillClose();
    }

    // A click in the adjustment panel takes the keys; closing the panel, by Esc or a
    // click outside it, gives them back to the stage.
    void keysReturnToTheStageAfterThePanel_data()
    {
        QTest::addColumn<QString>("closedBy");
        QTest::newRow("closed with Esc") << QStringLiteral("escape");
        QTest::newRow("closed from the model") << QStringLiteral("model");
        QTest::newRow("closed by its button") << QStringLiteral("button");
    }

    void keysReturnToTheStageAfterThePanel()
    {
        QFETCH(QString, closedBy);
        MediaPlayerSettings settings(Preferences::media(), WindowsSettings::shared());
        MediaPlayerController controller({*MediaEntry::file(QUrl::fromLocalFile(m_home->path() + "/film.mp4"))}, 0,
                                         settings, MediaPlayerController::Services::standard());
        auto *window = static_cast<PlayerWindow *>(PlayerWindow::make(&controller));
        QQuickWindow *quick = window->window();
        QVERIFY(quick);
        controller.setStage(window);
        quick->resize(1000, 700);  // the panel above the bar, clear of its button
        quick->show();
        // The window must be active for key clicks to reach the stage.
        quick->requestActivate();
        QVERIFY(QTest::qWaitForWindowExposed(quick));
        auto *stage = quick->findChild<QQuickItem *>(QStringLiteral("stage"));
        QVERIFY(stage);
        // Focus reaches the stage after the window is exposed, so the check is polled.
        QTRY_VERIFY(stage->hasActiveFocus());

        MediaPlayerModel &model = *controller.model();
        QVERIFY(!quick->findChild<QObject *>(QStringLiteral("adjustPopup")));  // made when first asked for
        model.setShowAdjust(true);
        auto *popup = quick->findChild<QObject *>(QStringLiteral("adjustPopup"));
        QVERIFY(popup);
        QTRY_VERIFY(popup->property("opened").toBool());
        auto *panel = popup->property("contentItem").value<QQuickItem *>();
        QVERIFY(panel);
        QQuickItem *chip = nullptr;
        // The chips are repeater items: they appear after layout and are found only through the
        // visual tree.
        QTRY_VERIFY((chip = itemNamed(panel, QStringLiteral("rateChip150"))));
        QTRY_VERIFY(chip->isVisible() && chip->width() > 0);
        // Clicked at the chip's centre, mapped to scene coordinates as the window expects.
        QTest::mouseClick(quick, Qt::LeftButton, {},
                          chip->mapToScene(QPointF(chip->width() / 2, chip->height() / 2)).toPoint());
        // rateChip150 sets the rate to 1.5.
        QCOMPARE(model.rate(), 1.5f);
        QVERIFY(!stage->hasActiveFocus());  // the chip has the keys now

        // The three rows close the popup by Esc, through the model, or with the bar's adjust
        // button.
        if (closedBy == QLatin1String("escape")) {
            QTest::keyClick(quick, Qt::Key_Escape);
        } else if (closedBy == QLatin1String("model")) {
            model.setShowAdjust(false);
        } else {
            // A press on the button is not a press outside the popup: one click closes
            // it, and it stays closed.
            auto *button = itemNamed(quick->contentItem(), QStringLiteral("adjust"));
            QVERIFY(button);
            QTest::mouseClick(quick, Qt::LeftButton, {},
                              button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint());
            // A short wait, so that a popup reopened after the click would show in the checks
            // below.
            QTest::qWait(200);
        }
        // Whichever way it closed, the popup is hidden, the model flag is cleared and the stage
        // has the keys again.
        QTRY_VERIFY(!popup->property("visible").toBool());
        QVERIFY(!model.showAdjust());
        QTRY_VERIFY(stage->hasActiveFocus());
        QVERIFY(!model.muted());
        // M and R prove the stage's key handling works, not just that it has focus: M mutes and R
        // adds 90 degrees of rotation.
        QTest::keyClick(quick, Qt::Key_M);
        QVERIFY(model.muted());
        const int rotation = model.rotation();
        QTest::keyClick(quick, Qt::Key_R);
        QCOMPARE(model.rotation(), rotation + 90);
        controller.windowWillClose();
    }

    // In a window too short for the panel above the bar, the panel is fitted inside
    // the window once: placed from its fitted size, it moved again every frame.
    void adjustPanelFitsAShortWindow()
    {
        // Fails the case on Qt's polish-loop warnings, which are what a panel moved every frame
        // produces.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("polish\\(\\) loop|polish\\(\\) inside updatePolish")));
        MediaPlayerSettings settings(Preferences::media(), WindowsSettings::shared());
        MediaPlayerController controller({*MediaEntry::file(QUrl::fromLocalFile(m_home->path() + "/film.mp4"))}, 0,
                                         settings, MediaPlayerController::Services::standard());
        auto *window = static_cast<PlayerWindow *>(PlayerWindow::make(&controller));
        QQuickWindow *quick = window->window();
        QVERIFY(quick);
        controller.setStage(window);
        // 420 pixels high, too short for the panel above the bar.
        quick->resize(900, 420);
        quick->show();
        QVERIFY(QTest::qWaitForWindowExposed(quick));
        controller.model()->setShowAdjust(true);
        auto *popup = quick->findChild<QObject *>(QStringLiteral("adjustPopup"));
        QVERIFY(popup);
        QTRY_VERIFY(popup->property("opened").toBool());
        auto *panel = popup->property("contentItem").value<QQuickItem *>();
        QVERIFY(panel);
        QTest::qWait(300);  // frames in which a loop would show
        // The panel in scene coordinates must lie between 0 and the window's height.
        const QRectF inScene = panel->mapRectToScene(QRectF(0, 0, panel->width(), panel->height()));
        QVERIFY2(inScene.top() >= 0 && inScene.bottom() <= quick->height(),
                 qPrintable(QStringLiteral("panel from %1 to %2").arg(inScene.top()).arg(inScene.bottom())));
        controller.windowWillClose();
    }

    // Files opened in the player join the desktop's recently used files, and so do
    // those stepped to.
    void openedFileJoinsRecentFiles()
    {
        QDir().mkpath(m_home->path() + QStringLiteral("/recent"));
        // Names with spaces, so the check below compares percent-encoded file URLs.
        const QString picture = m_home->path() + QStringLiteral("/recent/recent picture.png");
        const QString next = m_home->path() + QStringLiteral("/recent/recent second.png");
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(Qt::darkRed);
        QVERIFY(image.save(picture) && image.save(next));
        MediaPlayer &player = MediaPlayer::shared();
        // The shared player needs settings and a window factory before open can make a window.
        player.setSettings(std::make_shared<MediaPlayerSettings>(Preferences::media(), WindowsSettings::shared()));
        player.setWindowFactory(&PlayerWindow::make);
        player.open(QUrl::fromLocalFile(picture));
        // The window is made after the event loop runs, hence QTRY.
        QTRY_COMPARE(player.controllers().size(), 1);
        QFile list(RecentFiles::file());
        // Earlier windows of this suite may have made the list already.
        const auto listed = [&list](const QString &path) {
            // A list that does not exist yet, or cannot be opened, counts as not listing the file.
            if (!list.open(QIODevice::ReadOnly))
                return false;
            // Searches the whole file's bytes for the file's encoded URL, so the list's format
            // does not matter.
            const bool found = list.readAll().contains(QUrl::fromLocalFile(path).toEncoded());
            list.close();
            return found;
        };
        QTRY_VERIFY(listed(picture));
        // Only the opened file is listed before the step.
        QVERIFY(!listed(next));
        // step(1) moves to the next entry, and that file must be listed in turn.
        player.controllers().first()->step(1);
        QTRY_VERIFY(listed(next));
        player.controllers().first()->windowWillClose();
        // Closing the window removes the controller from the shared player.
        QTRY_VERIFY(player.controllers().isEmpty());
    }

    // A film with two audio tracks and its own subtitles: the words are drawn over
    // the picture, and the context menu's Subtitles and Audio items switch them.
    void subtitlesOverThePictureAndTrackMenus()
    {
        const QString dir = m_home->path() + QStringLiteral("/film");
        QDir().mkpath(dir);
        // A 30-second 640×360 film with two audio tracks and a subtitle with the given words; an
        // empty path means it could not be made.
        const QString film = EngineMedia::twoAudioTracksMkv(
            dir, QStringLiteral("color=c=0x202060:size=640x360:rate=10:d=30"), 30,
            QStringLiteral("White words over the picture"), QStringLiteral("film.mkv"));
        QVERIFY(!film.isEmpty());
        // As the application does at start-up: Matroska plays directly, streams and all.
        std::promise<QStringList> unplayable;
        unplayable.set_value(PlayableFormats::unplayable(PlaybackTranscoder::candidates()));
        PlaybackTranscoder::setUnsupported(unplayable.get_future().share());
        MediaPlayerSettings settings(Preferences::media(), WindowsSettings::shared());
        auto services = MediaPlayerController::Services::standard();
        // Audio goes to "fakesink", so playing needs no sound device.
        services.makeEngine = [](std::shared_ptr<PlayerAudioEffects> effects) {
            auto engine = std::make_unique<PlayerEngine>(std::move(effects));
            engine->setAudioSinkFactory("fakesink");
            return engine;
        };
        MediaPlayerController controller({*MediaEntry::file(QUrl::fromLocalFile(film))}, 0, settings, services);
        auto *window = static_cast<PlayerWindow *>(PlayerWindow::make(&controller));
        QVERIFY(window->window());
        controller.setStage(window);
        controller.start();
        QQuickWindow *view = window->window();
        auto *subtitle = view->findChild<QQuickItem *>(QStringLiteral("subtitle"));
        QVERIFY(subtitle);
        // Up to 20 s for the film to start and its first subtitle to show.
        QTRY_VERIFY_WITH_TIMEOUT(subtitle->isVisible(), 20000);
        QCOMPARE(subtitle->property("text").toString(), QStringLiteral("White words over the picture"));
        controller.togglePlay();  // a still picture for the grabs

        // The words are really drawn: white over a dark blue picture.
        QImage shot = view->grabWindow();
        // The subtitle's area, clipped to the grabbed image.
        const QRectF area = subtitle->mapRectToScene(subtitle->boundingRect()).intersected(QRectF(shot.rect()));
        int white = 0;
        // Counts pixels with a gray level above 230. The background 0x202060 gives qGray (32·11 +
        // 32·16 + 96·5) / 32 = 42, far below that, so only the drawn words count.
        for (int y = int(area.top()); y < int(area.bottom()); ++y)
            for (int x = int(area.left()); x < int(area.right()); ++x)
                white += qGray(shot.pixel(x, y)) > 230;
        QVERIFY2(white > 100, qPrintable(QString::number(white)));
        // When ZM_SHOTS_DIR is set, screenshots are saved there; otherwise none are written.
        const QString shots = qEnvironmentVariable("ZM_SHOTS_DIR");
        if (!shots.isEmpty())
            shot.save(shots + QStringLiteral("/player-subtitles.png"));

        // The context menu (and its track menus) is made by the first right click.
        QVERIFY(!view->findChild<QObject *>(QStringLiteral("contextMenu")));
        // A press and a release at a third of the window, as a right click.
        QTest::mousePress(view, Qt::RightButton, {}, QPoint(view->width() / 3, view->height() / 3));
        QTest::mouseRelease(view, Qt::RightButton, {}, QPoint(view->width() / 3, view->height() / 3));
        auto *menu = view->findChild<QObject *>(QStringLiteral("contextMenu"));
        QVERIFY(menu);
        QTRY_VERIFY(menu->property("opened").toBool());
        auto *subtitlesItem = view->findChild<QQuickItem *>(QStringLiteral("subtitlesItem"));
        auto *audioItem = view->findChild<QQuickItem *>(QStringLiteral("audioItem"));
        QVERIFY(subtitlesItem && audioItem);
        QTRY_VERIFY(subtitlesItem->isVisible() && audioItem->isVisible());
        if (!shots.isEmpty()) {
            QTest::qWait(300);
            view->grabWindow().save(shots + QStringLiteral("/player-context-menu.png"));
        }
        // Invoking "triggered" stands for a click on the item.
        QVERIFY(QMetaObject::invokeMethod(subtitlesItem, "triggered"));
        auto *subtitlesMenu = view->findChild<QObject *>(QStringLiteral("subtitlesMenu"));
        QVERIFY(subtitlesMenu);
        QTRY_VERIFY(subtitlesMenu->property("visible").toBool());
        if (!shots.isEmpty()) {
            QTest::qWait(300);
            view->grabWindow().save(shots + QStringLiteral("/player-subtitles-menu.png"));
        }
        auto *off = menuRow(subtitlesMenu, QStringLiteral("Off"));
        QVERIFY(off);
        QVERIFY(QMetaObject::invokeMethod(off, "triggered"));
        // -1 means no subtitle track is chosen.
        QCOMPARE(controller.tracks()->subtitleTrack(), -1);
        QTRY_VERIFY(!subtitle->isVisible());

        // Chosen while paused, it is heard once playing goes on.
        controller.tracks()->chooseAudio(1);
        controller.togglePlay();
        // Up to 10 s for the engine to switch to the chosen track.
        QTRY_COMPARE_WITH_TIMEOUT(controller.tracks()->audioTrack(), 1, 10000);

        // The menus list their rows in order, and tick what plays (once each).
        auto *barMenu = view->findChild<QObject *>(QStringLiteral("tracksMenu"));
        auto *audioMenu = view->findChild<QObject *>(QStringLiteral("audioMenu"));
        QVERIFY(barMenu && audioMenu);
        // The bar's menu holds both sections, each headed by its own row: Subtitles with Off
        // ticked, then Audio with track 1 ticked.
        QCOMPARE(menuRows(barMenu),
                 QStringList({"Subtitles", "Off ✓", "English", "Audio", "English", "French – Commentary ✓"}));
        QCOMPARE(menuRows(audioMenu), QStringList({"English", "French – Commentary ✓"}));
        if (!shots.isEmpty()) {
            for (auto [menu, name] :
                 {std::pair {barMenu, "player-tracks-menu"}, std::pair {audioMenu, "player-audio-menu"}}) {
                QMetaObject::invokeMethod(menu, "open");
                QTest::qWait(300);
                view->grabWindow().save(shots + u'/' + QLatin1String(name) + QStringLiteral(".png"));
                QMetaObject::invokeMethod(menu, "close");
                QTest::qWait(300);
            }
        }
        const QStringList labels {QStringLiteral("English"), QStringLiteral("French – Commentary")};
        // 0, 1, 0: switches both ways, and back to the first track after a change.
        for (const int chosen : {0, 1, 0}) {
            QVERIFY(QMetaObject::invokeMethod(audioMenu, "open"));
            QQuickItem *row = menuRow(audioMenu, labels.at(chosen));
            QVERIFY(row);
            QVERIFY(QMetaObject::invokeMethod(row, "triggered"));
            QTRY_COMPARE_WITH_TIMEOUT(controller.tracks()->audioTrack(), chosen, 10000);
            // menuRows opens and closes the menu itself, and exactly one row must carry the tick.
            QCOMPARE(menuRows(audioMenu),
                     chosen == 0 ? QStringList({"English ✓", "French – Commentary"})
                                 : QStringList({"English", "French – Commentary ✓"}));
        }
        controller.windowWillClose();
    }

    // The application's commands answer their keys in the player window, and a
    // command without an action does nothing.
    void applicationKeysWorkInThePlayer()
    {
        const QString picture = m_home->path() + QStringLiteral("/keys.png");
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        QVERIFY(image.save(picture));
        MediaPlayerSettings settings(Preferences::media(), WindowsSettings::shared());
        MediaPlayerController controller({*MediaEntry::file(QUrl::fromLocalFile(picture))}, 0, settings,
                                         MediaPlayerController::Services::standard());
        auto *window = static_cast<PlayerWindow *>(PlayerWindow::make(&controller));
        QVERIFY(window->window());
        controller.setStage(window);
        controller.start();
        QQuickWindow *view = window->window();
        view->requestActivate();
        // Shortcuts reach only an active window.
        QVERIFY(QTest::qWaitForWindowActive(view));
        int library = 0;
        // ShowLibrary counts its calls; ConnectToServer gets an empty action.
        AppCommands::shared().setAction(AppCommands::Command::ShowLibrary, [&] { ++library; });
        AppCommands::shared().setAction(AppCommands::Command::ConnectToServer, {});
        QTest::keyClick(view, Qt::Key_L, Qt::ControlModifier);
        QTRY_COMPARE(library, 1);
        // Ctrl+K, for a command with no action, must change nothing and must not fail.
        QTest::keyClick(view, Qt::Key_K, Qt::ControlModifier);
        QCOMPARE(library, 1);
        // Cleared so the shared AppCommands keeps no lambda that captures this stack's counter
        // after the case.
        AppCommands::shared().setAction(AppCommands::Command::ShowLibrary, {});

        // The skip buttons say the length chosen in Settings, also after a change.
        auto *forward = view->findChild<QQuickItem *>(QStringLiteral("forward"));
        auto *back = view->findChild<QQuickItem *>(QStringLiteral("back"));
        QVERIFY(forward && back);
        // The help text follows the setting at once, so it is compared without QTRY.
        WindowsSettings::shared().set(QStringLiteral("player.longSkip"), 15);
        QCOMPARE(forward->property("help").toString(), QStringLiteral("Forward 15 seconds (L, ⇧→)"));
        WindowsSettings::shared().set(QStringLiteral("player.longSkip"), 30);
        QCOMPARE(forward->property("help").toString(), QStringLiteral("Forward 30 seconds (L, ⇧→)"));
        QCOMPARE(back->property("help").toString(), QStringLiteral("Back 30 seconds (J, ⇧←)"));
        // Removed so later cases see the default skip length.
        WindowsSettings::shared().remove(QStringLiteral("player.longSkip"));
        controller.windowWillClose();
    }

private:
    // The temporary home for the whole run, made in initTestCase.
    std::unique_ptr<TestSupport::TempHome> m_home;
};

QTEST_MAIN(TestPlayerWindow)
#include "tst_playerwindow.moc"
