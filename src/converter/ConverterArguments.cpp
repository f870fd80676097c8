/*
 * Builds the FFmpeg argument list for one conversion by handing every input to the target itself.
 * The two overloads differ only in where the encoder set comes from.
 */
#include "converter/Converting.h"

#include "engine/ConvertTypes.h"
#include "engine/EncoderSet.h"
#include "engine/FFmpeg.h"

namespace Converting {

QStringList ffmpegArguments(const QString &input, const QString &output, const ConvertTarget &target, ConvertKind kind,
                            const std::optional<FFmpeg::Probe> &probe, const ConvertOptions &options,
                            const EncoderSet &encoders)
{
    return target.ffmpegArguments(input, output, kind, probe, options, encoders);
}

QStringList ffmpegArguments(const QString &input, const QString &output, const ConvertTarget &target, ConvertKind kind,
                            const std::optional<FFmpeg::Probe> &probe, const ConvertOptions &options)
{
    // Callers with no encoder set of their own get the one EncoderSet::current() returns.
    return target.ffmpegArguments(input, output, kind, probe, options, EncoderSet::current());
}

}  // namespace Converting
