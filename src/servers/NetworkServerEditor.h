#pragma once

#include "shares/ServerDraft.h"
#include "shares/ServerTypes.h"

#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <memory>

class NetworkServers;
class QQuickWindow;
class ServerNavigation;

// The Add Server / Edit Server window: one at a time, 520 × 472. Owns the draft
// the form edits and answers the draft's Save and Connect; the form's choices and
// prompts follow the kind chosen.
class NetworkServerEditor : public QObject, public ServerDraftActions
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by NetworkServerEditor::show")
    Q_PROPERTY(ServerDraft *draft READ draft CONSTANT)
    Q_PROPERTY(QString title READ title NOTIFY titleChanged)
    Q_PROPERTY(QStringList kindTitles READ kindTitles CONSTANT)
    Q_PROPERTY(int kindIndex READ kindIndex WRITE setKindIndex NOTIFY kindIndexChanged)
    Q_PROPERTY(QStringList suggestions READ suggestions NOTIFY suggestionsChanged)
    Q_PROPERTY(QString portPrompt READ portPrompt NOTIFY kindIndexChanged)
    Q_PROPERTY(QString pathLabel READ pathLabel NOTIFY kindIndexChanged)
    Q_PROPERTY(QString pathHint READ pathHint NOTIFY kindIndexChanged)
    Q_PROPERTY(QString userPrompt READ userPrompt NOTIFY kindIndexChanged)
    Q_PROPERTY(QString passwordPrompt READ passwordPrompt NOTIFY kindIndexChanged)
    Q_PROPERTY(QString namePrompt READ namePrompt CONSTANT)
    Q_PROPERTY(QString reconnectTitle READ reconnectTitle CONSTANT)

public:
    NetworkServerEditor(NetworkServers &store, ServerNavigation &navigation,
                        const std::optional<NetworkShares::Server> &server, QObject *parent = nullptr);
    ~NetworkServerEditor() override;

    // Opens the editor for `server` (none: a new one). An editor already open for
    // the same server comes forward; one for another server gives way to it.
    static void show(NetworkServers &store, ServerNavigation &navigation,
                     const std::optional<NetworkShares::Server> &server);
    static NetworkServerEditor *current();

    ServerDraft *draft() const { return m_draft.get(); }
    QQuickWindow *window() const { return m_window.get(); }
    QString title() const;
    static QStringList kindTitles();
    int kindIndex() const;
    void setKindIndex(int index);
    QStringList suggestions() const;
    QString portPrompt() const;
    QString pathLabel() const;
    QString pathHint() const;
    QString userPrompt() const;
    QString passwordPrompt() const;
    static QString namePrompt();
    static QString reconnectTitle();

    Q_INVOKABLE void pickSuggestion(int index);
    Q_INVOKABLE void startBrowsing();
    Q_INVOKABLE void cancel();

    void closeEditor() override;
    void openSftpBrowser(const NetworkShares::Server &server) override;
    void openFolder(const QString &mountPoint) override;

signals:
    void titleChanged();
    void kindIndexChanged();
    void suggestionsChanged();
    // The window went (tests watch for it without a screen).
    void closed();

private:
    bool showsServer(const std::optional<NetworkShares::Server> &server) const;

    NetworkServers &m_store;
    ServerNavigation &m_navigation;
    std::optional<QString> m_shownId;  // the saved server shown, if any
    std::unique_ptr<ServerDraft> m_draft;
    std::unique_ptr<QQuickWindow> m_window;
};
