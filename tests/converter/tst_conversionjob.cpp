/*
 * Drives ConversionJob and the Converting functions and checks what they report. Each job ends
 * with one result through its Finished callback, and progress only rises. A stop or cancel,
 * whether asked between steps, before the job runs, while an office process hangs, or by deleting
 * the job, ends as cancelled and leaves no output behind. Reports and StopAt collect callbacks and
 * ask for stops, and the /proc helpers find and watch processes by pid and command line, so these
 * tests need a Linux-style /proc. initTestCase builds the shared inputs once, and init gives each
 * test function and data row a fresh empty output folder.
 */
#include "support/ConverterFixtures.h"

#include "converter/ConversionJob.h"
#include "converter/Converting.h"
#include "engine/ConvertTypes.h"
#include "engine/LongJob.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QStandardPaths>
#include <QtTest>

#include <csignal>

using namespace ConverterFixtures;

namespace {

// What a job reported, in order.
struct Reports
{
    // Every progress value in arrival order; outcomes() requires each one to be strictly above the
    // one before.
    QList<double> progress;
    // Filled by onFinished. Tests wait until it holds one entry, and deletedJobNeverReports
    // requires it to stay empty.
    QList<JobResult> results;

    // Both lambdas capture this, so a Reports must outlive any job it is handed to. Each test
    // declares it before the job's owner, so the job is destroyed first.
    LongJob::Progress onProgress()
    {
        return [this](double value) { progress << value; };
    }
    LongJob::Finished onFinished()
    {
        return [this](const JobResult &result) { results << result; };
    }
};

// A control that asks for a stop once the work reports `stopAt` or more, so a
// test stops it exactly between two of its steps.
struct StopAt
{
    // The lambda reaches control through the captured this, so a StopAt has to stay where it was
    // built.
    explicit StopAt(double stopAt)
        : control([this, stopAt](double fraction) {
              // A comparison with >= rather than == because reported fractions need not equal
              // stopAt. For three pages, stopAt 0.3 trips at the first report of about 0.33, and
              // 0.6 trips at about 0.67.
              if (fraction >= stopAt)
                  control.requestStop();
          })
    {}
    JobControl control;
};

// A pid with no /proc entry fails the open and also counts as gone.
bool processAlive(qint64 pid)
{
    // A zombie has no command line left, so an empty one counts as gone.
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
    return cmdline.open(QIODevice::ReadOnly) && !cmdline.readAll().isEmpty();
}

// Processes whose command line mentions `text`.
QList<qint64> processesNaming(const QString &text)
{
    QList<qint64> found;
    // The needle is encodeName's bytes, which is the form the path takes inside the raw command
    // line.
    const QByteArray needle = QFile::encodeName(text);
    // Scans every entry of /proc. A process that exits between the listing and the open fails the
    // open and is left out.
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(entry));
        // number is tested first, so non-numeric entries such as self never have a cmdline opened.
        if (number && cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(needle))
            found << pid;
    }
    return found;
}

// A file that is not there yet gives an empty list, so a QTRY on its size keeps polling until the
// script has written.
QStringList linesOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // SkipEmptyParts drops the empty piece after the final newline, so two echoed pids count as
    // two lines.
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

}  // namespace

class TestConversionJob : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void outcomes_data();
    void outcomes();
    void stopsBetweenSteps_data();
    void stopsBetweenSteps();
    void cancelledPictureBatchLeavesNothing();
    void cancelledBeforeItRuns();
    void cancelledLibreOfficeIsKilled();
    void stoppedRealLibreOffice_data();
    void stoppedRealLibreOffice();
    void stoppedOfficeLeavesNoPipe();
    void deletedJobNeverReports();

private:
    QString path(const QString &name) const { return m_dir.filePath(name); }

    // Holds the inputs made in initTestCase, shared by every test for the whole run.
    QTemporaryDir m_dir;
    // Replaced in init before each test function and data row. Replacing it deletes the previous
    // folder and everything in it, so each "no entries" check starts from an empty folder.
    std::unique_ptr<QTemporaryDir> m_out;
    QStringList m_pictures;
    QString m_threePages;
};

void TestConversionJob::initTestCase()
{
    QVERIFY(m_dir.isValid());
    startVips();
    for (int i = 1; i <= 4; ++i)
        m_pictures << makePicture(path(QStringLiteral("picture %1.png").arg(i)), 40, 30, Qt::red);
    // Any empty entry fails the setup here instead of failing later inside a test.
    QVERIFY(!m_pictures.contains(QString()));
    m_threePages = makePDF(path(QStringLiteral("three.pdf")),
                           {{QSizeF(200, 100), QStringLiteral("first")},
                            {QSizeF(200, 100), QStringLiteral("second")},
                            {QSizeF(200, 100), QStringLiteral("third")}});
    QVERIFY(!m_threePages.isEmpty());
    QFile markdown(path(QStringLiteral("notes.md")));
    QVERIFY(markdown.open(QIODevice::WriteOnly));
    markdown.write("Some **bold** words and some *slanted* ones.\n");
    QFile rtf(path(QStringLiteral("letter.rtf")));
    QVERIFY(rtf.open(QIODevice::WriteOnly));
    // The RTF input for the office-backed tests below.
    rtf.write("{\\rtf1\\ansi{\\fonttbl\\f0\\fswiss Helvetica;}\\f0\\pard Dear reader,\\par}\n");
}

void TestConversionJob::init()
{
    m_out = std::make_unique<QTemporaryDir>();
    QVERIFY(m_out->isValid());
}

void TestConversionJob::outcomes_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("target");
    // Holds a JobOutcome cast to int and is compared as int in outcomes().
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("message");
    QTest::newRow("picture done") << "image"
                                  << "picture 1.png"
                                  << "jpeg" << int(JobOutcome::done) << "";
    QTest::newRow("PDF pages done") << "pdf"
                                    << "three.pdf"
                                    << "pdf-png" << int(JobOutcome::done) << "";
    QTest::newRow("missing picture failed") << "image"
                                            << "absent.png"
                                            << "jpeg" << int(JobOutcome::failed) << "This picture couldn't be opened.";
    QTest::newRow("missing PDF failed") << "pdf"
                                        << "absent.pdf"
                                        << "pdf-txt" << int(JobOutcome::failed) << "This PDF couldn't be opened.";
}

void TestConversionJob::outcomes()
{
    QFETCH(QString, kind);
    QFETCH(QString, input);
    QFETCH(QString, target);
    QFETCH(int, outcome);
    QFETCH(QString, message);
    const QString output = m_out->filePath(QStringLiteral("result"));
    Reports reports;
    // fromRawValue's result is dereferenced without a check, so every kind in the data rows must
    // be a raw value it knows.
    std::unique_ptr<ConversionJob> job(ConversionJob::convert(*ConvertKind::fromRawValue(kind), path(input), output,
                                                              ConverterFixtures::target(target), options(0),
                                                              reports.onProgress(), reports.onFinished()));
    // nullopt means the job was started. The job then runs while the QTRY macros below process
    // events, and that waiting is when its callbacks arrive.
    QCOMPARE(job->start(), std::nullopt);
    QVERIFY(job->isRunning());
    // Up to 60 s for the slowest conversion to report its single result.
    QTRY_COMPARE_WITH_TIMEOUT(reports.results.size(), 1, 60000);
    QCOMPARE(int(reports.results.first().outcome), outcome);
    QCOMPARE(reports.results.first().message, message);
    QVERIFY(!job->isRunning());
    // A failed job must leave no file at the output path, and a done one must leave it.
    QCOMPARE(QFileInfo::exists(output), outcome == int(JobOutcome::done));
    // Values must rise strictly, so a repeated value fails too. With zero or one report the loop
    // checks nothing.
    for (qsizetype i = 1; i < reports.progress.size(); ++i)
        QVERIFY(reports.progress[i] > reports.progress[i - 1]);
    // Only the page-pictures row is held to finishing at exactly 1.0.
    if (target == QLatin1String("pdf-png"))
        QCOMPARE(reports.progress.last(), 1.0);
}

void TestConversionJob::stopsBetweenSteps_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<double>("stopAt");
    QTest::newRow("picture batch, after the first of four") << "pictures" << 0.25;
    QTest::newRow("picture batch, after the third of four") << "pictures" << 0.75;
    QTest::newRow("PDF pages, after the first of three") << "pdf-png" << 0.3;
    QTest::newRow("PDF pages, after the second of three") << "pdf-jpeg" << 0.6;
    QTest::newRow("PDF text, after the first page") << "pdf-txt" << 0.3;
    QTest::newRow("PDF to Word, after the first page") << "pdf-docx" << 0.3;
}

void TestConversionJob::stopsBetweenSteps()
{
    QFETCH(QString, what);
    QFETCH(double, stopAt);
    const QString output = m_out->filePath(QStringLiteral("result"));
    StopAt stop(stopAt);
    // Both calls return only when the work has ended, so the checks below see its final state.
    const std::optional<ConvertError> error = what == QLatin1String("pictures")
        ? Converting::picturesToPDF(m_pictures, output, options(0), &stop.control)
        : Converting::convertPDF(m_threePages, output, target(what), options(0), &stop.control);
    QVERIFY(stop.control.stopRequested());
    // A stop comes back as an error whose description matches Converting::stopped(), not as
    // success.
    QCOMPARE(messageOf(error), Converting::stopped().description());
    // Nothing partial: no file, no folder, not a page of one.
    QCOMPARE(QDir(m_out->path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden), QStringList());
}

void TestConversionJob::cancelledPictureBatchLeavesNothing()
{
    // Cancelled at its first report: whether the worker had got further or not, the
    // job ends cancelled and the PDF is gone.
    const QString output = m_out->filePath(QStringLiteral("Pictures.pdf"));
    Reports reports;
    ConversionJob *job = nullptr;
    // job is declared first and then assigned so the progress lambda can call cancel on it. The
    // first report can only come after start(), which is after the assignment.
    job = ConversionJob::picturesToPDF(
        m_pictures, output, options(0), [&](double) { job->cancel(); }, reports.onFinished());
    // The owner takes the job only after that assignment, and it is declared after reports, so the
    // job is deleted first.
    std::unique_ptr<ConversionJob> owner(job);
    QCOMPARE(job->start(), std::nullopt);
    QTRY_COMPARE_WITH_TIMEOUT(reports.results.size(), 1, 60000);
    QCOMPARE(reports.results.first(), JobResult::cancelled());
    QVERIFY(job->cancelled());
    QVERIFY(!QFileInfo::exists(output));
    QCOMPARE(QDir(m_out->path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden), QStringList());
}

void TestConversionJob::cancelledBeforeItRuns()
{
    const QString output = m_out->filePath(QStringLiteral("page pictures"));
    Reports reports;
    std::unique_ptr<ConversionJob> job(ConversionJob::convert(ConvertKind::pdf, m_threePages, output,
                                                              target(QStringLiteral("pdf-png")), options(0),
                                                              reports.onProgress(), reports.onFinished()));
    // Cancelled before start: start still returns nullopt, and the job must report cancelled with
    // no progress at all.
    job->cancel();
    QCOMPARE(job->start(), std::nullopt);
    QTRY_COMPARE_WITH_TIMEOUT(reports.results.size(), 1, 60000);
    QCOMPARE(reports.results.first(), JobResult::cancelled());
    QVERIFY(reports.progress.isEmpty());
    QVERIFY(!QFileInfo::exists(output));
}

void TestConversionJob::cancelledLibreOfficeIsKilled()
{
    // A stand-in LibreOffice that never finishes: its launcher starts the office
    // process, as the real one does, and both write their pids.
    QTemporaryDir bin;
    const QString pids = bin.filePath(QStringLiteral("pids"));
    QFile script(bin.filePath(QStringLiteral("soffice")));
    QVERIFY(script.open(QIODevice::WriteOnly));
    // The background sleep's pid is written first, then the script's own pid, and wait keeps the
    // script alive as long as the sleep runs.
    script.write(QStringLiteral("#!/bin/sh\nsleep 600 &\necho $! >> '%1'\necho $$ >> '%1'\nwait\n").arg(pids).toUtf8());
    script.close();
    QVERIFY(script.setPermissions(script.permissions() | QFileDevice::ExeOwner));
    const QByteArray searchPath = qgetenv("PATH");
    // The script's folder goes in front of PATH so a PATH lookup finds this soffice before any
    // installed one. restore puts the old value back however the test ends.
    qputenv("PATH", QFile::encodeName(bin.path()) + ':' + searchPath);
    const auto restore = qScopeGuard([&] { qputenv("PATH", searchPath); });

    const QString output = m_out->filePath(QStringLiteral("letter.pdf"));
    Reports reports;
    std::unique_ptr<ConversionJob> job(ConversionJob::convert(ConvertKind::document, path(QStringLiteral("letter.rtf")),
                                                              output, target(QStringLiteral("doc-pdf")), options(0),
                                                              reports.onProgress(), reports.onFinished()));
    QCOMPARE(job->start(), std::nullopt);
    // Two lines mean both the script and its child exist before anything is cancelled.
    QTRY_COMPARE_WITH_TIMEOUT(linesOf(pids).size(), 2, 30000);
    const QStringList started = linesOf(pids);
    for (const QString &pid : std::as_const(started))
        QVERIFY(processAlive(pid.toLongLong()));
    job->cancel();
    QTRY_COMPARE_WITH_TIMEOUT(reports.results.size(), 1, 30000);
    QCOMPARE(reports.results.first(), JobResult::cancelled());
    for (const QString &pid : std::as_const(started))
        QTRY_VERIFY_WITH_TIMEOUT(!processAlive(pid.toLongLong()), 30000);
    QVERIFY(!QFileInfo::exists(output));
    QCOMPARE(QDir(m_out->path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden), QStringList());
}

void TestConversionJob::stoppedRealLibreOffice_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("target");
    QTest::newRow("Markdown to Word (our text, LibreOffice's writer)") << "document" << "notes.md" << "docx";
    QTest::newRow("PDF to Word (our text, LibreOffice's writer)") << "pdf" << "three.pdf" << "pdf-docx";
    QTest::newRow("RTF to PDF (LibreOffice throughout)") << "document" << "letter.rtf" << "doc-pdf";
}

// The real LibreOffice, frozen (SIGSTOP) as soon as it starts so that it can never end
// by itself, as one stuck on a damaged file would: Stop must kill it and end the job.
void TestConversionJob::stoppedRealLibreOffice()
{
    QFETCH(QString, kind);
    QFETCH(QString, input);
    QFETCH(QString, target);
    // This test needs an installed soffice.
    QVERIFY(!QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty());
    // LibreOffice's scratch folders, and so its command line, name this folder.
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    const QByteArray savedTemp = qgetenv("TMPDIR");
    // Set on this process so the office started by the job inherits it, which puts the scratch
    // path into its command line.
    qputenv("TMPDIR", QFile::encodeName(scratch.path()));
    QList<qint64> frozen;
    qint64 frozenAt = 0;
    // The guard SIGKILLs every frozen pid so none stays stopped if a check fails. It also puts
    // TMPDIR back, or unsets it when it was not set before.
    const auto restore = qScopeGuard([&] {
        for (const qint64 pid : std::as_const(frozen))
            ::kill(pid_t(pid), SIGKILL);
        // isNull tells an unset variable apart from one set to an empty value.
        savedTemp.isNull() ? qunsetenv("TMPDIR") : qputenv("TMPDIR", savedTemp);
    });

    const QString output = m_out->filePath(QStringLiteral("result"));
    Reports reports;
    std::unique_ptr<ConversionJob> job(ConversionJob::convert(*ConvertKind::fromRawValue(kind), path(input), output,
                                                              ConverterFixtures::target(target), options(0),
                                                              reports.onProgress(), reports.onFinished()));
    QCOMPARE(job->start(), std::nullopt);
    QElapsedTimer waited;
    waited.start();
    // Freeze what appears for a moment after the first one, so no child slips by.
    while (reports.results.isEmpty() && waited.elapsed() < 60000
           && (frozen.isEmpty() || waited.elapsed() < frozenAt + 1000)) {
        // Each pass freezes new processes that name the scratch folder. frozenAt is set only by
        // the first freeze, so the one-second window counts from there: a first freeze at 2300 ms
        // keeps the loop polling until about 3300 ms.
        for (const qint64 pid : processesNaming(scratch.path())) {
            // A kill that succeeds means the pid still existed. A pid that is already gone is
            // neither recorded nor counted as frozen.
            if (!frozen.contains(pid) && ::kill(pid_t(pid), SIGSTOP) == 0) {
                if (frozen.isEmpty())
                    frozenAt = waited.elapsed();
                frozen << pid;
            }
        }
        QTest::qWait(5);
    }
    QVERIFY2(!frozen.isEmpty(), "LibreOffice never started");
    // With the office frozen no result can have come yet, so the result that follows comes from
    // the cancel.
    QVERIFY(reports.results.isEmpty());
    job->cancel();
    QTRY_COMPARE_WITH_TIMEOUT(reports.results.size(), 1, 30000);
    QCOMPARE(reports.results.first(), JobResult::cancelled());
    for (const qint64 pid : std::as_const(frozen))
        QTRY_VERIFY_WITH_TIMEOUT(!processAlive(pid), 30000);
    QVERIFY(!QFileInfo::exists(output));
    const auto leftovers = [&] {
        return QDir(scratch.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden);
    };
    // Polled rather than checked once, because the scratch folders may be removed after the
    // cancelled result has arrived.
    QTRY_COMPARE_WITH_TIMEOUT(leftovers(), QStringList(), 30000);
}

// LibreOffice makes its single-instance pipe in /tmp whatever TMPDIR says; killed, it
// would leave it there for good.
void TestConversionJob::stoppedOfficeLeavesNoPipe()
{
    const QDir tmp(QStringLiteral("/tmp"));
    // The pipe names contain the user id, so only this user's pipes are counted.
    const QStringList pattern {QStringLiteral("OSL_PIPE_%1_SingleOfficeIPC_*").arg(::getuid())};
    const auto pipes = [&] { return tmp.entryList(pattern, QDir::System | QDir::Hidden); };
    const QStringList before = pipes();
    Reports reports;
    std::unique_ptr<ConversionJob> job(ConversionJob::convert(
        ConvertKind::document, path(QStringLiteral("letter.rtf")), m_out->filePath(QStringLiteral("result")),
        ConverterFixtures::target(QStringLiteral("doc-pdf")), options(0), reports.onProgress(),
        reports.onFinished()));
    QCOMPARE(job->start(), std::nullopt);
    const auto newPipes = [&] {
        QStringList fresh;
        for (const QString &name : pipes())
            if (!before.contains(name))
                fresh << name;
        return fresh;
    };
    QStringList made;
    // made is assigned inside the condition, so after the wait it holds the pipes that were not
    // there before the job.
    QTRY_VERIFY_WITH_TIMEOUT(!(made = newPipes()).isEmpty(), 60000);
    job->cancel();
    QTRY_COMPARE_WITH_TIMEOUT(reports.results.size(), 1, 30000);
    // When the conversion ended before the cancel reached it, the test is skipped rather than
    // failed, since no office was killed.
    if (!(reports.results.first() == JobResult::cancelled()))
        QSKIP("LibreOffice finished before the stop reached it");
    for (const QString &name : std::as_const(made))
        QVERIFY2(!QFileInfo::exists(tmp.filePath(name)), qPrintable(name));
}

void TestConversionJob::deletedJobNeverReports()
{
    Reports reports;
    const QString output = m_out->filePath(QStringLiteral("Pictures.pdf"));
    auto *job = ConversionJob::picturesToPDF(m_pictures, output, options(0), reports.onProgress(),
                                             reports.onFinished());
    QCOMPARE(job->start(), std::nullopt);
    // Deleted right after start, while its worker may still be busy with the batch.
    delete job;
    Reports later;
    // A second job run to the end keeps the event loop turning long enough for anything the
    // deleted job could still send.
    std::unique_ptr<ConversionJob> next(ConversionJob::picturesToPDF(
        m_pictures, m_out->filePath(QStringLiteral("b.pdf")), options(0), later.onProgress(), later.onFinished()));
    QCOMPARE(next->start(), std::nullopt);
    QTRY_COMPARE_WITH_TIMEOUT(later.results.size(), 1, 60000);
    // 50 ms more for any late report from the deleted job.
    QTest::qWait(50);
    QVERIFY(reports.results.isEmpty());
    QVERIFY(reports.progress.isEmpty());
    // Deleted means cancelled: whatever the worker wrote is gone.
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(output), 30000);
}

QTEST_MAIN(TestConversionJob)
#include "tst_conversionjob.moc"
