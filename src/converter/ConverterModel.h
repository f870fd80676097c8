#pragma once

#include "engine/ConvertTypes.h"
#include "engine/EncoderSet.h"
#include "engine/FFmpeg.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QVariantList>

#include <memory>
#include <optional>

class PostGuard;
class Preferences;

// The converter's queue: the files the user gave, the chosen format per kind of
// input, quality, size limit and output folder; converts the waiting files two at a
// time and records each result in its row. Main thread only.
class ConverterModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int skipped READ skipped NOTIFY skippedChanged)
    Q_PROPERTY(int running READ running NOTIFY runningChanged)
    Q_PROPERTY(bool isBusy READ isBusy NOTIFY runningChanged)
    Q_PROPERTY(bool sampling READ sampling NOTIFY samplingChanged)
    Q_PROPERTY(int maxSize READ maxSize WRITE setMaxSize NOTIFY maxSizeChanged)
    Q_PROPERTY(QString folder READ folderPath NOTIFY folderChanged)
    Q_PROPERTY(bool combinePDF READ combinePDF WRITE setCombinePDF NOTIFY combinePDFChanged)
    // The size limits offered, in order: [{value: 0, title: "Original"}, {value: 2160, ...}...].
    Q_PROPERTY(QVariantList sizeChoices READ sizeChoices CONSTANT)

public:
    struct Status
    {
        enum class State { waiting, running, done, failed, cancelled };
        State state = State::waiting;
        double progress = 0;  // running
        QString output;  // done
        QString message;  // failed; done: what the output left out, if anything
        QString details;  // failed: the tool's own last lines, when it said more than `message`

        static Status waiting() { return {}; }
        static Status running(double progress) { return {State::running, progress, {}, {}, {}}; }
        static Status done(const QString &output, const QString &note = {})
        {
            return {State::done, 0, output, note, {}};
        }
        static Status failed(const QString &message, const QString &details = {})
        {
            return {State::failed, 0, {}, message, details == message ? QString() : details};
        }
        static Status cancelled() { return {State::cancelled, 0, {}, {}, {}}; }

        bool finished() const { return state == State::done || state == State::failed || state == State::cancelled; }
        bool isActive() const { return state == State::waiting || state == State::running; }
        friend bool operator==(const Status &, const Status &) = default;
    };

    struct Item
    {
        QUuid id;
        QString path;  // the source file's absolute path
        ConvertKind kind;
        Status status;
        qint64 size = 0;
        std::optional<FFmpeg::Probe> probe;
        bool probed = false;
    };

    // A size in bytes and the range its samples span; the three are equal when the
    // samples agree or the size is computed.
    struct SizeEstimate
    {
        qint64 estimate = 0;
        qint64 estimateLow = 0;
        qint64 estimateHigh = 0;
        friend bool operator==(const SizeEstimate &, const SizeEstimate &) = default;
    };

    struct Total
    {
        qint64 bytes = 0;
        qint64 estimateLow = 0;  // the sums of the estimates' ranges
        qint64 estimateHigh = 0;
        bool any = false;  // at least one estimate was available
        bool pending = false;  // some missing estimate may still come
    };

    static constexpr int maxRunning = 2;
    // How long quitting waits for stopped work to end before it goes on regardless.
    static constexpr int quitWaitMs = 3000;

    explicit ConverterModel(Preferences &prefs, QObject *parent = nullptr);
    ~ConverterModel() override;

    static ConverterModel &shared();

    const QList<Item> &items() const { return m_items; }
    std::optional<Item> item(const QUuid &id) const;

    // Files are taken as they are, folders two levels deep (hidden files skipped; links
    // to folders not walked, links to files only when they point inside the folder).
    void add(const QStringList &paths);
    void remove(const QUuid &id);
    void cancel(const QUuid &id);
    void cancelAll();
    void clearFinished();
    void convertAll();
    // The application is quitting, however it was asked to: stops every conversion and
    // the estimate under way, waits briefly for them to end, removes their partial
    // outputs and scratch files, and logs one line. Nothing is reported afterwards.
    void stopAllForQuit();

    QString choice(ConvertKind kind) const { return m_choice.value(kind.value()); }
    std::optional<ConvertTarget> target(ConvertKind kind) const;
    void setChoice(const QString &targetID, ConvertKind kind);
    ConvertQuality quality() const { return m_quality; }
    void setQuality(ConvertQuality quality);
    int maxSize() const { return m_maxSize; }
    void setMaxSize(int maxSize);
    std::optional<QString> folder() const { return m_folder; }
    QString folderPath() const { return m_folder.value_or(QString()); }
    void setFolder(const std::optional<QString> &folder);
    bool combinePDF() const { return m_combinePDF; }
    void setCombinePDF(bool combine);
    ConvertOptions options() const { return {m_quality, m_maxSize}; }
    // The H.264/HEVC/AAC encoders conversions use: the run's set unless one is given.
    EncoderSet encoders() const { return m_encoders ? *m_encoders : EncoderSet::current(); }
    void setEncoders(const EncoderSet &encoders) { m_encoders = encoders; }

    static QVariantList sizeChoices();

    int skipped() const { return m_skipped; }
    int running() const { return m_running; }
    bool isBusy() const { return m_running > 0; }
    bool sampling() const { return m_sampling; }
    bool hasFinished() const;
    int pending() const;
    QList<ConvertKind> kinds() const;

    // Size estimates.
    static QString sampleKey(const QUuid &id, const QString &targetID, ConvertQuality quality, int maxSize);
    std::optional<qint64> estimate(const Item &item, const ConvertTarget &target) const;
    std::optional<SizeEstimate> sizeEstimate(const Item &item, const ConvertTarget &target) const;
    bool isEstimating(const Item &item, const ConvertTarget &target) const;
    Total estimatedTotal(ConvertKind kind, const ConvertTarget &target) const;
    qint64 originalTotal(ConvertKind kind) const;
    void measureNext();
    // Measures every video format of each file, not only the chosen one: the chosen
    // format first, then the fast encoders, then the slow ones, one run per group.
    void setEstimateEveryFormat(bool every);
    bool estimateEveryFormat() const { return m_everyFormat; }
    // Samples at normal priority, for someone waiting on the estimates alone.
    void setEstimatesInForeground(bool foreground) { m_foregroundEstimates = foreground; }
    const QHash<QString, qint64> &sampled() const { return m_sampled; }
    const QSet<QString> &failedSamples() const { return m_failedSamples; }

    // The sentence shown for ffmpeg's last lines when it failed converting `source`.
    static QString describeFailure(const QString &targetID, const QString &message, const QString &source = {});

signals:
    void itemsChanged();  // rows added or removed
    void itemChanged(const QUuid &id);  // status or probe of one row
    void skippedChanged();
    void runningChanged();
    void samplingChanged();
    void maxSizeChanged();
    void qualityChanged();
    void choiceChanged();
    void folderChanged();
    void combinePDFChanged();
    void estimatesChanged();

private:
    int indexOf(const QUuid &id) const;
    void setStatus(const QUuid &id, const Status &status);
    void setRunning(int running);
    void setSampling(bool sampling);
    void probeItem(const QUuid &id);
    QList<ConvertTarget> measuredTargets() const;
    QList<ConvertTarget> nextGroup(const Item &item) const;
    void reviewSampling();
    void endSampling(int waitMs);
    bool samplingSuperseded() const;

    bool combinePictures();
    void startBatch(const QList<QUuid> &ids, const QString &output, const ConvertTarget &target);
    void batchEnded(const QList<QUuid> &ids, const QString &output, const ConvertTarget &target,
                    const JobResult &result);
    void startNext();
    void start(Item &item, const ConvertTarget &target);
    void startFFmpeg(const QUuid &id, const ConvertTarget &target, const QString &output);
    void runJob(const QUuid &id, const ConvertTarget &target, const QString &output,
                const std::optional<FFmpeg::Probe> &probe, bool softwareOnly = false);
    void convertAgainInSoftware(const QUuid &id, const ConvertTarget &target, const QString &output,
                                const std::optional<FFmpeg::Probe> &probe, const EncoderSet &failed);
    void startInBackground(const Item &item, const ConvertTarget &target, const QString &output);
    void setProgress(const QUuid &id, double progress);
    void finish(const QList<QUuid> &ids, ConvertKind kind, const QString &targetID, const QString &output,
                const Status &status);

    Preferences &m_prefs;
    QList<Item> m_items;
    QMap<ConvertKind::Value, QString> m_choice;
    ConvertQuality m_quality;
    int m_maxSize = 0;
    std::optional<QString> m_folder;
    bool m_combinePDF = false;
    int m_skipped = 0;
    QHash<QUuid, LongJob *> m_jobs;  // a picture batch's rows share one job
    QSet<QUuid> m_stopRequested;  // running rows whose job has not started yet
    QSet<QUuid> m_leavingBatch;  // rows of a combined PDF stopped while it runs
    QHash<QUuid, QString> m_outputs;  // reserved output of every running row
    QHash<QString, qint64> m_sampled;
    QHash<QString, std::pair<qint64, qint64>> m_spread;  // by sample key: low and high
    QSet<QString> m_failedSamples;
    bool m_everyFormat = false;
    bool m_foregroundEstimates = false;
    std::optional<EncoderSet> m_encoders;
    bool m_sampling = false;
    // The measurement under way: its item, targets and settings, and its stop.
    struct Measuring
    {
        QUuid id;
        QStringList targetIDs;
        ConvertOptions options;
        std::shared_ptr<JobControl> control;
    };
    std::optional<Measuring> m_measuring;
    // Measurements answer through it: one still running when the model ends (its
    // wait for them is bounded) posts nothing.
    std::shared_ptr<PostGuard> m_postGuard;
    bool m_quitting = false;
    int m_running = 0;
};
