/*
 * Keeps at most one updates dialog, tracked by a file-scope pointer. The first show() builds the
 * QML dialog and hands it this object and the updates source; later calls only bring the existing
 * window forward. The pointer is cleared when the window hides, when the object is destroyed, or
 * when the application quits, so the next show() builds a fresh dialog.
 */
#include "settings/UpdatesWindow.h"

#include "core/MediaApp.h"
#include "log/Log.h"
#include "platform/SoftwareCenter.h"
#include "settings/MediaUpdates.h"
#include "ui/QmlWindows.h"

#include <QCoreApplication>
#include <QQuickWindow>

void qml_register_types_ZentrovaMedia_Settings();

namespace {
const QUrl dialogQml(QStringLiteral("qrc:/qt/qml/ZentrovaMedia/Settings/UpdatesDialog.qml"));
UpdatesWindow *open = nullptr;
}  // namespace

void UpdatesWindow::show(MediaUpdates &updates)
{
    if (!open) {
        // The static initialiser runs the registration on the first show() only.
        static const bool registered = (qml_register_types_ZentrovaMedia_Settings(), true);
        Q_UNUSED(registered);
        open = new UpdatesWindow;
        QObject *root = QmlWindows::create(dialogQml,
                                           {{QStringLiteral("dialog"), QVariant::fromValue(open)},
                                            {QStringLiteral("updates"), QVariant::fromValue(&updates)}});
        open->m_window.reset(qobject_cast<QQuickWindow *>(root));
        // When the root is not a QQuickWindow, the reset stored null. Deleting open runs its
        // destructor, which clears the pointer so a later show() tries again.
        if (!open->m_window) {
            delete root;
            delete open;
            return;
        }
        // Hiding counts as closing. Clearing open first lets show() build a new dialog at once
        // while the old object awaits deletion.
        connect(open->m_window.get(), &QWindow::visibleChanged, open, [] {
            if (open && !open->m_window->isVisible())
                open->closed();
        });
        // Windows go before the engine they were made with.
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, open, [] { delete open; });
    }
    QmlWindows::present(open->m_window.get());
}

UpdatesWindow *UpdatesWindow::current()
{
    return open;
}

// Fixed at construction from whether any software centre was found.
UpdatesWindow::UpdatesWindow() : m_canOpen(!SoftwareCenter::available().isEmpty()) {}

UpdatesWindow::~UpdatesWindow()
{
    if (open == this)
        open = nullptr;
}

void UpdatesWindow::closed()
{
    open = nullptr;
    deleteLater();
}

void UpdatesWindow::openSoftwareCenter()
{
    if (!SoftwareCenter::open(QString::fromLatin1(MediaApp::appID)))
        Log::info(Log::Area::app, QStringLiteral("Updates: no software centre could be started"));
    // Closing hides the window, which the visibleChanged connection turns into closed().
    if (m_window)
        m_window->close();
}
