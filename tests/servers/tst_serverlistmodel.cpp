/*
 * Checks ServerListModel, the model behind the Servers tab, against a store built by StoreFixture,
 * with FakeBrowser feeding network discoveries and FakeSftp answering SFTP. Rows come from servers
 * saved in the store, followed by found services that match no saved server. Actions take a row
 * number and either change the store or go out through RecordingNavigation. init builds a new
 * store and a new model for each slot, and cleanup destroys the model before the store. Checks
 * read roles through value() and watch signals to confirm that rows change in place rather than
 * through a model reset.
 */
#include "servers/ServerFakes.h"
#include "servers/ServerListModel.h"
#include "shares/StoreFixture.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;
using NetworkShares::Kind;
using NetworkShares::Server;

namespace {

// Builds an unsaved server with a fresh id; only smb gets a path (Media), and the port stays empty
// unless one is given.
Server server(const QString &name, Kind kind, const QString &host, std::optional<int> port = {})
{
    Server s;
    s.id = Server::newId();
    s.name = name;
    s.kind = kind;
    s.host = host;
    s.port = port;
    s.path = kind == Kind::smb ? u"Media"_s : QString();
    return s;
}

}  // namespace

// The Servers tab's rows on a real store with stand-ins at its platform seams.
class TestServerListModel : public QObject, private StoreFixture
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void emptyUntilSomethingIsFound();
    void savedRowsFollowTheirState();
    void foundRowsOfferAdding();
    void actionsReachTheirServer();
    void copyAddress_data();
    void copyAddress();
    void removingDropsTheRowAndPassword();
    void rowsChangeInPlace();

private:
    // Reads one role of one row through the model's own index(), the way a view would.
    QVariant value(int row, int role) const { return m_rows->data(m_rows->index(row), role); }

    // Discovery source handed to makeStore; emitting its resolved signal delivers a found service.
    FakeBrowser m_browser;
    FakeSftp m_sftp;
    RecordingNavigation m_navigation;
    // Kept by pointer so init can rebuild it on each new store and cleanup can destroy it before
    // the store goes.
    std::unique_ptr<ServerListModel> m_rows;
};

void TestServerListModel::init()
{
    makeStore(&m_browser);
    m_store->setSftpListing(&m_sftp);
    m_navigation.calls.clear();
    m_rows = std::make_unique<ServerListModel>(*m_store, m_navigation);
}

void TestServerListModel::cleanup()
{
    // The model was built from the store, so it is destroyed before dropStore.
    m_rows.reset();
    dropStore();
}

void TestServerListModel::emptyUntilSomethingIsFound()
{
    QVERIFY(m_rows->empty());
    QCOMPARE(m_rows->rowCount(), 0);
    // FakeBrowser counts starts, which shows that the request reached the browser.
    m_rows->startBrowsing();
    QCOMPARE(m_browser.starts, 1);
    QSignalSpy emptied(m_rows.get(), &ServerListModel::emptyChanged);
    // The fields are name, service type, address, port and a flag; a true flag marks this
    // computer's own service, which foundRowsOfferAdding shows is never listed.
    emit m_browser.resolved({u"Den"_s, u"_smb._tcp"_s, u"10.0.0.7"_s, 445, false});
    QVERIFY(!m_rows->empty());
    QCOMPARE(emptied.count(), 1);
    // A second finding keeps it non-empty: no further change is told.
    emit m_browser.resolved({u"Den"_s, u"_sftp-ssh._tcp"_s, u"10.0.0.7"_s, 22, false});
    QCOMPARE(emptied.count(), 1);
    // The same host under two service types gives two rows, one per kind.
    QCOMPARE(m_rows->rowCount(), 2);
}

void TestServerListModel::savedRowsFollowTheirState()
{
    const Server share = server(u"NAS"_s, Kind::smb, u"nas"_s);
    const Server sftp = server(u"Box"_s, Kind::sftp, u"box"_s);
    m_store->save(share, std::nullopt);
    m_store->save(sftp, std::nullopt);
    QCOMPARE(m_rows->rowCount(), 2);
    QCOMPARE(value(0, ServerListModel::NameRole).toString(), u"NAS"_s);
    // An idle caption is the kind title, then host and path.
    QCOMPARE(value(0, ServerListModel::CaptionRole).toString(), u"SMB · nas/Media"_s);
    QVERIFY(value(0, ServerListModel::CanConnectRole).toBool());

    QSignalSpy changed(m_rows.get(), &QAbstractItemModel::dataChanged);
    QSignalSpy reset(m_rows.get(), &QAbstractItemModel::modelReset);
    // Connecting is asynchronous: the row is busy at once and shows connected only later, hence
    // QTRY.
    m_rows->connectServer(0);
    QVERIFY(value(0, ServerListModel::BusyRole).toBool());
    QTRY_VERIFY(value(0, ServerListModel::CanDisconnectRole).toBool());
    QVERIFY(value(0, ServerListModel::CanOpenRole).toBool());
    QCOMPARE(value(0, ServerListModel::ToneRole).value<ServerListModel::Tone>(), ServerListModel::Tone::Connected);
    QCOMPARE(value(0, ServerListModel::CaptionRole).toString(), u"Connected · /run/user/gvfs/share · SMB"_s);
    // At least two dataChanged emissions, one for busy and one for connected.
    QVERIFY(changed.count() >= 2);
    QCOMPARE(reset.count(), 0);  // states redraw the rows in place

    // A planted error makes the next connection of the sftp row fail, with that text as its
    // caption, and Connect is offered again.
    m_sftp.error = u"The server didn't accept the user name, password or SSH key."_s;
    m_rows->connectServer(1);
    QTRY_COMPARE(value(1, ServerListModel::ToneRole).value<ServerListModel::Tone>(), ServerListModel::Tone::Failed);
    QCOMPARE(value(1, ServerListModel::CaptionRole).toString(), *m_sftp.error);
    QVERIFY(value(1, ServerListModel::CanConnectRole).toBool());
    m_sftp.error.reset();
    m_rows->connectServer(1);
    QTRY_VERIFY(value(1, ServerListModel::CanBrowseRole).toBool());
    QCOMPARE(value(1, ServerListModel::CaptionRole).toString(), u"Connected · SFTP"_s);

    // A password the keyring refused: the row says so, even once connected.
    m_passwords->problem = u"The password wasn't saved: the keyring is locked. It's kept until you quit."_s;
    m_store->save(share, u"pw"_s);
    QTRY_COMPARE(value(0, ServerListModel::CaptionRole).toString(), *m_passwords->problem);
    QCOMPARE(value(0, ServerListModel::ToneRole).value<ServerListModel::Tone>(), ServerListModel::Tone::Failed);
}

void TestServerListModel::foundRowsOfferAdding()
{
    m_store->save(server(u"Saved"_s, Kind::smb, u"10.0.0.1"_s), std::nullopt);
    emit m_browser.resolved({u"Known"_s, u"_smb._tcp"_s, u"10.0.0.1"_s, 445, false});
    emit m_browser.resolved({u"Mine"_s, u"_smb._tcp"_s, u"10.0.0.3"_s, 445, true});
    emit m_browser.resolved({u"Attic"_s, u"_ftp._tcp"_s, u"10.0.0.4"_s, 2121, false});
    // The saved one's twin and this computer's own service are not offered.
    QCOMPARE(m_rows->rowCount(), 2);
    QVERIFY(value(1, ServerListModel::FoundRole).toBool());
    QCOMPARE(value(1, ServerListModel::CaptionRole).toString(), u"Found on your network · FTP · 10.0.0.4"_s);
    // addFound opens the editor on an unsaved server built from the found row; 2121 survives
    // because it is not ftp's own port.
    m_rows->addFound(1);
    QCOMPARE(m_navigation.calls, QStringList {u"edit Attic"_s});
    QVERIFY(m_navigation.edited);
    QCOMPARE(m_navigation.edited->port, std::optional(2121));
    QCOMPARE(m_navigation.edited->kind, Kind::ftp);
    // Nothing of a saved server's actions reaches a found row.
    m_rows->connectServer(1);
    m_rows->edit(1);
    m_rows->remove(1);
    // Only addFound's single edit call was logged, and the store still holds one server.
    QCOMPARE(m_navigation.calls.size(), 1);
    QCOMPARE(m_store->saved().size(), 1);
}

void TestServerListModel::actionsReachTheirServer()
{
    m_store->save(server(u"NAS"_s, Kind::smb, u"nas"_s), std::nullopt);
    m_store->save(server(u"Box"_s, Kind::sftp, u"box"_s), std::nullopt);
    m_rows->openInLibrary(0);  // not connected: nothing to open
    m_rows->connectServer(0);
    QTRY_VERIFY(value(0, ServerListModel::CanOpenRole).toBool());
    m_rows->openInLibrary(0);
    m_rows->openInFileManager(0);
    m_rows->browse(1);
    m_rows->edit(0);
    m_rows->addServer();
    m_rows->showLibrary();
    m_rows->edit(7);  // a row that went: nothing
    // Calls are compared in order, so the list also proves each action named its own row's server
    // and that the not-yet-connected open and the out-of-range edit added nothing.
    QCOMPARE(m_navigation.calls,
             (QStringList {u"library /run/user/gvfs/share"_s, u"files /run/user/gvfs/share"_s, u"browse Box"_s,
                           u"edit NAS"_s, u"edit new"_s, u"library"_s}));
    // setReconnect writes straight to the stored server, and the row's role follows it.
    m_rows->setReconnect(1, true);
    QVERIFY(m_store->saved()[1].reconnect);
    QVERIFY(value(1, ServerListModel::ReconnectRole).toBool());
    m_rows->disconnectServer(0);
    QTRY_VERIFY(value(0, ServerListModel::CanConnectRole).toBool());
}

void TestServerListModel::copyAddress_data()
{
    QTest::addColumn<Server>("server");
    QTest::addColumn<QString>("address");
    QTest::newRow("smb on its own port") << server(u"a"_s, Kind::smb, u"nas"_s, 4455) << u"smb://nas:4455/Media"_s;
    QTest::newRow("default port left out") << server(u"a"_s, Kind::ftp, u"127.0.0.1"_s, 21) << u"ftp://127.0.0.1"_s;
    QTest::newRow("ipv6") << server(u"a"_s, Kind::sftp, u"::1"_s) << u"sftp://[::1]"_s;
    QTest::newRow("no url") << server(u"a"_s, Kind::webdav, u"bad host"_s) << QString();
}

void TestServerListModel::copyAddress()
{
    QFETCH(Server, server);
    QFETCH(QString, address);
    m_store->save(server, std::nullopt);
    // Seeds the clipboard so a row that copies nothing can be told apart from one that copied an
    // empty string.
    QGuiApplication::clipboard()->setText(u"before"_s);
    QCOMPARE(value(0, ServerListModel::CanCopyRole).toBool(), !address.isEmpty());
    m_rows->copyAddress(0);
    QCOMPARE(QGuiApplication::clipboard()->text(), address.isEmpty() ? u"before"_s : address);
}

void TestServerListModel::removingDropsTheRowAndPassword()
{
    const Server share = server(u"NAS"_s, Kind::smb, u"nas"_s);
    // flushPasswords runs before and after remove so both the stored password and its deletion
    // reach m_passwords before it is read.
    m_store->save(share, u"secret"_s);
    m_store->flushPasswords();
    m_rows->connectServer(0);
    QTRY_VERIFY(value(0, ServerListModel::CanDisconnectRole).toBool());
    QSignalSpy emptied(m_rows.get(), &ServerListModel::emptyChanged);
    // Removing a connected server unmounts it (see unmountCalls), and emptying the list emits
    // emptyChanged exactly once.
    m_rows->remove(0);
    QCOMPARE(m_rows->rowCount(), 0);
    QVERIFY(m_rows->empty());
    QCOMPARE(emptied.count(), 1);
    QCOMPARE(m_mounts->unmountCalls, QList<QString> {u"/run/user/gvfs/share"_s});
    m_store->flushPasswords();
    QCOMPARE(m_passwords->get(share.id).password, std::nullopt);
}

void TestServerListModel::rowsChangeInPlace()
{
    const Server a = server(u"A"_s, Kind::smb, u"nas"_s);
    const Server b = server(u"B"_s, Kind::ftp, u"ftp.lan"_s);
    m_store->save(a, std::nullopt);
    m_store->save(b, std::nullopt);
    QSignalSpy resets(m_rows.get(), &QAbstractItemModel::modelReset);
    // Held as a row menu or a confirmation would hold its row.
    const QPersistentModelIndex rowB = m_rows->index(1);

    emit m_browser.resolved({u"Den"_s, u"_smb._tcp"_s, u"10.0.0.7"_s, 445, false});
    emit m_browser.resolved({u"Attic"_s, u"_smb._tcp"_s, u"10.0.0.8"_s, 445, false});
    const Server c = server(u"C"_s, Kind::nfs, u"10.0.0.9"_s);
    m_store->save(c, std::nullopt);
    Server renamed = b;
    renamed.name = u"B two"_s;
    m_store->save(renamed, std::nullopt);
    m_store->remove(a);
    m_store->save(server(u"Den saved"_s, Kind::smb, u"10.0.0.7"_s), std::nullopt);  // no longer offered

    // No resets through adds, a rename, a removal and found rows, so views keep their persistent
    // indexes.
    QCOMPARE(resets.count(), 0);
    QStringList names;
    for (int row = 0; row < m_rows->rowCount(); ++row)
        names << value(row, ServerListModel::NameRole).toString();
    // Saved rows come first in saving order, found rows after; Den left once a saved server took
    // its address.
    QCOMPARE(names, (QStringList {u"B two"_s, u"C"_s, u"Den saved"_s, u"Attic"_s}));
    QVERIFY(rowB.isValid());
    // B moved from row 1 to row 0 when A was removed, and the persistent index moved with it.
    QCOMPARE(rowB.row(), 0);
    QCOMPARE(rowB.data(ServerListModel::NameRole).toString(), u"B two"_s);
}

QTEST_MAIN(TestServerListModel)
#include "tst_serverlistmodel.moc"
