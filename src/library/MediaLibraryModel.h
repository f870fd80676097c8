#pragma once

#include "library/HomeShelves.h"
#include "library/LibraryCard.h"
#include "library/LibraryScan.h"
#include "library/LibraryShares.h"
#include "library/MediaRecents.h"
#include "library/Thumb.h"
#include "media/MediaEntry.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class MediaMarks;
class PostGuard;
class Preferences;

// The model behind one library window: what it shows (a source and a folder path in
// it), the listing, loading and error state, the user's library folders and the
// home view's folder rows. File-system work runs off the main thread; its results
// are applied only if nothing newer was opened meanwhile. Main thread only.
class MediaLibraryModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the library window")
    Q_PROPERTY(SourceKind sourceKind READ sourceKind NOTIFY sourceChanged)
    Q_PROPERTY(QUrl sourceUrl READ sourceUrl NOTIFY sourceChanged)
    Q_PROPERTY(QString path READ path NOTIFY pathChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(QString error READ errorText NOTIFY errorChanged)
    Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY searchChanged)
    Q_PROPERTY(QList<QUrl> folders READ folders NOTIFY foldersChanged)
    Q_PROPERTY(QString title READ title NOTIFY titleChanged)

public:
    using Item = LibraryScan::Item;
    using FolderRow = LibraryFolderRow;

    enum class SourceKind { folder, home, hidden };
    Q_ENUM(SourceKind)

    struct Source
    {
        SourceKind kind = SourceKind::home;
        QUrl url;  // the folder, for `folder` only

        static Source home() { return {}; }
        static Source hidden() { return {SourceKind::hidden, {}}; }
        static Source folder(const QUrl &url) { return {SourceKind::folder, url}; }
        friend bool operator==(const Source &, const Source &) = default;
    };

    struct Services
    {
        Preferences *preferences = nullptr;  // null: Preferences::media()
        MediaMarks *marks = nullptr;  // null: MediaMarks::shared()
        LibraryShares *shares = nullptr;  // null: LibraryShares::current()
        // Opens a player window on entries at an index; empty: MediaPlayer::shared().open.
        std::function<void(const QList<MediaEntry> &, int)> play;
    };

    static constexpr auto foldersKey = "fx.library.folders";
    static constexpr int newestPerFolder = 30;
    static constexpr int cardsPerRow = 20;

    explicit MediaLibraryModel(QObject *parent = nullptr);
    MediaLibraryModel(Services services, QObject *parent = nullptr);
    ~MediaLibraryModel() override;

    Source source() const { return m_source; }
    SourceKind sourceKind() const { return m_source.kind; }
    QUrl sourceUrl() const { return m_source.url; }
    QString path() const { return m_path; }
    const QList<Item> &items() const { return m_items; }
    bool loading() const { return m_loading; }
    std::optional<QString> error() const { return m_error; }
    QString errorText() const { return m_error.value_or(QString()); }
    QString search() const { return m_search; }
    void setSearch(const QString &search);
    const QList<MediaRecents::Record> &recents() const { return m_recents; }
    QList<QUrl> folders() const { return m_folders; }
    const QList<FolderRow> &folderRows() const { return m_folderRows; }

    // Called when the window is first shown: loads the folder rows on home.
    void start();
    // Shows a source and a path in it. Private folders are LibraryController's to
    // unlock first. Both by value: showing resets the lists a caller's reference may
    // point into.
    void open(Source source, QString path = {});
    void addFolder(const QUrl &folder);
    void removeFolder(const QUrl &folder);
    void loadFolderRows();

    // The items a search shows: names containing the text, case-insensitively.
    static QList<Item> filtered(const QList<Item> &items, const QString &search);

    void play(const Item &item);
    void play(const LibraryCard &card);
    std::optional<LibraryCard> card(const Item &item) const;
    Thumb thumbnail(const Item &item) const;
    static Thumb thumbnail(const LibraryCard &card);
    static QString subtitleText(const Item &item);

    QString title() const;
    QList<QPair<QString, QString>> crumbs() const;  // (name, path up to and including it)
    static std::optional<QString> prefix(const Source &source, const QString &path);
    QList<LibraryShares::Share> shares() const;
    LibraryShares &sharesSource() const;

    // The home view's shelves and banner from the current history, marks and rows.
    HomeShelves home() const;

    // The default folders: the XDG videos, music, pictures and downloads folders that exist.
    static QList<QUrl> defaultFolders();

signals:
    void sourceChanged();
    void pathChanged();
    void itemsChanged();
    void loadingChanged();
    void errorChanged();
    void searchChanged();
    void recentsChanged();
    void foldersChanged();
    void folderRowsChanged();
    void sharesChanged();
    void titleChanged();
    // Which history files exist is known anew: the home shelves may change.
    void historyFilesChecked();

private:
    void listingArrived(quint64 generation, const LibraryScan::Listing &listing);
    void rowsArrived(quint64 generation, const QList<QUrl> &folders, const QList<QList<LibraryScan::Video>> &videos);
    void checkHistoryFiles(const QList<MediaRecents::Record> &recents);
    void readStoredFolders(bool onlyWhenValid);
    void storeFolders();
    void setSource(const Source &source, const QString &path);
    void leaveForHome();
    bool isMountedShare(const QUrl &url) const;
    void setItems(const QList<Item> &items);
    void setLoading(bool loading);
    void setError(const std::optional<QString> &error);
    void setRecents(const QList<MediaRecents::Record> &recents);
    void setFolders(const QList<QUrl> &folders);
    void openPlayer(const QList<MediaEntry> &entries, int index);

    Preferences &m_preferences;
    MediaMarks &m_marks;
    LibraryShares *m_shares;
    std::function<void(const QList<MediaEntry> &, int)> m_play;

    Source m_source;
    QString m_path;
    QList<Item> m_items;
    bool m_loading = false;
    std::optional<QString> m_error;
    QString m_search;
    QList<MediaRecents::Record> m_recents;
    QList<QUrl> m_folders;
    QList<FolderRow> m_folderRows;
    quint64 m_openGeneration = 0;  // a newer open wins
    bool m_shownShare = false;  // the source is a mounted share: it goes home when unmounted
    quint64 m_rowsGeneration = 0;
    std::shared_ptr<std::atomic_bool> m_rowsCancel;  // set: the running scan may stop
    // Results of the shared pools' work come back through it, never through then(this, …):
    // Qt 6.4 checks that context on the worker, racing the model's end (a crash seen in CI).
    std::shared_ptr<PostGuard> m_guard;
    struct HistoryFiles
    {
        QSet<QString> checked;
        QSet<QString> present;
    } m_historyFiles;
    quint64 m_historyGeneration = 0;
};
