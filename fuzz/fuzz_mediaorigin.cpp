// Any bytes as a stored origin: reading must not crash, and what reads back is
// what was written.
#include "media/MediaOrigin.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    const QJsonValue value = doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());
    QString error;
    const auto origin = MediaOrigin::fromJson(value, &error);
    if (!origin) {
        if (error.isEmpty())
            __builtin_trap();
        return 0;
    }
    const auto again = MediaOrigin::fromJson(origin->toJson());
    if (!again || !(*again == *origin))
        __builtin_trap();
    return 0;
}
