// Any bytes as a request head: the parser must neither crash nor hand out a path
// that could leave the served folder, nor a range outside the file.
#include "engine/RequestHead.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView head(reinterpret_cast<const char *>(data), qsizetype(size));
    static const QByteArray secret = "0b6c2d5e-7f3a-4c1b-9e8d-112233445566";
    const qsizetype end = RequestHead::end(head);
    if (end < -1 || end > head.size())
        std::abort();
    const RequestHead request = RequestHead::parse(head, secret);
    if (request.status() != RequestHead::Status::ok)
        return 0;
    const QByteArray path = request.path();
    if (path.isEmpty() || path.startsWith('/') || path.contains('\0'))
        std::abort();
    for (const QByteArray &part : path.split('/'))
        if (part.isEmpty() || part == "." || part == "..")
            std::abort();
    for (const qint64 fileSize : {qint64(0), qint64(1), qint64(1000), qint64(1) << 40, qint64(INT64_MAX)}) {
        if (const auto range = request.range(fileSize)) {
            if (range->first < 0 || range->first > range->second || range->second >= fileSize)
                std::abort();
        }
    }
    return 0;
}
