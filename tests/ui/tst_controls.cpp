// The shared controls under Qt Quick Test, built from the real module with a real
// AppCommands whose actions the test sets.
#include "ui/AppCommands.h"
#include "ui/QmlWindows.h"

#include <QQmlEngine>
#include <QtQuickTest>

class Setup : public QObject
{
    Q_OBJECT

public:
    AppCommands commands;
    QStringList ran;

public slots:
    void applicationAvailable()
    {
        // As the application wires it before its windows exist: four of eight commands.
        commands.setAction(AppCommands::Command::ShowLibrary, [this] { ran << QStringLiteral("library"); });
        commands.setAction(AppCommands::Command::Quit, [this] { ran << QStringLiteral("quit"); });
        commands.setAction(AppCommands::Command::OpenMedia, [this] { ran << QStringLiteral("open"); });
        commands.setAction(AppCommands::Command::ShowSettings, [this] { ran << QStringLiteral("settings"); });
    }

    void qmlEngineAvailable(QQmlEngine *engine)
    {
        QmlWindows::prepare(*engine);
        qmlRegisterSingletonInstance("ZentrovaMedia.Test", 1, 0, "TestCommands", &commands);
        qmlRegisterSingletonInstance("ZentrovaMedia.Test", 1, 0, "TestSetup", this);
    }

    Q_INVOKABLE QStringList ranCommands() const { return ran; }
    Q_INVOKABLE void allow(int command, bool allowed) { commands.setAllowed(AppCommands::Command(command), allowed); }
};

int main(int argc, char **argv)
{
    qputenv("QT_QUICK_BACKEND", "software");
    const QByteArray dir = qgetenv("ZM_SOURCE_DIR") + "/tests/ui/qml";
    Setup setup;
    return quick_test_main_with_setup(argc, argv, "controls", dir.constData(), &setup);
}

#include "tst_controls.moc"
