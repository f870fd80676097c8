#pragma once

#include "engine/ConvertOptions.h"
#include "engine/ConvertQuality.h"
#include "engine/EncoderSet.h"
#include "engine/FFmpeg.h"

#include <QString>
#include <QStringList>

#include <optional>

// The pieces every builder draws on, derived once from the request.
struct ConvertRequest
{
    const ConvertOptions &options;
    const EncoderSet &encoders;
    const std::optional<FFmpeg::Probe> &probe;
    bool cover = false;  // an audio input's cover picture, kept where the format allows

    static QString byQuality(ConvertQuality quality, const char *best, const char *balanced, const char *small)
    {
        switch (quality) {
        case ConvertQuality::best:
            return QString::fromLatin1(best);
        case ConvertQuality::balanced:
            break;
        case ConvertQuality::small:
            return QString::fromLatin1(small);
        }
        return QString::fromLatin1(balanced);
    }
    QString byQuality(const char *best, const char *balanced, const char *small) const
    {
        return byQuality(options.quality, best, balanced, small);
    }

    QString scale() const
    {
        if (options.maxSize < 1)
            return {};
        return QStringLiteral("scale=-2:'min(%1,ih)'").arg(options.maxSize);
    }
    QString aacRate() const { return byQuality("256k", "192k", "128k"); }
    int qv() const { return byQuality("75", "60", "45").toInt(); }
    QString mq() const { return byQuality("2", "4", "7"); }

    // "-vf" with the scale first, then `base`; nothing when both are absent.
    // `hardware` lets the encoder set adapt the chain to its encoder.
    QStringList vf(const QString &base, bool hardware = false) const
    {
        QStringList pieces;
        if (const QString s = scale(); !s.isEmpty())
            pieces << s;
        if (!base.isEmpty())
            pieces << base;
        if (pieces.isEmpty())
            return {};
        const QString chain = pieces.join(QLatin1Char(','));
        return {QStringLiteral("-vf"), hardware ? encoders.videoFilter(chain) : chain};
    }
};

// Each target's ffmpeg options, as its table row names them.
namespace ConvertBuilders {

QStringList mp4(const ConvertRequest &r);
QStringList mp4Hevc(const ConvertRequest &r);
QStringList mp4Copy(const ConvertRequest &r);
QStringList movProres(const ConvertRequest &r);
QStringList mkv(const ConvertRequest &r);
QStringList webm(const ConvertRequest &r);
QStringList mp4Part2(const ConvertRequest &r);
QStringList avi(const ConvertRequest &r);
QStringList gif(const ConvertRequest &r);
QStringList mp3(const ConvertRequest &r);
QStringList m4a(const ConvertRequest &r);
QStringList alac(const ConvertRequest &r);
QStringList flac(const ConvertRequest &r);
QStringList wav(const ConvertRequest &r);
QStringList aiff(const ConvertRequest &r);
QStringList opus(const ConvertRequest &r);

// Audio outputs' bit rates in kilobits per second, for size estimates.
double mp3Rate(ConvertQuality quality, double pcmKilobits);
double aacRate(ConvertQuality quality, double pcmKilobits);
double opusRate(ConvertQuality quality, double pcmKilobits);
double pcmRate(ConvertQuality quality, double pcmKilobits);
double losslessRate(ConvertQuality quality, double pcmKilobits);

// A subtitle stream of text (which MP4 and MOV carry), not of pictures.
bool isTextSubtitle(const FFmpeg::Stream &stream);

}  // namespace ConvertBuilders
