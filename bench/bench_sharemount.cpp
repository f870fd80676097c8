// Connecting a local FTP share through the store (probe and mount through GVfs)
// beside `gio mount` of the same URL, each followed by an unmount that is not
// timed. Both run against the same pyftpdlib server in a private GVfs session.
// Usage: bench_sharemount [ROUNDS=15]
#include "shares/ShareFakes.h"
#include "shares/ShareServers.h"

#include "core/Preferences.h"
#include "platform/GioShareMounts.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>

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
    QTemporaryDir home, root;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path()));
    ShareServers::Gvfs gvfs;
    ShareServers::FtpServer ftp;
    if (!gvfs.start()
        || !ftp.start(root.path(), QStringLiteral("anna"), QStringLiteral("pw"), true,
                      home.path() + QStringLiteral("/ftp.log"))) {
        std::fprintf(stderr, "could not start GVfs or the FTP server\n");
        return 1;
    }
    const QString url = QStringLiteral("ftp://127.0.0.1:%1/").arg(ftp.port());

    Preferences preferences(home.path() + QStringLiteral("/prefs.json"));
    MemoryPasswords passwords;
    GioShareMounts mounts;
    NetworkServers store(preferences, passwords, mounts);
    const NetworkShares::Server server {NetworkShares::Server::newId(),
                                        QStringLiteral("FTP"),
                                        NetworkShares::Kind::ftp,
                                        QStringLiteral("127.0.0.1"),
                                        ftp.port(),
                                        {},
                                        {},
                                        false};
    store.save(server, std::nullopt);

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
        QCoreApplication::processEvents();
    }
    std::printf("rounds %d\nstore connect (probe + mount): median %.1f ms, min %.1f ms\n"
                "gio mount -a:                  median %.1f ms, min %.1f ms\nratio %.3f\n",
                rounds, median(ours), *std::min_element(ours.begin(), ours.end()), median(theirs),
                *std::min_element(theirs.begin(), theirs.end()), median(ours) / median(theirs));
    return 0;
}
