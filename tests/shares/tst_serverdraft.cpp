/*
 * Unit tests of ServerDraft, the model behind the form for adding or editing a server, run against
 * the fixture's fake store. init builds a new store for every test function and row, and cleanup
 * drops it, so no saved servers or passwords carry over. The tests cover how address edits are
 * split into kind, host, port, path and user, and how the port is filtered. They also cover how
 * server() builds a Server, validity and its signal, and which password is stored on save. Connect
 * outcomes are checked through RecordedActions and the fake mounts, whose next field sets the code
 * and mount point the following mount returns.
 */
#include "StoreFixture.h"

#include "shares/ServerDraft.h"

#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
using Kind = NetworkShares::Kind;
using Server = NetworkShares::Server;
using State = NetworkShares::State;

namespace {

// Logs each action the draft asks for as one string, such as "close", "sftp box" or "folder
// /gvfs/media", so tests can compare the exact order.
class RecordedActions final : public ServerDraftActions
{
public:
    QStringList calls;
    void closeEditor() override { calls << u"close"_s; }
    void openSftpBrowser(const Server &server) override { calls << u"sftp "_s + server.host; }
    void openFolder(const QString &mountPoint) override { calls << u"folder "_s + mountPoint; }
};

}  // namespace

class TestServerDraft : public QObject, private StoreFixture
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void newDraft();
    void fromServer();
    void paste_data();
    void paste();
    void inputRules();
    void typedSchemeSetsTheKind_data();
    void typedSchemeSetsTheKind();
    void server_data();
    void server();
    void newDraftGetsFreshIds();
    void valid_data();
    void valid();
    void passwordRules();
    void connectOutcomes_data();
    void connectOutcomes();
    void connectAgainReplaces();
    void notifiesOnlyOnChange();
};

void TestServerDraft::init()
{
    makeStore();
}

void TestServerDraft::cleanup()
{
    dropStore();
}

void TestServerDraft::newDraft()
{
    // With no server given the draft is new: kind smb, reconnect on, and not valid because the
    // address is still empty.
    ServerDraft draft(*m_store, std::nullopt);
    QVERIFY(draft.isNew());
    QCOMPARE(draft.kind(), Kind::smb);
    QCOMPARE(draft.name(), u""_s);
    QCOMPARE(draft.port(), u""_s);
    QVERIFY(draft.reconnect());
    QVERIFY(!draft.passwordEdited());
    QVERIFY(!draft.testing());
    QCOMPARE(draft.message(), std::nullopt);
    QVERIFY(!draft.valid());
}

void TestServerDraft::fromServer()
{
    Server saved {Server::newId(), u"NAS"_s, Kind::afp, u"tc.local"_s, 548, u"Data"_s, u"anna"_s, false};
    m_store->save(saved, u"stored-pw"_s);
    ServerDraft edit(*m_store, saved);
    QVERIFY(!edit.isNew());
    QCOMPARE(edit.port(), u"548"_s);
    QVERIFY(!edit.reconnect());
    // The stored password arrives asynchronously, so the test waits for it; loading it does not
    // count as an edit.
    QVERIFY(QTest::qWaitFor([&] { return edit.password() == u"stored-pw"_s; }, 5000));
    QVERIFY(!edit.passwordEdited());

    // A filled-in server the store does not hold is new: reconnect on, no password.
    Server found = saved;
    // Same fields but an id the store has not saved, so the draft treats it as new.
    found.id = Server::newId();
    ServerDraft fresh(*m_store, found);
    QVERIFY(fresh.isNew());
    QVERIFY(fresh.reconnect());
    // Gives any password load time to happen; none may arrive for an unsaved id.
    QTest::qWait(50);
    QCOMPARE(fresh.password(), u""_s);
    QCOMPARE(fresh.address(), u"tc.local"_s);
}

void TestServerDraft::paste_data()
{
    QTest::addColumn<QString>("typedName");
    QTest::addColumn<QString>("typedPath");
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("name");

    // The URL supplies every field: the port as text, the path without its leading slash, and the
    // host as name because the name was empty.
    QTest::newRow("sftp url into empty form")
        << u""_s << u""_s << u"sftp://anna@box.lan:2222/home/anna/films"_s << int(Kind::sftp) << u"box.lan"_s
        << u"2222"_s << u"home/anna/films"_s << u"anna"_s << u"box.lan"_s;
    QTest::newRow("typed name kept") << u"My box"_s << u""_s << u"smb://nas/Media"_s << int(Kind::smb) << u"nas"_s
                                     << u""_s << u"Media"_s << u""_s << u"My box"_s;
    // A name that is itself a URL is replaced by the pasted host; a plain typed name is kept, as
    // in the row above.
    QTest::newRow("name that was a url replaced") << u"smb://x"_s << u""_s << u"ftp://files.lan"_s << int(Kind::ftp)
                                                  << u"files.lan"_s << u""_s << u""_s << u""_s << u"files.lan"_s;
    QTest::newRow("empty parsed path keeps typed path") << u""_s << u"Movies"_s << u"smb://nas"_s << int(Kind::smb)
                                                        << u"nas"_s << u""_s << u"Movies"_s << u""_s << u"nas"_s;
    // In a UNC path the first segment is the host and the rest is joined with "/" as the path.
    QTest::newRow("windows share path") << u""_s << u""_s << u"\\\\PC\\Media\\Films"_s << int(Kind::smb) << u"PC"_s
                                        << u""_s << u"Media/Films"_s << u""_s << u"PC"_s;
    // These last three rows are not split: a bare host, an unknown scheme, or a host starting with
    // "-" stays as typed, the kind stays smb, and no name is filled in.
    QTest::newRow("host only stays as typed") << u""_s << u""_s << u"nas.example.org"_s << int(Kind::smb)
                                              << u"nas.example.org"_s << u""_s << u""_s << u""_s << u""_s;
    QTest::newRow("unknown scheme stays as typed") << u""_s << u""_s << u"gopher://h/x"_s << int(Kind::smb)
                                                   << u"gopher://h/x"_s << u""_s << u""_s << u""_s << u""_s;
    QTest::newRow("unsafe host stays as typed") << u""_s << u""_s << u"sftp://-oProxyCommand=x/"_s << int(Kind::smb)
                                                << u"sftp://-oProxyCommand=x/"_s << u""_s << u""_s << u""_s << u""_s;
}

void TestServerDraft::paste()
{
    QFETCH(QString, typedName);
    QFETCH(QString, typedPath);
    QFETCH(QString, pasted);
    ServerDraft draft(*m_store, std::nullopt);
    draft.setName(typedName);
    draft.setPath(typedPath);
    // The setters above take values as given; editAddress is the user-input path that may split a
    // URL.
    draft.editAddress(pasted);  // a paste: applied at once
    QFETCH(int, kind);
    QFETCH(QString, address);
    QFETCH(QString, port);
    QFETCH(QString, path);
    QFETCH(QString, user);
    QFETCH(QString, name);
    QCOMPARE(int(draft.kind()), kind);
    QCOMPARE(draft.address(), address);
    QCOMPARE(draft.port(), port);
    QCOMPARE(draft.path(), path);
    QCOMPARE(draft.user(), user);
    QCOMPARE(draft.name(), name);
}

void TestServerDraft::inputRules()
{
    ServerDraft draft(*m_store, std::nullopt);
    // Typed one character at a time, a URL is not taken apart until submitted.
    for (const QChar c : u"smb://nas/x"_s)
        draft.editAddress(draft.address() + c);
    QCOMPARE(draft.address(), u"smb://nas/x"_s);
    draft.applyPastedAddress();
    QCOMPARE(draft.address(), u"nas"_s);
    QCOMPARE(draft.path(), u"x"_s);

    // editPort keeps digits only: "abc" leaves nothing and "2a1b2c1" leaves "2121".
    draft.editPort(u"abc"_s);
    QCOMPARE(draft.port(), u""_s);
    draft.editPort(u"2a1b2c1"_s);
    QCOMPARE(draft.port(), u"2121"_s);
    draft.editPassword(u"p"_s);
    QVERIFY(draft.passwordEdited());

    ServerDraft picked(*m_store, std::nullopt);
    picked.pickSuggestion(u"Living room"_s, u"10.0.0.5"_s);
    QCOMPARE(picked.address(), u"10.0.0.5"_s);
    QCOMPARE(picked.name(), u"Living room"_s);
    // The second pick changes the address, but the name chosen by the first pick stays.
    picked.pickSuggestion(u"Other"_s, u"10.0.0.6"_s);
    QCOMPARE(picked.name(), u"Living room"_s);
}

void TestServerDraft::typedSchemeSetsTheKind_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("before");  // the kind before the scheme is complete
    QTest::addColumn<int>("kind");  // the kind once all is typed
    QTest::addColumn<int>("at");  // characters typed when the kind changes; 0: never
    QTest::newRow("sftp") << u"sftp://box"_s << int(Kind::smb) << int(Kind::sftp) << 7;
    QTest::newRow("dav in capitals") << u"DAVS://cloud"_s << int(Kind::smb) << int(Kind::webdavs) << 7;
    QTest::newRow("windows share path") << u"\\\\PC\\Media"_s << int(Kind::ftp) << int(Kind::smb) << 2;
    QTest::newRow("plain host keeps the kind") << u"nas.local"_s << int(Kind::nfs) << int(Kind::nfs) << 0;
    QTest::newRow("unknown scheme keeps the kind") << u"gopher://h"_s << int(Kind::afp) << int(Kind::afp) << 0;
}

void TestServerDraft::typedSchemeSetsTheKind()
{
    QFETCH(QString, typed);
    QFETCH(int, before);
    QFETCH(int, kind);
    QFETCH(int, at);
    ServerDraft draft(*m_store, std::nullopt);
    draft.setKind(Kind(before));
    for (qsizetype n = 1; n <= typed.size(); ++n) {
        draft.editAddress(typed.left(n));
        const bool changed = at > 0 && n >= at;
        QCOMPARE(int(draft.kind()), changed ? kind : before);
    }
    QCOMPARE(draft.address(), typed);  // typed, not taken apart
}

void TestServerDraft::server_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expectedName");
    QTest::addColumn<std::optional<int>>("expectedPort");
    QTest::addColumn<QString>("expectedPath");

    // Name, port and path are trimmed of spaces and tabs when the Server is built.
    QTest::newRow("trimmed") << u" Box\t"_s << u" nas "_s << u"445"_s << u"\tMedia "_s << u"Box"_s << std::optional(445)
                             << u"Media"_s;
    // A blank name falls back to the address untrimmed (" nas "), while the host is trimmed.
    QTest::newRow("blank name takes the address as typed")
        << u"  "_s << u" nas "_s << u""_s << u""_s << u" nas "_s << std::optional<int>() << u""_s;
    // setPort does no filtering, unlike editPort, so the conversion in server() decides: signs are
    // accepted ("+22" gives 22, "-1" gives -1) and any letter gives no port.
    QTest::newRow("port zero") << u"n"_s << u"h"_s << u"0"_s << u""_s << u"n"_s << std::optional(0) << u""_s;
    QTest::newRow("port with plus") << u"n"_s << u"h"_s << u"+22"_s << u""_s << u"n"_s << std::optional(22) << u""_s;
    QTest::newRow("port with minus") << u"n"_s << u"h"_s << u"-1"_s << u""_s << u"n"_s << std::optional(-1) << u""_s;
    QTest::newRow("port of letters") << u"n"_s << u"h"_s << u"2x"_s << u""_s << u"n"_s << std::optional<int>() << u""_s;
}

void TestServerDraft::server()
{
    QFETCH(QString, name);
    QFETCH(QString, address);
    QFETCH(QString, port);
    QFETCH(QString, path);
    ServerDraft draft(*m_store, std::nullopt);
    draft.setName(name);
    draft.setAddress(address);
    draft.setPort(port);
    draft.setPath(path);
    draft.setUser(u" anna "_s);
    const Server built = draft.server();
    QFETCH(QString, expectedName);
    QFETCH(std::optional<int>, expectedPort);
    QFETCH(QString, expectedPath);
    QCOMPARE(built.name, expectedName);
    QCOMPARE(built.host, NetworkShares::trimBlanks(address));
    QCOMPARE(built.port, expectedPort);
    QCOMPARE(built.path, expectedPath);
    QCOMPARE(built.user, u"anna"_s);
    // A new draft starts with reconnect on, and server() carries it over.
    QVERIFY(built.reconnect);
}

void TestServerDraft::newDraftGetsFreshIds()
{
    ServerDraft fresh(*m_store, std::nullopt);
    // Each server() call on a new draft makes a new id, while a draft of a saved server keeps its
    // id after edits.
    QVERIFY(fresh.server().id != fresh.server().id);
    const Server saved {Server::newId(), u"n"_s, Kind::nfs, u"h"_s, std::nullopt, u"/e"_s, u""_s, true};
    m_store->save(saved, std::nullopt);
    ServerDraft edit(*m_store, saved);
    edit.setName(u"Renamed"_s);
    QCOMPARE(edit.server().id, saved.id);
}

void TestServerDraft::valid_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("valid");
    QTest::newRow("smb with share") << int(Kind::smb) << u"nas"_s << u""_s << u"Media"_s << true;
    QTest::newRow("smb without share") << int(Kind::smb) << u"nas"_s << u""_s << u" \t"_s << false;
    QTest::newRow("afp without share") << int(Kind::afp) << u"nas"_s << u""_s << u""_s << false;
    // smb, afp and nfs need a non-blank path; sftp and webdav do not.
    QTest::newRow("nfs without export") << int(Kind::nfs) << u"nas"_s << u""_s << u""_s << false;
    QTest::newRow("sftp without path") << int(Kind::sftp) << u"box"_s << u""_s << u""_s << true;
    QTest::newRow("webdav without path") << int(Kind::webdav) << u"dav"_s << u""_s << u""_s << true;
    QTest::newRow("ftp blank address") << int(Kind::ftp) << u"  "_s << u""_s << u""_s << false;
    QTest::newRow("port of letters") << int(Kind::ftp) << u"h"_s << u"ab"_s << u""_s << false;
    QTest::newRow("port zero") << int(Kind::ftp) << u"h"_s << u"0"_s << u""_s << true;
    // Only whether the port parses matters here: 0 and 99999 pass, and letters fail.
    QTest::newRow("port out of range is no concern here") << int(Kind::ftp) << u"h"_s << u"99999"_s << u""_s << true;
}

void TestServerDraft::valid()
{
    QFETCH(int, kind);
    QFETCH(QString, address);
    QFETCH(QString, port);
    QFETCH(QString, path);
    QFETCH(bool, valid);
    ServerDraft draft(*m_store, std::nullopt);
    QSignalSpy changed(&draft, &ServerDraft::validChanged);
    draft.setKind(Kind(kind));
    draft.setPort(port);
    draft.setPath(path);
    // The draft starts invalid and only the address can make it valid, so validChanged fires once
    // for valid rows and not at all otherwise.
    draft.setAddress(address);  // the address last: validity changes at most once
    QCOMPARE(draft.valid(), valid);
    QCOMPARE(changed.count(), valid ? 1 : 0);
}

void TestServerDraft::passwordRules()
{
    RecordedActions actions;
    // New server: the typed password (none typed: an empty one) is stored.
    ServerDraft fresh(*m_store, std::nullopt, &actions);
    fresh.setKind(Kind::sftp);
    fresh.setAddress(u"box"_s);
    fresh.editPassword(u"s3cret"_s);
    // save(false) only stores the server and asks to close the editor.
    fresh.save(false);
    QCOMPARE(actions.calls, QStringList {u"close"_s});
    const Server saved = m_store->saved().first();
    // Password writes are flushed before the fake keychain is read back.
    m_store->flushPasswords();
    QCOMPARE(m_passwords->get(saved.id).password, std::optional(u"s3cret"_s));

    // Saved server, password untouched: kept.
    ServerDraft edit(*m_store, saved, &actions);
    QVERIFY(QTest::qWaitFor([&] { return edit.password() == u"s3cret"_s; }, 5000));
    edit.setName(u"Box"_s);
    // The password was loaded but not edited, so the stored one is left as it is, and the same
    // record is updated in place.
    edit.save(false);
    m_store->flushPasswords();
    QCOMPARE(m_passwords->get(saved.id).password, std::optional(u"s3cret"_s));
    QCOMPARE(m_store->saved().size(), 1);
    QCOMPARE(m_store->saved().first().name, u"Box"_s);

    // Cleared: deleted.
    ServerDraft clear(*m_store, m_store->saved().first(), &actions);
    QVERIFY(QTest::qWaitFor([&] { return clear.password() == u"s3cret"_s; }, 5000));
    // An edited empty password deletes the stored one instead of storing an empty string.
    clear.editPassword(u""_s);
    clear.save(false);
    m_store->flushPasswords();
    // Nothing is stored for the id once the cleared password is flushed.
    QCOMPARE(m_passwords->get(saved.id).password, std::nullopt);
}

void TestServerDraft::connectOutcomes_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("calls");
    // On success the editor closes first, then the mount point is opened; sftp opens the browser
    // for the host instead.
    QTest::newRow("share mounts") << int(Kind::smb) << 0 << u""_s << QStringList {u"close"_s, u"folder /gvfs/media"_s};
    // A failure leaves the editor open and requests no actions; the code is mapped to the message
    // shown to the user.
    QTest::newRow("share fails") << int(Kind::smb) << 61
                                 << u"The server refused the connection. Is file sharing turned on, and is the port "
                                    "right?"_s
                                 << QStringList {};
    QTest::newRow("sftp lists") << int(Kind::sftp) << 0 << u""_s << QStringList {u"close"_s, u"sftp box"_s};
}

void TestServerDraft::connectOutcomes()
{
    QFETCH(int, kind);
    QFETCH(int, code);
    QFETCH(QString, message);
    QFETCH(QStringList, calls);
    FakeSftp sftp;
    m_store->setSftpListing(&sftp);
    m_mounts->next = {code, code == 0 ? u"/gvfs/media"_s : QString()};
    RecordedActions actions;
    ServerDraft draft(*m_store, std::nullopt, &actions);
    draft.setKind(Kind(kind));
    draft.setAddress(u"box"_s);
    draft.setPath(u"media"_s);
    draft.setUser(u"anna"_s);
    // save(true) stores the server and starts a connection; testing stays true until it finishes.
    draft.save(true);
    QVERIFY(draft.testing());
    QVERIFY(QTest::qWaitFor([&] { return !draft.testing(); }, 5000));
    QCOMPARE(draft.messageText(), message);
    QCOMPARE(actions.calls, calls);
    // The server is saved whatever the outcome.
    QCOMPARE(m_store->saved().size(), 1);
}

void TestServerDraft::connectAgainReplaces()
{
    // Code 13 makes the first attempt fail with the user name or password message.
    m_mounts->next = {13, {}};
    ServerDraft draft(*m_store, std::nullopt);
    draft.setAddress(u"nas"_s);
    draft.setPath(u"media"_s);
    draft.setUser(u"anna"_s);
    draft.editPassword(u"wrong"_s);
    draft.save(true);
    QVERIFY(QTest::qWaitFor([&] { return !draft.testing(); }, 5000));
    QCOMPARE(draft.messageText(), u"The server didn't accept the user name or password."_s);
    // The first attempt saved the server, so the draft now edits that record and the second save
    // replaces it rather than adding another.
    QVERIFY(!draft.isNew());
    draft.editPassword(u"right"_s);
    m_mounts->next = {0, u"/gvfs/media"_s};
    draft.save(true);
    QCOMPARE(draft.message(), std::nullopt);  // cleared when Connect is pressed
    QVERIFY(QTest::qWaitFor([&] { return !draft.testing(); }, 5000));
    QCOMPARE(m_store->saved().size(), 1);
    m_store->flushPasswords();
    QCOMPARE(m_passwords->get(m_store->saved().first().id).password, std::optional(u"right"_s));
    // The retry mounts with the newly typed password, and the same password is what ends up
    // stored.
    QCOMPARE(m_mounts->calls.last().password, std::optional(u"right"_s));
}

void TestServerDraft::notifiesOnlyOnChange()
{
    ServerDraft draft(*m_store, std::nullopt);
    QSignalSpy name(&draft, &ServerDraft::nameChanged);
    QSignalSpy kind(&draft, &ServerDraft::kindChanged);
    draft.setName(u"a"_s);
    draft.setName(u"a"_s);
    // smb is the default kind, so setting it again emits nothing; only the change to ftp counts,
    // as only the first setName does.
    draft.setKind(Kind::smb);
    draft.setKind(Kind::ftp);
    QCOMPARE(name.count(), 1);
    QCOMPARE(kind.count(), 1);
}

QTEST_GUILESS_MAIN(TestServerDraft)
#include "tst_serverdraft.moc"
