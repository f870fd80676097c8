#pragma once

#include "library/LibraryController.h"

#include <QObject>
#include <QRect>
#include <QUrl>

#include <memory>
#include <optional>

class QQmlEngine;
class QQuickWindow;

// The media library window: one at a time, made on first use and reused (closing
// hides it), dark, 1040 x 680 by default, where it was left otherwise. It owns its
// controller, which holds the logic the views call.
class MediaLibraryWindow : public QObject
{
    Q_OBJECT

public:
    static constexpr auto frameKey = "frame.MoxtrelMediaLibrary";

    // Set once by the wiring code before the first window is made.
    static void setHooks(LibraryController::Hooks hooks);

    // Makes the window if there is none, opens `folder` (a mounted share, not added
    // to the library's folders) when given, and brings the window forward.
    static void show(const std::optional<QUrl> &folder = std::nullopt);
    // The hidden items, in the window if there is one.
    static void openHidden();
    static MediaLibraryWindow *current();
    static bool isVisible();

    // What any engine needs to draw the library's views: its types and thumbnails.
    static void prepare(QQmlEngine &engine);

    ~MediaLibraryWindow() override;

    LibraryController *controller() const { return m_controller.get(); }
    QQuickWindow *window() const { return m_window.get(); }

    // A stored frame that still meets a screen, else none (the window is centred).
    static std::optional<QRect> storedFrame();

signals:
    // Shown or hidden; the wiring code decides then whether the process goes on.
    void visibleChanged();

private:
    MediaLibraryWindow();
    bool build();
    void visibilityChanged();
    void saveFrame() const;

    std::unique_ptr<LibraryController> m_controller;
    std::unique_ptr<QQuickWindow> m_window;
    bool m_started = false;
};
