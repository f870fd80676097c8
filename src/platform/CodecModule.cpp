/*
 * Finds the codecs shared library, opens it and takes its table of calls, ending the process when
 * no usable module exists. It looks in the installed library folder, and, for a program run from
 * inside the build folder, also in the build's own folder. calls() runs load() only once, through
 * a function-local static. load() tries each place in order and keeps the first module whose
 * exported zentrova_codec_calls entry returns a table whose version equals
 * CodecCalls::currentVersion. Otherwise it gathers a reason for each place, logs it, flushes the
 * log and ends the process with qFatal, so calls() only ever returns a loaded table.
 */
#include "platform/CodecModule.h"

#include "log/LaunchTrace.h"
#include "log/Log.h"
#include "platform/CodecCalls.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <dlfcn.h>

namespace CodecModule {

namespace {

constexpr char fileName[] = "zentrova-media-codecs.so";

// Installed in the program's library folder; a program or test inside the build
// folder takes the build's own, and an installed program never does.
QStringList places()
{
    // canonicalPath of /proc/self/exe follows the link to the running executable and gives its
    // folder; e.g. /usr/bin/app gives /usr/bin, so the first place is /usr/lib/zentrova-media/
    // plus fileName.
    const QString programFolder = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
    QStringList places {QDir::cleanPath(programFolder + QStringLiteral("/../lib/zentrova-media/")) + QLatin1Char('/')
                        + fileName};
    const QString build = QFileInfo(QStringLiteral(ZM_CODECS_BUILD_DIR)).canonicalFilePath();
    // The trailing slash in the prefix test keeps a sibling folder such as build-old from matching
    // build; an empty canonical path (no such build folder) adds nothing.
    if (!build.isEmpty() && (programFolder == build || programFolder.startsWith(build + QLatin1Char('/'))))
        places.append(build + QLatin1Char('/') + fileName);
    return places;
}

const CodecCalls *load()
{
    QStringList tried;
    for (const QString &place : places()) {
        if (!QFileInfo::exists(place))
            continue;
        // RTLD_NOW resolves every symbol at load, so a module lacking one fails here rather than
        // during decoding; RTLD_LOCAL keeps its symbols out of later lookups.
        void *module = dlopen(QFile::encodeName(place).constData(), RTLD_NOW | RTLD_LOCAL);
        const auto entry = module
            ? reinterpret_cast<decltype(&zentrova_codec_calls)>(dlsym(module, "zentrova_codec_calls"))
            : nullptr;
        const CodecCalls *calls = entry ? entry() : nullptr;
        // A table from another version is not used: its module is closed below and the next place
        // is tried.
        if (calls && calls->version == CodecCalls::currentVersion) {
            LaunchTrace::mark("codecs module loaded");
            return calls;  // kept loaded for the process's life
        }
        // dlerror is read only when dlopen failed; a module that opened but had no entry or a
        // wrong version is reported as another build.
        tried.append(place + QStringLiteral(" (") + QString::fromLocal8Bit(module ? "another build" : dlerror())
                     + QLatin1Char(')'));
        if (module)
            dlclose(module);
    }
    // tried is empty only when no place existed, and then the reason lists every place searched.
    const QString reason = tried.isEmpty() ? QStringLiteral("not found in ") + places().join(QStringLiteral(", "))
                                           : tried.join(QStringLiteral("; "));
    Log::error(Log::Area::app, QStringLiteral("The picture and video decoders could not be loaded: ") + reason);
    Log::flush();
    qFatal("Zentrova Media is not installed completely: its picture and video decoders (%s) could not be loaded: "
           "%s. Reinstall it.",
           fileName, qPrintable(reason));
}

}  // namespace

const CodecCalls &calls()
{
    static const CodecCalls *const loaded = load();  // thread-safe, once
    return *loaded;
}

}  // namespace CodecModule
