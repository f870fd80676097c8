/*
 * Drives one SFTP folder view. Each remote call first reads the server's password asynchronously
 * through withClient(), then builds a fresh SFTPClient and starts a job whose finished signal
 * updates the state. Listings are numbered by m_listing, so one outdated before its password
 * arrives never starts. A non-empty status marks a transfer in flight, and canTransfer() refuses
 * another until setStatus({}) clears it. Uploads run as a queue driven by uploadNext(). When the
 * server leaves the saved list, checkSaved() sets m_removed and stops all running work.
 */
#include "servers/SFTPBrowserModel.h"

#include "media/MediaFile.h"
#include "platform/ByteCount.h"
#include "servers/ServerNavigation.h"
#include "servers/ServerRowText.h"
#include "servers/SftpDownload.h"
#include "servers/SftpUpload.h"
#include "shares/NetworkServers.h"
#include "shares/SFTPClient.h"

#include <QFileInfo>
#include <QStandardPaths>

using namespace Qt::StringLiterals;
using NetworkShares::Server;

// Played copies go under the generic cache folder. Downloads fall back to the home folder when the
// platform gives no download folder.
SFTPBrowserModel::Places SFTPBrowserModel::Places::standard()
{
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    return {QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + u"/Moxtrel/SFTP"_s,
            downloads.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::HomeLocation) : downloads};
}

// An empty server path starts at ".", which folderTitle() calls the home folder.
SFTPBrowserModel::SFTPBrowserModel(NetworkServers &store, const Server &server, SftpFileActions &actions, Places places,
                                   QObject *parent)
    : QObject(parent), m_store(store), m_server(server), m_actions(actions), m_places(std::move(places)),
      m_entries(new SftpEntryList(this)), m_path(server.path.isEmpty() ? u"."_s : server.path)
{
    connect(&store, &NetworkServers::savedChanged, this, &SFTPBrowserModel::checkSaved);
}

SFTPBrowserModel::~SFTPBrowserModel() = default;

QString SFTPBrowserModel::serverName() const
{
    return ServerRowText::oneLine(m_server.name);
}

QString SFTPBrowserModel::folderTitle() const
{
    return m_path == u"."_s ? u"Home folder"_s : ServerRowText::oneLine(m_path);
}

QString SFTPBrowserModel::hint()
{
    return u"Double-click to open · Drop files here to upload them to this folder"_s;
}

std::optional<QString> SFTPBrowserModel::parentOf(const QString &path)
{
    if (path == u"."_s || path == u"/"_s || path.isEmpty())
        return std::nullopt;
    const bool absolute = path.startsWith(u'/');
    QStringList pieces = path.split(u'/', Qt::SkipEmptyParts);
    if (pieces.size() < 2)
        return absolute ? u"/"_s : u"."_s;
    pieces.removeLast();
    return (absolute ? u"/"_s : QString()) + pieces.join(u'/');
}

void SFTPBrowserModel::withClient(std::function<void(const SFTPClient &)> work)
{
    // The password is read anew for each run: an edit in the editor applies at once.
    m_store.readPassword(m_server.id, this, [this, work = std::move(work)](const std::optional<QString> &password) {
        // The work is dropped if the server was removed while the password was being read.
        if (!m_removed)
            work(SFTPClient(SFTPClient::Target::of(m_server), password));
    });
}

void SFTPBrowserModel::setLoading(bool value)
{
    // Each setter emits only on a real change.
    if (m_loading != value) {
        m_loading = value;
        emit loadingChanged();
    }
}

void SFTPBrowserModel::setError(const QString &value)
{
    if (m_error != value) {
        m_error = value;
        emit errorChanged();
    }
}

void SFTPBrowserModel::setStatus(const QString &value, double progress)
{
    // Progress is set before the text, so a statusChanged listener already reads the new progress.
    setProgress(progress);
    if (m_status != value) {
        m_status = value;
        emit statusChanged();
    }
}

void SFTPBrowserModel::setProgress(double value)
{
    if (m_progress != value) {
        m_progress = value;
        emit progressChanged();
    }
}

void SFTPBrowserModel::load(const QString &folder)
{
    if (m_removed)
        return;
    // A later load() bumps the counter. If load A gets 5 and load B gets 6 before A's password
    // arrives, A's callback returns early.
    const int listing = ++m_listing;
    delete m_listJob;  // an outdated listing ends quietly
    setLoading(true);
    setError({});
    withClient([this, listing, folder](const SFTPClient &client) {
        if (listing != m_listing)
            return;
        SFTPJob *job = client.list(folder, this);
        m_listJob = job;
        connect(job, &SFTPJob::finished, this, [this, job, folder] {
            // Deferred because the job is still emitting this signal.
            job->deleteLater();
            setLoading(false);
            if (job->outcome() == SFTPJob::Outcome::succeeded) {
                // The path and entries change only on success, so a failed listing keeps the old
                // folder on screen beside the error.
                const bool moved = m_path != folder;
                m_path = folder;
                const qsizetype before = m_entries->entries().size();
                const bool wasLoaded = m_loaded;
                m_entries->setEntries(job->entries());
                m_loaded = true;
                if (moved)
                    emit pathChanged();
                // countChanged also notifies loaded, so it fires on the first listing even when
                // the entry count stays the same.
                if (!wasLoaded || before != m_entries->entries().size())
                    emit countChanged();
            } else if (job->outcome() != SFTPJob::Outcome::cancelled) {
                // A cancelled listing shows no error; a failure without details gets a generic
                // message.
                setError(job->error() ? job->error()->message : u"SFTP failed."_s);
            }
        });
        job->start();
    });
}

void SFTPBrowserModel::goUp()
{
    if (const auto parent = parentOf(m_path))
        load(*parent);
}

void SFTPBrowserModel::activate(int row)
{
    const SFTPClient::Entry *entry = m_entries->at(row);
    if (!entry)
        return;
    if (entry->isFolder)
        load(entry->path);
    else
        open(row);
}

void SFTPBrowserModel::open(int row)
{
    fetch(row, false);
}

void SFTPBrowserModel::download(int row)
{
    fetch(row, true);
}

void SFTPBrowserModel::fetch(int row, bool toDownloads)
{
    const SFTPClient::Entry *found = m_entries->at(row);
    // Folders, stale rows, and a busy or removed browser are ignored.
    if (!found || found->isFolder || !canTransfer())
        return;
    // Copied because the listing may be replaced while the password is read.
    const SFTPClient::Entry entry = *found;
    m_cancelled = false;
    setError({});
    const QString size = ByteCount::text(entry.size);
    setStatus(u"Downloading "_s + ServerRowText::oneLine(entry.name) + u" ("_s + size + u")…"_s,
              entry.size > 0 ? 0.0 : -1.0);
    withClient([this, entry, toDownloads](const SFTPClient &client) {
        // Reached when cancelTransfer() ran during the password wait; clearing the status lets
        // canTransfer() pass again.
        if (m_cancelled) {
            setStatus({});
            return;
        }
        // Played copies go to cache/<server id> with Naming::replace; downloads go to the
        // downloads folder with Naming::unique.
        const QString folder = toDownloads ? m_places.downloads : m_places.cache + u'/' + m_server.id;
        auto *job = new SftpDownload(client, entry, folder,
                                     toDownloads ? SftpDownload::Naming::unique : SftpDownload::Naming::replace, this);
        m_download = job;
        connect(job, &SftpDownload::progressChanged, this, [this, job] { setProgress(job->progress().value_or(-1)); });
        connect(job, &SftpDownload::finished, this, [this, toDownloads] { downloadEnded(toDownloads); });
        job->start();
    });
}

void SFTPBrowserModel::downloadEnded(bool toDownloads)
{
    SftpDownload *job = m_download;
    job->deleteLater();
    setStatus({});
    // A missing outcome counts as a failure.
    switch (job->outcome().value_or(SftpDownload::Outcome::failed)) {
    case SftpDownload::Outcome::cancelled:
        return;
    case SftpDownload::Outcome::failed:
        setError(job->error());
        return;
    case SftpDownload::Outcome::succeeded:
        break;
    }
    // Downloads are revealed. Played copies with a known media kind go to the player; other files
    // go to the default application.
    if (toDownloads)
        m_actions.reveal(job->file());
    else if (MediaFile::kind(QUrl::fromLocalFile(job->file())))
        m_actions.play(job->file());
    else
        m_actions.openWithDefault(job->file());
}

void SFTPBrowserModel::upload(const QList<QUrl> &files)
{
    if (files.isEmpty() || !canTransfer())
        return;
    setError({});
    m_uploads = files;
    m_uploadTotal = int(files.size());
    // Reset so that an earlier cancel does not stop this batch.
    m_cancelled = false;
    uploadNext();
}

void SFTPBrowserModel::uploadNext()
{
    // An empty queue, a cancel and a removal all end the batch the same way.
    if (m_uploads.isEmpty() || m_cancelled || m_removed) {
        m_uploads.clear();
        setStatus({});
        // The listing that shows the new items must not hide why one is missing.
        const QString failure = m_error;
        load(m_path);
        // load() clears the error as it starts, so the saved message is put back right after.
        setError(failure);
        return;
    }
    const QUrl url = m_uploads.takeFirst();
    const QString local = url.toLocalFile();
    const QString name = ServerRowText::oneLine(url.isLocalFile() ? QFileInfo(local).fileName() : url.toString());
    // With 4 files, the first shows done 0 (progress 0.0) and the fourth done 3 (0.75); a single
    // file shows -1.
    const int done = m_uploadTotal - int(m_uploads.size()) - 1;
    setStatus(u"Uploading "_s + name + u"…"_s, m_uploadTotal > 1 ? double(done) / m_uploadTotal : -1.0);
    const QFileInfo info(local);
    if (url.isLocalFile() && info.isDir()) {
        setError(u"“%1” is a folder; only files can be uploaded."_s.arg(name));
        // A skipped item records its error and the batch moves on; only the last error stays.
        uploadNext();
        return;
    }
    if (!url.isLocalFile() || !info.isFile()) {
        setError(u"“%1” is no longer there, so it wasn't uploaded."_s.arg(name));
        uploadNext();
        return;
    }
    withClient([this, local](const SFTPClient &client) {
        if (m_cancelled) {
            // A cancel during the password wait ends the batch through the m_cancelled check.
            uploadNext();
            return;
        }
        auto *job = new SftpUpload(client, local, m_path, this);
        m_upload = job;
        connect(job, &SftpUpload::finished, this, [this, job] {
            job->deleteLater();
            // A failed file records its error, but the queue still continues.
            if (job->outcome() == SftpUpload::Outcome::failed)
                setError(job->error());
            uploadNext();
        });
        job->start();
    });
}

void SFTPBrowserModel::cancelTransfer()
{
    if (!transferring())
        return;
    // Also stops a run still waiting for its password.
    m_cancelled = true;
    if (m_download)
        m_download->cancel();
    if (m_upload)
        m_upload->cancel();
}

void SFTPBrowserModel::checkSaved()
{
    const QList<Server> &saved = m_store.saved();
    // The server counts as gone when no saved server has its id.
    const bool gone = std::none_of(saved.begin(), saved.end(), [&](const Server &s) { return s.id == m_server.id; });
    if (!gone || m_removed)
        return;
    // Whatever runs stops; what is on screen stays readable until the window closes.
    m_removed = true;
    // Outdates any listing still waiting for its password.
    ++m_listing;
    delete m_listJob;
    setLoading(false);
    if (m_download)
        m_download->cancel();
    m_uploads.clear();
    if (m_upload)
        m_upload->cancel();
    // With no job alive, nothing else would clear the status, so it is cleared here.
    if (!m_download && !m_upload)
        setStatus({});  // a run waiting for its password never starts
    setError(u"This server was removed, so nothing more can be opened or copied here."_s);
    emit removedChanged();
}
