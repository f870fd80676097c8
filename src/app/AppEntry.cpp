#include "app/AppEntry.h"

#include "app/AppIcon.h"
#include "app/AppRoutes.h"
#include "app/CommandLine.h"
#include "app/ConvertCommand.h"
#include "app/DesktopAppearance.h"
#include "app/MediaAppDelegate.h"
#include "app/SingleInstance.h"
#include "app/StopSignals.h"
#include "core/MediaApp.h"
#include "core/Preferences.h"
#include "log/LaunchTrace.h"
#include "log/Log.h"
#include "log/StallWatch.h"
#include "platform/DisplayLoss.h"
#include "platform/GraphicsDevice.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QTimer>

#include <cstdio>
#include <optional>

namespace AppEntry {

namespace {

QStringList arguments(int argc, char *argv[])
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    return args;
}

bool displayAvailable()
{
    return qEnvironmentVariableIsSet("QT_QPA_PLATFORM") || qEnvironmentVariableIsSet("DISPLAY")
        || qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
}

// Without a graphics device OpenGL would run on the CPU: loading that driver, making
// its context and compiling its shaders cost more of the launch, and more memory,
// than the windows themselves. Qt Quick's own software renderer draws them then,
// unless the user chose a renderer through Qt's environment variables.
void chooseRenderer()
{
    if (qEnvironmentVariableIsSet("QT_QUICK_BACKEND") || qEnvironmentVariableIsSet("QSG_RHI_BACKEND")
        || GraphicsDevice::present())
        return;
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    Log::info(Log::Area::app, QStringLiteral("No graphics device: windows are drawn in software"));
}

// Windows need a GUI application; without a display the launch still logs and routes.
std::unique_ptr<QCoreApplication> makeApplication(int &argc, char *argv[])
{
    std::unique_ptr<QCoreApplication> app;
    if (displayAvailable()) {
        app = std::make_unique<QGuiApplication>(argc, argv);
        LaunchTrace::mark("QGuiApplication made");
        chooseRenderer();
        DisplayLoss::endOnMainThreadOnly();
        DisplayLoss::atLoss([] {
            Preferences::flushAll();
            Log::flush();
        });
        QGuiApplication::setDesktopFileName(QString::fromLatin1(MediaApp::appID));
        QGuiApplication::setWindowIcon(AppIcon::forWindows());
        LaunchTrace::mark("window icon set");
        followDesktopAppearance(app.get());
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    QCoreApplication::setApplicationName(MediaApp::name());
    QCoreApplication::setApplicationVersion(MediaApp::version());
    return app;
}

// Writes what is queued and takes in what the other program stored, without waiting.
void syncPreferences()
{
    Preferences::media().requestReload();
    Preferences::standard().requestReload();
}

SingleInstance::Request requestFor(const CommandLine &line)
{
    SingleInstance::Request request;
    request.files = line.files;
    if (line.action == CommandLine::Action::convert)
        request.kind = SingleInstance::Request::Kind::convert;
    else
        request.kind = line.files.isEmpty() ? SingleInstance::Request::Kind::reopen
                                            : SingleInstance::Request::Kind::open;
    return request;
}

void deliver(MediaAppDelegate &delegate, const SingleInstance::Request &request)
{
    switch (request.kind) {
    case SingleInstance::Request::Kind::open:
        delegate.openFiles(request.files);
        break;
    case SingleInstance::Request::Kind::convert:
        delegate.convertFiles(request.files);
        break;
    case SingleInstance::Request::Kind::reopen:
        delegate.reopen();
        break;
    }
}

}  // namespace

namespace {

// The actions that need no running application: their exit code; none otherwise.
std::optional<int> runAlone(const CommandLine &line, int argc, char *argv[])
{
    switch (line.action) {
    case CommandLine::Action::version:
        std::printf("%s %s\n", qPrintable(MediaApp::name()), qPrintable(MediaApp::version()));
        return 0;
    case CommandLine::Action::help:
        std::fputs(qPrintable(CommandLine::helpText()), stdout);
        return 0;
    case CommandLine::Action::invalid:
        std::fprintf(stderr, "%s\nTry \"zentrova-media --help\".\n", qPrintable(line.error));
        return 2;
    case CommandLine::Action::convertCommand: {
        // Pictures and PDFs need a GUI application; no window is ever shown.
        if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        QGuiApplication app(argc, argv);
        return runConvertCommand(line.commandArgs);
    }
    case CommandLine::Action::open:
    case CommandLine::Action::convert:
        break;
    }
    return std::nullopt;
}

// Files to convert that are not there are said here, where the user typed them; when
// none is there, nothing opens (an empty window would say nothing) and the exit code is 1.
std::optional<int> reportMissing(const CommandLine &line)
{
    if (line.action != CommandLine::Action::convert || line.files.isEmpty())
        return std::nullopt;
    int missing = 0;
    for (const QUrl &url : line.files) {
        if (url.isLocalFile() && !QFileInfo::exists(url.toLocalFile())) {
            std::fprintf(stderr, "%s: No such file or folder.\n", qPrintable(url.toLocalFile()));
            ++missing;
        }
    }
    return missing == line.files.size() ? std::optional(1) : std::nullopt;
}

// None when this launch goes on as the running instance; otherwise its exit code.
std::optional<int> settle(SingleInstance &instance, const SingleInstance::Request &request)
{
    switch (instance.start(request)) {
    case SingleInstance::Role::handedOver:
        return 0;
    case SingleInstance::Role::failed:
        std::fprintf(stderr, "%s is already running but doesn't respond. %s\n", qPrintable(MediaApp::name()),
                     qPrintable(instance.errorString()));
        return 1;
    case SingleInstance::Role::alone:
        Log::info(Log::Area::app, QStringLiteral("Single instance unavailable: ") + instance.errorString());
        break;
    case SingleInstance::Role::primary:
        break;
    }
    return std::nullopt;
}

}  // namespace

int run(int argc, char *argv[], const RoutesFactory &makeRoutes)
{
    LaunchTrace::mark("main");
    const CommandLine line = CommandLine::parse(arguments(argc, argv), QDir::currentPath());
    // The preferences sit below the log, so they only say when a file was set aside.
    Preferences::setSetAsideNotice([](const QString &why, const QString &) {
        Log::warning(Log::Area::app, QStringLiteral("A preferences file was set aside: ") + why + u'.');
    });
    if (const std::optional<int> code = runAlone(line, argc, argv))
        return *code;
    if (const std::optional<int> code = reportMissing(line))
        return *code;

    const auto app = makeApplication(argc, argv);
    LaunchTrace::mark("application object made");
    const SingleInstance::Request request = requestFor(line);
    SingleInstance instance(SingleInstance::defaultSocketPath());
    if (const std::optional<int> code = settle(instance, request))
        return *code;
    LaunchTrace::mark("single instance settled");

    // Without a display no window can open: the launch logs and routes, then ends.
    const bool windows = qobject_cast<QGuiApplication *>(app.get()) != nullptr;
    if (!windows)
        std::fprintf(stderr, "%s: no display, so no window can open.\n", qPrintable(MediaApp::name()));
    const std::unique_ptr<AppRoutes> routes = windows ? makeRoutes() : std::make_unique<LoggingRoutes>();
    LaunchTrace::mark("routes made");
    MediaAppDelegate delegate(*routes);
    QObject::connect(&instance, &SingleInstance::received, &delegate,
                     [&delegate](const SingleInstance::Request &handed) {
                         const StallWatch::Task task("a request from another launch");
                         syncPreferences();  // another launch is the app becoming active
                         deliver(delegate, handed);
                     });
    if (auto *gui = qobject_cast<QGuiApplication *>(app.get())) {
        QObject::connect(gui, &QGuiApplication::applicationStateChanged, gui, [](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive || state == Qt::ApplicationInactive)
                syncPreferences();
        });
    }
    // With nothing left to show or do after the launch, the process ends.
    QObject::connect(&delegate, &MediaAppDelegate::launchFinished, app.get(), [&routes] {
        if (!routes->keepsRunning())
            QCoreApplication::quit();
    });

    // A logout, Ctrl+C or a closed terminal ends the event loop without asking the
    // windows (quit() would let one refuse, and a logout does not wait for an answer);
    // everything that cleans up on aboutToQuit still gets its turn, and the
    // preferences still queued are written below.
    const StopSignals stopSignals([](const QString &) { QCoreApplication::exit(0); });

    StallWatch::startFromEnvironment();
    {
        const StallWatch::Task task("the launch");
        delegate.applicationDidFinishLaunching();
        if (request.kind != SingleInstance::Request::Kind::reopen)
            deliver(delegate, request);  // a plain launch is no reopen event
    }
    LaunchTrace::mark("launch handled, event loop starts");
    const int code = app->exec();
    StallWatch::stop();
    Preferences::flushAll();
    return code;
}

}  // namespace AppEntry
