/*
 * Runs the "convert" subcommand in the terminal. It parses its own options into a Request and
 * fills a ConverterModel whose preferences live in a temporary folder. It then either prints size
 * estimates per format, or converts everything to one target while ProgressPrinter reports each
 * item. Before converting, items whose kind does not offer the target are dropped and counted as
 * refused or skipped. Both runs block in local event loops driven by the model's signals,
 * StopSignals turns Ctrl+C into a clean stop, and the exit status is 0 for success, 1 for failures
 * or stops, 2 for bad arguments.
 */
#include "app/ConvertCommand.h"

#include "app/ConvertCommandHelp.h"
#include "app/StopSignals.h"
#include "converter/ConverterModel.h"
#include "converter/ConverterViewText.h"
#include "converter/Converting.h"
#include "core/MediaApp.h"
#include "core/Preferences.h"
#include "engine/ConvertTypes.h"
#include "engine/FailureSentence.h"
#include "platform/ByteCount.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <QHash>
#include <QSet>

#include <cstdio>
#include <functional>
#include <memory>
#include <unistd.h>

namespace {

using State = ConverterModel::Status::State;

// The parsed subcommand; a non-empty error means parsing stopped there, and help skips the checks
// on files and format.
struct Request
{
    // A format ID already accepted by ConvertTarget::byID; empty only when no --to was given.
    QString to;
    ConvertQuality quality = ConvertQuality::balanced;
    // 0 keeps the original size; anything else must pass ConvertOptions::isValidMaxSize.
    int maxSize = 0;
    QString outputDir;
    bool estimate = false;
    bool help = false;
    QStringList paths;
    QString error;
};

void out(const QString &text)
{
    std::fputs(qPrintable(text), stdout);
    // Flushed at every call so progress lines and their redraws reach the terminal at once and in
    // order with stderr.
    std::fflush(stdout);
}

void err(const QString &text)
{
    // Unlike out, adds the line break itself.
    std::fputs(qPrintable(text + QLatin1Char('\n')), stderr);
}

QString bytes(qint64 size)
{
    return ByteCount::text(size);
}

// What a user gave or a file is named goes to the terminal with its control
// characters spelled out: an escape sequence in a name must not retitle or clear
// the terminal, a line break must not break the progress lines.
QString shown(const QString &text)
{
    QString safe;
    safe.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'\n')
            safe += QStringLiteral("\\n");
        else if (u == u'\t')
            safe += QStringLiteral("\\t");
        else if (u < 0x20 || u == 0x7f || (u >= 0x80 && u <= 0x9f))
            safe += QStringLiteral("\\x%1").arg(int(u), 2, 16, QLatin1Char('0'));
        else
            safe += c;
    }
    return safe;
}

QString fileName(const QString &path)
{
    return shown(QFileInfo(path).fileName());
}

bool takesValue(const QString &option)
{
    return option == QLatin1String("--to") || option == QLatin1String("--quality")
        || option == QLatin1String("--max-size") || option == QLatin1String("--output-dir");
}

// Reads the value of an option that takes one; false, with the error set, when it is wrong.
bool applyValue(Request &r, const QString &option, const QString &value)
{
    if (option == QLatin1String("--to")) {
        if (!ConvertTarget::byID(value)) {
            r.error = QStringLiteral("Unknown format \"%1\". \"zentrova-media convert --help\" lists them.").arg(value);
            return false;
        }
        r.to = value;
    } else if (option == QLatin1String("--quality")) {
        const auto quality = ConvertQuality::fromRawValue(value);
        if (!quality) {
            r.error = QStringLiteral("The quality is best, balanced or small, not \"%1\".").arg(value);
            return false;
        }
        r.quality = *quality;
    } else if (option == QLatin1String("--max-size")) {
        bool ok = false;
        const int size = value.toInt(&ok);
        if (!ok || !ConvertOptions::isValidMaxSize(size)) {
            r.error = QStringLiteral("The maximum size is 0 (original), 2160, 1080, 720 or 480, not \"%1\".")
                          .arg(value);
            return false;
        }
        r.maxSize = size;
    } else {
        r.outputDir = value;
    }
    return true;
}

Request parse(const QStringList &args)
{
    Request r;
    bool filesOnly = false;
    for (int i = 0; i < args.size(); ++i) {
        QString arg = args.at(i);
        if (filesOnly || !arg.startsWith(QLatin1Char('-')) || arg == QLatin1String("-")) {
            r.paths << arg;
            continue;
        }
        std::optional<QString> value;
        const qsizetype eq = arg.indexOf(QLatin1Char('='));
        // Only long options take "=value"; e.g. "--to=mp4" becomes arg "--to" with value "mp4".
        if (arg.startsWith(QLatin1String("--")) && eq > 0) {
            value = arg.mid(eq + 1);
            arg = arg.left(eq);
        }
        if (arg == QLatin1String("--")) {
            filesOnly = true;
        } else if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            r.help = true;
        } else if (arg == QLatin1String("--estimate")) {
            r.estimate = true;
        } else if (takesValue(arg)) {
            // Without "=", the next argument is the value and is consumed even if it starts with
            // "-"; e.g. "--to -x" reads "-x" as the format and fails as unknown.
            if (!value && i + 1 >= args.size()) {
                r.error = arg + QStringLiteral(" needs a value.");
                return r;
            }
            if (!applyValue(r, arg, value ? *value : args.at(++i)))
                return r;
        } else {
            r.error = QStringLiteral("Unknown option \"%1\".").arg(arg);
            return r;
        }
    }
    // Help skips the checks below, so "convert --help" with no files still prints help; an option
    // error found earlier has already returned.
    if (r.help)
        return r;
    if (r.paths.isEmpty())
        r.error = QStringLiteral("Name the files or folders to convert.");
    else if (r.to.isEmpty() && !r.estimate)
        r.error = QStringLiteral("Choose a format with --to, for example --to mp4.");
    return r;
}

// A failure as the terminal shows it: the sentence, then the tool's own last lines,
// which the window keeps behind Show Details. A failure without the tool's lines was
// refused before it ran, in a sentence of its own.
QString failureText(const ConverterModel::Item &item, const std::optional<ConvertTarget> &target)
{
    const ConverterModel::Status &status = item.status;
    // Empty details mean the tool never ran, so the stored message is the whole explanation.
    QString text = status.details.isEmpty()
        ? shown(status.message)
        : FailureSentence::of(status.details, item.path, FailureSentence::Reader::terminal, target && target->rewrap);
    const QStringList lines = status.details.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (!lines.isEmpty())
        text += QStringLiteral(" FFmpeg said:");
    for (const QString &line : lines)
        text += QStringLiteral("\n    ") + shown(line);
    return text;
}

// Prints the conversions as they go: a block of progress lines redrawn in place on
// a terminal, plain lines at every tenth otherwise; one result line per file.
class ProgressPrinter
{
public:
    explicit ProgressPrinter(const ConverterModel &model) : m_model(model), m_tty(::isatty(STDOUT_FILENO)) {}

    void changed(const QUuid &id)
    {
        const auto item = m_model.item(id);
        if (!item)
            return;
        const ConverterModel::Status &status = item->status;
        if (status.state == State::running) {
            if (!m_started.contains(id))
                m_started.insert(id, QDateTime::currentMSecsSinceEpoch());
            if (!m_tty) {
                // Progress is a fraction; e.g. 0.37 gives tenth 3, and a plain line is printed
                // only when the tenth rises above the last one printed for that item.
                const int tenth = int(status.progress * 10);
                if (m_lastTenth.value(id, -1) < tenth) {
                    m_lastTenth[id] = tenth;
                    out(progressLine(*item) + QLatin1Char('\n'));
                }
            }
        } else if (status.finished() && !m_reported.contains(id)) {
            m_reported.insert(id);
            m_started.remove(id);
            erase();
            out(resultLine(*item, m_model.target(item->kind)) + QLatin1Char('\n'));
        }
        redraw();
    }

    void redraw()
    {
        if (!m_tty)
            return;
        erase();
        QString block;
        for (const ConverterModel::Item &item : m_model.items()) {
            if (item.status.state == State::running)
                block += progressLine(item) + QStringLiteral("\x1b[K\n");
        }
        // The line count lets erase move back over exactly this block next time.
        m_drawn = int(block.count(QLatin1Char('\n')));
        out(block);
    }

    static QString resultLine(const ConverterModel::Item &item, const std::optional<ConvertTarget> &target)
    {
        const QString name = fileName(item.path);
        switch (item.status.state) {
        case State::done:
            return name + QStringLiteral(": Saved as ") + fileName(item.status.output)
                + (item.status.message.isEmpty() ? QString() : QStringLiteral(". ") + item.status.message);
        case State::failed:
            return name + QStringLiteral(": ") + failureText(item, target);
        case State::cancelled:
            return name + QStringLiteral(": Stopped");
        default:
            return name;
        }
    }

private:
    void erase()
    {
        if (m_tty && m_drawn > 0)
            out(QStringLiteral("\x1b[%1F\x1b[J").arg(m_drawn));
        m_drawn = 0;
    }

    QString progressLine(const ConverterModel::Item &item) const
    {
        const double p = item.status.progress;
        QString line = fileName(item.path) + QStringLiteral(": ");
        if (p <= 0)
            return line + QStringLiteral("Converting…");
        line += QString::number(int(p * 100)) + QStringLiteral(" %");
        const qint64 elapsed = QDateTime::currentMSecsSinceEpoch() - m_started.value(item.id);
        // Time left assumes a steady rate: 30 s elapsed at p 0.25 gives 30000 × 0.75 / 0.25 / 1000
        // + 0.5, i.e. 90 s.
        const qint64 left = p > 0 ? qint64(elapsed * (1 - p) / p / 1000 + 0.5) : 0;
        // At the end the file is being finished: no time left worth saying.
        if (p >= 0.02 && elapsed >= 1000 && left > 0) {
            // Minutes with zero-padded seconds: 90 s prints "about 1 min 30 s left", 125 s prints
            // "about 2 min 05 s left".
            line += left >= 60
                ? QStringLiteral(", about %1 min %2 s left").arg(left / 60).arg(left % 60, 2, 10, QLatin1Char('0'))
                : QStringLiteral(", about %1 s left").arg(left);
        }
        return line;
    }

    const ConverterModel &m_model;
    const bool m_tty;
    int m_drawn = 0;
    QHash<QUuid, qint64> m_started;
    QHash<QUuid, int> m_lastTenth;
    QSet<QUuid> m_reported;
};

bool offers(ConvertKind kind, const ConvertTarget &target)
{
    const QList<ConvertTarget> offered = ConvertTarget::targets(kind);
    return std::find(offered.cbegin(), offered.cend(), target) != offered.cend();
}

// Why `kind` has no `target`, as a sentence.
QString unsuitable(ConvertKind kind, const ConvertTarget &target)
{
    if (kind == ConvertKind::audio && target.output == ConvertKind::video)
        return QStringLiteral("A song can't become a video.");
    // Only a song asked to become a video gets its own sentence; every other pairing is built from
    // the kind's and the target's titles.
    return kind.title() + QStringLiteral(" can't be converted to ") + target.title + QStringLiteral(".");
}

struct Unsuitable
{
    int refused = 0;  // named on the command line: each one a failure with its line
    int skipped = 0;  // found in a folder: the folder's other kinds, said once at the end
};

// Items whose kind does not offer the chosen format leave the queue. A file named
// on the command line was asked for and fails; a file met while walking a folder
// was not, so it is only counted.
Unsuitable dropUnsuitable(ConverterModel &model, const ConvertTarget &target, const QSet<QString> &named)
{
    Unsuitable result;
    // A copy is iterated because remove changes the model's own list while the loop runs.
    const QList<ConverterModel::Item> items = model.items();
    for (const ConverterModel::Item &item : items) {
        if (offers(item.kind, target))
            continue;
        // Matches because namedFiles cleans and absolutises paths the way the queue stores them.
        if (named.contains(item.path)) {
            out(fileName(item.path) + QStringLiteral(": ") + unsuitable(item.kind, target) + QLatin1Char('\n'));
            ++result.refused;
        } else {
            ++result.skipped;
        }
        model.remove(item.id);
    }
    return result;
}

QString skippedText(int skipped, const ConvertTarget &target)
{
    return (skipped == 1 ? QStringLiteral("1 file of another kind skipped: it")
                         : QStringLiteral("%1 files of other kinds skipped: they").arg(skipped))
        + QStringLiteral(" can't be converted to ") + target.title + QStringLiteral(".");
}

// The absolute paths of the files named on the command line, as the queue writes them.
QSet<QString> namedFiles(const QStringList &paths)
{
    QSet<QString> named;
    for (const QString &path : paths) {
        const QFileInfo info(path);
        // Folders are left out: what is found inside them was not named, so an unsuitable file
        // there is only skipped.
        if (!info.isDir())
            named.insert(QDir::cleanPath(info.absoluteFilePath()));
    }
    return named;
}

void waitUntil(const std::function<bool()> &done, ConverterModel &model)
{
    QEventLoop loop;
    // Quits only this loop, so the caller resumes once the predicate holds after any of the four
    // signals.
    const auto check = [&] {
        if (done())
            loop.quit();
    };
    const auto a = QObject::connect(&model, &ConverterModel::itemChanged, &loop, check);
    const auto b = QObject::connect(&model, &ConverterModel::estimatesChanged, &loop, check);
    const auto c = QObject::connect(&model, &ConverterModel::runningChanged, &loop, check);
    const auto d = QObject::connect(&model, &ConverterModel::samplingChanged, &loop, check);
    // Checked before entering the loop, since the condition may already hold and then no signal
    // would come to end the wait.
    if (!done())
        loop.exec();
    // Disconnected at the end, since the connections capture this local loop and the caller's
    // predicate.
    QObject::disconnect(a);
    QObject::disconnect(b);
    QObject::disconnect(c);
    QObject::disconnect(d);
}

bool allProbed(const ConverterModel &model)
{
    return std::all_of(model.items().cbegin(), model.items().cend(), [](const ConverterModel::Item &item) {
        // Only video and audio items wait for probing; any other kind counts as probed.
        return item.probed || (item.kind != ConvertKind::video && item.kind != ConvertKind::audio);
    });
}

QString estimateText(const ConverterModel &model, const ConverterModel::Item &item, const ConvertTarget &target)
{
    if (!offers(item.kind, target))
        return QStringLiteral("no estimate: ") + unsuitable(item.kind, target);
    const auto range = model.sizeEstimate(item, target);
    if (!range)
        return QStringLiteral("no estimate");
    QString text = QStringLiteral("about ") + bytes(range->estimate);
    // The samples disagreed: the size lies somewhere in their range.
    if (range->estimateLow != range->estimateHigh)
        text += QStringLiteral(", ") + bytes(range->estimateLow) + QChar(0x2013) + bytes(range->estimateHigh);
    if (item.size > 0) {
        // The ratio to the source size: a 30 MB estimate for a 40 MB file gives 0.75, "(25%
        // smaller)"; within ±0.5 % it says "(same size)".
        const double r = double(range->estimate) / double(item.size);
        if (r < 0.995)
            text += QStringLiteral(" (%1% smaller)").arg(qRound((1 - r) * 100));
        else if (r > 1.005)
            text += QStringLiteral(" (%1% bigger)").arg(qRound((r - 1) * 100));
        else
            text += QStringLiteral(" (same size)");
    }
    return text;
}

QList<ConvertTarget> estimateTargets(const ConverterModel::Item &item, const Request &request)
{
    // The dereference holds because parse sets to only after byID has accepted it.
    return request.to.isEmpty() ? ConvertTarget::targets(item.kind) : QList {*ConvertTarget::byID(request.to)};
}

bool needsMeasuring(const ConverterModel &model, const ConverterModel::Item &item, const ConvertTarget &target)
{
    // Only videos whose target needs a sample and whose estimate is still pending are measured;
    // everything else is printed at once.
    return item.kind == ConvertKind::video && offers(item.kind, target) && Converting::needsSample(target)
        && model.isEstimating(item, target);
}

// Each estimate is printed as soon as it is known; on a terminal a line says which
// format is being measured meanwhile, and how many measurements are left.
int runEstimate(ConverterModel &model, const Request &request)
{
    // Estimates and kinds rely on probed video and audio files, so nothing is printed before every
    // probe is back.
    waitUntil([&] { return allProbed(model); }, model);
    // Every format of a file: measured together, each group of encoders in one run.
    const bool every = request.to.isEmpty();
    model.setEstimateEveryFormat(every);
    model.setEstimatesInForeground(true);
    const bool tty = ::isatty(STDOUT_FILENO);
    // Ctrl+C or a termination request: the measurement stops and its scratch files go.
    bool stopped = false;
    const StopSignals stop([&](const QString &) {
        stopped = true;
        // Stopping the model, not just the wait, lets the running measurement end and its scratch
        // files go.
        model.stopAllForQuit();
    });
    int measurements = 0;
    for (const ConverterModel::Item &item : model.items()) {
        // Counted up front, adding each true as 1, so the terminal line can say "measuring (2 of
        // 5)".
        for (const ConvertTarget &t : estimateTargets(item, request))
            measurements += needsMeasuring(model, item, t);
    }
    int measured = 0;
    int refused = 0;
    for (const ConverterModel::Item &item : model.items()) {
        // Refused as it was added (a pipe, say): no figure would mean anything.
        if (item.status.state == State::failed) {
            out(fileName(item.path) + QStringLiteral(": ") + shown(item.status.message) + QLatin1Char('\n'));
            ++refused;
            continue;
        }
        out(QStringLiteral("%1 (%2, %3):\n").arg(fileName(item.path), item.kind.title(), bytes(item.size)));
        for (const ConvertTarget &t : estimateTargets(item, request)) {
            if (needsMeasuring(model, item, t)) {
                ++measured;
                if (tty)
                    out(QStringLiteral("  %1measuring (%2 of %3)…").arg(t.id, -12).arg(measured).arg(measurements));
                // For one format it is made the video choice and measuring is started explicitly;
                // with every format no choice is set and the wait relies on the model's own
                // measuring.
                if (!every) {
                    model.setChoice(t.id, ConvertKind::video);
                    model.measureNext();  // the choice may not have changed
                }
                waitUntil([&] { return stopped || !model.isEstimating(item, t); }, model);
                if (tty)
                    out(QStringLiteral("\r\x1b[K"));
                if (stopped) {
                    out(QStringLiteral("Stopped.\n"));
                    return 1;
                }
            }
            out(QStringLiteral("  %1%2\n").arg(t.id, -12).arg(estimateText(model, item, t)));
        }
    }
    // Only files refused as they were added make the estimate run exit with 1.
    return refused > 0 ? 1 : 0;
}

int runConversions(ConverterModel &model, const ConvertTarget &target, Unsuitable unsuitable)
{
    // The target becomes the choice for every kind; after dropUnsuitable only kinds that offer it
    // are left in the queue.
    for (const ConvertKind &kind : ConvertKind::allCases())
        model.setChoice(target.id, kind);
    ProgressPrinter printer(model);
    QObject::connect(&model, &ConverterModel::itemChanged, &model, [&](const QUuid &id) { printer.changed(id); });
    QTimer ticker;  // keeps the time left current between progress reports
    QObject::connect(&ticker, &QTimer::timeout, [&] { printer.redraw(); });
    // Redraws every second so the time left keeps moving between progress signals.
    ticker.start(1000);
    // Ctrl+C or a termination request stops the conversions cleanly: partial files are
    // removed and the summary still prints.
    const StopSignals stop([&](const QString &) { model.cancelAll(); });

    // Files refused as they were added (a web archive) say why like the others.
    for (const ConverterModel::Item &item : model.items()) {
        // Items already finished here were refused as they were added; reporting them now gives
        // each its own result line.
        if (item.status.finished())
            printer.changed(item.id);
    }
    model.convertAll();
    waitUntil(
        [&] {
            // Done only when nothing runs and every item has a final state, so a queue momentarily
            // between files does not end the wait.
            return model.running() == 0
                && std::all_of(model.items().cbegin(), model.items().cend(),
                               [](const ConverterModel::Item &item) { return item.status.finished(); });
        },
        model);
    ticker.stop();
    // With nothing running this erases the last progress block and draws an empty one.
    printer.redraw();

    // failed starts from the refused count because those items were already removed from the
    // model.
    int saved = 0, failed = unsuitable.refused, stopped = 0;
    for (const ConverterModel::Item &item : model.items()) {
        saved += item.status.state == State::done;
        failed += item.status.state == State::failed;
        stopped += item.status.state == State::cancelled;
    }
    const int total = saved + failed + stopped;
    // e.g. 2 saved and 1 failed print "3 files: 2 saved, 1 failed."
    QString summary = QStringLiteral("%1 file%2: %3 saved").arg(total).arg(total == 1 ? "" : "s").arg(saved);
    if (failed)
        summary += QStringLiteral(", %1 failed").arg(failed);
    if (stopped)
        summary += QStringLiteral(", %1 stopped").arg(stopped);
    summary += QLatin1Char('.');
    if (unsuitable.skipped > 0)
        summary += QLatin1Char(' ') + skippedText(unsuitable.skipped, target);
    out(summary + QLatin1Char('\n'));
    // Any failed or stopped file makes the exit status 1.
    return failed + stopped > 0 ? 1 : 0;
}

}  // namespace

int runConvertCommand(const QStringList &args)
{
    const Request request = parse(args);
    if (request.help) {
        out(convertCommandHelp());
        return 0;
    }
    if (!request.error.isEmpty()) {
        err(shown(request.error) + QStringLiteral("\nTry \"zentrova-media convert --help\"."));
        // Bad arguments exit with 2, the usual status for a usage error.
        return 2;
    }
    QString folder;
    if (!request.outputDir.isEmpty()) {
        const QFileInfo info(request.outputDir);
        if (!info.isDir()) {
            err(QStringLiteral("There is no folder at %1.").arg(shown(request.outputDir)));
            return 2;
        }
        // Made absolute here so a relative folder stays tied to the directory the command was run
        // from.
        folder = info.absoluteFilePath();
    }
    // A missing path is reported but the run goes on with the others; it still makes the exit
    // status 1 at the end.
    for (const QString &path : request.paths) {
        if (!QFileInfo::exists(path))
            err(QStringLiteral("%1: No such file or folder.").arg(shown(path)));
    }

    // The window's remembered choices stay as they are: this run keeps its own.
    QTemporaryDir scratch;
    // The temporary folder, and with it this preferences file, is removed when scratch goes out of
    // scope on return.
    Preferences prefs(scratch.filePath(QStringLiteral("preferences.json")));
    ConverterModel model(prefs);
    model.setQuality(request.quality);
    model.setMaxSize(request.maxSize);
    if (!folder.isEmpty())
        model.setFolder(folder);
    model.add(request.paths);
    if (model.skipped() > 0) {
        out(QStringLiteral("%1 skipped (not a format %2 converts)\n").arg(model.skipped()).arg(MediaApp::name()));
    }
    // Counted now so a missing path turns an otherwise clean run into exit status 1.
    const int missing = int(std::count_if(request.paths.cbegin(), request.paths.cend(),
                                          [](const QString &p) { return !QFileInfo::exists(p); }));
    if (model.items().isEmpty()) {
        err(QStringLiteral("Nothing to convert."));
        return 1;
    }
    if (request.estimate)
        return runEstimate(model, request);
    // Not estimating means parse required --to, and byID has already accepted it, so the
    // dereference holds.
    const ConvertTarget target = *ConvertTarget::byID(request.to);
    const Unsuitable unsuitable = dropUnsuitable(model, target, namedFiles(request.paths));
    if (model.items().isEmpty()) {
        QString summary;
        // e.g. 2 named files of the wrong kind give "2 files: 0 saved, 2 failed."
        if (unsuitable.refused > 0)
            summary = QStringLiteral("%1 file%2: 0 saved, %1 failed.")
                          .arg(unsuitable.refused)
                          .arg(unsuitable.refused == 1 ? "" : "s");
        if (unsuitable.skipped > 0)
            summary += (summary.isEmpty() ? QString() : QStringLiteral(" ")) + skippedText(unsuitable.skipped, target);
        out(summary + QLatin1Char('\n'));
        // Refused files have already printed their own lines; "Nothing to convert." is added only
        // when every dropped file was skipped from a folder.
        if (unsuitable.refused == 0)
            err(QStringLiteral("Nothing to convert."));
        return 1;
    }
    const int status = runConversions(model, target, unsuitable);
    // Missing paths override a successful conversion status.
    return missing > 0 ? 1 : status;
}
