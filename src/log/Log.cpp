/*
 * Each log call scrubs its message and sends it to the system sink at once, on the caller's
 * thread. It then queues the formatted line for one writer thread, which appends it to the log
 * file. Once the file passes 2,000,000 bytes, it is moved to the ".1.log" file first. When the
 * writer is not alive, the line is appended on the caller's thread instead. flush and tail drain
 * the queue first, so they see every earlier line. The salt behind secret is kept in the standard
 * preferences and reused each time it is needed.
 */
#include "log/Log.h"

#include "core/MediaApp.h"
#include "core/Preferences.h"
#include "log/Scrubber.h"
#include "log/SystemLog.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QSaveFile>
#include <QTextBoundaryFinder>
#include <QUuid>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include <pthread.h>
#include <syslog.h>

namespace Log {

namespace {

// Size in bytes past which the next append first moves the file aside as the previous file,
// replacing any older one.
constexpr qint64 kRotateAbove = 2'000'000;

// False before the writer exists and after it has been torn down at exit; lines
// logged then are written on the caller's thread instead.
std::atomic<bool> g_writerAlive {false};

// The serial "moxtrel.log" queue: one named thread running tasks in submission order.
class Writer
{
public:
    Writer()
    {
        m_thread = std::thread([this] { run(); });
        // The flag is set only once the thread exists, so write never queues work before a thread
        // is there to run it.
        g_writerAlive = true;
    }

    ~Writer()
    {
        // Cleared first, so lines logged during teardown go straight to the file instead of into a
        // queue that is stopping.
        g_writerAlive = false;
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }

    void submit(std::function<void()> task)
    {
        {
            std::lock_guard lock(m_mutex);
            m_tasks.push_back(std::move(task));
        }
        m_wake.notify_one();
    }

    // Returns once every task submitted before the call has run.
    void drain()
    {
        std::promise<void> done;
        auto finished = done.get_future();
        // done lives on this stack frame; waiting on the future keeps the frame alive until the
        // queued task has set the value.
        submit([&done] { done.set_value(); });
        finished.wait();
    }

private:
    void run()
    {
        pthread_setname_np(pthread_self(), "moxtrel.log");
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_stopping || !m_tasks.empty(); });
            if (m_tasks.empty())
                return;  // stopping, and everything queued has been written
            auto task = std::move(m_tasks.front());
            m_tasks.pop_front();
            // The lock is released while a task runs, so submit never waits behind a file write.
            lock.unlock();
            task();
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_tasks;
    bool m_stopping = false;
    std::thread m_thread;
};

const QString &baseName()
{
    static const QString value = MediaApp::isMoxtrel() ? QStringLiteral("Moxtrel") : MediaApp::name();
    return value;
}

Writer &writer()
{
    // The paths the writer uses must outlive it: statics made first are destroyed last.
    (void)file();
    static Writer instance;
    return instance;
}

QString previousFile()
{
    return folder() + QLatin1Char('/') + baseName() + QStringLiteral(".1.log");
}

const Scrubber &scrubber()
{
    static const Scrubber instance(Scrubber::current());
    return instance;
}

void toSyslog(int priority, const char *text)
{
    static std::once_flag once;
    // openlog runs once per process, on whichever thread logs first.
    std::call_once(once, [] { openlog("Moxtrel", LOG_PID, LOG_USER); });
    syslog(priority, "%s", text);
}

// Atomic so setSystemSink can swap the sink while other threads log. A null sink is never stored,
// because setSystemSink falls back to syslog.
std::atomic<SystemSink> g_systemSink {&toSyslog};

int systemPriority(Level level)
{
    // Debug and info both map to LOG_INFO; only warnings and errors get a higher priority.
    switch (level) {
    case Level::warning:
        return LOG_NOTICE;
    case Level::error:
        return LOG_ERR;
    case Level::debug:
    case Level::info:
        break;
    }
    return LOG_INFO;
}

void append(const QString &line)
{
    const QString path = file();
    QDir().mkpath(folder());
    const QFileInfo info(path);
    // Rotation is checked before each write, so the current file can grow past the limit by the
    // line that crosses it.
    if (info.exists() && info.size() > kRotateAbove) {
        QFile::remove(previousFile());
        QFile::rename(path, previousFile());
    }
    const QByteArray bytes = line.toUtf8();
    QFile out(path);
    // An existing file is appended to. A missing file, or one that fails to open, is written whole
    // through QSaveFile, which leaves this line as its only content.
    if (out.exists() && out.open(QIODevice::WriteOnly | QIODevice::Append)) {
        out.write(bytes);
        out.close();
        return;
    }
    QSaveFile whole(path);
    if (whole.open(QIODevice::WriteOnly)) {
        whole.write(bytes);
        whole.commit();
    }
}

void write(Level level, Area area, const QString &message)
{
    // The message is scrubbed once, so the system sink and the file get the same text.
    const QString scrubbed = scrub(message);

    const QByteArray text = QStringLiteral("[%1] %2").arg(areaName(area), scrubbed).toUtf8();
    g_systemSink.load()(systemPriority(level), text.constData());

    const QString line = formatLine(QDateTime::currentDateTime(), level, area, scrubbed);
    // Calling writer() first creates the writer and sets g_writerAlive, so the very first line can
    // already be queued.
    Writer &queue = writer();
    if (g_writerAlive)
        queue.submit([line] { append(line); });
    else
        append(line);
}

QString salt()
{
    static QMutex mutex;
    static QString cached;
    QMutexLocker lock(&mutex);
    // An empty cache means nothing is loaded yet. A missing or empty stored value makes a new
    // upper-case UUID and stores it for later calls.
    if (cached.isEmpty()) {
        Preferences &store = Preferences::standard();
        const auto stored = store.string(QStringLiteral("fx.logSalt"));
        if (stored && !stored->isEmpty()) {
            cached = *stored;
        } else {
            cached = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
            store.set(QStringLiteral("fx.logSalt"), cached);
        }
    }
    return cached;
}

qsizetype characterCount(const QString &text)
{
    // Counts grapheme clusters, so a letter followed by a combining mark counts as one character.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

QString readText(const QString &path)
{
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(in.readAll());
}

// Indexed by the enum value, so the order of names must match the order of Level and Area.
const char *const kLevelNames[] = {"DEBUG", "INFO", "WARN", "ERROR"};
const char *const kAreaNames[] = {"app", "player", "library", "converter", "network", "updates"};

}  // namespace

void setSystemSink(SystemSink sink)
{
    // A null sink restores syslog.
    g_systemSink = sink ? sink : &toSyslog;
}

QString levelName(Level level)
{
    return QString::fromLatin1(kLevelNames[static_cast<int>(level)]);
}

QString areaName(Area area)
{
    return QString::fromLatin1(kAreaNames[static_cast<int>(area)]);
}

std::optional<Level> levelFromName(const QString &name)
{
    // Exact, case-sensitive match against the names that levelName returns.
    for (int i = 0; i < int(std::size(kLevelNames)); ++i)
        if (name == QLatin1String(kLevelNames[i]))
            return static_cast<Level>(i);
    return std::nullopt;
}

std::optional<Area> areaFromName(const QString &name)
{
    for (int i = 0; i < int(std::size(kAreaNames)); ++i)
        if (name == QLatin1String(kAreaNames[i]))
            return static_cast<Area>(i);
    return std::nullopt;
}

const std::vector<Area> &allAreas()
{
    static const std::vector<Area> areas {Area::app,       Area::player,  Area::library,
                                          Area::converter, Area::network, Area::updates};
    return areas;
}

void debug(Area area, const QString &message)
{
    write(Level::debug, area, message);
}
void info(Area area, const QString &message)
{
    write(Level::info, area, message);
}
void warning(Area area, const QString &message)
{
    write(Level::warning, area, message);
}
void error(Area area, const QString &message)
{
    write(Level::error, area, message);
}

void changed(Area area, const QString &key, const QString &value, Level level)
{
    // The check and update happen under one lock, so two threads sending the same value under one
    // key log it once.
    static QMutex mutex;
    static QHash<QString, QString> last;
    {
        QMutexLocker lock(&mutex);
        const auto it = last.constFind(key);
        if (it != last.constEnd() && *it == value)
            return;
        last.insert(key, value);
    }
    write(level, area, value);
}

QString secret(const std::optional<QString> &value)
{
    if (!value || value->isEmpty())
        return QStringLiteral("\u2039empty\u203a");
    // The digest is taken over the salt plus the value. Its first two bytes become four hex
    // digits, so equal values give equal fingerprints under one salt. The count is in graphemes,
    // not UTF-16 units.
    const QByteArray digest = QCryptographicHash::hash(salt().toUtf8() + value->toUtf8(), QCryptographicHash::Sha256);
    return QStringLiteral("\u2039%1 chars #%2\u203a")
        .arg(characterCount(*value))
        .arg(QString::fromLatin1(digest.left(2).toHex()));
}

QString scrub(const QString &message)
{
    return scrubber().scrub(message);
}

void flush()
{
    // Without a live writer, lines are already written on the calling thread, so there is nothing
    // to wait for.
    if (g_writerAlive)
        writer().drain();
}

QStringList tail(int n)
{
    if (n <= 0)
        return {};
    flush();
    // The previous file comes first, so lines run oldest first; a file that cannot be opened reads
    // as empty.
    const QString text = readText(previousFile()) + readText(file());
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // E.g. 10 lines with n of 3 gives the last 3; an n above the line count gives them all.
    return lines.mid(std::max<qsizetype>(0, lines.size() - n));
}

// Read at each use: a process whose home changes (each test's own) must not write
// into a home that is gone.
QString folder()
{
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    // A relative XDG_STATE_HOME is ignored, as the XDG base directory rules require.
    if (state.isEmpty() || QDir::isRelativePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/Moxtrel/logs");
}

QString file()
{
    return folder() + QLatin1Char('/') + baseName() + QStringLiteral(".log");
}

QString formatLine(const QDateTime &when, Level level, Area area, const QString &scrubbed)
{
    // The level is padded to five characters, so the area tags line up after "INFO" and "WARN".
    return when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) + QLatin1Char(' ')
        + levelName(level).leftJustified(5, QLatin1Char(' ')) + QStringLiteral(" [") + areaName(area)
        + QStringLiteral("] ") + scrubbed + QLatin1Char('\n');
}

}  // namespace Log
