/*
 * Chooses the H.264, HEVC and AAC encoders for the run and turns quality numbers and filter chains
 * into ffmpeg arguments for them. detect() falls back to software encoders unless a render node
 * exists, ffmpeg lists both VAAPI encoders, and a one-frame VAAPI test encode succeeds. Detection
 * runs once on a low-priority worker thread: prepare() starts it early, isReady() polls it, and
 * current() waits a bounded time and then keeps its result for the rest of the process. Quality is
 * on a 0–100 scale, passed straight to VideoToolbox and mapped to CRF or QP elsewhere.
 */
#include "engine/EncoderSet.h"

#include "engine/FFmpeg.h"

#include <QDir>
#include <QProcess>
#include <QThread>

#include <future>
#include <mutex>

#include <cmath>

namespace {

// Runs ffmpeg with `args`; true when it exits with status 0 within the time limit.
bool runs(const QString &ffmpeg, const QStringList &args, QByteArray *output = nullptr)
{
    QProcess process;
    // With no stdin, ffmpeg cannot stall waiting for input; merged channels let the encoder list
    // be read from one stream.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(ffmpeg, args);
    if (!process.waitForStarted(5000))
        return false;
    // Fifteen seconds to finish; a hung process is killed and reaped before counting as a failure.
    if (!process.waitForFinished(15000)) {
        process.kill();
        process.waitForFinished();
        return false;
    }
    if (output)
        *output = process.readAll();
    // A crash or a non-zero exit code counts as failure even if output was read.
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool lists(const QByteArray &encoders, const char *name)
{
    // Lines look like " V....D h264_vaapi           H.264/AVC (VAAPI) ..."
    for (const QByteArray &line : encoders.split('\n')) {
        // simplified() drops the leading space and the column padding, so field 0 holds the flags
        // and field 1 the encoder name, e.g. "h264_vaapi".
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 2 && fields[1] == name)
            return true;
    }
    return false;
}

}  // namespace

EncoderSet::EncoderSet(Kind kind, QString h264, QString hevc, QString aac, QString renderNode)
    : m_kind(kind), m_h264(std::move(h264)), m_hevc(std::move(hevc)), m_aac(std::move(aac)),
      m_renderNode(std::move(renderNode))
{}

EncoderSet EncoderSet::macOS()
{
    return {Kind::macOS, QStringLiteral("h264_videotoolbox"), QStringLiteral("hevc_videotoolbox"),
            QStringLiteral("aac_at")};
}

EncoderSet EncoderSet::software()
{
    return {Kind::software, QStringLiteral("libx264"), QStringLiteral("libx265"), QStringLiteral("aac")};
}

EncoderSet EncoderSet::vaapi(const QString &renderNode)
{
    return {Kind::vaapi, QStringLiteral("h264_vaapi"), QStringLiteral("hevc_vaapi"), QStringLiteral("aac"), renderNode};
}

QString EncoderSet::findRenderNode()
{
    const QDir dri(QStringLiteral("/dev/dri"));
    // QDir::System is needed to list device files; entries are sorted by name and the first render
    // node is used.
    const QStringList nodes = dri.entryList({QStringLiteral("renderD*")}, QDir::System, QDir::Name);
    return nodes.isEmpty() ? QString() : dri.filePath(nodes.first());
}

EncoderSet EncoderSet::detect(const QString &ffmpeg, const QString &renderNode)
{
    // No render node means VAAPI cannot run, so the listing and test steps are skipped.
    if (renderNode.isEmpty())
        return software();
    QByteArray encoders;
    if (!runs(ffmpeg, {QStringLiteral("-hide_banner"), QStringLiteral("-encoders")}, &encoders))
        return software();
    if (!lists(encoders, "h264_vaapi") || !lists(encoders, "hevc_vaapi"))
        return software();
    // Drivers list encoders they cannot run; one real frame settles it.
    const EncoderSet candidate = vaapi(renderNode);
    // A single 256x144 test frame, uploaded through the VAAPI filter chain and encoded at quality
    // 60 into the null muxer, proves the driver can encode.
    QStringList args {QStringLiteral("-hide_banner"), QStringLiteral("-nostdin"), QStringLiteral("-loglevel"),
                      QStringLiteral("error")};
    args << candidate.inputOptions()
         << QStringList {QStringLiteral("-f"),        QStringLiteral("lavfi"),
                         QStringLiteral("-i"),        QStringLiteral("testsrc=size=256x144:rate=25:duration=0.04"),
                         QStringLiteral("-frames:v"), QStringLiteral("1"),
                         QStringLiteral("-vf"),       candidate.videoFilter(QStringLiteral("format=yuv420p"))}
         << candidate.videoEncoder(Codec::h264, 60)
         << QStringList {QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")};
    return runs(ffmpeg, args) ? candidate : software();
}

namespace {

// Shared by every caller on any thread; the mutex guards the optional future so detection is
// started at most once.
std::mutex detectionMutex;
std::optional<std::shared_future<EncoderSet>> detection;

// Detection on a worker thread, started once; whoever comes meanwhile waits on the
// same future instead of detecting again.
std::shared_future<EncoderSet> startDetection()
{
    std::shared_ptr<std::promise<EncoderSet>> promise;
    std::shared_future<EncoderSet> future;
    {
        const std::lock_guard lock(detectionMutex);
        // Later callers get the same future; only the first creates the promise and the worker
        // thread.
        if (detection)
            return *detection;
        promise = std::make_shared<std::promise<EncoderSet>>();
        detection = promise->get_future().share();
        future = *detection;
    }
    // The promise is held through a shared_ptr because the lambda copies it into a thread that
    // outlives this function.
    QThread *worker = QThread::create([promise] {
        promise->set_value(EncoderSet::detect(FFmpeg::ffmpeg(), EncoderSet::findRenderNode()));
    });
    worker->setObjectName(QStringLiteral("EncoderSet"));
    // The thread deletes itself when it finishes, so nothing else needs to keep or join it.
    QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start(QThread::LowPriority);
    return future;
}

}  // namespace

void EncoderSet::prepare()
{
    startDetection();
}

bool EncoderSet::isReady()
{
    const std::lock_guard lock(detectionMutex);
    // wait_for(0) polls without blocking; false until prepare() or current() has started
    // detection.
    return detection && detection->wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

const EncoderSet &EncoderSet::current()
{
    // A function-local static, so the first call decides the set once and every later call returns
    // the same one.
    static const EncoderSet set = [] {
        const std::shared_future<EncoderSet> detection = startDetection();
        // If detection takes longer than detectWaitMs, software encoders are kept for the rest of
        // the process even if VAAPI detection later succeeds.
        if (detection.wait_for(std::chrono::milliseconds(detectWaitMs)) != std::future_status::ready)
            return software();
        return detection.get();
    }();
    return set;
}

QStringList EncoderSet::inputOptions() const
{
    if (m_kind == Kind::vaapi)
        return {QStringLiteral("-vaapi_device"), m_renderNode};
    return {};
}

int EncoderSet::crf(Codec codec, int quality)
{
    // x264's CRF for the hardware scale: 75 -> 20, 60 -> 23, 45 -> 28, steeper below
    // the middle where the hardware scale loses detail faster. x265 reaches the same
    // look about 5 higher.
    const double q = std::clamp(quality, 0, 100);
    // Quality 100 gives 23 - 40/5 = 15 and quality 0 gives 23 + 60/3 = 43; HEVC adds 5, capped at
    // 51.
    const double value = q >= 60 ? 23 - (q - 60) / 5.0 : 23 + (60 - q) / 3.0;
    const int x264 = std::clamp(int(std::lround(value)), 0, 51);
    return codec == Codec::h264 ? x264 : std::min(x264 + 5, 51);
}

QStringList EncoderSet::videoEncoder(Codec codec, int quality) const
{
    switch (m_kind) {
    case Kind::macOS:
        return {QStringLiteral("-c:v"), name(codec), QStringLiteral("-q:v"), QString::number(quality)};
    case Kind::vaapi:
        // VAAPI always takes the H.264 mapping as its constant QP, whichever codec is encoded.
        return {QStringLiteral("-c:v"), name(codec), QStringLiteral("-qp"), QString::number(crf(Codec::h264, quality))};
    case Kind::software:
        break;
    }
    // Software encoding uses the veryfast preset with the codec's own CRF.
    return {QStringLiteral("-c:v"),    name(codec),
            QStringLiteral("-preset"), QStringLiteral("veryfast"),
            QStringLiteral("-crf"),    QString::number(crf(codec, quality))};
}

QString EncoderSet::videoFilter(const QString &chain) const
{
    if (m_kind != Kind::vaapi)
        return chain;
    // Any format= filter is replaced by format=nv12, or one is appended, and hwupload goes last:
    // "format=yuv420p" becomes "format=nv12,hwupload".
    QStringList filters = chain.split(QLatin1Char(','), Qt::SkipEmptyParts);
    bool formatted = false;
    for (QString &f : filters) {
        if (f.startsWith(QLatin1String("format="))) {
            f = QStringLiteral("format=nv12");
            formatted = true;
        }
    }
    if (!formatted)
        filters << QStringLiteral("format=nv12");
    filters << QStringLiteral("hwupload");
    return filters.join(QLatin1Char(','));
}

QStringList EncoderSet::audioEncoder(const QString &bitrate) const
{
    // The AAC encoder depends on the set; the bit rate is passed through as given, e.g. "192k".
    return {QStringLiteral("-c:a"), m_aac, QStringLiteral("-b:a"), bitrate};
}
