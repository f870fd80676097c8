/*
 * Keeps one action and one allowed flag per command in fixed arrays indexed by the enum value.
 * Whenever either changes, a revision counter grows and availabilityChanged fires, so QML bindings
 * that read revision re-ask can(). Titles, shortcuts and legal pages come from fixed switches.
 */
#include "ui/AppCommands.h"

#include "core/Legal.h"
#include "core/MediaApp.h"

#include <QDesktopServices>

AppCommands &AppCommands::shared()
{
    static AppCommands instance;
    return instance;
}

// Always bumps revision and signals, even when the same action is set again. An empty
// std::function counts as no action, and can() then returns false.
void AppCommands::setAction(Command command, std::function<void()> action)
{
    m_actions[std::size_t(command)] = std::move(action);
    ++m_revision;
    emit availabilityChanged();
}

// Unlike setAction, an unchanged flag changes nothing and emits nothing.
void AppCommands::setAllowed(Command command, bool allowed)
{
    bool &current = m_allowed[std::size_t(command)];
    if (current == allowed)
        return;
    current = allowed;
    ++m_revision;
    emit availabilityChanged();
}

bool AppCommands::can(Command command) const
{
    const auto index = std::size_t(command);
    // The index check covers a Command value outside the eight known ones. A command is available
    // only with both an action and permission.
    return index < count && m_actions[index] && m_allowed[index];
}

// Does nothing when can() is false, so a menu or shortcut that has not yet updated cannot run a
// disabled command.
void AppCommands::run(Command command)
{
    if (can(command))
        m_actions[std::size_t(command)]();
}

QString AppCommands::title(Command command) const
{
    switch (command) {
    case Command::ShowLibrary:
        return tr("Media Library");
    case Command::OpenMedia:
        return tr("Open Media…");
    case Command::ConnectToServer:
        return tr("Connect to Server…");
    case Command::ConvertFiles:
        return tr("Convert Files…");
    case Command::ShowSettings:
        return tr("Settings");
    case Command::CheckForUpdates:
        return tr("Check for Updates…");
    case Command::About:
        return tr("About %1").arg(MediaApp::name());
    case Command::Quit:
        return tr("Quit");
    }
    return {};
}

// CheckForUpdates and About have no key and return an empty string.
QString AppCommands::shortcut(Command command) const
{
    switch (command) {
    case Command::ShowLibrary:
        return QStringLiteral("Ctrl+L");
    case Command::OpenMedia:
        return QStringLiteral("Ctrl+O");
    case Command::ConnectToServer:
        return QStringLiteral("Ctrl+K");
    case Command::ConvertFiles:
        return QStringLiteral("Ctrl+Alt+K");
    case Command::ShowSettings:
        return QStringLiteral("Ctrl+,");
    case Command::Quit:
        return QStringLiteral("Ctrl+Q");
    case Command::CheckForUpdates:
    case Command::About:
        break;
    }
    return {};
}

QString AppCommands::legalTitle(LegalPage page, bool brief) const
{
    switch (page) {
    case LegalPage::Privacy:
        return brief ? tr("Privacy") : tr("Privacy Notice");
    case LegalPage::Terms:
        return brief ? tr("Terms") : tr("Terms of Service");
    case LegalPage::Acknowledgements:
        return tr("Acknowledgements");
    case LegalPage::Support:
        return tr("Contact Support…");
    }
    return {};
}

QUrl AppCommands::legalUrl(LegalPage page) const
{
    switch (page) {
    case LegalPage::Privacy:
        return Legal::privacy();
    case LegalPage::Terms:
        return Legal::terms();
    case LegalPage::Acknowledgements:
        return Legal::openSource();
    case LegalPage::Support:
        return Legal::support();
    }
    return {};
}

// Hands the page's URL to the desktop's default handler.
void AppCommands::openLegal(LegalPage page) const
{
    QDesktopServices::openUrl(legalUrl(page));
}
