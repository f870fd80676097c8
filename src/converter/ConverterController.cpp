/*
 * Serves the converter window from the shared ConverterModel: QML reads counts, captions, format
 * choices and size lines here, and every user action is passed back to the model. The constructor
 * connects the model's and the rows' signals to two counters. The summary handler bumps the
 * revision, sends summaryChanged, and sends kindsChanged only when the kind list really differs.
 * The estimates handler bumps a separate counter for size lines. Kinds arrive from QML as plain
 * ints and are mapped back through kindOf, and row ids arrive as strings parsed to QUuid. Desktop
 * actions go through ConverterDesktop so another implementation can be handed in.
 */
#include "converter/ConverterController.h"

#include "converter/ConverterModel.h"
#include "converter/ConverterRows.h"
#include "converter/ConverterViewText.h"
#include "core/MediaApp.h"
#include "engine/ConvertTypes.h"
#include "engine/FFmpeg.h"
#include "platform/ByteCount.h"
#include "platform/FileManager.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QQmlEngine>

#include <algorithm>

namespace {

// The desktop behind ConverterDesktop::standard(): a result opens in its default application
// through QDesktopServices, and showItem defers to FileManager.
class StandardDesktop : public ConverterDesktop
{
public:
    void open(const QString &path) override { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); }
    void showItem(const QString &path) override { FileManager::showItem(path); }
};

// The spread of an estimate, once the model measures one; the single estimate
// stands for both ends until then.
// The range the samples gave; none until an estimate exists.
std::pair<std::optional<qint64>, std::optional<qint64>> spreadOf(const ConverterModel::Total &total)
{
    // A spread exists only when the total counted some item and has a positive high end. For
    // example, estimateHigh 0 gives none for both ends.
    if (!total.any || total.estimateHigh <= 0)
        return {std::nullopt, std::nullopt};
    return {total.estimateLow, total.estimateHigh};
}

// Finds the case whose value equals the int. A number that matches no case gives none, which the
// invokables below turn into an empty answer or a no-op.
std::optional<ConvertKind> kindOf(int value)
{
    for (const ConvertKind &kind : ConvertKind::allCases()) {
        if (int(kind.value()) == value)
            return kind;
    }
    return std::nullopt;
}

}  // namespace

// A function-local static is made on the first call and lives to program exit, so controllers may
// keep a reference to it.
ConverterDesktop &ConverterDesktop::standard()
{
    static StandardDesktop desktop;
    return desktop;
}

ConverterController::ConverterController(ConverterModel &model, ConverterDesktop &desktop, QObject *parent)
    : QObject(parent), m_model(model), m_desktop(desktop), m_rows(std::make_unique<ConverterRows>(model))
{
    // Seeded before any connection so the first summary compares against the real starting list,
    // not an empty one that would send a spurious kindsChanged.
    m_kinds = kindsNow();
    const auto summary = [this] {
        // Only a differing list sends kindsChanged. The revision and summaryChanged move on every
        // call.
        if (QVariantList kinds = kindsNow(); kinds != m_kinds) {
            m_kinds = std::move(kinds);
            emit kindsChanged();
        }
        // Bindings that call invokables have no notify signal of their own. Reading revision makes
        // them re-evaluate whenever the summary changes.
        ++m_revision;
        emit summaryChanged();
    };
    // The same handler serves every model setting, so any change of items, options, folder or
    // choices refreshes all summary properties at once.
    for (auto signal :
         {&ConverterModel::itemsChanged, &ConverterModel::skippedChanged, &ConverterModel::runningChanged,
          &ConverterModel::maxSizeChanged, &ConverterModel::qualityChanged, &ConverterModel::choiceChanged,
          &ConverterModel::folderChanged, &ConverterModel::combinePDFChanged})
        connect(&model, signal, this, summary);
    // A row changing state changes the counts and which kinds have rows; its progress alone does not.
    connect(m_rows.get(), &ConverterRows::rowChanged, this, summary);
    // Size lines read estimates rather than revision, so a new measurement redraws them without
    // re-reading every summary property.
    const auto estimates = [this] {
        ++m_estimates;
        emit estimatesChanged();
    };
    connect(&model, &ConverterModel::estimatesChanged, this, estimates);
    // Running counts, the item list and row states also decide what sizeLine shows, such as
    // whether a spinner turns. So these signals also move the estimates counter.
    connect(&model, &ConverterModel::runningChanged, this, estimates);
    connect(&model, &ConverterModel::itemsChanged, this, estimates);
    connect(m_rows.get(), &ConverterRows::rowChanged, this, estimates);
}

ConverterController::~ConverterController() = default;

QString ConverterController::headerTitle() const
{
    return ConverterViewText::fileCount(int(m_model.items().size()));
}

QString ConverterController::skippedCaption() const
{
    return ConverterViewText::skippedCaption(m_model.skipped());
}

bool ConverterController::hasFinished() const
{
    return m_model.hasFinished();
}

int ConverterController::running() const
{
    return m_model.running();
}

int ConverterController::waiting() const
{
    return m_model.pending();
}

QString ConverterController::convertTitle() const
{
    return ConverterViewText::convertTitle(m_model.pending());
}

QString ConverterController::closeQuestion() const
{
    // While anything runs, the rows that wait start as lanes free up, closed or not;
    // with nothing running they would wait for a window that may never come back
    // (the application ends with its last window).
    if (m_model.running() > 0)
        return {};
    return ConverterViewText::waitingQuestion(m_model.pending());
}

// ConvertKind values as plain ints, in the model's order, so QML can hold them in a QVariantList
// and the constructor can compare two lists with !=.
QVariantList ConverterController::kindsNow() const
{
    QVariantList result;
    for (const ConvertKind &kind : m_model.kinds())
        result << int(kind.value());
    return result;
}

// The combine toggle shows only when images target "pdf" and at least two image items are listed.
// For example, one picture plus one video gives false.
bool ConverterController::combineShown() const
{
    const auto chosen = m_model.target(ConvertKind::image);
    if (!chosen || chosen->id != QLatin1String("pdf"))
        return false;
    const auto pictures = std::count_if(
        m_model.items().cbegin(), m_model.items().cend(),
        [](const ConverterModel::Item &item) { return item.kind == ConvertKind::image; });
    return pictures >= 2;
}

bool ConverterController::combinePDF() const
{
    return m_model.combinePDF();
}

void ConverterController::setCombinePDF(bool combine)
{
    m_model.setCombinePDF(combine);
}

int ConverterController::quality() const
{
    // The model's quality is located by its position in allCases(), the same order qualityTitles()
    // lists. It is -1 if the quality is absent.
    return int(ConvertQuality::allCases().indexOf(m_model.quality()));
}

int ConverterController::maxSize() const
{
    return m_model.maxSize();
}

QString ConverterController::folderLabel() const
{
    return ConverterViewText::folderLabel(m_model.folderPath(), QDir::homePath());
}

bool ConverterController::hasFolder() const
{
    return m_model.folder().has_value();
}

QString ConverterController::missingTools() const
{
    // Empty text means no warning. The property is CONSTANT, so QML reads it once.
    if (FFmpeg::available())
        return {};
    return QStringLiteral("Video and audio conversion is unavailable: FFmpeg is missing from this copy of ")
        + MediaApp::name() + QLatin1Char('.');
}

QString ConverterController::kindTitle(int kind) const
{
    const auto k = kindOf(kind);
    return k ? k->title() : QString();
}

QString ConverterController::kindSymbol(int kind) const
{
    const auto k = kindOf(kind);
    return k ? k->symbol() : QString();
}

bool ConverterController::isSized(int kind) const
{
    // Compares raw ints, so an unknown kind simply gives false.
    return kind == int(ConvertKind::video) || kind == int(ConvertKind::audio);
}

// Lists are cached per kind int and made on first request; an unknown kind gets an empty list that
// is cached too. The controller is the parent, so each list dies with it. CppOwnership stops the
// QML engine from deleting an object it received from an invokable.
TargetList *ConverterController::targets(int kind) const
{
    TargetList *&list = m_targets[kind];
    if (!list) {
        const auto k = kindOf(kind);
        // The const_cast is needed because the method is const but a QObject parent must be
        // non-const.
        list = new TargetList(k ? ConvertTarget::targets(*k) : QList<ConvertTarget> {},
                              const_cast<ConverterController *>(this));
        QQmlEngine::setObjectOwnership(list, QQmlEngine::CppOwnership);
    }
    return list;
}

QString ConverterController::choice(int kind) const
{
    const auto k = kindOf(kind);
    return k ? m_model.choice(*k) : QString();
}

QString ConverterController::choiceDetail(int kind) const
{
    const auto k = kindOf(kind);
    // An unknown kind and a kind with no chosen target both leave the detail empty.
    const auto target = k ? m_model.target(*k) : std::nullopt;
    return target ? target->detail : QString();
}

void ConverterController::setChoice(int kind, const QString &targetID)
{
    // An unknown kind is ignored without touching the model.
    if (const auto k = kindOf(kind))
        m_model.setChoice(targetID, *k);
}

QString ConverterController::originalCaption(int kind) const
{
    const auto k = kindOf(kind);
    // An unknown kind reports zero bytes rather than failing.
    const qint64 total = k ? m_model.originalTotal(*k) : 0;
    return QStringLiteral("now ") + ByteCount::text(total) + QStringLiteral(" · click a format to see its size");
}

// Combines the model's estimated total for the chosen target with the kind's original total. It
// also passes whether a video kind is being turned into an audio output.
FormatSize ConverterController::sizeLine(int kind) const
{
    const auto k = kindOf(kind);
    const auto target = k ? m_model.target(*k) : std::nullopt;
    // With no chosen target the size line is empty.
    if (!target)
        return {};
    const ConverterModel::Total total = m_model.estimatedTotal(*k, *target);
    const auto [low, high] = spreadOf(total);
    const bool soundOfVideo = *k == ConvertKind::video && target->output == ConvertKind::audio;
    const ConverterViewText::SizeLine line = ConverterViewText::sizeLine(
        total.bytes, low, high, total.any, total.pending, m_model.originalTotal(*k), soundOfVideo);
    // Samples wait while anything converts: a spinner then would turn for nothing, and
    // redraw the window all the while.
    const bool probing = std::any_of(m_model.items().cbegin(), m_model.items().cend(), [&](const auto &item) {
        return item.kind == *k && item.status.isActive() && !item.probed;
    });
    // A spinner is allowed when nothing runs, or when an active row of this kind still lacks its
    // probe. For example, with two conversions running and every row probed, working is false and
    // no spinner turns.
    const bool working = m_model.running() == 0 || probing;
    return {line.text, line.comparison, line.smaller,
            working && line.look == ConverterViewText::SizeLine::Look::spinner};
}

QStringList ConverterController::qualityTitles() const
{
    QStringList titles;
    for (const ConvertQuality &quality : ConvertQuality::allCases())
        titles << quality.title();
    return titles;
}

void ConverterController::setQuality(int index)
{
    const QList<ConvertQuality> all = ConvertQuality::allCases();
    // Out-of-range indexes, including -1, leave the quality unchanged.
    if (index >= 0 && index < all.size())
        m_model.setQuality(all.at(index));
}

QVariantList ConverterController::sizeEntries() const
{
    QVariantList entries;
    // Each size choice becomes a map of title and value, ready for a QML model.
    for (const int size : ConvertOptions::sizeChoices())
        entries << QVariantMap {{"title", ConvertOptions::sizeTitle(size)}, {"value", size}};
    return entries;
}

void ConverterController::setMaxSize(int maxSize)
{
    m_model.setMaxSize(maxSize);
}

void ConverterController::setFolder(const QUrl &folder)
{
    // Only a local URL naming an existing directory is taken, and anything else is silently
    // ignored. cleanPath drops trailing separators and "." parts.
    if (folder.isLocalFile() && QFileInfo(folder.toLocalFile()).isDir())
        m_model.setFolder(QDir::cleanPath(folder.toLocalFile()));
}

void ConverterController::clearFolder()
{
    m_model.setFolder(std::nullopt);
}

// Links that are not local files are dropped. The result is false, with nothing queued, when none
// remain, for example when only http links were dropped.
bool ConverterController::add(const QList<QUrl> &urls)
{
    QStringList paths;
    for (const QUrl &url : urls) {
        if (url.isLocalFile())
            paths << url.toLocalFile();
    }
    if (paths.isEmpty())
        return false;
    m_model.add(paths);
    return true;
}

// Entries that are not local directories are dropped; the survivors go to the same model add as
// plain files do.
bool ConverterController::addFolders(const QList<QUrl> &folders)
{
    QStringList paths;
    for (const QUrl &folder : folders) {
        if (folder.isLocalFile() && QFileInfo(folder.toLocalFile()).isDir())
            paths << QDir::cleanPath(folder.toLocalFile());
    }
    if (paths.isEmpty())
        return false;
    m_model.add(paths);
    return true;
}

void ConverterController::stop(const QString &id)
{
    // A malformed id parses to the null QUuid, which is passed to the model as it is.
    m_model.cancel(QUuid::fromString(id));
}

void ConverterController::remove(const QString &id)
{
    m_model.remove(QUuid::fromString(id));
}

// Empty unless the item exists and its state is done. open and showInFiles rely on this empty
// string to do nothing.
QString ConverterController::outputOf(const QString &id) const
{
    const auto item = m_model.item(QUuid::fromString(id));
    if (!item || item->status.state != ConverterModel::Status::State::done)
        return {};
    return item->status.output;
}

void ConverterController::open(const QString &id)
{
    const QString output = outputOf(id);
    if (!output.isEmpty())
        m_desktop.open(output);
}

void ConverterController::showInFiles(const QString &id)
{
    const QString output = outputOf(id);
    if (!output.isEmpty())
        m_desktop.showItem(output);
}

QString ConverterController::details(const QString &id) const
{
    return m_rows->details(QUuid::fromString(id));
}

void ConverterController::clearFinished()
{
    m_model.clearFinished();
}

void ConverterController::stopAll()
{
    m_model.cancelAll();
}

void ConverterController::convertAll()
{
    m_model.convertAll();
}

void ConverterController::discardWaiting()
{
    // Ids are gathered first and removed afterwards, so the model's list does not change while the
    // loop walks it.
    QList<QUuid> waiting;
    for (const ConverterModel::Item &item : m_model.items()) {
        if (item.status.state == ConverterModel::Status::State::waiting)
            waiting << item.id;
    }
    for (const QUuid &id : std::as_const(waiting))
        m_model.remove(id);
}

// The same as clearFinished: finished rows leave, and waiting or running ones remain queued.
void ConverterController::windowClosed()
{
    m_model.clearFinished();
}
