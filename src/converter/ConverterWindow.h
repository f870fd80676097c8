#pragma once

#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

class ConverterController;
class QQuickWindow;

// The converter's one window, made on first use and kept for the life of the
// application: closing it only hides it and clears the finished rows, while
// conversions go on. Its size is remembered.
class ConverterWindow : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by ConverterWindow::show")

public:
    // Adds the files and folders to the shared queue and brings the window up.
    static void show(const QStringList &paths = {});
    // A panel for files first ("Convert Files…"); cancelled, nothing opens.
    static void chooseAndShow();
    // The window once made (shown or hidden), else null.
    static ConverterWindow *current();
    static QString chooseMessage();
    // Called after the window is shown or hidden; the wiring code decides there
    // whether the application keeps running.
    static void setVisibilityHook(std::function<void()> hook);

    ~ConverterWindow() override;

    QQuickWindow *window() const { return m_window.get(); }
    ConverterController *controller() const { return m_controller.get(); }
    bool isVisible() const;

private:
    ConverterWindow();
    bool build();
    void remember();

    std::unique_ptr<ConverterController> m_controller;
    std::unique_ptr<QQuickWindow> m_window;
};

// Where the "Convert Files…" panel sends what was chosen.
class ConverterChooser : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by ConverterWindow::chooseAndShow")

public:
    Q_INVOKABLE void choose(const QList<QUrl> &urls);
};
