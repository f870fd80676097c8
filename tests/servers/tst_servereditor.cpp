/*
 * Drives NetworkServerEditor against a store built by StoreFixture, with FakeSftp answering SFTP
 * attempts and RecordingNavigation logging where the editor sends the user next. init gives each
 * slot a fresh store and clears the logged calls and any planted SFTP error. cleanup deletes
 * whatever editor NetworkServerEditor::current() still reports, then drops the store. Tests fill
 * the form through draft(). save(false) only saves, while save(true) also starts a connection
 * attempt, seen through testing(). Outcomes are read from current(), the store's saved list and
 * the navigation log.
 */
#include "servers/NetworkServerEditor.h"
#include "servers/ServerFakes.h"
#include "shares/StoreFixture.h"

#include <QGuiApplication>
#include <QPointer>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;
using NetworkShares::Kind;
using NetworkShares::Server;

// Registers Kind with QMetaType so QTest::addColumn<Kind> and QFETCH can carry it in data-driven
// rows.
Q_DECLARE_METATYPE(Kind)

// The editor window's controller on a real store with stand-ins at its platform
// seams: one window at a time, the form's prompts by kind, and where Save and
// Connect lead.
class TestServerEditor : public QObject, private StoreFixture
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void promptsFollowTheKind_data();
    void promptsFollowTheKind();
    void oneWindowAtATime();
    void saveClosesTheWindow();
    void connectLeadsOn_data();
    void connectLeadsOn();
    void longPastedAddressEndsInAMessage();

private:
    Server saved(const QString &name, Kind kind);

    // Given to the store in init through setSftpListing; setting its error makes the next SFTP
    // attempt fail with exactly that text.
    FakeSftp m_sftp;
    // Receives every window the editor would open next; init clears its calls so each slot sees
    // only its own.
    RecordingNavigation m_navigation;
};

void TestServerEditor::init()
{
    makeStore();
    m_store->setSftpListing(&m_sftp);
    m_store->setProbeTimeout(2000);
    m_navigation.calls.clear();
    // Clears an error planted by a failing connectLeadsOn row, so later SFTP attempts succeed.
    m_sftp.error.reset();
}

void TestServerEditor::cleanup()
{
    // Editors opened through show() outlive the slot that opened them; deleting the current one
    // here keeps the next slot's show() from finding and reusing it.
    if (NetworkServerEditor *open = NetworkServerEditor::current())
        delete open;
    dropStore();
}

// Stores a server directly, with no password (nullopt), the lower-cased name as host ("NAS" gives
// "nas") and path Media; returns the copy so a test can pass it to show().
Server TestServerEditor::saved(const QString &name, Kind kind)
{
    Server server;
    server.id = Server::newId();
    server.name = name;
    server.kind = kind;
    server.host = name.toLower();
    server.path = u"Media"_s;
    m_store->save(server, std::nullopt);
    return server;
}

// Each row pairs a kind with the texts its form must show; every kind but sftp uses the keyring
// password prompt, and every kind but smb uses the guest user prompt.
void TestServerEditor::promptsFollowTheKind_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("pathLabel");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    const QString guest = u"Blank = guest / anonymous"_s;
    const QString keyring = u"Saved in your keyring"_s;
    QTest::newRow("smb") << Kind::smb << u"445 (default)"_s << u"Share"_s
                         << u"The PC's Windows account (blank = guest)"_s << keyring;
    QTest::newRow("afp") << Kind::afp << u"548 (default)"_s << u"Share"_s << guest << keyring;
    QTest::newRow("nfs") << Kind::nfs << u"2049 (default)"_s << u"Path"_s << guest << keyring;
    QTest::newRow("webdavs") << Kind::webdavs << u"443 (default)"_s << u"Path"_s << guest << keyring;
    QTest::newRow("ftp") << Kind::ftp << u"21 (default)"_s << u"Path"_s << guest << keyring;
    QTest::newRow("sftp") << Kind::sftp << u"22 (default)"_s << u"Path"_s << guest << u"Blank = use your SSH key"_s;
}

void TestServerEditor::promptsFollowTheKind()
{
    QFETCH(Kind, kind);
    NetworkServerEditor editor(*m_store, m_navigation, std::nullopt);
    QSignalSpy changed(&editor, &NetworkServerEditor::kindIndexChanged);
    // A kind is picked by its index in allKinds(), the same order kindTitles() is checked against
    // below.
    editor.setKindIndex(int(NetworkShares::allKinds().indexOf(kind)));
    QCOMPARE(editor.draft()->kind(), kind);
    // A new editor starts on smb, so picking smb changes nothing and emits no kindIndexChanged;
    // any other kind emits it exactly once.
    QCOMPARE(changed.count(), kind == Kind::smb ? 0 : 1);
    QFETCH(QString, port);
    QFETCH(QString, pathLabel);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QCOMPARE(editor.portPrompt(), port);
    QCOMPARE(editor.pathLabel(), pathLabel);
    QCOMPARE(editor.pathHint(), NetworkShares::pathHint(kind));
    QCOMPARE(editor.userPrompt(), user);
    QCOMPARE(editor.passwordPrompt(), password);
    QCOMPARE(editor.kindTitles().size(), NetworkShares::allKinds().size());
    // The ftp row is checked against the literal "FTP", every other kind against
    // NetworkShares::title(kind).
    QCOMPARE(editor.kindTitles()[editor.kindIndex()], kind == Kind::ftp ? u"FTP"_s : NetworkShares::title(kind));
}

void TestServerEditor::oneWindowAtATime()
{
    const Server nas = saved(u"NAS"_s, Kind::smb);
    const Server box = saved(u"Box"_s, Kind::sftp);
    NetworkServerEditor::show(*m_store, m_navigation, nas);
    // A QPointer turns null once the editor object is destroyed, which the replacement check below
    // waits for.
    QPointer<NetworkServerEditor> first = NetworkServerEditor::current();
    QVERIFY(first);
    QVERIFY(first->window());
    QCOMPARE(first->window()->size(), QSize(520, 472));
    QCOMPARE(first->title(), u"Edit Server"_s);
    QCOMPARE(first->window()->title(), u"Edit Server"_s);
    // A typed change, used below to tell a reused window from a freshly made one.
    first->draft()->setName(u"typed"_s);
    // Asked again for the same server: the same window, edits kept.
    NetworkServerEditor::show(*m_store, m_navigation, nas);
    QCOMPARE(NetworkServerEditor::current(), first.data());
    QCOMPARE(first->draft()->name(), u"typed"_s);
    // Another server replaces it.
    QSignalSpy closed(first.data(), &NetworkServerEditor::closed);
    NetworkServerEditor::show(*m_store, m_navigation, box);
    // closed has already been emitted when show() returns, but the old object is only gone later,
    // hence the QTRY_VERIFY that follows.
    QCOMPARE(closed.count(), 1);
    QVERIFY(NetworkServerEditor::current() != first.data());
    QTRY_VERIFY(!first);
    // The new editor's draft starts from the saved Box server's fields.
    QCOMPARE(NetworkServerEditor::current()->draft()->name(), u"Box"_s);
    // A new server's editor comes forward as well when asked twice.
    NetworkServerEditor::show(*m_store, m_navigation, std::nullopt);
    NetworkServerEditor *fresh = NetworkServerEditor::current();
    QCOMPARE(fresh->title(), u"Add Server"_s);
    NetworkServerEditor::show(*m_store, m_navigation, std::nullopt);
    QCOMPARE(NetworkServerEditor::current(), fresh);
}

void TestServerEditor::saveClosesTheWindow()
{
    NetworkServerEditor::show(*m_store, m_navigation, std::nullopt);
    QPointer<NetworkServerEditor> editor = NetworkServerEditor::current();
    // One address fills kind, host, port and path of the draft; its port 2121 is what the store
    // ends up holding.
    editor->draft()->editAddress(u"ftp://127.0.0.1:2121/pub"_s);
    QVERIFY(editor->draft()->valid());
    // save(false) saves and closes without connecting, so current() is cleared at once and nothing
    // reaches navigation.
    editor->draft()->save(false);
    QCOMPARE(NetworkServerEditor::current(), nullptr);
    QTRY_VERIFY(!editor);
    QCOMPARE(m_store->saved().size(), 1);
    QCOMPARE(m_store->saved().first().port, std::optional(2121));
    QCOMPARE(m_navigation.calls, QStringList());
}

// Each row gives an address, whether FakeSftp should fail, and the single navigation call a
// successful Connect must log; a mounted share leads to the library at its mount folder.
void TestServerEditor::connectLeadsOn_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("fails");
    QTest::addColumn<QString>("call");
    QTest::newRow("sftp opens its browser") << u"sftp://box/films"_s << false << u"browse box"_s;
    QTest::newRow("a share opens in the library") << u"ftp://nas/pub"_s << false << u"library /run/user/gvfs/share"_s;
    QTest::newRow("a failure stays in the form") << u"sftp://box"_s << true << QString();
}

void TestServerEditor::connectLeadsOn()
{
    QFETCH(QString, address);
    QFETCH(bool, fails);
    QFETCH(QString, call);
    if (fails)
        m_sftp.error = u"That server name couldn't be found."_s;
    NetworkServerEditor::show(*m_store, m_navigation, std::nullopt);
    QPointer<NetworkServerEditor> editor = NetworkServerEditor::current();
    editor->draft()->editAddress(address);
    editor->draft()->save(true);
    // Testing starts before save(true) returns; the wait ends when the editor is gone (success
    // closes it) or testing has finished.
    QVERIFY(editor->draft()->testing());
    QTRY_VERIFY(!editor || !editor->draft()->testing());
    if (fails) {
        QVERIFY(editor);
        QCOMPARE(NetworkServerEditor::current(), editor.data());
        QCOMPARE(editor->draft()->messageText(), *m_sftp.error);
        QCOMPARE(m_navigation.calls, QStringList());
    } else {
        QCOMPARE(NetworkServerEditor::current(), nullptr);
        QCOMPARE(m_navigation.calls, QStringList {call});
    }
    // Connect saves first, so even a failed attempt leaves exactly one saved server.
    QCOMPARE(m_store->saved().size(), 1);
}

void TestServerEditor::longPastedAddressEndsInAMessage()
{
    NetworkServerEditor::show(*m_store, m_navigation, std::nullopt);
    QPointer<NetworkServerEditor> editor = NetworkServerEditor::current();
    editor->setKindIndex(int(NetworkShares::allKinds().indexOf(Kind::webdav)));
    // No dot: a name that would be looked up is never sent to a resolver.
    const QString pasted = u"http://"_s + QString(10000, u'a') + u"/x"_s;
    editor->draft()->editAddress(pasted);
    QVERIFY(editor->draft()->valid());
    editor->draft()->save(true);
    QTRY_VERIFY(!editor->draft()->testing());
    QVERIFY(editor);
    // The failure shows as a message in the same form instead of closing it.
    QVERIFY(!editor->draft()->messageText().isEmpty());
    QCOMPARE(NetworkServerEditor::current(), editor.data());
    QCOMPARE(m_store->saved().size(), 1);
    // m_mounts comes from StoreFixture; no calls there means the attempt ended before any mount
    // was tried.
    QCOMPARE(m_mounts->calls.size(), 0);
    // Still usable: a good address saves over the same server.
    editor->draft()->setAddress(u"dav.example"_s);
    // The same draft saves again, so the entry is replaced rather than added and the count stays
    // at one.
    editor->draft()->save(false);
    QCOMPARE(m_store->saved().size(), 1);
    QCOMPARE(m_store->saved().first().host, u"dav.example"_s);
}

// QTEST_MAIN builds the GUI application object that the editor's QQuickWindow needs.
QTEST_MAIN(TestServerEditor)
#include "tst_servereditor.moc"
