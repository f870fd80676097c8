#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <array>
#include <functional>

// The application's commands (About, Check for Updates…, Settings, Media Library,
// Open Media…, Connect to Server…, Convert Files…, the legal pages, Quit), offered by every
// window's application menu and shortcuts. Windows sit below the wiring code that
// knows how to open each other, so the wiring hands each command its action; a
// command without one (its window does not exist yet) is shown disabled.
class AppCommands : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the application at start-up")
    Q_PROPERTY(int revision READ revision NOTIFY availabilityChanged)

public:
    enum class Command {
        ShowLibrary,
        OpenMedia,
        ConnectToServer,
        ConvertFiles,
        ShowSettings,
        CheckForUpdates,
        About,
        Quit
    };
    Q_ENUM(Command)
    enum class LegalPage { Privacy, Terms, Acknowledgements, Support };
    Q_ENUM(LegalPage)

    using QObject::QObject;

    // The one set of commands the application's windows share.
    static AppCommands &shared();

    void setAction(Command command, std::function<void()> action);
    // Whether a command may run now (Check for Updates… also waits for a check to be possible).
    void setAllowed(Command command, bool allowed);

    // `revision` grows with every change of availability, so bindings re-ask.
    int revision() const { return m_revision; }
    Q_INVOKABLE bool can(AppCommands::Command command) const;
    Q_INVOKABLE void run(AppCommands::Command command);
    Q_INVOKABLE QString title(AppCommands::Command command) const;
    // "Ctrl+L"; empty for a command without a key.
    Q_INVOKABLE QString shortcut(AppCommands::Command command) const;

    Q_INVOKABLE QString legalTitle(AppCommands::LegalPage page, bool brief = false) const;
    Q_INVOKABLE QUrl legalUrl(AppCommands::LegalPage page) const;
    Q_INVOKABLE void openLegal(AppCommands::LegalPage page) const;

signals:
    void availabilityChanged();

private:
    static constexpr std::size_t count = 8;
    std::array<std::function<void()>, count> m_actions;
    std::array<bool, count> m_allowed {true, true, true, true, true, true, true, true};
    int m_revision = 0;
};
