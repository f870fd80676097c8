#pragma once

#include "shares/SFTPClient.h"

#include <QObject>
#include <QString>

#include <optional>

// One local file sent into a folder on the server. The tool writes a hidden file
// there that takes the file's name only once whole; when a run fails, is cancelled
// or is released early, a run of its own removes that file, so nothing partial
// stays on the server.
class SftpUpload : public QObject
{
    Q_OBJECT

public:
    enum class Outcome { succeeded, failed, cancelled };
    Q_ENUM(Outcome)

    SftpUpload(const SFTPClient &client, const QString &local, const QString &folder, QObject *parent = nullptr);
    ~SftpUpload() override;

    // Once; every outcome arrives through `finished`, from the event loop.
    void start();
    void cancel();

    std::optional<Outcome> outcome() const { return m_outcome; }
    QString error() const { return m_error; }

signals:
    void finished();

private:
    void jobEnded();
    void finish(Outcome outcome, const QString &error = {});

    SFTPClient m_client;
    QString m_local;
    QString m_folder;
    QString m_partial;
    SFTPJob *m_job = nullptr;
    std::optional<Outcome> m_outcome;
    QString m_error;
    bool m_started = false;
};
