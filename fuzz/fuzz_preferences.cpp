// Any bytes as the preferences file: reading the store and every typed getter
// must not crash; a file the store cannot use reads as empty.
#include "core/Preferences.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>

#include <cstdint>
#include <cstdlib>
#include <unistd.h>

namespace {

// The path is built only on the first call, because a static local is initialised once, so every
// input in this fuzzing process reuses one folder made by mkdtemp.
QString scratchFile()
{
    static const QString path = [] {
        char folder[] = "/tmp/zm-fuzz-preferences-XXXXXX";
        if (!::mkdtemp(folder))
            std::abort();
        return QString::fromLocal8Bit(folder) + QStringLiteral("/preferences.json");
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = scratchFile();
    {
        QFile file(path);
        // Truncate makes each input replace the previous one whole, and the inner block closes the
        // file before the store reads it.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    Preferences store(path);
    // Keys come from the input read as a JSON object; a non-object or unparsable input yields
    // none.
    QStringList keys = QJsonDocument::fromJson(
                           QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size)))
                           .object()
                           .keys();
    // This extra key makes every input ask at least one question of the store.
    keys << QStringLiteral("absent");
    for (const QString &key : std::as_const(keys)) {
        // The volatile store keeps the getter calls from being dropped as unused.
        volatile bool sink = store.contains(key) || store.boolean(key).has_value() || store.number(key).has_value()
            || store.string(key).has_value() || store.array(key).has_value() || store.object(key).has_value()
            || store.data(key).has_value();
        (void)sink;
    }
    return 0;
}
