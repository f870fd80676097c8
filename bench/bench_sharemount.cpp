// Connecting a local share through the store (probe, mount through GVfs, the start
// folder looked up) beside `gio mount` of the same URL, each followed by an unmount
// that is not timed. Both run against the same server (pyftpdlib, lighttpd for
// WebDAV, smbd's guest share, nfs-ganesha's export) in a private GVfs session.
// Usage: bench_sharemount [ROUNDS=15] [KIND=ftp|webdav|smb|nfs] [FOLDER]
#include "shares/ShareFakes.h"
#include "shares/ShareServers.h"

#include "core/Preferences.h"
#include "platform/GioShareMounts.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>

#include <sys/stat.h>

namespace {

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

bool gio(const QStringList &args)
{
    QProcess process;
    process.start(QStringLiteral("gio"), args);
    return process.waitForFinished(60000) && process.exitCode() == 0;
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 15;
    const QByteArray kindName = argc > 2 ? QByteArray(argv[2]) : QByteArray("ftp");
    const bool dav = kindName == "webdav";
    const QString folder = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();
    QTemporaryDir home, root;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path()));
    ::chmod(QFile::encodeName(root.path()).constData(), 0755);  // smbd's guest and ganesha read it
    if (!folder.isEmpty())
        QDir(root.path()).mkpath(folder);
    ShareServers::Gvfs gvfs;
    ShareServers::FtpServer ftp;
    ShareServers::DavServer davServer;
    ShareServers::SmbServer smb;
    ShareServers::NfsServer nfs;
    if (!gvfs.start()) {
        std::fprintf(stderr, "could not start GVfs\n");
        return 1;
    }
    bool served = false;
    std::optional<int> port;
    QString path = folder;
    NetworkShares::Kind kind = NetworkShares::Kind::ftp;
    if (dav) {
        served = davServer.start(root.path(), home.path());
        port = davServer.port();
        kind = NetworkShares::Kind::webdav;
    } else if (kindName == "smb") {
        served = smb.start(root.path(), QStringLiteral("pw"));
        port = smb.port();
        kind = NetworkShares::Kind::smb;
        path = folder.isEmpty() ? QStringLiteral("media") : QStringLiteral("media/") + folder;
    } else if (kindName == "nfs") {
        served = nfs.start(root.path());
        kind = NetworkShares::Kind::nfs;  // the portmapper says where
        path = folder.isEmpty() ? root.path() : root.path() + u'/' + folder;
    } else {
        served = ftp.start(root.path(), QStringLiteral("anna"), QStringLiteral("pw"), true,
                           home.path() + QStringLiteral("/ftp.log"));
        port = ftp.port();
    }
    if (!served) {
        std::fprintf(stderr, "could not start the %s server\n", kindName.constData());
        return 1;
    }

    Preferences preferences(home.path() + QStringLiteral("/prefs.json"));
    MemoryPasswords passwords;
    GioShareMounts mounts;
    NetworkServers store(preferences, passwords, mounts);
    const NetworkShares::Server server {NetworkShares::Server::newId(),
                                        QStringLiteral("Share"),
                                        kind,
                                        QStringLiteral("127.0.0.1"),
                                        port,
                                        path,
                                        {},
                                        false};
    store.save(server, std::nullopt);
    // GVfs's own WebDAV mount fails on a folder the server redirects (lighttpd does):
    // `gio mount` gets the server's root then, which the store mounts first too.
    QUrl address = *NetworkServers::url(server);
    if (dav)
        address.setPath({});
    const QString url = address.toString();
    std::printf("store: %s\ngio mount -a: %s\n", qPrintable(NetworkServers::url(server)->toString()), qPrintable(url));

    std::vector<double> ours, theirs;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        bool finished = false;
        timer.start();
        store.connect(server, [&] { finished = true; });
        while (!finished)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        ours.push_back(timer.nsecsElapsed() / 1e6);
        if (store.state(server).phase != NetworkShares::State::Phase::connected) {
            std::fprintf(stderr, "connect failed: %s\n", qPrintable(store.state(server).message));
            return 1;
        }
        store.disconnect(server);
        while (store.state(server).phase != NetworkShares::State::Phase::idle)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);

        timer.start();
        if (!gio({QStringLiteral("mount"), QStringLiteral("-a"), url})) {
            std::fprintf(stderr, "gio mount failed\n");
            return 1;
        }
        theirs.push_back(timer.nsecsElapsed() / 1e6);
        gio({QStringLiteral("mount"), QStringLiteral("-u"), url});
        // A share mounted again within 1.5 s of its unmount waits for the FUSE folder
        // to settle (GioShareMounts): untimed, the next round starts after that.
        QElapsedTimer pause;
        pause.start();
        while (pause.elapsed() < 2000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    }
    std::printf("rounds %d\nstore connect (probe + mount): median %.1f ms, min %.1f ms\n"
                "gio mount -a:                  median %.1f ms, min %.1f ms\nratio %.3f\n",
                rounds, median(ours), *std::min_element(ours.begin(), ours.end()), median(theirs),
                *std::min_element(theirs.begin(), theirs.end()), median(ours) / median(theirs));
    return 0;
}
