// The estimating half of ConverterModel: computed sizes, and measured ones made one
// background run at a time while nothing converts.
#include "converter/ConverterModel.h"

#include "converter/Converting.h"
#include "converter/SizeSampler.h"
#include "engine/PostGuard.h"

#include <QCoreApplication>
#include <QFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// Estimates run one at a time, on a thread of their own that quitting can wait for.
QThreadPool &estimator()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool(QCoreApplication::instance());
        p->setObjectName(QStringLiteral("Zentrova.estimate"));
        p->setMaxThreadCount(1);
        return p;
    }();
    return *pool;
}

}  // namespace

QString ConverterModel::sampleKey(const QUuid &id, const QString &targetID, ConvertQuality quality, int maxSize)
{
    return id.toString(QUuid::WithoutBraces).toUpper() + QLatin1Char('|') + targetID + QLatin1Char('|') + quality.id()
        + QLatin1Char('|') + QString::number(maxSize);
}

std::optional<qint64> ConverterModel::estimate(const Item &item, const ConvertTarget &target) const
{
    const auto range = sizeEstimate(item, target);
    return range ? std::optional(range->estimate) : std::nullopt;
}

std::optional<ConverterModel::SizeEstimate> ConverterModel::sizeEstimate(const Item &item,
                                                                         const ConvertTarget &target) const
{
    if (Converting::needsSample(target)) {
        const QString key = sampleKey(item.id, target.id, m_quality, m_maxSize);
        const auto found = m_sampled.constFind(key);
        if (found == m_sampled.cend())
            return std::nullopt;
        const auto spread = m_spread.value(key, {*found, *found});
        return SizeEstimate {*found, spread.first, spread.second};
    }
    const auto bytes = Converting::calculatedSize(target, item.probe, item.size, options());
    return bytes ? std::optional(SizeEstimate {*bytes, *bytes, *bytes}) : std::nullopt;
}

bool ConverterModel::isEstimating(const Item &item, const ConvertTarget &target) const
{
    // No measurement runs beside a conversion, and every waiting row is converted
    // before the last conversion ends: a measured size cannot come for it.
    const bool measured = Converting::needsSample(target) && item.kind == ConvertKind::video;
    if (measured && (m_running > 0 || m_quitting))
        return false;
    if (!item.probed)
        return item.kind == ConvertKind::video || item.kind == ConvertKind::audio;
    // A file without a picture is never sampled, so it must not wait for one.
    if (!Converting::needsSample(target) || item.kind != ConvertKind::video || !item.probe
        || item.probe->duration() <= 0 || !item.probe->video())
        return false;
    const QString key = sampleKey(item.id, target.id, m_quality, m_maxSize);
    return !m_sampled.contains(key) && !m_failedSamples.contains(key);
}

ConverterModel::Total ConverterModel::estimatedTotal(ConvertKind kind, const ConvertTarget &target) const
{
    Total total;
    for (const Item &item : m_items) {
        if (item.kind != kind.value() || !item.status.isActive())
            continue;
        if (const auto range = sizeEstimate(item, target)) {
            total.bytes += range->estimate;
            total.estimateLow += range->estimateLow;
            total.estimateHigh += range->estimateHigh;
            total.any = true;
        } else if (isEstimating(item, target)) {
            total.pending = true;
        }
    }
    return total;
}

qint64 ConverterModel::originalTotal(ConvertKind kind) const
{
    qint64 total = 0;
    for (const Item &item : m_items) {
        if (item.kind == kind.value() && item.status.isActive())
            total += item.size;
    }
    return total;
}

void ConverterModel::setEstimateEveryFormat(bool every)
{
    if (m_everyFormat == every)
        return;
    m_everyFormat = every;
    reviewSampling();
    measureNext();
}

QList<ConvertTarget> ConverterModel::measuredTargets() const
{
    const auto chosen = target(ConvertKind::video);
    QList<ConvertTarget> wanted;
    if (chosen && Converting::needsSample(*chosen))
        wanted << *chosen;
    if (!m_everyFormat)
        return wanted;
    for (const ConvertTarget &t : ConvertTarget::targets(ConvertKind::video)) {
        if (Converting::needsSample(t) && !wanted.contains(t))
            wanted << t;
    }
    return wanted;
}

// What one run measures for `item`: the first wanted target still to come and every
// other one encoding at its pace, so fast formats are not held up by slow ones.
QList<ConvertTarget> ConverterModel::nextGroup(const Item &item) const
{
    QList<ConvertTarget> group;
    for (const ConvertTarget &t : measuredTargets()) {
        if (isEstimating(item, t) && (group.isEmpty() || t.slowEncoder == group.first().slowEncoder))
            group << t;
    }
    return group;
}

void ConverterModel::measureNext()
{
    if (m_sampling || m_running != 0 || m_quitting)
        return;
    QList<ConvertTarget> group;
    const auto next = std::find_if(m_items.cbegin(), m_items.cend(), [&](const Item &item) {
        if (item.kind != ConvertKind::video || item.status.state != Status::State::waiting || !item.probe
            || item.probe->duration() <= 0 || !item.probe->video())
            return false;
        group = nextGroup(item);
        return !group.isEmpty();
    });
    if (next == m_items.cend())
        return;
    const QUuid id = next->id;
    const QString input = next->path;
    const FFmpeg::Probe probe = *next->probe;
    const ConvertOptions opts = options();
    const int niceness = m_foregroundEstimates ? 0 : SizeSampler::backgroundNiceness;
    auto control = std::make_shared<JobControl>();
    QStringList ids;
    for (const ConvertTarget &t : std::as_const(group))
        ids << t.id;
    m_measuring = Measuring {id, ids, opts, control};
    setSampling(true);
    (void)QtConcurrent::run(&estimator(), [=, this, guard = m_postGuard] {
        const auto results = SizeSampler::measureAll(input, probe.duration(), group, probe, opts, niceness,
                                                     control.get());
        guard->post([this, id, opts, control, results] {
            m_measuring.reset();
            setSampling(false);
            // A stopped measurement says nothing about the sizes: asked again when wanted.
            if (!control->stopRequested()) {
                for (auto it = results.cbegin(); it != results.cend(); ++it) {
                    const QString key = sampleKey(id, it.key(), opts.quality, opts.maxSize);
                    if (const auto &estimate = it.value()) {
                        m_sampled.insert(key, estimate->bytes);
                        m_spread.insert(key, {estimate->low, estimate->high});
                    } else {
                        m_failedSamples.insert(key);
                    }
                }
                emit estimatesChanged();
            }
            measureNext();
        });
    });
}

// The measurement under way no longer serves: a conversion started (they have the
// machine to themselves), its file left the waiting rows, or the settings it measures
// changed.
bool ConverterModel::samplingSuperseded() const
{
    if (m_running > 0 || m_quitting)
        return true;
    const int i = indexOf(m_measuring->id);
    if (i < 0 || m_items.at(i).status.state != Status::State::waiting || m_measuring->options != options())
        return true;
    const QList<ConvertTarget> wanted = measuredTargets();
    return std::none_of(wanted.cbegin(), wanted.cend(),
                        [&](const ConvertTarget &t) { return m_measuring->targetIDs.contains(t.id); });
}

// Stops the measurement under way and waits for its thread, which removes its
// scratch files before it ends.
void ConverterModel::endSampling(int waitMs)
{
    if (m_measuring)
        m_measuring->control->requestStop();
    estimator().waitForDone(waitMs);
}

void ConverterModel::reviewSampling()
{
    if (m_measuring && !m_measuring->control->stopRequested() && samplingSuperseded())
        m_measuring->control->requestStop();
}

QVariantList ConverterModel::sizeChoices()
{
    QVariantList choices;
    for (const int size : ConvertOptions::sizeChoices())
        choices << QVariantMap {{QStringLiteral("value"), size},
                                {QStringLiteral("title"), ConvertOptions::sizeTitle(size)}};
    return choices;
}
