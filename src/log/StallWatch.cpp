/*
 * Measures how long the main thread takes to answer. A watch thread posts a queued ping to the
 * application object and polls every 2 ms until the answer is recorded. It reports the delay,
 * waits 10 ms and pings again. An event filter records the class and event type of each delivery,
 * and Task marks name work in progress; a late ping reads them to say what was running. start and
 * stop run on the main thread, and stop logs a summary of the longest delay and the stall count.
 */
#include "log/StallWatch.h"

#include "log/Log.h"

#include <QByteArrayView>
#include <QCoreApplication>
#include <QEvent>
#include <QMetaEnum>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <thread>

namespace StallWatch {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Written on the main thread, read on the watch thread: only pointers to static data.
std::atomic<const char *> task {nullptr};
// Set by Deliveries and read by whatRuns when no Task is active.
std::atomic<const QMetaObject *> receiver {nullptr};
std::atomic<int> eventType {0};
// The last ping answered and when (steady clock, ns).
std::atomic<qint64> answeredPing {-1};
std::atomic<qint64> nextPing {0};  // across starts, so a late answer matches no ping
std::atomic<qint64> answeredAt {0};
std::atomic<qint64> longestMs {0};
std::atomic<int> stallCount {0};

qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// Notes the object and event each main-thread delivery is for.
class Deliveries : public QObject
{
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Sent from inside other work as its side effects: they would hide it.
        switch (event->type()) {
        case QEvent::ChildAdded:
        case QEvent::ChildPolished:
        case QEvent::ChildRemoved:
        case QEvent::ParentChange:
        case QEvent::ParentAboutToChange:
        case QEvent::ThreadChange:
        case QEvent::DynamicPropertyChange:
        case QEvent::Polish:
        case QEvent::PolishRequest:
        case QEvent::PlatformSurface:
            return false;
        default:
            break;
        }
        // A type the QML engine made may go with its object: name its C++ base.
        const QMetaObject *type = watched->metaObject();
        while (type->superClass() && QByteArrayView(type->className()).contains("_QML"))
            type = type->superClass();
        // Relaxed stores: the watch thread only needs a recent value, not one ordered with other
        // writes.
        receiver.store(type, std::memory_order_relaxed);
        eventType.store(int(event->type()), std::memory_order_relaxed);
        return false;
    }
};

QString whatRuns()
{
    // An active Task name takes precedence over the last recorded delivery.
    if (const char *name = task.load())
        return QString::fromUtf8(name);
    const QMetaObject *type = receiver.load(std::memory_order_relaxed);
    if (!type)
        return QStringLiteral("nothing known");
    // An event type that QEvent::Type has no name for is shown as its number.
    const char *event = QMetaEnum::fromType<QEvent::Type>().valueToKey(eventType.load(std::memory_order_relaxed));
    return QStringLiteral("%1 handling %2")
        .arg(QString::fromLatin1(type->className()),
             event ? QString::fromLatin1(event) : QString::number(eventType.load()));
}

struct Watch
{
    std::chrono::milliseconds threshold;
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    Deliveries deliveries;
    std::thread thread;

    // Waits `time` unless stopped; false once stopping.
    bool pause(std::unique_lock<std::mutex> &lock, std::chrono::milliseconds time)
    {
        // wait_for returns the predicate's value, which is true only when stopping is set, so this
        // is true after a full wait.
        return !wake.wait_for(lock, time, [this] { return stopping; });
    }

    void report(qint64 lengthMs, const QString &running)
    {
        qint64 seen = longestMs.load();
        // A compare-exchange loop raises longestMs to lengthMs only when it is larger, without a
        // lock. Every ping counts toward the longest, even those under the threshold.
        while (lengthMs > seen && !longestMs.compare_exchange_weak(seen, lengthMs)) {}
        // A delay equal to the threshold is not a stall; e.g. 200 ms with a threshold of 200 ms is
        // only recorded as a length.
        if (lengthMs <= threshold.count())
            return;
        ++stallCount;
        const QString line = describe(std::chrono::milliseconds(lengthMs), running);
        Log::warning(Log::Area::app, line);
        std::fprintf(stderr, "%s\n", qPrintable(line));
    }

    void run()
    {
        pthread_setname_np(pthread_self(), "stall-watch");
        std::unique_lock lock(mutex);
        for (;;) {
            // Each ping gets a fresh number, so an answer to an earlier ping cannot end this wait.
            const qint64 ping = nextPing++;
            const qint64 sent = nowNs();
            // Queued to the application object, the lambda runs only when the main thread's event
            // loop reaches it, and that wait is the delay being measured.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [ping] {
                    answeredAt.store(nowNs());
                    answeredPing.store(ping);
                },
                Qt::QueuedConnection);
            QString running;
            while (answeredPing.load() != ping) {
                if (!pause(lock, 2ms))
                    return;
                // Sampled once, the first time the delay passes the threshold, so the report names
                // what was running then and not what runs after the answer.
                if (running.isEmpty() && nowNs() - sent > threshold.count() * 1000000)
                    running = whatRuns();  // while it still runs
            }
            // answeredAt is stored before answeredPing, so once the ping matches, the time belongs
            // to this ping; e.g. an answer 350,000,000 ns after sent reports 350 ms.
            report((answeredAt.load() - sent) / 1000000, running.isEmpty() ? whatRuns() : running);
            if (!pause(lock, 10ms))
                return;
        }
    }
};

std::unique_ptr<Watch> watch;  // main thread only

}  // namespace

bool startFromEnvironment()
{
    const QByteArray value = qgetenv("ZM_STALL_WATCH");
    // An unset, empty or "0" value leaves the watch off. E.g. "500" watches at 500 ms, while "1"
    // or text that toInt reads as 0 uses defaultThreshold.
    if (value.isEmpty() || value == "0")
        return false;
    const int ms = value.toInt();
    start(ms > 1 ? std::chrono::milliseconds(ms) : defaultThreshold);
    return true;
}

void start(std::chrono::milliseconds threshold)
{
    // A running watch is stopped first, logging its summary, and the counters then restart at
    // zero.
    stop();
    longestMs = 0;
    stallCount = 0;
    watch = std::make_unique<Watch>();
    watch->threshold = threshold;
    // Installed before the thread starts, so whatRuns can name a delivery from the first ping.
    QCoreApplication::instance()->installEventFilter(&watch->deliveries);
    // The thread gets the raw pointer; stop joins it before resetting watch.
    watch->thread = std::thread([w = watch.get()] { w->run(); });
}

void stop()
{
    if (!watch)
        return;
    // The summary reads like "longest 640 ms, 3 over 200 ms" and is written before the thread
    // stops.
    const QString summary = QStringLiteral("Stall watch: longest %1 ms, %2 over %3 ms")
                                .arg(longestMs.load())
                                .arg(stallCount.load())
                                .arg(watch->threshold.count());
    Log::info(Log::Area::app, summary);
    std::fprintf(stderr, "%s\n", qPrintable(summary));
    {
        std::lock_guard lock(watch->mutex);
        watch->stopping = true;
    }
    // notify_all ends the current pause at once, so join does not wait out the rest of it.
    watch->wake.notify_all();
    watch->thread.join();
    watch.reset();
}

bool running()
{
    return watch != nullptr;
}

std::chrono::milliseconds longest()
{
    return std::chrono::milliseconds(longestMs.load());
}

int stalls()
{
    return stallCount.load();
}

// Task names nest: the constructor saves the outer name and the destructor restores it, so Tasks
// must end in reverse order of starting.
Task::Task(const char *name) : m_outer(task.exchange(name)) {}

Task::~Task()
{
    task.store(m_outer);
}

QString describe(std::chrono::milliseconds length, const QString &running)
{
    return QStringLiteral("Stall: the main thread did not answer for %1 ms while running %2")
        .arg(length.count())
        .arg(running);
}

}  // namespace StallWatch
