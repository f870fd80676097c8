#include "servers/SftpUpload.h"

using namespace Qt::StringLiterals;

namespace {

// Owned by nobody and gone when done: the removal outlives a window closed
// mid-upload, and the window need not wait for a second connection.
void removeLater(const SFTPClient &client, const QString &partial)
{
    SFTPJob *job = client.remove(partial);
    QObject::connect(job, &SFTPJob::finished, job, &QObject::deleteLater);
    job->start();
}

}  // namespace

SftpUpload::SftpUpload(const SFTPClient &client, const QString &local, const QString &folder, QObject *parent)
    : QObject(parent), m_client(client), m_local(local), m_folder(folder)
{}

SftpUpload::~SftpUpload()
{
    if (m_outcome || !m_job)
        return;
    const bool launched = m_job->launched();
    delete m_job;  // ends the tool before its file goes
    if (launched)
        removeLater(m_client, m_partial);
}

void SftpUpload::start()
{
    if (m_started)
        return;
    m_started = true;
    m_job = m_client.upload(m_local, m_folder, this);
    m_partial = m_job->remotePartial();
    connect(m_job, &SFTPJob::finished, this, &SftpUpload::jobEnded);
    m_job->start();
}

void SftpUpload::cancel()
{
    if (m_job && !m_outcome)
        m_job->cancel();
}

void SftpUpload::jobEnded()
{
    const SFTPJob::Outcome outcome = m_job->outcome().value_or(SFTPJob::Outcome::failed);
    const QString error = m_job->error() ? m_job->error()->message : QString();
    // Refused before any process ran, nothing reached the server.
    const bool launched = m_job->launched();
    m_job->deleteLater();
    m_job = nullptr;
    if (outcome == SFTPJob::Outcome::succeeded)
        return finish(Outcome::succeeded);
    if (launched)
        removeLater(m_client, m_partial);
    if (outcome == SFTPJob::Outcome::cancelled)
        return finish(Outcome::cancelled);
    finish(Outcome::failed, error.isEmpty() ? u"SFTP failed."_s : error);
}

void SftpUpload::finish(Outcome outcome, const QString &error)
{
    m_outcome = outcome;
    m_error = error;
    emit finished();
}
