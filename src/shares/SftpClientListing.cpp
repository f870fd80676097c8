/*
 * Runs one directory listing through SFTPClient and reports through done: none on success,
 * otherwise the job's error message, or a cancellation sentence when the job failed without one.
 * An empty folder lists ".".
 */
#include "shares/SftpClientListing.h"

#include "shares/SFTPClient.h"

void SftpClientListing::list(const NetworkShares::Server &server, const std::optional<QString> &password,
                             const QString &folder, std::function<void(std::optional<QString> error)> done)
{
    SFTPClient client(SFTPClient::Target::of(server), password);
    SFTPJob *job = client.list(folder.isEmpty() ? QStringLiteral(".") : folder);
    // The job is the connection's context, and it schedules its own deletion once done has run.
    QObject::connect(job, &SFTPJob::finished, job, [job, done = std::move(done)] {
        if (job->outcome() == SFTPJob::Outcome::succeeded)
            done(std::nullopt);
        else
            done(job->error() ? job->error()->message : QStringLiteral("The connection was cancelled."));
        job->deleteLater();
    });
    job->start();
}
