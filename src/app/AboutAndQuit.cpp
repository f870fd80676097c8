/*
 * Gives the About and Quit commands of AppCommands their actions once setUp has run. About shows a
 * single QML window that is reused while it exists. Quit asks first when the converter has
 * conversions running or waiting, and otherwise ends at once through quitNow. Each window is held
 * in a function-local static QPointer, which turns null when its window is deleted after hiding,
 * so the next command builds a new one.
 */
#include "app/AboutAndQuit.h"

#include "converter/ConverterModel.h"
#include "converter/ConverterViewText.h"
#include "core/Legal.h"
#include "core/MediaApp.h"
#include "player/MediaPlayer.h"
#include "player/MediaPlayerController.h"
#include "ui/AppCommands.h"
#include "ui/QmlWindows.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <QWindow>

namespace AboutAndQuit {

namespace {


// The static keeps the window across calls, and QPointer clears itself on deletion, which is what
// the null checks below rely on.
QPointer<QWindow> &openAbout()
{
    static QPointer<QWindow> window;
    return window;
}

QPointer<QWindow> &openQuestion()
{
    static QPointer<QWindow> window;
    return window;
}

void showAbout()
{
    QPointer<QWindow> &about = openAbout();
    if (!about) {
        QObject *made = QmlWindows::create(
            QUrl(QStringLiteral("qrc:/qt/qml/ZentrovaMedia/Controls/AboutWindow.qml")),
            {{QStringLiteral("commands"), QVariant::fromValue(&AppCommands::shared())},
             {QStringLiteral("appName"), MediaApp::name()},
             {QStringLiteral("version"), MediaApp::versionWithBuild()},
             {QStringLiteral("icon"),
              QUrl(QStringLiteral("qrc:/icons/128x128/apps/%1.png").arg(QLatin1String(MediaApp::appID)))},
             {QStringLiteral("site"), QUrl(QString::fromLatin1(Legal::siteRoot))}});
        about = qobject_cast<QWindow *>(made);
        // If the QML does not produce a QWindow, the object is discarded and nothing is shown.
        if (!about) {
            delete made;
            return;
        }
        // Hiding deletes the window, so the next About builds it again. The raw pointer is safe to
        // capture because the window itself is the connection's context.
        QObject::connect(about, &QWindow::visibleChanged, about, [window = about.data()](bool shown) {
            if (!shown)
                window->deleteLater();
        });
    }
    QmlWindows::present(about);
}

void askOrQuit()
{
    const ConverterModel &converter = ConverterModel::shared();
    // An empty message means nothing runs or waits, so there is nothing to ask.
    const Question asked = question(converter.running(), converter.pending());
    if (asked.message.isEmpty()) {
        quitNow();
        return;
    }
    QPointer<QWindow> &window = openQuestion();
    // A question already open is shown again rather than a second one. Its text stays as it was
    // when the window was made.
    if (!window) {
        QObject *made = QmlWindows::create(QUrl(QStringLiteral("qrc:/qt/qml/ZentrovaMedia/Controls/QuitQuestion.qml")),
                                           {{QStringLiteral("message"), asked.message},
                                            {QStringLiteral("detail"), asked.detail}});
        window = qobject_cast<QWindow *>(made);
        if (!window) {
            delete made;
            quitNow();  // better to quit unasked than not at all
            return;
        }
        // Closed either way; it says whether Quit was the answer.
        QObject::connect(window, &QWindow::visibleChanged, window, [w = window.data()](bool shown) {
            if (shown)
                return;
            w->deleteLater();
            // quitNow is queued for a later pass of the event loop, after this handler has
            // returned.
            if (w->property("quitChosen").toBool())
                QTimer::singleShot(0, qApp, &quitNow);
        });
    }
    QmlWindows::present(window);
}

}  // namespace

Question question(int running, int waiting)
{
    if (running > 0) {
        // Running conversions take precedence over waiting ones. For example, with 2 running and 3
        // waiting, the question mentions only the 2, using " are".
        return {ConverterViewText::fileCount(running) + (running == 1 ? QStringLiteral(" is") : QStringLiteral(" are"))
                    + QStringLiteral(" being converted."),
                QStringLiteral("If you quit now, the conversions stop before they finish.")};
    }
    if (waiting > 0)
        return {ConverterViewText::waitingQuestion(waiting),
                QStringLiteral("If you quit now, they are taken off the list.")};
    return {};
}

void quitNow()
{
    // Each player window is told it is closing before the event loop ends.
    for (MediaPlayerController *controller : MediaPlayer::shared().controllers())
        controller->windowWillClose();
    // The user has answered (or nothing needed asking): exit() rather than quit(), so
    // no window's close question (the converter's, for files waiting) can refuse it.
    // The converter stops its work and removes partial files on aboutToQuit.
    QCoreApplication::exit(0);
}

void setUp()
{
    AppCommands &commands = AppCommands::shared();
    commands.setAction(AppCommands::Command::About, &showAbout);
    commands.setAction(AppCommands::Command::Quit, &askOrQuit);
}

}  // namespace AboutAndQuit
