#pragma once

#include <QUrl>
#include <QVariantMap>

#include <functional>

class QObject;
class QQmlEngine;
class QWindow;

// The one QML engine every window of the application comes from, and the factory
// that builds a window or panel from a module's QML file. A feature's window passes
// its controller and models as required properties: the views get typed objects and
// no context properties.
namespace QmlWindows {

// The shared engine, prepared on first use.
QQmlEngine &engine();

// What any engine needs to load the application's modules: the import path, the
// shared controls' types and the symbol image provider (Qt Quick Test engines too).
void prepare(QQmlEngine &engine);

// The root object of `url` built with `properties`; null, with a log line, when the
// file does not load or a required property is missing.
QObject *create(const QUrl &url, const QVariantMap &properties);

// Shows the window, raises it and asks for the keyboard.
void present(QWindow *window);

// Runs `work` once, on the main thread, after the first window built here has put its
// first picture on screen, or `latestMs` after the first call when none comes: for
// what a launch starts that its first picture does not need. A window's first frame is
// its first picture, unless the window has the property `firstPictureFollows` (a
// player waiting for its first video frame): then its `pictureShown` call.
void afterFirstFrame(std::function<void()> work);
void pictureShown();
constexpr char firstPictureFollows[] = "firstPictureFollows";
constexpr int latestMs = 5000;

}  // namespace QmlWindows
