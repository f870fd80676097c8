#pragma once

#include <QByteArray>
#include <QHash>

#include <mutex>

// Which folders of the stream server's root have a request being answered, and
// how long each has been quiet since its last one ended. Used from the server's
// thread and from any thread that asks.
class StreamActivity
{
public:
    // Held while one request for `folder` is answered.
    class Mark
    {
    public:
        Mark() = default;
        Mark(StreamActivity &activity, const QByteArray &folder);
        Mark(Mark &&other) noexcept;
        Mark &operator=(Mark &&other) noexcept;
        Mark(const Mark &) = delete;
        Mark &operator=(const Mark &) = delete;
        ~Mark();

    private:
        StreamActivity *m_activity = nullptr;
        QByteArray m_folder;
    };

    // Milliseconds since the last request for `folder` ended; 0 while one is
    // answered; a large number when none was ever made.
    qint64 quietMs(const QByteArray &folder) const;

private:
    struct State
    {
        int open = 0;
        qint64 lastEnded = 0;
    };
    void begin(const QByteArray &folder);
    void end(const QByteArray &folder);

    mutable std::mutex m_lock;
    QHash<QByteArray, State> m_folders;
};
