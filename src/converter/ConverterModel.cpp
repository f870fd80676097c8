/*
 * Manages the converter queue's rows: adding files and folders, removing and cancelling rows,
 * storing the conversion settings, and stopping everything at quit. Each row lives in m_items
 * under a QUuid. Running work is tracked by row id: m_jobs holds its job and m_outputs its
 * reserved output, and the rows of a picture batch share both. add() classifies each new file and
 * probes video and audio; each probe answer calls measureNext(). Every setter that changes sizes
 * emits estimatesChanged, then calls reviewSampling() to stop a measurement that no longer fits
 * and measureNext() to start the next one.
 */
#include "converter/ConverterModel.h"

#include "converter/ConversionJob.h"
#include "converter/Converting.h"
#include "converter/OutputFile.h"
#include "core/MediaApp.h"
#include "core/Preferences.h"
#include "engine/ConverterSettings.h"
#include "engine/PostGuard.h"
#include "log/Log.h"

#include <QCollator>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

namespace {

// Whether `path` names `root` itself or something beneath it; both already canonical.
bool within(const QString &path, const QString &root)
{
    // The slash keeps sibling names apart: with root "/a/b", "/a/bc" fails but "/a/b/c" passes.
    return path == root || path.startsWith(root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/'));
}

// Regular files of `dir` and of its direct subfolders, hidden entries skipped, in
// the file manager's order. A dropped folder is a promise about what is in it: a
// link to a folder is not walked (it may lead to "/" or back up the tree), and a
// link to a file counts only when its target lies inside `root` (canonical), so
// nothing outside the tree is converted or gets an output written beside it.
void collect(const QString &dir, const QString &root, int depth, QStringList &files)
{
    QFileInfoList entries = QDir(dir).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
    // Numeric, case-insensitive order puts "Clip2" before "clip10".
    QCollator collator;
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::sort(entries.begin(), entries.end(),
              [&](const QFileInfo &a, const QFileInfo &b) { return collator.compare(a.fileName(), b.fileName()) < 0; });
    for (const QFileInfo &entry : std::as_const(entries)) {
        if (entry.isSymLink() && (entry.isDir() || !within(entry.canonicalFilePath(), root)))
            continue;
        if (entry.isDir()) {
            // add() starts at depth 1, so the dropped folder and its direct subfolders are read,
            // and nothing deeper.
            if (depth < 2)
                collect(entry.absoluteFilePath(), root, depth + 1, files);
        } else if (entry.isFile()) {
            files << entry.absoluteFilePath();
        }
    }
}

}  // namespace

ConverterModel::ConverterModel(Preferences &prefs, QObject *parent)
    : QObject(parent), m_prefs(prefs), m_postGuard(std::make_shared<PostGuard>(this))
{
    for (const ConvertKind &kind : ConvertKind::allCases())
        m_choice.insert(kind.value(), ConverterSettings::choice(prefs, kind));
    m_quality = ConverterSettings::quality(prefs);
    m_maxSize = ConverterSettings::maxSize(prefs);
    m_folder = ConverterSettings::folder(prefs);
}

ConverterModel::~ConverterModel()
{
    // Stops first, then detaches, so a measurement answering after the bounded wait posts nothing.
    stopAllForQuit();
    m_postGuard->detach();
}

void ConverterModel::stopAllForQuit()
{
    // Runs once; m_quitting also keeps measureNext, isEstimating and samplingSuperseded from
    // starting or awaiting any further measurement.
    if (m_quitting)
        return;
    m_quitting = true;
    QSet<LongJob *> jobs;
    QSet<QString> written;
    for (auto it = m_jobs.cbegin(); it != m_jobs.cend(); ++it) {
        // Rows of one picture batch share a job; the set deletes it once.
        jobs.insert(it.value());
        written.insert(m_outputs.value(it.key()));
    }
    m_jobs.clear();
    // Read before the wait and reset below, for the log line.
    const bool estimating = m_measuring.has_value();
    // Deleted jobs report nothing: ffmpeg is killed at once, picture, PDF and
    // document workers stop at their next step (LibreOffice killed) and take their
    // output away themselves.
    qDeleteAll(jobs);
    // Only when there was work: a model ending with the process touches no pool.
    if (!jobs.isEmpty())
        ConversionJob::waitForWorkers(quitWaitMs);
    if (estimating)
        endSampling(quitWaitMs);
    // The measurement's own reply may never arrive once the guard stops posting, so its state is
    // cleared here.
    if (m_measuring) {
        m_measuring.reset();
        setSampling(false);
    }
    // Only rows that had a job wrote anything; every reserved name is released, including those of
    // rows still probing.
    for (const QString &output : std::as_const(written))
        removeOutput(output);
    for (const QString &output : std::as_const(m_outputs))
        Converting::release(output);
    // Rows still probing hold a name and no job: stopped too, with nothing written.
    const qsizetype conversions = QSet<QString>(m_outputs.cbegin(), m_outputs.cend()).size();
    if (conversions == 0 && !estimating)
        return;
    QString line = QStringLiteral("Converter: quitting, ");
    if (conversions > 0)
        line += QStringLiteral("%1 conversion%2").arg(conversions).arg(conversions == 1 ? "" : "s");
    if (conversions > 0 && estimating)
        line += QStringLiteral(" and ");
    if (estimating)
        line += QStringLiteral("a size estimate");
    line += QStringLiteral(" stopped, partial files removed");
    // For example: "Converter: quitting, 2 conversions and a size estimate stopped, partial files
    // removed".
    Log::info(Log::Area::app, line);
}

ConverterModel &ConverterModel::shared()
{
    // Created on first use and never deleted, so this instance's destructor does not run.
    static ConverterModel *model = new ConverterModel(Preferences::media());
    return *model;
}

std::optional<ConverterModel::Item> ConverterModel::item(const QUuid &id) const
{
    const int i = indexOf(id);
    // Returns a copy, so it stays valid after the list changes.
    return i < 0 ? std::nullopt : std::optional(m_items.at(i));
}

int ConverterModel::indexOf(const QUuid &id) const
{
    for (int i = 0; i < m_items.size(); ++i) {
        if (m_items.at(i).id == id)
            return i;
    }
    return -1;
}

void ConverterModel::setStatus(const QUuid &id, const Status &status)
{
    const int i = indexOf(id);
    // An unchanged status emits nothing; a change to the row being measured may make that
    // measurement obsolete.
    if (i < 0 || m_items.at(i).status == status)
        return;
    m_items[i].status = status;
    emit itemChanged(id);
    if (m_measuring && m_measuring->id == id)
        reviewSampling();
}

void ConverterModel::setRunning(int running)
{
    if (m_running == running)
        return;
    // Only crossing zero counts: 0→1 and 1→0 flip it, 1→2 does not. While anything runs,
    // isEstimating reports no measured video size as coming.
    const bool busyChanged = (m_running == 0) != (running == 0);
    m_running = running;
    emit runningChanged();
    reviewSampling();
    if (busyChanged)
        emit estimatesChanged();  // whether a measured size may still come
}

void ConverterModel::setSampling(bool sampling)
{
    if (m_sampling == sampling)
        return;
    m_sampling = sampling;
    emit samplingChanged();
}

// ---- adding and removing ----------------------------------------------------------

void ConverterModel::add(const QStringList &paths)
{
    QStringList files;
    for (const QString &path : paths) {
        const QFileInfo info(path);
        if (info.isDir())
            collect(info.absoluteFilePath(), info.canonicalFilePath(), 1, files);
        else if (info.exists())
            files << info.absoluteFilePath();
    }
    int skipped = 0;
    QList<QUuid> added;
    for (const QString &file : std::as_const(files)) {
        const QString path = standardized(file);
        // Only active rows block a path, so a finished file can be queued again. The same file
        // dropped twice in one call is added once, because each new row joins m_items inside this
        // loop.
        const bool queued = std::any_of(m_items.cbegin(), m_items.cend(),
                                        [&](const Item &item) { return item.path == path && item.status.isActive(); });
        if (queued)
            continue;
        const auto kind = ConvertKind::of(path);
        // m_skipped holds only this call's count, not a running total.
        if (!kind) {
            ++skipped;
            continue;
        }
        Item item;
        item.id = QUuid::createUuid();
        item.path = path;
        item.kind = *kind;
        item.size = QFileInfo(path).size();
        // A refused file still gets a row, already failed, so its reason is shown.
        if (const auto refusal = Converting::refusedUpFront(path, *kind))
            item.status = Status::failed(*refusal);
        m_items << item;
        added << item.id;
    }
    // Rows are announced before their probes start, so views know them before any itemChanged.
    if (!added.isEmpty())
        emit itemsChanged();
    for (const QUuid &id : std::as_const(added)) {
        const ConvertKind kind = m_items.at(indexOf(id)).kind;
        if (kind == ConvertKind::video || kind == ConvertKind::audio)
            probeItem(id);
    }
    if (m_skipped != skipped) {
        m_skipped = skipped;
        emit skippedChanged();
    }
}

void ConverterModel::probeItem(const QUuid &id)
{
    // The row may have been removed before the probe answers, so it is looked up again. Once a
    // video is probed, it can be measured.
    FFmpeg::probe(m_items.at(indexOf(id)).path, this, [this, id](std::optional<FFmpeg::Probe> probe) {
        const int i = indexOf(id);
        if (i < 0)
            return;
        m_items[i].probe = std::move(probe);
        m_items[i].probed = true;
        emit itemChanged(id);
        emit estimatesChanged();
        measureNext();
    });
}

void ConverterModel::remove(const QUuid &id)
{
    // Cancelling first stops any job before its row disappears.
    cancel(id);
    const int i = indexOf(id);
    if (i < 0)
        return;
    m_items.removeAt(i);
    emit itemsChanged();
    reviewSampling();
}

void ConverterModel::cancel(const QUuid &id)
{
    if (LongJob *job = m_jobs.value(id)) {
        // The job reports its end itself, so this row's status is not changed here.
        m_leavingBatch.insert(id);  // a combined PDF goes on without it
        job->cancel();
        return;
    }
    const int i = indexOf(id);
    if (i < 0)
        return;
    const Item &item = m_items.at(i);
    // A waiting row has no work to stop. A running video or audio row with a reserved output but
    // no job is still probing; it is marked so ffmpeg never starts for it.
    if (item.status.state == Status::State::waiting)
        setStatus(id, Status::cancelled());
    else if (item.status.state == Status::State::running && m_outputs.contains(id)
             && (item.kind == ConvertKind::video || item.kind == ConvertKind::audio))
        m_stopRequested.insert(id);  // still probing: stop before ffmpeg starts
}

void ConverterModel::cancelAll()
{
    // Works on a copy, since setStatus and cancel emit signals while the loops run. Waiting rows
    // are cancelled first, so none is still waiting when a running job is told to stop.
    const QList<Item> items = m_items;
    for (const Item &item : items) {
        if (item.status.state == Status::State::waiting)
            setStatus(item.id, Status::cancelled());
    }
    for (const Item &item : items) {
        if (item.status.state == Status::State::running)
            cancel(item.id);
    }
}

void ConverterModel::clearFinished()
{
    const qsizetype before = m_items.size();
    // Done, failed and cancelled rows all go; active ones stay.
    m_items.removeIf([](const Item &item) { return item.status.finished(); });
    if (m_items.size() != before)
        emit itemsChanged();
}

// ---- settings ---------------------------------------------------------------------

std::optional<ConvertTarget> ConverterModel::target(ConvertKind kind) const
{
    // Empty when nothing is stored for the kind or the id is unknown.
    return ConvertTarget::byID(m_choice.value(kind.value()));
}

void ConverterModel::setChoice(const QString &targetID, ConvertKind kind)
{
    // Only ids offered for this kind are accepted; anything else, or the current id, is ignored.
    const QList<ConvertTarget> offered = ConvertTarget::targets(kind);
    const bool valid = std::any_of(offered.cbegin(), offered.cend(),
                                   [&](const ConvertTarget &t) { return t.id == targetID; });
    if (!valid || m_choice.value(kind.value()) == targetID)
        return;
    m_choice.insert(kind.value(), targetID);
    ConverterSettings::setChoice(m_prefs, kind, targetID);
    emit choiceChanged();
    emit estimatesChanged();
    reviewSampling();
    measureNext();
}

void ConverterModel::setQuality(ConvertQuality quality)
{
    if (m_quality.value() == quality.value())
        return;
    m_quality = quality;
    ConverterSettings::setQuality(m_prefs, quality);
    emit qualityChanged();
    emit estimatesChanged();
    reviewSampling();
    measureNext();
}

void ConverterModel::setMaxSize(int maxSize)
{
    // Limits that isValidMaxSize rejects are dropped without a signal.
    if (!ConvertOptions::isValidMaxSize(maxSize) || m_maxSize == maxSize)
        return;
    m_maxSize = maxSize;
    ConverterSettings::setMaxSize(m_prefs, maxSize);
    emit maxSizeChanged();
    emit estimatesChanged();
    reviewSampling();
    measureNext();
}

void ConverterModel::setFolder(const std::optional<QString> &folder)
{
    // Only the output location changes: no estimatesChanged is emitted and the measurement is left
    // alone.
    if (m_folder == folder)
        return;
    m_folder = folder;
    ConverterSettings::setFolder(m_prefs, folder);
    emit folderChanged();
}

void ConverterModel::setCombinePDF(bool combine)
{
    // Unlike the other settings, this is not written to the preferences.
    if (m_combinePDF == combine)
        return;
    m_combinePDF = combine;
    emit combinePDFChanged();
}

bool ConverterModel::hasFinished() const
{
    return std::any_of(m_items.cbegin(), m_items.cend(), [](const Item &item) { return item.status.finished(); });
}

int ConverterModel::pending() const
{
    // Counts waiting rows only; running ones are not included.
    return int(std::count_if(m_items.cbegin(), m_items.cend(),
                             [](const Item &item) { return item.status.state == Status::State::waiting; }));
}

QList<ConvertKind> ConverterModel::kinds() const
{
    QList<ConvertKind> result;
    // Follows allCases order and counts only waiting or running rows.
    for (const ConvertKind &kind : ConvertKind::allCases()) {
        const bool present = std::any_of(m_items.cbegin(), m_items.cend(), [&](const Item &item) {
            return item.kind == kind.value() && item.status.isActive();
        });
        if (present)
            result << kind;
    }
    return result;
}
