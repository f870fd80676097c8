/*
 * Keeps at most one editor window, through the file-level pointer open. show() brings the existing
 * window forward if it already shows the same server; otherwise it closes that window and builds a
 * new editor and its QML window, passing the editor in. The prompt getters read the draft's kind,
 * so kindIndexChanged notifies all of them. closeEditor() clears open, hides the window, and
 * deletes the editor on a later event-loop turn; the window goes with the editor because a
 * unique_ptr holds it.
 */
#include "servers/NetworkServerEditor.h"

#include "core/MediaApp.h"
#include "servers/ServerNavigation.h"
#include "servers/ServerWindows.h"
#include "shares/NetworkServers.h"
#include "ui/QmlWindows.h"

#include <QCoreApplication>
#include <QQuickWindow>
#include <QTimer>

using namespace Qt::StringLiterals;
using NetworkShares::Kind;
using NetworkShares::Server;

namespace {

const QUrl windowQml(u"qrc:/qt/qml/ZentrovaMedia/Servers/NetworkServerEditorWindow.qml"_s);
// The one editor shown. closeEditor() and the destructor both clear it, so it never points at a
// deleted editor.
NetworkServerEditor *open = nullptr;

}  // namespace

NetworkServerEditor::NetworkServerEditor(NetworkServers &store, ServerNavigation &navigation,
                                         const std::optional<Server> &server, QObject *parent)
    : QObject(parent), m_store(store), m_navigation(navigation),
      m_draft(std::make_unique<ServerDraft>(store, server, this))
{
    // A saved server's id is kept; a new server leaves it empty.
    if (server)
        m_shownId = server->id;
    connect(m_draft.get(), &ServerDraft::kindChanged, this, &NetworkServerEditor::kindIndexChanged);
    connect(m_draft.get(), &ServerDraft::originalChanged, this, &NetworkServerEditor::titleChanged);
    // Suggestions come from the store's found hosts, so the list is re-read whenever discovery
    // changes them.
    connect(&store, &NetworkServers::foundChanged, this, &NetworkServerEditor::suggestionsChanged);
}

NetworkServerEditor::~NetworkServerEditor()
{
    // Covers an editor deleted without closeEditor(), such as at quit.
    if (open == this)
        open = nullptr;
}

bool NetworkServerEditor::showsServer(const std::optional<Server> &server) const
{
    // "No server" matches only an editor that shows no saved server and whose draft is still new.
    // Once that draft is no longer new, another Add opens a fresh editor.
    if (!server)
        return !m_shownId && m_draft->isNew();
    return m_shownId == server->id;
}

void NetworkServerEditor::show(NetworkServers &store, ServerNavigation &navigation, const std::optional<Server> &server)
{
    if (open && open->showsServer(server)) {
        QmlWindows::present(open->m_window.get());
        return;
    }
    // An editor for another server closes first; its deletion is deferred.
    if (open)
        open->closeEditor();
    ServerWindows::registerTypes();
    auto *editor = new NetworkServerEditor(store, navigation, server);
    // The window receives the editor as its editor property while it is created.
    QObject *root = QmlWindows::create(windowQml, {{u"editor"_s, QVariant::fromValue(editor)}});
    editor->m_window.reset(qobject_cast<QQuickWindow *>(root));
    // If the root is not a QQuickWindow, both objects are discarded and nothing opens; open is
    // already null from the close above.
    if (!editor->m_window) {
        delete root;
        delete editor;
        return;
    }
    open = editor;
    // Hiding the window with its own controls runs the same close path as Cancel.
    connect(editor->m_window.get(), &QWindow::visibleChanged, editor, [editor] {
        if (!editor->m_window->isVisible())
            editor->closeEditor();
    });
    // Windows go before the engine they were made with.
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, editor, [editor] { delete editor; });
    QmlWindows::present(editor->m_window.get());
}

NetworkServerEditor *NetworkServerEditor::current()
{
    return open;
}

QString NetworkServerEditor::title() const
{
    return m_draft->isNew() ? u"Add Server"_s : u"Edit Server"_s;
}

QStringList NetworkServerEditor::kindTitles()
{
    QStringList titles;
    // GVfs writes over FTP, so the picker does not call it read-only.
    for (Kind kind : NetworkShares::allKinds())
        titles << (kind == Kind::ftp ? u"FTP"_s : NetworkShares::title(kind));
    return titles;
}

int NetworkServerEditor::kindIndex() const
{
    // Gives -1 when the draft's kind is not in the list.
    return int(NetworkShares::allKinds().indexOf(m_draft->kind()));
}

void NetworkServerEditor::setKindIndex(int index)
{
    const QList<Kind> &kinds = NetworkShares::allKinds();
    // Out-of-range indexes, such as -1 from an empty picker, are ignored.
    if (index >= 0 && index < kinds.size())
        m_draft->setKind(kinds[index]);
}

QStringList NetworkServerEditor::suggestions() const
{
    QStringList items;
    // Row i matches entry i of suggestedHosts(), and pickSuggestion() relies on that; a pair
    // ("Den", "den-pc") shows as "Den · den-pc".
    for (const auto &[name, host] : m_store.suggestedHosts())
        items << name + u" · "_s + host;
    return items;
}

void NetworkServerEditor::pickSuggestion(int index)
{
    // The list is read again and bounds-checked, so an index into a list that has since shrunk
    // picks nothing.
    const auto hosts = m_store.suggestedHosts();
    if (index >= 0 && index < hosts.size())
        m_draft->pickSuggestion(hosts[index].first, hosts[index].second);
}

QString NetworkServerEditor::portPrompt() const
{
    return QString::number(NetworkShares::defaultPort(m_draft->kind())) + u" (default)"_s;
}

QString NetworkServerEditor::pathLabel() const
{
    const Kind kind = m_draft->kind();
    // SMB and AFP name a share; the other kinds name a path.
    return kind == Kind::smb || kind == Kind::afp ? u"Share"_s : u"Path"_s;
}

QString NetworkServerEditor::pathHint() const
{
    return NetworkShares::pathHint(m_draft->kind());
}

QString NetworkServerEditor::userPrompt() const
{
    return m_draft->kind() == Kind::smb ? u"The PC's Windows account (blank = guest)"_s
                                        : u"Blank = guest / anonymous"_s;
}

QString NetworkServerEditor::passwordPrompt() const
{
    return m_draft->kind() == Kind::sftp ? u"Blank = use your SSH key"_s : u"Saved in your keyring"_s;
}

QString NetworkServerEditor::namePrompt()
{
    return u"Shown in "_s + MediaApp::name() + u", e.g. Living Room PC"_s;
}

QString NetworkServerEditor::reconnectTitle()
{
    return u"Connect when "_s + MediaApp::name() + u" starts"_s;
}

void NetworkServerEditor::startBrowsing()
{
    m_store.startBrowsing();
}

void NetworkServerEditor::cancel()
{
    closeEditor();
}

void NetworkServerEditor::closeEditor()
{
    if (open == this)
        open = nullptr;
    emit closed();
    if (m_window) {
        // Hidden at once; gone on a later turn, after the click that closed it.
        QWindow *window = m_window.get();
        // Disconnected first so that hide() does not fire visibleChanged and re-enter
        // closeEditor().
        QObject::disconnect(window, nullptr, this, nullptr);
        window->hide();
        // Deleting the editor destroys the window too, through m_window.
        deleteLater();
    }
}

// Both navigation overrides forward to ServerNavigation and leave the editor open.
void NetworkServerEditor::openSftpBrowser(const Server &server)
{
    m_navigation.browseServer(server);
}

void NetworkServerEditor::openFolder(const QString &mountPoint)
{
    m_navigation.showLibraryFolder(mountPoint);
}
