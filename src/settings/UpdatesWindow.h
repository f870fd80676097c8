#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <memory>

class MediaUpdates;
class QQuickWindow;

// The small dialog that tells the answer of an update check and leads to the
// desktop's software centre. One at a time; asked again, it comes forward.
class UpdatesWindow : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by UpdatesWindow::show")
    Q_PROPERTY(bool canOpenSoftwareCenter READ canOpenSoftwareCenter CONSTANT)

public:
    static void show(MediaUpdates &updates);
    static UpdatesWindow *current();

    ~UpdatesWindow() override;

    QQuickWindow *window() const { return m_window.get(); }
    bool canOpenSoftwareCenter() const { return m_canOpen; }
    // Opens the software centre on this application's page, then closes the dialog.
    Q_INVOKABLE void openSoftwareCenter();

private:
    UpdatesWindow();
    void closed();

    std::unique_ptr<QQuickWindow> m_window;
    bool m_canOpen = false;
};
