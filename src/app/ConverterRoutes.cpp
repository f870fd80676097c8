#include "app/ConverterRoutes.h"

#include "converter/ConverterWindow.h"
#include "log/Log.h"
#include "player/PlayerConvert.h"
#include "ui/AppCommands.h"

namespace ConverterRoutes {

void setUp(std::function<void()> whenIdle)
{
    ConverterWindow::setVisibilityHook(std::move(whenIdle));
    AppCommands::shared().setAction(AppCommands::Command::ConvertFiles, [] { ConverterWindow::chooseAndShow(); });
    PlayerConvert::setRoute([](const QUrl &url) {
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
    Log::info(Log::Area::app, QStringLiteral("Converter: %1 files handed over").arg(paths.size()));
    // Only links that are no files (a web address): nothing opens.
    if (paths.isEmpty() && !urls.isEmpty())
        return;
    ConverterWindow::show(paths);
}

bool windowVisible()
{
    const ConverterWindow *window = ConverterWindow::current();
    return window && window->isVisible();
}

}  // namespace ConverterRoutes
