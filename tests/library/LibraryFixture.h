/*
 * Builds a real library in a temporary directory, with the stores and hooks around it, so that
 * controller and view suites can drive a LibraryController without a window. The constructor
 * creates the files once. reset() clears every stored key in the shared media preferences and
 * every captured call, and each test is expected to call it first. controller() wires a new
 * controller to the fixture's marks, shares, lock, thumbnails and index. Its hooks record plays,
 * reveals, conversions and connects into plain lists that the tests compare. The helpers turn
 * relative names into paths, URLs, folder prefixes, history records and marks.
 */
#pragma once

#include "core/Preferences.h"
#include "library/FakeAuthentication.h"
#include "library/LibraryController.h"
#include "library/LibraryThumbnails.h"
#include "library/MediaLibraryModel.h"
#include "library/MediaMarks.h"
#include "library/MediaRecents.h"
#include "library/PrivateFolderLock.h"
#include "search/MediaIndex.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// A library on disk and the stores around it, for the controller's and the views'
// suites: folders of small files (the views only list them), history records, marks,
// and a fake at the one seam that cannot run here (PAM).
class LibraryFixture
{
public:
    // The tests set this share list directly. mounted() returns whatever was last assigned, and a
    // test emits changed() itself to make the controller read it again.
    struct Shares : LibraryShares
    {
        QList<Share> shares;
        QList<Share> mounted() const override { return shares; }
    };

    LibraryFixture()
    {
        // The marks sit on Preferences::media(), the same store that reset() clears, so reload()
        // afterwards sees the cleared state.
        marks = std::make_unique<MediaMarks>(Preferences::media());
        // MediaRecents reads history through stores registered statically. The destructor
        // unregisters them, so the static list never outlives the MediaMarks owned here.
        MediaRecents::setStores({&Preferences::media(), marks.get()});
        // Movies holds a subfolder, so a listing of it shows a folder before files: the suites
        // expect "Sub", "Alpha", "Beta".
        for (const char *f : {"Movies/Alpha.mkv", "Movies/Beta.mp4", "Movies/Sub/Gamma.mkv", "Music/Song.mp3",
                              "Secret/Hush.mkv", "Secret/Inner/Deep.mkv"})
            touch(media.filePath(QLatin1String(f)));
        // touch() only creates the parents of a file, so a folder with nothing in it has to be
        // made on its own.
        QDir(media.path()).mkpath(QStringLiteral("Empty"));
    }
    // Runs before the members are destroyed, so MediaRecents never holds a pointer to the freed
    // marks.
    ~LibraryFixture() { MediaRecents::setStores({}); }

    // Nothing stored: no folders, history, marks; locked; passwords checked.
    void reset()
    {
        // Wipes folders, private, hidden and rating marks and history, so no test sees another
        // test's state.
        for (const char *k : {MediaLibraryModel::foldersKey, MediaMarks::privateKey, MediaMarks::hiddenKey,
                              MediaMarks::ratingsKey, MediaRecents::storeKey})
            Preferences::media().remove(QLatin1String(k));
        Preferences::media().set(QLatin1String(MediaLibraryModel::foldersKey), QJsonArray {});
        // The marks object caches what it read, so it has to read the now-empty preferences again.
        marks->reload();
        // Locks the private folders again and puts the fake system answers back to a usable PAM
        // setup.
        lock.setUnlocked(false);
        auth.available = true;
        auth.account = OwnerAuthentication::AccountPassword::usable;
        shares.shares.clear();
        played.clear();
        revealed.clear();
        converted.clear();
        connects = 0;
    }

    // Each call makes a new controller. The hook lambdas capture this, so the fixture must outlive
    // every controller it returns. A play records only the name of the entry at index;
    // QList::value gives a default entry for an index out of range.
    std::unique_ptr<LibraryController> controller(QObject *parent = nullptr)
    {
        MediaLibraryModel::Services services;
        services.marks = marks.get();
        services.shares = &shares;
        services.play = [this](const QList<MediaEntry> &entries, int index) {
            played.append(entries.value(index).name);
        };
        LibraryController::Hooks hooks;
        hooks.reveal = [this](const QString &path) { revealed.append(path); };
        hooks.convert = [this](const QUrl &file) { converted.append(file); };
        hooks.connectToServer = [this] { ++connects; };
        hooks.thumbnails = &thumbnails;
        hooks.index = &index;
        hooks.lock = &lock;
        return std::make_unique<LibraryController>(services, hooks, parent);
    }

    // path, url and prefix all resolve under the temporary media directory. prefix ends in '/',
    // which is the form setPrivate takes for a folder.
    QString path(const QString &relative) const { return media.filePath(relative); }
    QUrl url(const QString &relative) const { return QUrl::fromLocalFile(media.filePath(relative)); }
    QString prefix(const QString &relative) const { return media.filePath(relative) + QLatin1Char('/'); }

    // Replaces the stored library folders with the absolute paths of the named folders, in the
    // order given.
    void setFolders(const QStringList &names)
    {
        QJsonArray paths;
        for (const QString &name : names)
            paths.append(path(name));
        Preferences::media().set(QLatin1String(MediaLibraryModel::foldersKey), paths);
    }

    // A history record of a 10-minute video: in progress at 5 minutes, or played through.
    void addRecord(const QString &relative, bool inProgress)
    {
        // A record of 600 s at 300 s gives progress 0.5, which is the value the banner test
        // expects for "in progress".
        MediaRecents::Record record;
        record.key = path(relative);
        record.name = QFileInfo(record.key).fileName();
        record.kind = QStringLiteral("video");
        record.origin = MediaOrigin::file(record.key);
        record.duration = 600;
        record.seconds = inProgress ? 300 : 600;
        record.date = QDateTime::currentDateTimeUtc();
        // The new record goes first and the existing history follows, so the latest call leads the
        // history and its shelves.
        QJsonArray all;
        all.append(record.toJson());
        for (const MediaRecents::Record &r : MediaRecents::all())
            all.append(r.toJson());
        // The whole history is written back as compact JSON, and changed() is then emitted so that
        // listeners read it again.
        Preferences::media().setData(QLatin1String(MediaRecents::storeKey),
                                     QJsonDocument(all).toJson(QJsonDocument::Compact));
        emit MediaRecents::notifier().changed();
    }

    MediaMarks::Mark mark(const QString &relative) const
    {
        const QString key = path(relative);
        // The key is the absolute path. The kind is always "video", whatever the file is.
        return {key, QFileInfo(key).fileName(), QStringLiteral("video"), MediaOrigin::file(key)};
    }

    static void touch(const QString &file)
    {
        // Creates missing parents. WriteOnly truncates an existing file, and qFatal ends the whole
        // run if the file can't be written.
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly))
            qFatal("cannot write %s", qPrintable(file));
        out.write("\x1a\x45\xdf\xa3", 4);  // not text: it passes for a video, as its name says
    }

    // Members are initialised in declaration order. auth comes before lock, thumbCache before
    // thumbnails, and indexDir before index, so each is built before the member that takes it.
    // Reordering them would hand over unconstructed objects.
    FakeAuthentication auth;
    PrivateFolderLock lock {auth};
    std::unique_ptr<MediaMarks> marks;
    Shares shares;
    QTemporaryDir media;
    QTemporaryDir thumbCache;
    LibraryThumbnails thumbnails {0, thumbCache.path()};
    QTemporaryDir indexDir;
    MediaIndex index {indexDir.filePath(QStringLiteral("library.sqlite"))};
    QStringList played;
    QStringList revealed;
    QList<QUrl> converted;
    int connects = 0;
};

// What a list shows, for comparing.
inline QStringList titles(const LibraryCardList *list)
{
    // Tile titles in row order, compared as whole lists by the suites.
    QStringList result;
    for (const LibraryTile &tile : list->tiles())
        result << tile.title;
    return result;
}

inline QStringList titles(const LibraryPlaceList *list)
{
    // Place titles in sidebar order.
    QStringList result;
    for (const LibraryPlace &place : list->places())
        result << place.title;
    return result;
}

inline QString key(const LibraryCardList *list, int row)
{
    // A card's key as stored in its "key" role. Card actions take this key rather than a row.
    return list->value(row, "key").toString();
}

// The shown folder's listing has arrived.
inline void settle(LibraryController &c)
{
    // Polls with the event loop running until the listing has arrived, and fails the test at
    // QTRY's default timeout.
    QTRY_VERIFY(!c.model()->loading());
}
