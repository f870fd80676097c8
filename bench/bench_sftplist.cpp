// Listing an SFTP folder of 1,000 entries: SFTPClient::list (the tool, the parse
// and the sort) beside the bare tool run with the same arguments, environment and
// batch command, its output read to the end. Both talk to a throwaway sshd on
// loopback with a throwaway user (root only, as in the tests). Rounds alternate;
// medians are compared.
//
// Usage: bench_sftplist [ROUNDS=21] [ENTRIES=1000]

#include "shares/SFTPClient.h"
#include "support/SshServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcessEnvironment>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// The tool as a shell would run it: spawn, command on stdin, stdout read to its end.
// Returns the output, nothing on failure.
std::optional<QByteArray> bareList(const QStringList &arguments, const QProcessEnvironment &environment,
                                   const QByteArray &command)
{
    std::vector<QByteArray> argStore {QByteArray("/usr/bin/sftp")};
    for (const QString &arg : arguments)
        argStore.push_back(arg.toUtf8());
    std::vector<QByteArray> envStore;
    for (const QString &pair : environment.toStringList())
        envStore.push_back(pair.toUtf8());
    std::vector<char *> argv, envp;
    for (QByteArray &a : argStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (QByteArray &e : envStore)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
        return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    if (spawned != 0)
        return std::nullopt;
    (void)!::write(in[1], command.constData(), command.size());
    ::close(in[1]);
    QByteArray output;
    char buffer[65536];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
        output.append(buffer, n);
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return output;
}

// CPU seconds (user + system) of this process and of its waited-for children, in ms.
double cpuMs(int who)
{
    rusage usage {};
    getrusage(who, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3
        + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

double cpuNow()
{
    return cpuMs(RUSAGE_SELF) + cpuMs(RUSAGE_CHILDREN);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Run from the build tree: the askpass program is in its resources folder.
    if (qEnvironmentVariableIsEmpty("ZENTROVA_MEDIA_RESOURCES"))
        qputenv("ZENTROVA_MEDIA_RESOURCES", QFile::encodeName(app.applicationDirPath() + u"/../resources"_s));
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 21;
    const int count = argc > 2 ? std::max(1, atoi(argv[2])) : 1000;
    const QString password = u"bench pass \"ü\""_s;

    SshServer server;
    if (const QString problem = server.start(password); !problem.isEmpty()) {
        fprintf(stderr, "no server: %s\n", qPrintable(problem));
        return 1;
    }
    for (int i = 0; i < count; ++i)
        if (!server.put(u"many/clip %1 with a longer name.mkv"_s.arg(i, 4, 10, QChar(u'0')), "0123456789")) {
            fprintf(stderr, "could not make the folder\n");
            return 1;
        }

    const SFTPClient client({u"127.0.0.1"_s, server.port(), server.user()}, password);
    const QByteArray command = (u"ls -la "_s + SFTPClient::quote(u"many"_s) + u'\n').toUtf8();
    const QProcessEnvironment environment = client.environment(QProcessEnvironment::systemEnvironment());

    const auto ours = [&] {
        std::unique_ptr<SFTPJob> job(client.list(u"many"_s));
        return job->wait() ? int(job->entries().size()) : -1;
    };
    // The first connection notes the host key; neither side is timed for it.
    const auto sample = bareList(client.arguments(), environment, command);
    if (ours() != count || !sample || sample->count('\n') < count) {
        fprintf(stderr, "a listing failed\n");
        return 1;
    }

    std::vector<double> bare, listed, parsed, bareCpu, listedCpu;
    QElapsedTimer clock;
    for (int round = 0; round < rounds; ++round) {
        double cpu = cpuNow();
        clock.start();
        const auto output = bareList(client.arguments(), environment, command);
        bare.push_back(clock.nsecsElapsed() / 1e6);
        bareCpu.push_back(cpuNow() - cpu);
        const int lines = output ? int(output->count('\n')) : -1;
        cpu = cpuNow();
        clock.start();
        const int entries = ours();
        listed.push_back(clock.nsecsElapsed() / 1e6);
        listedCpu.push_back(cpuNow() - cpu);
        clock.start();
        const auto parsedEntries = SFTPClient::parseListing(QString::fromUtf8(*sample), u"many"_s);
        parsed.push_back(clock.nsecsElapsed() / 1e6);
        if (lines < count || entries != count || parsedEntries.size() != count) {
            fprintf(stderr, "round %d: %d lines, %d entries\n", round, lines, entries);
            return 1;
        }
    }
    const double b = median(bare), o = median(listed);
    printf("%d entries, %d rounds, load %s\n", count, rounds, qPrintable(QString::fromUtf8([] {
               FILE *f = fopen("/proc/loadavg", "r");
               char text[64] = {};
               if (f) {
                   (void)!fgets(text, sizeof text, f);
                   fclose(f);
               }
               return QByteArray(text).left(14);
           }())));
    printf("sftp -b (bare)        median %7.1f ms  (min %.1f, max %.1f)\n", b,
           *std::min_element(bare.begin(), bare.end()), *std::max_element(bare.begin(), bare.end()));
    printf("SFTPClient::list      median %7.1f ms  (min %.1f, max %.1f)\n", o,
           *std::min_element(listed.begin(), listed.end()), *std::max_element(listed.begin(), listed.end()));
    // CPU time (ours: this process and the tool's processes; bare: the tool's) does
    // not depend on what else the machine runs.
    printf("CPU per listing       bare %.1f ms, ours %.1f ms\n", median(bareCpu), median(listedCpu));
    printf("of which parse + sort median %7.2f ms\n", median(parsed));
    printf("ratio                 %7.3f  (goal <= 1.2)\n", o / b);
    return 0;
}
