/*
 * Wires the converter into the application. setUp connects quitting, display loss, the menu
 * command and the player's Convert route to the shared ConverterModel and ConverterWindow. convert
 * opens the window for URLs handed over from outside, and windowVisible reports that window for
 * the idle check.
 */
#include "app/ConverterRoutes.h"

#include "converter/ConverterModel.h"
#include "converter/ConverterWindow.h"
#include "log/Log.h"
#include "platform/DisplayLoss.h"
#include "player/PlayerConvert.h"
#include "ui/AppCommands.h"

#include <QCoreApplication>

namespace ConverterRoutes {

void setUp(std::function<void()> whenIdle)
{
    // The hook is passed to the window, which calls it on visibility changes so the caller can
    // decide whether the process ends.
    ConverterWindow::setVisibilityHook(std::move(whenIdle));
    // Every way of quitting (signals, MPRIS, the last window, Ctrl+Q) passes here.
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] {
        ConverterModel::shared().stopAllForQuit();
    });
    // Losing the display stops the queue the same way as quitting does.
    DisplayLoss::atLoss([] { ConverterModel::shared().stopAllForQuit(); });
    AppCommands::shared().setAction(AppCommands::Command::ConvertFiles, [] { ConverterWindow::chooseAndShow(); });
    PlayerConvert::setRoute([](const QUrl &url) {
        // The player may hand over any URL, but only a local file opens the window; anything else
        // is dropped without a log line.
        if (url.isLocalFile())
            ConverterWindow::show({url.toLocalFile()});
    });
}

void convert(const QList<QUrl> &urls)
{
    QStringList paths;
    for (const QUrl &url : urls) {
        if (url.isLocalFile())
            paths << url.toLocalFile();
    }
    // Only links that are no files (a web address): nothing opens.
    if (paths.isEmpty() && !urls.isEmpty()) {
        Log::info(Log::Area::app, QStringLiteral("Converter: no files handed over"));
        return;
    }
    // An empty URL list does not hit the early return above, so it still shows the window, with no
    // paths.
    ConverterWindow::show(paths);
    // The model is read after show(paths), so the skipped and listed counts include what that call
    // did.
    const ConverterModel &model = ConverterModel::shared();
    Log::info(Log::Area::app,
              QStringLiteral("Converter: %1 files handed over, %2 skipped, %3 in the list")
                  .arg(paths.size())
                  .arg(model.skipped())
                  .arg(model.items().size()));
}

bool windowVisible()
{
    const ConverterWindow *window = ConverterWindow::current();
    return window && window->isVisible();
}

}  // namespace ConverterRoutes
