// ffmpeg runs as jobs: progress from its reports, success, failure with the tail of
// its errors, cancelling, and owners that go away while it runs.
#include "FFmpegFixture.h"

#include "support/EngineMedia.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <utility>

#include <sys/stat.h>

namespace {

// Replaces each lower-case hex number written with 0x by a bare 0x, so error lines holding pointer
// addresses, which differ from one ffmpeg run to the next, still compare equal: "ctx 0x55aa10
// failed" becomes "ctx 0x failed".
QString maskAddresses(QString text)
{
    static const QRegularExpression address(QStringLiteral("0x[0-9a-f]+"));
    return text.replace(address, QStringLiteral("0x"));
}

// The pids of `parent`'s children, from /proc.
QList<qint64> childrenOf(qint64 parent)
{
    QList<qint64> pids;
    // Every /proc entry is tried; ones whose stat file cannot be opened are skipped.
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        QFile stat(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid ...": the name may hold spaces, so count from its end.
        const QByteArray line = stat.readAll();
        // A space follows the last ')', so +2 starts at the state field: for "812 (a b) S 400 ..."
        // rest is ["S", "400", ...], and rest[1] is the parent's pid.
        const QList<QByteArray> rest = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (rest.size() > 1 && rest.at(1).toLongLong() == parent)
            pids << entry.toLongLong();
    }
    return pids;
}

bool alive(qint64 pid)
{
    // A zombie has no command line left, so an empty one counts as gone.
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
    // A process whose /proc entry is gone fails the open and counts as gone too.
    return cmdline.open(QIODevice::ReadOnly) && !cmdline.readAll().isEmpty();
}

// Holds an ffmpeg run that never ends (reading a pipe nobody writes) until killed.
int childHoldJob(const QString &pipe)
{
    // Runs in a separate copy of this binary started by ffmpegEndsWithItsOwner; duration and
    // frames are zero and there are no callbacks, since nothing in this process watches the job.
    Job job({QStringLiteral("-i"), pipe, QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")}, 0, 0,
            nullptr, nullptr);
    // start() yields an empty optional on success, as the tests compare it with std::nullopt, so
    // any value means failure and the child exits with 1 without printing.
    if (job.start())
        return 1;
    // The parent waits for this line, so it looks for ffmpeg among this process's children only
    // after start() has returned.
    QTextStream(stdout) << "started" << Qt::endl;
    // The event loop keeps the job, and with it ffmpeg, alive until the parent kills this process.
    return QCoreApplication::exec();
}

}  // namespace

class TestFFmpegJob : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_media;

    // Ten seconds at 25 frames a second is 250 frames, so a frame estimate of 250 is exact and one
    // of 100 is passed after 4 s of output.
    QStringList tenSecondsOfVideo(const QString &output) const
    {
        return {QStringLiteral("-f"),
                QStringLiteral("lavfi"),
                QStringLiteral("-i"),
                QStringLiteral("testsrc2=size=160x120:rate=25:duration=10"),
                QStringLiteral("-c:v"),
                QStringLiteral("mpeg4"),
                output};
    }

private slots:
    // Each row gives Job::advance the progress reached so far, one chunk of ffmpeg's progress
    // text, the known duration in seconds and frame count, and the progress it must return; a
    // duration or frame count of zero or below counts as unknown.
    void advance_data()
    {
        QTest::addColumn<double>("last");
        QTest::addColumn<QByteArray>("chunk");
        QTest::addColumn<double>("duration");
        QTest::addColumn<double>("frames");
        QTest::addColumn<double>("result");

        // out_time_us is in microseconds: 5000000 over a 10 s duration gives 5 / 10 = 0.5.
        QTest::newRow("half by time") << 0.0 << QByteArray("out_time_us=5000000\n") << 10.0 << 0.0 << 0.5;
        QTest::newRow("N/A ignored") << 0.0 << QByteArray("out_time_us=N/A\nprogress=continue\n") << 10.0 << 0.0 << 0.0;
        // 2 s of 10 gives 0.2, below the 0.5 already reached, so the result stays 0.5: progress
        // never goes back.
        QTest::newRow("smaller later value ignored")
            << 0.5 << QByteArray("out_time_us=2000000\n") << 10.0 << 0.0 << 0.5;
        // Frame 130 of 100 gives 1.3, which is capped at 1.0.
        QTest::newRow("capped at one") << 0.9 << QByteArray("frame=130\n") << 0.0 << 100.0 << 1.0;
        QTest::newRow("by frames") << 0.0 << QByteArray("frame=25\nfps=0.0\n") << 0.0 << 100.0 << 0.25;
        QTest::newRow("time unknown ignores time") << 0.0 << QByteArray("out_time_us=5000000\n") << 0.0 << 0.0 << 0.0;
        QTest::newRow("frames unknown ignores frames") << 0.0 << QByteArray("frame=50\n") << 10.0 << -1.0 << 0.0;
        // Each record in the chunk counts and the largest wins: frames give 0.1 and 0.2, time
        // gives 3 / 10 = 0.3.
        QTest::newRow("largest of a chunk")
            << 0.0 << QByteArray("frame=10\nout_time_us=3000000\nframe=20\n") << 10.0 << 100.0 << 0.3;
        // Frame 40 of 100 gives 0.4, above the 0.3 reached from time, so frames alone can move
        // progress on.
        QTest::newRow("either record drives") << 0.3 << QByteArray("frame=40\n") << 10.0 << 100.0 << 0.4;
        // Only out_time_us and frame are read; out_time_ms and out_time, though present, move
        // nothing.
        QTest::newRow("other keys ignored")
            << 0.0 << QByteArray("out_time_ms=9000000\nout_time=00:00:09\ntotal_size=100\n") << 10.0 << 0.0 << 0.0;
        QTest::newRow("negative value ignored") << 0.1 << QByteArray("out_time_us=-40000\n") << 10.0 << 0.0 << 0.1;
        QTest::newRow("already at one") << 1.0 << QByteArray("frame=500\n") << 0.0 << 100.0 << 1.0;
    }

    void advance()
    {
        QFETCH(double, last);
        QFETCH(QByteArray, chunk);
        QFETCH(double, duration);
        QFETCH(double, frames);
        QFETCH(double, result);
        QCOMPARE(Job::advance(last, chunk, duration, frames), result);
    }

    void jobArguments()
    {
        // The job puts its own options ahead of the caller's: no banner, no stdin, outputs
        // overwritten, progress records on standard output, no stats line, and only error-level
        // log lines.
        Job job({QStringLiteral("-i"), QStringLiteral("in.mkv"), QStringLiteral("out.mp4")}, 0, 0, nullptr, nullptr);
        QCOMPARE(job.arguments(),
                 QStringList({"-hide_banner", "-nostdin", "-y", "-progress", "pipe:1", "-nostats", "-loglevel", "error",
                              "-i", "in.mkv", "out.mp4"}));
        QVERIFY(!job.isRunning());
        QVERIFY(!job.cancelled());
        job.cancel();  // never started: only the flag
        QVERIFY(job.cancelled());
        QVERIFY(!job.isRunning());
    }

    void jobSucceeds_data()
    {
        QTest::addColumn<double>("duration");
        QTest::addColumn<double>("frames");
        QTest::newRow("progress by time") << 10.0 << 0.0;
        QTest::newRow("progress by frames") << 0.0 << 250.0;
        // 100 estimated frames against 250 real ones: progress reaches 1.0 early and must then
        // stay there without being reported again.
        QTest::newRow("frames underestimated") << 0.0 << 100.0;
    }

    void jobSucceeds()
    {
        QFETCH(double, duration);
        QFETCH(double, frames);
        const QString out = m_media.filePath(QStringLiteral("job-%1.mp4").arg(QTest::currentDataTag()));
        Recorder recorder;
        Job job(tenSecondsOfVideo(out), duration, frames, recorder.onProgress(), recorder.onFinished());
        QCOMPARE(job.start(), std::nullopt);
        QVERIFY(job.isRunning());
        // The 120 s timeout leaves room for encoding on a slow machine; QTRY keeps the event loop
        // running, so queued callbacks are delivered while it waits.
        QTRY_COMPARE_WITH_TIMEOUT(recorder.finished.size(), 1, 120000);
        QCOMPARE(recorder.finished.first(), JobResult::done());
        QVERIFY(!recorder.offMainThread);
        QVERIFY(!recorder.progress.isEmpty());
        // Strictly rising values mean no value is reported twice, which is why 1.0 can appear at
        // most once.
        for (qsizetype i = 1; i < recorder.progress.size(); ++i)
            QVERIFY(recorder.progress[i] > recorder.progress[i - 1]);
        QVERIFY(recorder.progress.first() > 0);
        QVERIFY(recorder.progress.last() <= 1.0);
        QVERIFY(recorder.progress.count(1.0) <= 1);
        QVERIFY(recorder.progress.last() > 0.9);
        QVERIFY(QFileInfo(out).size() > 0);
        QVERIFY(!job.isRunning());
        // Waiting a little longer shows no late second finished report follows.
        QTest::qWait(50);
        QCOMPARE(recorder.finished.size(), 1);
    }

    void jobErrorTail()
    {
        // Two undecodable inputs make ffmpeg write about eleven error lines, then fail.
        const QString garbage = m_media.filePath(QStringLiteral("garbage.h264"));
        QFile file(garbage);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(EngineMedia::noise(200000, 7));
        file.close();
        const QStringList args {"-f",   "h264", "-i",   garbage, "-f", "h264", "-i", garbage,
                                "-map", "0",    "-map", "1",     "-f", "null", "-"};

        // Runs ffmpeg directly with Job::prefix() ahead of the same arguments to collect its whole
        // error output; more than six lines are required so that the job's tail is really a cut.
        QProcess direct;
        direct.start(FFmpeg::ffmpeg(), Job::prefix() + args);
        QVERIFY(direct.waitForFinished(60000));
        QCOMPARE(direct.exitCode(), 1);
        const QStringList all = QString::fromUtf8(direct.readAllStandardError()).split('\n', Qt::SkipEmptyParts);
        QVERIFY2(all.size() > 6, qPrintable(QString::number(all.size())));

        Recorder recorder;
        Job job(args, 0, 0, recorder.onProgress(), recorder.onFinished());
        QCOMPARE(job.start(), std::nullopt);
        QTRY_COMPARE_WITH_TIMEOUT(recorder.finished.size(), 1, 60000);
        QCOMPARE(recorder.finished.first().outcome, JobOutcome::failed);
        const QStringList lines = recorder.finished.first().message.split('\n');
        // The failure message holds exactly the last six error lines, in order, and errorTail()
        // gives the same lines as a list.
        QCOMPARE(lines.size(), 6);
        QCOMPARE(maskAddresses(lines.join('\n')), maskAddresses(all.mid(all.size() - 6).join('\n')));
        QCOMPARE(job.errorTail(), lines);
    }

    void jobExitCodeWithoutOutput()
    {
        Recorder recorder;
        // A missing input with logging set to quiet makes ffmpeg exit with code 1 and write no
        // error line, so the message names the exit code and the tail stays empty.
        Job job({"-loglevel", "quiet", "-i", m_media.filePath(QStringLiteral("absent.mkv")), "-f", "null", "-"}, 0, 0,
                recorder.onProgress(), recorder.onFinished());
        QCOMPARE(job.start(), std::nullopt);
        QTRY_COMPARE_WITH_TIMEOUT(recorder.finished.size(), 1, 60000);
        QCOMPARE(recorder.finished.first(), JobResult::failed(QStringLiteral("FFmpeg stopped with code 1.")));
        QVERIFY(job.errorTail().isEmpty());
    }

    void jobCancel()
    {
        Recorder recorder;
        // -re reads the endless test source at its own pace, so this run never ends by itself; the
        // 3600 s duration only gives progress something to divide by.
        Job job({"-re", "-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25", "-f", "null", "-"}, 3600, 0,
                recorder.onProgress(), recorder.onFinished());
        QCOMPARE(job.start(), std::nullopt);
        // Cancel only after the first progress report, so ffmpeg is known to be running rather
        // than still starting.
        QTRY_VERIFY_WITH_TIMEOUT(!recorder.progress.isEmpty(), 30000);
        QVERIFY(job.isRunning());
        job.cancel();
        QVERIFY(job.cancelled());
        QTRY_COMPARE_WITH_TIMEOUT(recorder.finished.size(), 1, 30000);
        QCOMPARE(recorder.finished.first(), JobResult::cancelled());
        QVERIFY(!job.isRunning());
        // The job has ended, so this second cancel sets the flag and must not report again.
        job.cancel();  // ended: only the flag, no second report
        QTest::qWait(50);
        QCOMPARE(recorder.finished.size(), 1);
    }

    void jobCancelWhileBlockedOnAPipe()
    {
        // ffmpeg opening a pipe that nobody writes ignores the polite stop: it is
        // killed once the grace period is over, and the job still reports cancelled.
        const QString pipe = m_media.filePath(QStringLiteral("blocking.mkv"));
        // Opening a FIFO for reading blocks until some process opens it for writing, which nothing
        // here does.
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        Recorder recorder;
        Job job({"-i", pipe, "-f", "null", "-"}, 0, 0, recorder.onProgress(), recorder.onFinished());
        QCOMPARE(job.start(), std::nullopt);
        QTest::qWait(300);  // let it reach the blocking open
        QVERIFY(job.isRunning());
        job.cancel();
        // The timeout includes the job's grace period, because the kill comes only after it.
        QTRY_COMPARE_WITH_TIMEOUT(recorder.finished.size(), 1, Job::stopGraceMs + 30000);
        QCOMPARE(recorder.finished.first(), JobResult::cancelled());
        QVERIFY(!job.isRunning());
        QFile::remove(pipe);
    }

    void ffmpegEndsWithItsOwner()
    {
        // The owner dies without a chance to clean up; its ffmpeg must not stay behind.
        const QString pipe = m_media.filePath(QStringLiteral("held.mkv"));
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        QProcess owner;
        // A copy of this test binary, started in its child-hold-job mode, stands as the job's
        // owner.
        owner.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child-hold-job"), pipe});
        QVERIFY(owner.waitForReadyRead(30000));
        QCOMPARE(owner.readAllStandardOutput().trimmed(), QByteArray("started"));
        const QList<qint64> children = childrenOf(owner.processId());
        // The owner's only child must be the ffmpeg its job started.
        QCOMPARE(children.size(), 1);
        const qint64 ffmpeg = children.first();
        QVERIFY(alive(ffmpeg));
        // QProcess::kill sends SIGKILL on Unix, so no destructor runs in the owner and it cannot
        // stop ffmpeg itself.
        owner.kill();
        QVERIFY(owner.waitForFinished(30000));
        QTRY_VERIFY_WITH_TIMEOUT(!alive(ffmpeg), 30000);
        QFile::remove(pipe);
    }

    void jobReleasedBeforeReporting()
    {
        // Destroying a job right after start must drop its callbacks: neither progress nor
        // finished may reach this recorder.
        Recorder early;
        auto job = std::make_unique<Job>(
            QStringList {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=0.2", "-f", "null", "-"}, 0.2, 0,
            early.onProgress(), early.onFinished());
        QCOMPARE(job->start(), std::nullopt);
        job.reset();

        // A second, longer job started afterwards ends after the first would have.
        Recorder later;
        Job next({"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=1", "-f", "null", "-"}, 1, 0,
                 later.onProgress(), later.onFinished());
        QCOMPARE(next.start(), std::nullopt);
        // By the time the 1 s job is done, the 0.2 s one would have finished, so any late report
        // from it would have shown up already.
        QTRY_COMPARE_WITH_TIMEOUT(later.finished.size(), 1, 60000);
        QCOMPARE(early.finished.size(), 0);
        QCOMPARE(early.progress.size(), 0);
    }

    void jobDeletedInsideFinished()
    {
        // The owner lets go inside `finished`, as callers do.
        int calls = 0;
        JobResult result = JobResult::failed(QStringLiteral("unset"));
        Job *job = nullptr;
        job = new Job({"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=0.2", "-f", "null", "-"}, 0.2, 0,
                      nullptr, [&](const JobResult &r) {
                          ++calls;
                          result = r;
                          delete job;
                          job = nullptr;
                      });
        // QPointer turns null when the Job, a QObject, is destroyed, which is what the wait below
        // polls for.
        QPointer<Job> guard(job);
        QCOMPARE(job->start(), std::nullopt);
        QTRY_VERIFY_WITH_TIMEOUT(!guard, 60000);
        // The extra wait shows finished is not called a second time after the job deleted itself.
        QTest::qWait(50);
        QCOMPARE(calls, 1);
        QCOMPARE(result, JobResult::done());
    }

    void jobDeletedInsideProgress()
    {
        int progressCalls = 0;
        int finishedCalls = 0;
        Job *job = nullptr;
        // The job is deleted inside its first progress callback; from then on no more progress and
        // no finished report may come.
        job = new Job(
            {"-re", "-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25", "-f", "null", "-"}, 3600, 0,
            [&](double) {
                ++progressCalls;
                // Nothing of this closure may be touched once its job is gone.
                delete std::exchange(job, nullptr);
            },
            [&](const JobResult &) { ++finishedCalls; });
        QPointer<Job> guard(job);
        QCOMPARE(job->start(), std::nullopt);
        QTRY_VERIFY_WITH_TIMEOUT(!guard, 30000);
        // 300 ms gives any report still queued from the deleted job time to arrive.
        QTest::qWait(300);
        QCOMPARE(progressCalls, 1);
        QCOMPARE(finishedCalls, 0);
    }
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // With --child-hold-job and a pipe path the binary acts as the owner process for
    // ffmpegEndsWithItsOwner; otherwise it runs the tests. argc > 2 makes sure argv[2] exists.
    if (argc > 2 && qstrcmp(argv[1], "--child-hold-job") == 0)
        return childHoldJob(QString::fromLocal8Bit(argv[2]));
    TestFFmpegJob test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_ffmpegjob.moc"
