/*
 * Declares the SFTP browser's model for QML: read-only properties backed by private fields whose
 * setters notify, plus invocable actions. Derived properties share their sources' signals: canGoUp
 * and folderTitle use pathChanged, loaded uses countChanged, and transferring uses statusChanged
 * because it is computed from the status text.
 */
#pragma once

#include "servers/SftpEntryList.h"
#include "shares/ServerTypes.h"

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

class NetworkServers;
class SFTPClient;
class SFTPJob;
class SftpDownload;
class SftpUpload;
class SftpFileActions;

// One SFTP server's folder as the browser window shows it: navigation, the listing
// with its loading and error states, and one transfer at a time (open, download,
// upload) with its progress and a way to cancel it. Main thread only.
class SFTPBrowserModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by SFTPBrowserWindow")
    Q_PROPERTY(QString serverName READ serverName CONSTANT)
    Q_PROPERTY(QString path READ path NOTIFY pathChanged)
    Q_PROPERTY(QString folderTitle READ folderTitle NOTIFY pathChanged)
    Q_PROPERTY(bool canGoUp READ canGoUp NOTIFY pathChanged)
    Q_PROPERTY(SftpEntryList *entries READ entries CONSTANT)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(bool loaded READ loaded NOTIFY countChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(bool transferring READ transferring NOTIFY statusChanged)
    Q_PROPERTY(bool removed READ removed NOTIFY removedChanged)
    Q_PROPERTY(QString hint READ hint CONSTANT)

public:
    // Where local copies go: played copies in `cache`/<server id>, downloads in `downloads`.
    struct Places
    {
        QString cache;
        QString downloads;
        // Built from the platform's standard writable folders.
        static Places standard();
    };

    SFTPBrowserModel(NetworkServers &store, const NetworkShares::Server &server, SftpFileActions &actions,
                     Places places, QObject *parent = nullptr);
    ~SFTPBrowserModel() override;

    const NetworkShares::Server &server() const { return m_server; }
    QString serverName() const;
    QString path() const { return m_path; }
    QString folderTitle() const;
    // Computed from parentOf(), so it is false at ".", "/" and "".
    bool canGoUp() const { return parentOf(m_path).has_value(); }
    SftpEntryList *entries() const { return m_entries; }
    // Read from the entry list's row count each time.
    int count() const { return m_entries->rowCount(); }
    bool loaded() const { return m_loaded; }
    bool loading() const { return m_loading; }
    QString error() const { return m_error; }
    QString status() const { return m_status; }
    double progress() const { return m_progress; }  // -1: not known
    // Any non-empty status means a transfer is running; setStatus({}) ends it.
    bool transferring() const { return !m_status.isEmpty(); }
    bool removed() const { return m_removed; }
    static QString hint();

    // Works on the string alone and never contacts the server.
    static std::optional<QString> parentOf(const QString &path);

    // The path changes only once the listing succeeds.
    Q_INVOKABLE void load(const QString &folder);
    Q_INVOKABLE void refresh() { load(m_path); }
    Q_INVOKABLE void goUp();
    Q_INVOKABLE void activate(int row);
    Q_INVOKABLE void open(int row);
    Q_INVOKABLE void download(int row);
    // Ignored for an empty list, while another transfer runs, or after removal.
    Q_INVOKABLE void upload(const QList<QUrl> &files);
    // Does nothing when no transfer runs.
    Q_INVOKABLE void cancelTransfer();

signals:
    void pathChanged();
    void countChanged();
    void loadingChanged();
    void errorChanged();
    void statusChanged();
    void progressChanged();
    void removedChanged();

private:
    // The work runs only after the password is read and only if the server is still saved, so it
    // may never run.
    void withClient(std::function<void(const SFTPClient &)> work);
    void setLoading(bool value);
    void setError(const QString &value);
    // The default of -1 shows unknown progress.
    void setStatus(const QString &value, double progress = -1);
    void setProgress(double value);
    void fetch(int row, bool toDownloads);
    void downloadEnded(bool toDownloads);
    void uploadNext();
    void checkSaved();
    // Blocks a new transfer while one runs or after the server is removed.
    bool canTransfer() const { return !m_removed && m_status.isEmpty(); }

    NetworkServers &m_store;
    NetworkShares::Server m_server;
    SftpFileActions &m_actions;
    Places m_places;
    // A child of the model, so Qt deletes it with the model.
    SftpEntryList *m_entries;
    QString m_path;
    bool m_loaded = false;
    bool m_loading = false;
    QString m_error;
    QString m_status;
    double m_progress = -1;
    bool m_removed = false;
    int m_listing = 0;  // a newer listing outdates an older one
    // These pointers turn null when their job object is destroyed, so a cancel after deletion is
    // skipped.
    QPointer<SFTPJob> m_listJob;
    QPointer<SftpDownload> m_download;
    QPointer<SftpUpload> m_upload;
    // The files still to upload, front first.
    QList<QUrl> m_uploads;
    // The size of the whole batch, used for the progress fraction.
    int m_uploadTotal = 0;
    // Set by cancelTransfer() and reset at the start of each fetch or upload batch.
    bool m_cancelled = false;
};
