#pragma once

#include "library/LibraryCardList.h"
#include "library/LibraryPlaceList.h"
#include "library/LibrarySearch.h"
#include "library/MediaLibraryModel.h"
#include "library/MediaRecents.h"
#include "library/PrivateFolderLock.h"

#include <QObject>
#include <QQmlListProperty>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <vector>

class LibraryThumbnails;
class MediaMarks;

// What the library window's views call and read: the model's state as lists the
// views draw (sidebar rows, grid, shelves, hidden items), which content to show, and
// every action of the sidebar, header, posters and menus. Holds no window, so it
// runs in tests without a screen. Main thread only.
class LibraryController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the library window")
    Q_PROPERTY(MediaLibraryModel *model READ model CONSTANT)
    Q_PROPERTY(MediaMarks *marks READ marks CONSTANT)
    Q_PROPERTY(PrivateFolderLock *lock READ lock CONSTANT)
    Q_PROPERTY(Content content READ content NOTIFY contentChanged)
    Q_PROPERTY(LibraryPlaceList *folders READ folders CONSTANT)
    Q_PROPERTY(LibraryPlaceList *shares READ shares CONSTANT)
    Q_PROPERTY(LibraryCardList *items READ items CONSTANT)
    Q_PROPERTY(LibraryCardList *hiddenItems READ hiddenItems CONSTANT)
    Q_PROPERTY(LibraryCardList *banner READ banner CONSTANT)
    Q_PROPERTY(LibrarySearch *search READ search CONSTANT)
    Q_PROPERTY(QString bannerLabel READ bannerLabel NOTIFY homeChanged)
    Q_PROPERTY(QQmlListProperty<LibraryCardList> shelves READ shelvesProperty NOTIFY homeChanged)
    Q_PROPERTY(int hiddenCount READ hiddenCount NOTIFY hiddenCountChanged)
    Q_PROPERTY(bool canLock READ canLock NOTIFY canLockChanged)
    Q_PROPERTY(QStringList crumbs READ crumbs NOTIFY crumbsChanged)
    Q_PROPERTY(bool canConvert READ canConvert CONSTANT)
    // Where "Add Folder…" starts: the user's home, not the process's working folder.
    Q_PROPERTY(QUrl homeFolder READ homeFolder CONSTANT)

public:
    enum class Content { Home, Hidden, Error, Loading, NoMatches, Empty, Grid, Search };
    Q_ENUM(Content)
    enum class Privacy { None, MakePrivate, MakeNotPrivate };
    Q_ENUM(Privacy)

    struct Hooks
    {
        std::function<void(const QString &path)> reveal;  // empty: the file manager
        std::function<void(const QUrl &file)> convert;  // empty: no "Convert…"
        std::function<void()> connectToServer;  // empty: the application command
        std::function<void(MediaRecents::Clearing)> clearHistory;  // empty: the player's settings
        LibraryThumbnails *thumbnails = nullptr;  // null: LibraryThumbnails::shared()
        MediaIndex *index = nullptr;  // null: the controller's own, in the user's cache
        PrivateFolderLock *lock = nullptr;  // null: PrivateFolderLock::shared()
    };

    LibraryController(MediaLibraryModel::Services services, Hooks hooks, QObject *parent = nullptr);
    ~LibraryController() override;

    MediaLibraryModel *model() const { return m_model.get(); }
    MediaMarks *marks() const { return &m_marks; }
    PrivateFolderLock *lock() const { return &m_lock; }
    Content content() const { return m_content; }
    LibraryPlaceList *folders() const { return m_folders.get(); }
    LibraryPlaceList *shares() const { return m_shares.get(); }
    LibraryCardList *items() const { return m_items.get(); }
    LibraryCardList *hiddenItems() const { return m_hidden.get(); }
    LibraryCardList *banner() const { return m_banner.get(); }
    LibrarySearch *search() const { return m_search.get(); }
    QString bannerLabel() const { return m_bannerLabel; }
    QList<LibraryCardList *> shelves() const;
    int hiddenCount() const { return m_hiddenCount; }
    bool canLock() const { return m_canLock; }
    QStringList crumbs() const { return m_crumbs; }
    bool canConvert() const { return bool(m_hooks.convert); }
    static QUrl homeFolder();

    // The first showing of the window.
    Q_INVOKABLE void start();
    Q_INVOKABLE void openHome();
    Q_INVOKABLE void openHidden();
    // A library folder or a mounted share; `path` inside it. Private ones ask first.
    Q_INVOKABLE void openFolder(const QUrl &url, const QString &path = {});
    Q_INVOKABLE void openPath(const QString &path);
    Q_INVOKABLE void openCrumb(int index);
    Q_INVOKABLE void goUp();
    Q_INVOKABLE void retry();

    Q_INVOKABLE void addFolders(const QList<QUrl> &urls);
    Q_INVOKABLE void removeFolder(const QUrl &url);
    Q_INVOKABLE void revealFolder(const QUrl &url);
    Q_INVOKABLE LibraryController::Privacy privacy(const QString &prefix) const;
    Q_INVOKABLE void setPrivate(const QString &prefix, bool isPrivate);
    Q_INVOKABLE void lockPrivateFolders();
    Q_INVOKABLE void connectToServer();

    // The card actions name their card by key, not by row: a list may be rebuilt
    // while a menu is open, and the row would then be another card.
    // A poster or tile: a folder opens, a file plays.
    Q_INVOKABLE void activate(LibraryCardList *list, const QString &key);
    Q_INVOKABLE void play(LibraryCardList *list, const QString &key);
    // 0 clears; choosing the current rating clears it too.
    Q_INVOKABLE void rate(LibraryCardList *list, const QString &key, int rating);
    Q_INVOKABLE void toggleHidden(LibraryCardList *list, const QString &key);
    Q_INVOKABLE void removeFromHistory(LibraryCardList *list, const QString &key);
    Q_INVOKABLE void reveal(LibraryCardList *list, const QString &key);
    Q_INVOKABLE void convert(LibraryCardList *list, const QString &key);
    Q_INVOKABLE void unhideAll();

    // MediaRecents::Clearing as int.
    Q_INVOKABLE void clearHistory(int clearing);

    Q_INVOKABLE static QString ratingSymbol(int rating, bool filled = false);
    Q_INVOKABLE static QString ratingTitle(int rating);

    // The window is about to close: private folders lock and the view leaves them.
    void windowWillClose();

signals:
    void contentChanged();
    void homeChanged();
    void hiddenCountChanged();
    void canLockChanged();
    void crumbsChanged();

private:
    QQmlListProperty<LibraryCardList> shelvesProperty();
    // `action` once the private folders are open; nothing when the question is cancelled.
    void unlockThen(std::function<void()> action);
    void show(const MediaLibraryModel::Source &source, const QString &path = {});
    void rebuildSidebar();
    void rebuildGrid();
    void rebuildHome();
    void rebuildHidden();
    void updateContent();
    void updateCanLock();
    void updateCrumbs();
    void searchChanged();
    void updateRoots();
    // A copy: what an action calls may rebuild the list it came from.
    static std::optional<LibraryTile> tileFor(const LibraryCardList *list, const QString &key);

    MediaMarks &m_marks;
    PrivateFolderLock &m_lock;
    Hooks m_hooks;
    LibraryThumbnails &m_thumbnails;
    std::unique_ptr<MediaLibraryModel> m_model;
    std::unique_ptr<LibraryPlaceList> m_folders;
    std::unique_ptr<LibraryPlaceList> m_shares;
    std::unique_ptr<LibraryCardList> m_items;
    std::unique_ptr<LibraryCardList> m_hidden;
    std::unique_ptr<LibraryCardList> m_banner;
    std::vector<std::unique_ptr<LibraryCardList>> m_shelves;
    std::unique_ptr<MediaIndex> m_ownIndex;
    std::unique_ptr<LibrarySearch> m_search;
    QString m_bannerLabel;
    Content m_content = Content::Home;
    int m_hiddenCount = 0;
    bool m_canLock = false;
    QStringList m_crumbs;
    bool m_started = false;
    quint64 m_showing = 0;  // the newest request to show something: it wins over older ones
};
