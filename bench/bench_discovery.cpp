// Time from starting to browse to the first server found and resolved, through
// AvahiBrowser beside `avahi-browse -rp` (its first resolved "=" line), both asking
// the same Avahi daemon in a private pair of network namespaces (root only).
// Usage: bench_discovery [ROUNDS=10]
#include "shares/DiscoveryNetwork.h"

#include "platform/AvahiBrowser.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>

namespace {

// The vector is taken by value and sorted, and the upper middle is used for an even count.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // At least one round is run, since atoi of a non-number gives 0 and max raises it to 1; this
    // also keeps max_element below on non-empty vectors.
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    if (!ShareServers::isRoot()) {
        std::fprintf(stderr, "network namespaces need root\n");
        return 1;
    }
    ShareServers::DiscoveryNetwork network;
    // One _smb._tcp service on port 445 named "Bench NAS" is published in the namespaces, and any
    // setup failure ends the program with 1.
    if (!network.start() || !network.publish(false, QStringLiteral("Bench NAS"), QStringLiteral("_smb._tcp"), 445)) {
        std::fprintf(stderr, "could not set up the namespaces\n");
        return 1;
    }
    // Pointing the system bus at the namespace's bus makes both AvahiBrowser and the avahi-browse
    // child, which inherits the environment, ask the same daemon.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", network.hereBus());

    std::vector<double> ours, theirs;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        {
            // The browser lives only inside this block, so it is gone before avahi-browse starts
            // and each round begins with no browser running.
            AvahiBrowser browser;
            bool found = false;
            QObject::connect(&browser, &ServiceBrowser::resolved,
                             [&](const ServiceBrowser::Service &service) { found |= !service.local; });
            timer.start();
            browser.start({QStringLiteral("_smb._tcp")});
            // Events are handled in passes of at most 50 ms until a service is found or 20 s pass;
            // a round that finds nothing exits with 1.
            while (!found && timer.elapsed() < 20000)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
            if (!found)
                return 1;
            ours.push_back(timer.nsecsElapsed() / 1e6);
        }
        QProcess browse;
        timer.start();
        browse.start(QStringLiteral("avahi-browse"), {QStringLiteral("-rp"), QStringLiteral("_smb._tcp")});
        QByteArray out;
        // In -p output a resolved service is a line beginning with '=', found either at the start
        // of the output or after a newline. After 20 s the loop ends and that time is recorded
        // anyway.
        while (!out.contains("\n=") && !out.startsWith("=") && timer.elapsed() < 20000) {
            browse.waitForReadyRead(50);
            out += browse.readAllStandardOutput();
        }
        theirs.push_back(timer.nsecsElapsed() / 1e6);
        // avahi-browse keeps browsing until stopped, so it is killed and reaped before the next
        // round.
        browse.kill();
        browse.waitForFinished();
    }
    std::printf("rounds %d\nAvahiBrowser first resolved: median %.1f ms, max %.1f ms\n"
                "avahi-browse -rp first '=':  median %.1f ms, max %.1f ms\n",
                rounds, median(ours), *std::max_element(ours.begin(), ours.end()), median(theirs),
                *std::max_element(theirs.begin(), theirs.end()));
    return 0;
}
