#pragma once

#include "shares/SFTPClient.h"

#include <QObject>
#include <QString>

#include <optional>

class QTimer;

// One remote file fetched into a local folder. The tool writes into a hidden file
// of that folder, which becomes the file only once it is whole: a failed or
// cancelled download leaves nothing behind, and a full or read-only folder is told
// before any byte moves.
class SftpDownload : public QObject
{
    Q_OBJECT

public:
    enum class Outcome { succeeded, failed, cancelled };
    Q_ENUM(Outcome)
    // `replace`: an older copy of the same name gives way (the cache);
    // `unique`: "name 2.ext" and so on beside what exists (Downloads).
    enum class Naming { replace, unique };

    SftpDownload(const SFTPClient &client, const SFTPClient::Entry &entry, const QString &folder, Naming naming,
                 QObject *parent = nullptr);
    ~SftpDownload() override;

    // Once; every outcome arrives through `finished`, from the event loop.
    void start();
    void cancel();

    const SFTPClient::Entry &entry() const { return m_entry; }
    // 0…1 of the listed size; none when the size is unknown.
    std::optional<double> progress() const { return m_progress; }
    std::optional<Outcome> outcome() const { return m_outcome; }
    QString error() const { return m_error; }
    QString file() const { return m_file; }  // succeeded: where it landed

signals:
    void progressChanged();
    void finished();

private:
    void jobEnded();
    void measure();
    void finish(Outcome outcome, const QString &error = {});

    SFTPClient m_client;
    SFTPClient::Entry m_entry;
    QString m_folder;
    Naming m_naming;
    QString m_partial;
    QString m_file;
    SFTPJob *m_job = nullptr;
    QTimer *m_timer = nullptr;
    std::optional<double> m_progress;
    std::optional<Outcome> m_outcome;
    QString m_error;
    bool m_started = false;
};
