#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// A typed key-value store in one JSON file that two processes may share. A change
// shows in this copy at once and is written behind by the store's writer thread,
// which coalesces changes and, under the file lock, merges them into what the file
// holds by then: a key is replaced whole unless a merge is set for it (dictionaries
// merge entry by entry), so neither process loses the other's changes. Any thread
// may read or write; `changed` is emitted on the thread that made the change.
class Preferences : public QObject
{
    Q_OBJECT

public:
    explicit Preferences(const QString &filePath, QObject *parent = nullptr);
    // Writes what is queued (waiting at most `flushTimeout` for the lock).
    ~Preferences() override;

    // The store every part uses, shared by the stand-alone and suite builds.
    static Preferences &media();
    // This application's own store (the suite's store when running as the suite).
    static Preferences &standard();

    QString filePath() const { return m_path; }

    // Undefined when absent.
    QJsonValue value(const QString &key) const;
    bool contains(const QString &key) const;

    // A value of another type reads as absent.
    std::optional<bool> boolean(const QString &key) const;
    std::optional<double> number(const QString &key) const;
    std::optional<QString> string(const QString &key) const;
    std::optional<QJsonArray> array(const QString &key) const;
    std::optional<QJsonObject> object(const QString &key) const;
    std::optional<QByteArray> data(const QString &key) const;

    // An undefined or null value removes the key. Never waits for the lock or the disk.
    void set(const QString &key, const QJsonValue &value);
    void setData(const QString &key, const QByteArray &bytes);
    void remove(const QString &key);

    // Picks up what another process wrote, after writing what this process queued
    // (every store of this process on the same file); emits `changed` for each key
    // that differs. Waits for the disk: the application uses requestReload().
    void reload();
    // The same without waiting: the writer writes and re-reads, and this copy takes
    // the result in on this object's thread.
    void requestReload();

    static constexpr std::chrono::milliseconds flushTimeout {5000};
    // Waits until every change queued before the call is in the file; false when the
    // lock or the disk did not allow it within `timeout` (the change stays queued).
    bool flush(std::chrono::milliseconds timeout = flushTimeout);
    // Every store of this process: the quit path and the signal handlers call it.
    static bool flushAll(std::chrono::milliseconds timeout = flushTimeout);

    // A batch is written once no change came for `quiet`, or `longest` after its first.
    void setCoalescing(std::chrono::milliseconds quiet, std::chrono::milliseconds longest);
    // How many times the writer has replaced the file.
    quint64 fileWrites() const;

    // How a key's value meets what another process wrote since this one read it:
    // `theirs` is the file's value now, `before` this copy's value before its
    // changes, `after` its value now. Set once per key, for every store.
    using Merge = std::function<QJsonValue(const QJsonValue &theirs, const QJsonValue &before, const QJsonValue &after)>;
    static void setMerge(const QString &key, Merge merge);
    // The entries this copy changed (added, replaced, removed) applied to theirs.
    static QJsonObject mergeEntries(const QJsonObject &theirs, const QJsonObject &before, const QJsonObject &after);
    // Merges for an object value and for data holding a JSON object, entry by entry.
    static QJsonValue objectEntries(const QJsonValue &theirs, const QJsonValue &before, const QJsonValue &after);
    static QJsonValue dataEntries(const QJsonValue &theirs, const QJsonValue &before, const QJsonValue &after);
    // The stored form of data, and back (none unless it is that form).
    static QJsonValue dataValue(const QByteArray &bytes);
    static std::optional<QByteArray> fromDataValue(const QJsonValue &value);

    // A file that is not a regular file, is larger than this, or is not a JSON
    // object reads as empty and is renamed aside at the next write.
    static constexpr qint64 sizeLimit = qint64(16) << 20;

    // Told, on the writer thread, why a file was renamed aside and what it is
    // called now; the application logs it (the log sits above this layer).
    using SetAsideNotice = std::function<void(const QString &why, const QString &aside)>;
    static void setSetAsideNotice(SetAsideNotice notice);

signals:
    void changed(const QString &key);

private:
    struct Queue;
    struct Batch;

    void writerLoop();
    // The file as this batch leaves it (none when it could not be written);
    // `written` says whether it was replaced.
    std::optional<QJsonObject> writeBatch(const Batch &batch, bool *written);
    // Takes in a file snapshot made after batch `batch`; false when a later batch
    // was taken meanwhile, so the snapshot lacks it.
    bool adopt(const QJsonObject &fresh, quint64 batch);

    const QString m_path;
    std::unique_ptr<Queue> m_queue;
};
