#include "shares/SFTPClient.h"
#include "shares/SFTPTestData.h"
#include "support/SshServer.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;
using namespace SFTPTestData;
using Entry = SFTPClient::Entry;
using Outcome = SFTPJob::Outcome;

// The client's pieces without a server: checks, quoting, arguments, environment,
// the error table, the listing parser, and refusals before any process starts.
class TestSFTPClient : public QObject
{
    Q_OBJECT

private slots:
    void isSafe_data();
    void isSafe();
    void quoteAndJoin_data();
    void quoteAndJoin();
    void commands_data();
    void commands();
    void arguments_data();
    void arguments();
    void targetOfASavedServer();
    void environment_data();
    void environment();
    void failures_data();
    void failures();
    void listing_data();
    void listing();
    void refusedBeforeLaunch_data();
    void refusedBeforeLaunch();
    void cancelBeforeStart();
    void askpassProgram();

private:
    // Returns null unless `finished` fired exactly once. On success the caller owns the returned
    // job.
    std::unique_ptr<SFTPJob> finished(SFTPJob *job);

    // A fresh temporary folder, removed with the test object, that refused jobs must not write
    // into.
    QTemporaryDir m_local;
};

// Starts the job and waits for its one `finished` (bounded by the job's own limit).
std::unique_ptr<SFTPJob> TestSFTPClient::finished(SFTPJob *job)
{
    // The job is owned before it starts, so it is freed even when the helper returns null.
    std::unique_ptr<SFTPJob> owned(job);
    QSignalSpy spy(job, &SFTPJob::finished);
    job->start();
    // A transfer's timeLimit() is zero, so for transfers the wait comes to just the 5000 ms
    // margin.
    spy.wait(int(job->timeLimit().count()) + 5000);
    QTest::qWait(50);  // a second signal would show here
    if (spy.count() != 1)
        qWarning("finished came %d times", int(spy.count()));
    return spy.count() == 1 ? std::move(owned) : nullptr;
}

// Spaces and quotes pass because commands are quoted. Any line break, carriage return, ESC or C1
// control such as U+0085 fails, since the batch is fed to sftp one command per line.
void TestSFTPClient::isSafe_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("safe");
    QTest::newRow("spaces and quotes") << u"ls -la \"a b\" -x"_s << true;
    QTest::newRow("line break") << u"get \"a\nb\""_s << false;
    QTest::newRow("carriage return") << u"a\rb"_s << false;
    QTest::newRow("escape") << u"a\x1b[2Jb"_s << false;
    QTest::newRow("C1 control") << u"a\u0085b"_s << false;
}

void TestSFTPClient::isSafe()
{
    QFETCH(QString, text);
    QFETCH(bool, safe);
    QCOMPARE(SFTPClient::isSafe(text), safe);
}

// quote() wraps the text in double quotes and escapes backslashes and quotes with a backslash.
// join() works on the unquoted text, drops a "." or empty folder, and does not add a second slash
// after a trailing one.
void TestSFTPClient::quoteAndJoin_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<QString>("quoted");  // quote(first)
    QTest::addColumn<QString>("joined");  // join(first, second)
    QTest::newRow("plain") << u"Movies"_s << u"a.mkv"_s << u"\"Movies\""_s << u"Movies/a.mkv"_s;
    QTest::newRow("current folder") << u"."_s << u"a"_s << u"\".\""_s << u"a"_s;
    QTest::newRow("empty folder") << QString() << u"a"_s << u"\"\""_s << u"a"_s;
    QTest::newRow("root") << u"/"_s << u"a"_s << u"\"/\""_s << u"/a"_s;
    QTest::newRow("trailing slash") << u"/srv/"_s << u"b c"_s << u"\"/srv/\""_s << u"/srv/b c"_s;
    QTest::newRow("double quote") << u"say \"hi\""_s << u"x"_s << u"\"say \\\"hi\\\"\""_s << u"say \"hi\"/x"_s;
    QTest::newRow("backslash") << u"a\\b"_s << u"x"_s << u"\"a\\\\b\""_s << u"a\\b/x"_s;
    QTest::newRow("backslash before quote") << u"a\\\""_s << u"x"_s << u"\"a\\\\\\\"\""_s << u"a\\\"/x"_s;
}

void TestSFTPClient::quoteAndJoin()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(QString, quoted);
    QFETCH(QString, joined);
    QCOMPARE(SFTPClient::quote(first), quoted);
    QCOMPARE(SFTPClient::join(first, second), joined);
}

// A relative name starting with a dash gets a "./" prefix so sftp cannot read it as an option;
// absolute paths are left alone. An upload first puts the file to a hidden partial name and then
// renames it, so the final name is taken only after the put.
void TestSFTPClient::commands_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<QString>("command");
    QTest::newRow("list") << u"list"_s << u"Movies"_s << QString() << u"ls -la \"Movies\""_s;
    QTest::newRow("list, quote and backslash")
        << u"list"_s << u"a \"b\" \\c"_s << QString() << u"ls -la \"a \\\"b\\\" \\\\c\""_s;
    QTest::newRow("list, leading dash") << u"list"_s << u"-dir"_s << QString() << u"ls -la \"./-dir\""_s;
    QTest::newRow("download") << u"download"_s << u"/srv/a b.mkv"_s << u"/home/u/Downloads/a b.mkv"_s
                              << u"get \"/srv/a b.mkv\" \"/home/u/Downloads/a b.mkv\""_s;
    QTest::newRow("download, leading dash")
        << u"download"_s << u"-rf.mkv"_s << u"/tmp/x"_s << u"get \"./-rf.mkv\" \"/tmp/x\""_s;
    QTest::newRow("remove, leading dash") << u"remove"_s << u"-x.part"_s << QString() << u"rm \"./-x.part\""_s;
    // Uploads: %1 is the job's hidden partial name, quoted.
    QTest::newRow("upload into a folder")
        << u"upload"_s << u"/tmp/up \"x\".bin"_s << u"Movies"_s
        << u"put \"/tmp/up \\\"x\\\".bin\" %1\nrename %1 \"Movies/up \\\"x\\\".bin\""_s;
    // Joining "." with "-x.bin" gives "-x.bin", which then gains the "./" prefix.
    QTest::newRow("upload into the current folder, leading dash")
        << u"upload"_s << u"/tmp/-x.bin"_s << u"."_s << u"put \"/tmp/-x.bin\" %1\nrename %1 \"./-x.bin\""_s;
}

void TestSFTPClient::commands()
{
    QFETCH(QString, operation);
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(QString, command);
    // Target fields are host, port and user. There is no password, and no process starts; the jobs
    // are only built and inspected.
    const SFTPClient sftp({u"nas"_s, {}, {}}, {});
    // Anything other than list, download or remove falls through to upload.
    const std::unique_ptr<SFTPJob> job(operation == "list"_L1           ? sftp.list(first)
                                           : operation == "download"_L1 ? sftp.download(first, second)
                                           : operation == "remove"_L1   ? sftp.remove(first)
                                                                        : sftp.upload(first, second));
    // Transfers run as long as they need; ssh's keep-alive ends a dead link.
    const bool transfer = operation == "download"_L1 || operation == "upload"_L1;
    // List and remove are bounded by SFTPJob::listLimit. Transfers get zero, meaning no limit.
    QCOMPARE(job->timeLimit(), transfer ? std::chrono::milliseconds(0) : SFTPJob::listLimit);
    if (operation != "upload"_L1) {
        QCOMPARE(job->commands(), QStringList {command});
        return;
    }
    // Hidden, in the folder the file goes to, and new for each upload.
    const QString partial = job->remotePartial();
    // The expected folder prefix is empty for "." and otherwise the folder followed by a slash.
    const QString folder = second == "."_L1 ? QString() : second + u'/';
    // The partial name must start with a dot right after the folder and be at least nine
    // characters long.
    QVERIFY2(partial.startsWith(folder + u"."_s) && partial.size() > folder.size() + 8, qPrintable(partial));
    // No slash after the folder prefix, so the partial sits directly in the target folder.
    QCOMPARE(partial.indexOf(u'/', folder.size()), -1);
    // The job's commands, joined by line breaks, must equal the expected text with %1 replaced by
    // the quoted partial name.
    QCOMPARE(job->commands().join(u'\n'), command.arg(SFTPClient::quote(partial)));
    const std::unique_ptr<SFTPJob> again(sftp.upload(first, second));
    // A second upload of the same file must get a different partial name.
    QVERIFY(again->remotePartial() != partial);
}

// Expected argument order: BatchMode=no (only with a password), then the batch-from-stdin and log
// options, then -P (22 when no port is given), then the fixed options, then the password-first
// authentication order (only with a password), and finally "--" before the target.
void TestSFTPClient::arguments_data()
{
    QTest::addColumn<SFTPClient::Target>("target");
    QTest::addColumn<std::optional<QString>>("pass");
    QTest::addColumn<QStringList>("expected");
    const QStringList common {u"-b"_s, u"-"_s, u"-o"_s, u"LogLevel=ERROR"_s};
    const QStringList options {u"-o"_s, u"StrictHostKeyChecking=accept-new"_s, u"-o"_s, u"ConnectTimeout=10"_s,
                               u"-o"_s, u"ServerAliveInterval=15"_s,           u"-o"_s, u"NumberOfPasswordPrompts=1"_s};
    const QStringList withPassword {u"-o"_s, u"BatchMode=no"_s};
    const QStringList preferred {u"-o"_s, u"PreferredAuthentications=password,keyboard-interactive,publickey"_s};
    const QStringList port22 {u"-P"_s, u"22"_s};
    QTest::newRow("keys only, default port") << SFTPClient::Target {u"nas"_s, {}, {}} << std::optional<QString>()
                                             << common + port22 + options + QStringList {u"--"_s, u"nas"_s};
    // An empty password gives the same arguments as having no password.
    QTest::newRow("empty password counts as none")
        << SFTPClient::Target {u"nas"_s, 2222, u"ann"_s} << std::optional<QString>(u""_s)
        << common + QStringList {u"-P"_s, u"2222"_s} + options + QStringList {u"--"_s, u"ann@nas"_s};
    QTest::newRow("password") << SFTPClient::Target {u"10.0.0.2"_s, 22, u"ann"_s} << std::optional<QString>(u"secret"_s)
                              << withPassword + common + port22 + options + preferred
            + QStringList {u"--"_s, u"ann@10.0.0.2"_s};
    // An IPv6 literal is bracketed inside user@host.
    QTest::newRow("IPv6 literal gets brackets")
        << SFTPClient::Target {u"fe80::1"_s, {}, u"ann"_s} << std::optional<QString>()
        << common + port22 + options + QStringList {u"--"_s, u"ann@[fe80::1]"_s};
    QTest::newRow("bracketed IPv6 stays") << SFTPClient::Target {u"[::1]"_s, {}, {}} << std::optional<QString>()
                                          << common + port22 + options + QStringList {u"--"_s, u"[::1]"_s};
}

void TestSFTPClient::arguments()
{
    QFETCH(SFTPClient::Target, target);
    QFETCH(std::optional<QString>, pass);
    QFETCH(QStringList, expected);
    const QStringList args = SFTPClient(target, pass).arguments();
    QCOMPARE(args, expected);
    // The password must never appear in the arguments. It is handed over through the environment
    // instead, as the environment test checks.
    if (pass && !pass->isEmpty())
        QVERIFY(!args.join(u' ').contains(*pass));
}

// Target::of accepts this local struct shaped like a saved server and keeps only host, port and
// user.
void TestSFTPClient::targetOfASavedServer()
{
    struct Saved
    {
        QString id, name, host;
        std::optional<int> port;
        QString path, user;
        bool reconnect = false;
    };
    const Saved saved {u"id"_s, u"NAS"_s, u"fe80::2"_s, 2222, u"/media"_s, u"ann"_s, true};
    QCOMPARE(SFTPClient::Target::of(saved), (SFTPClient::Target {u"fe80::2"_s, 2222, u"ann"_s}));
}

void TestSFTPClient::environment_data()
{
    QTest::addColumn<std::optional<QString>>("pass");
    QTest::addColumn<bool>("askpass");
    QTest::newRow("no password") << std::optional<QString>() << false;
    QTest::newRow("empty password") << std::optional<QString>(u""_s) << false;
    QTest::newRow("password") << std::optional<QString>(password) << true;
}

void TestSFTPClient::environment()
{
    QFETCH(std::optional<QString>, pass);
    QFETCH(bool, askpass);
    // A hand-built environment stands in for the real one, so the result does not depend on the
    // test machine.
    QProcessEnvironment base;
    base.insert(u"PATH"_s, u"/usr/bin"_s);
    // Left over from the desktop or a parent: never handed on as they are.
    base.insert(u"SSH_ASKPASS"_s, u"/usr/bin/ksshaskpass"_s);
    base.insert(u"MOXTREL_ASKPASS"_s, u"stale"_s);
    const QProcessEnvironment env = SFTPClient({u"nas"_s, {}, {}}, pass).environment(base);
    QCOMPARE(env.value(u"PATH"_s), u"/usr/bin"_s);
    if (!askpass) {
        // Without a usable password, all three askpass variables are removed, including the
        // leftovers from the base environment.
        for (const auto &name : {u"SSH_ASKPASS"_s, u"SSH_ASKPASS_REQUIRE"_s, u"MOXTREL_ASKPASS"_s})
            QVERIFY2(!env.contains(name), qPrintable(name));
        return;
    }
    // SSH_ASKPASS points at the client's own helper. SSH_ASKPASS_REQUIRE=force makes ssh use that
    // helper even when a terminal is present.
    QCOMPARE(env.value(u"SSH_ASKPASS"_s), SFTPClient::askpass());
    QCOMPARE(env.value(u"SSH_ASKPASS_REQUIRE"_s), u"force"_s);
    QCOMPARE(env.value(u"MOXTREL_ASKPASS"_s), *pass);
    // The password must appear in exactly one variable, the client's own password variable.
    const QStringList others = env.toStringList().filter(*pass);
    QCOMPARE(others, QStringList {u"MOXTREL_ASKPASS="_s + *pass});
}

// Each row is error text from ssh or sftp. A trailing "Connection closed" on its own counts as a
// refused login, but any earlier, more specific cause in the same text decides the message.
void TestSFTPClient::failures_data()
{
    QTest::addColumn<QString>("errorText");
    QTest::addColumn<QString>("message");
    QTest::newRow("wrong password")
        << u"ann@10.0.0.2: Permission denied (publickey,password).\r\nConnection closed\r\n"_s << refusedLogin;
    QTest::newRow("too many keys") << u"Received disconnect: Too many authentication failures\n"_s << refusedLogin;
    QTest::newRow("closed alone") << u"Connection closed\n"_s << refusedLogin;
    QTest::newRow("changed host key")
        << u"@@@ WARNING: REMOTE HOST IDENTIFICATION HAS CHANGED! @@@\r\nHost key verification failed.\r\n"
           u"Connection closed\r\n"_s
        << u"The server's identity changed since last time, so Zentrova Media didn't connect (this can mean "
           u"someone is impersonating it). If the server was reinstalled, remove its old key with: "
           u"ssh-keygen -R <address>"_s;
    QTest::newRow("unknown host")
        << u"ssh: Could not resolve hostname nas: Name or service not known\r\nConnection closed\r\n"_s
        << u"That server name couldn't be found."_s;
    QTest::newRow("banner timeout") << u"Connection timed out during banner exchange\r\nConnection closed\r\n"_s
                                    << unreachable;
    QTest::newRow("no route") << u"ssh: connect to host 10.9.9.9 port 22: No route to host\r\n"_s << unreachable;
    QTest::newRow("network unreachable") << u"connect: Network is unreachable\n"_s << unreachable;
    QTest::newRow("refused, then closed")
        << u"ssh: connect to host 127.0.0.1 port 2: Connection refused\r\nConnection closed\r\n"_s << refusedPort;
    QTest::newRow("missing folder") << u"Can't ls: \"/srv/nope\" not found\n"_s << missing;
    QTest::newRow("missing file") << u"remote open(\"/x\"): No such file or directory\n"_s << missing;
    // As OpenSSH's sftp words them; an upload's hidden name never shows.
    QTest::newRow("folder not writable") << u"dest open \"/home/ann/ro/.upload-1f.part\": Permission denied\n"_s
                                         << u"The server doesn't allow that here (permission denied)."_s;
    QTest::newRow("server full") << u"write remote \"/home/ann/.upload-1f.part\": Failure\n"_s
                                 << u"The server couldn't store the file. It may be full."_s;
    QTest::newRow("rename onto a folder")
        << u"remote rename \"/home/ann/.upload-1f.part\" to \"/home/ann/docs\": Failure\n"_s
        << u"The file couldn't take its name on the server. Is there a folder of that name?"_s;
    // Unrecognised text falls back to its last non-blank line, trimmed, with its case kept.
    QTest::newRow("anything else: last line as received")
        << u"something odd\r\n  Server Said NO  \r\n\r\n"_s << u"Server Said NO"_s;
    // When only blank lines were received, the generic message is used.
    QTest::newRow("nothing said") << u"\n \n"_s << u"SFTP failed."_s;
}

// The message field and description() must agree.
void TestSFTPClient::failures()
{
    QFETCH(QString, errorText);
    QFETCH(QString, message);
    QCOMPARE(SFTPClient::failure(errorText).message, message);
    QCOMPARE(SFTPClient::failure(errorText).description(), message);
}

// d and f are the fixed fronts of sftp's `ls -la` lines; f takes the size as %1. The first row
// shows the parser's rules: the echoed command, ".", ".." and dot-names are dropped. Folders come
// before files, each group sorted ignoring case with numbers in number order (9 before 10). A link
// is kept as a file. A size that is not a number becomes 0.
void TestSFTPClient::listing_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QList<Entry>>("expected");
    const QString d = u"drwxr-xr-x    ? ann      ann          4096 Dec 13 00:53 "_s;
    const QString f = u"-rw-r--r--    ? ann      ann          %1 Dec 13 00:53 "_s;
    QTest::newRow("full paths under the current folder")
        << u"sftp> ls -la \".\"\n"_s + d + u"./.\n"_s + d + u"./..\n"_s + f.arg(12) + u"./.hidden\n"_s + f.arg(1234)
            + u"./with  two spaces.mkv\n"_s + d + u"./Folder 10\n"_s + d + u"./folder 9\n"_s
            + u"lrwxrwxrwx    ? ann      ann             9 Dec 13 00:53 ./link.mp4\n"_s + f.arg(u"x"_s)
            + u"./odd size\n"_s + f.arg(5) + u"./clip 10.mkv\n"_s + f.arg(7) + u"./Clip 9.mkv\n"_s + d + u"./.git\n"_s
        << u"."_s
        << QList<Entry> {{u"folder 9"_s, u"folder 9"_s, true, 4096},
                         {u"Folder 10"_s, u"Folder 10"_s, true, 4096},
                         {u"Clip 9.mkv"_s, u"Clip 9.mkv"_s, false, 7},
                         {u"clip 10.mkv"_s, u"clip 10.mkv"_s, false, 5},
                         {u"link.mp4"_s, u"link.mp4"_s, false, 9},
                         {u"odd size"_s, u"odd size"_s, false, 0},
                         {u"with  two spaces.mkv"_s, u"with  two spaces.mkv"_s, false, 1234}};
    // The "total" line is skipped. A bare name is joined onto the listed folder to form its path.
    QTest::newRow("bare names from the server")
        << u"total 8\n-rw-r--r--   1 ann  ann   5 Dec 13 00:53 a.mkv\n"_s << u"/srv/media"_s
        << QList<Entry> {{u"a.mkv"_s, u"/srv/media/a.mkv"_s, false, 5}};
    // The folder prefix is stripped even when it contains spaces, leaving just the entry name.
    QTest::newRow("listed folder with spaces") << f.arg(3) + u"/srv/my media/b c.mkv\n"_s << u"/srv/my media"_s
                                               << QList<Entry> {{u"b c.mkv"_s, u"/srv/my media/b c.mkv"_s, false, 3}};
    QTest::newRow("folder with a trailing slash")
        << f.arg(3) + u"/srv/a.mkv\n"_s << u"/srv/"_s << QList<Entry> {{u"a.mkv"_s, u"/srv/a.mkv"_s, false, 3}};
    QTest::newRow("quotes and backslashes in names")
        << f.arg(1) + u"./q\"uote.mp4\n"_s + f.arg(2) + u"./back\\slash.avi\n"_s << u"."_s
        << QList<Entry> {{u"back\\slash.avi"_s, u"back\\slash.avi"_s, false, 2},
                         {u"q\"uote.mp4"_s, u"q\"uote.mp4"_s, false, 1}};
    // A name containing a line break splits into two lines, and neither piece becomes an entry.
    QTest::newRow("a name cut by a line break is left out") << f.arg(1) + u"./line\nbreak.mkv\n"_s + f.arg(2)
            + u"./after.mkv\n"_s << u"."_s << QList<Entry> {{u"after.mkv"_s, u"after.mkv"_s, false, 2}};
    // The echoed command has enough words to look like a listing line and must not become one.
    // Character-device and socket entries are dropped.
    QTest::newRow("echo with nine words, devices and sockets dropped") << u"sftp> ls -la \"a b c d e f g h\"\n"_s
            + u"crw-rw-rw-    ? root root 0 Dec 13 00:53 a b c d e f g h/null\n"_s
            + u"srwxr-xr-x    ? root root 0 Dec 13 00:53 a b c d e f g h/sock\n"_s
                                                                       << u"a b c d e f g h"_s << QList<Entry> {};
    // A name that still holds a slash after the folder prefix is removed is rejected, so no entry
    // can point outside the folder.
    QTest::newRow("names with a slash from a hostile server are left out")
        << f.arg(1) + u"./a/../../x.mkv\n"_s + f.arg(2) + u"./b.mkv\n"_s << u"."_s
        << QList<Entry> {{u"b.mkv"_s, u"b.mkv"_s, false, 2}};
    QTest::newRow("a slash under an absolute folder is left out")
        << f.arg(5) + u"/srv/media/up/../../../etc/x\n"_s << u"/srv/media"_s << QList<Entry> {};
    QTest::newRow("nothing") << QString() << u"."_s << QList<Entry> {};
}

void TestSFTPClient::listing()
{
    QFETCH(QString, output);
    QFETCH(QString, path);
    QFETCH(QList<Entry>, expected);
    const QList<Entry> entries = SFTPClient::parseListing(output, path);
    // Comparing names first gives a readable failure when the order differs, before the full entry
    // comparison.
    QCOMPARE(names(entries), names(expected));
    QCOMPARE(entries, expected);
}

// A bad target must fail with badTarget and a bad name with badName, both without launching a
// process. The dash host is built so that passing it to ssh would create the "owned" file, which
// the slot checks is absent.
void TestSFTPClient::refusedBeforeLaunch_data()
{
    QTest::addColumn<SFTPClient::Target>("target");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("message");
    // The good target still uses closedPort(), so nothing could connect even if a process started.
    const SFTPClient::Target good {u"127.0.0.1"_s, closedPort(), u"ann"_s};
    QTest::newRow("host starting with a dash")
        << SFTPClient::Target {u"-oProxyCommand=touch "_s + m_local.filePath(u"owned"_s), {}, {}} << u"list"_s << u"."_s << badTarget;
    QTest::newRow("user with a space") << SFTPClient::Target {u"nas"_s, {}, u"john smith"_s} << u"list"_s << u"."_s
                                       << badTarget;
    QTest::newRow("user starting with a dash")
        << SFTPClient::Target {u"nas"_s, {}, u"-l"_s} << u"download"_s << u"a"_s << badTarget;
    QTest::newRow("control character in host")
        << SFTPClient::Target {u"nas\x1b"_s, {}, {}} << u"upload"_s << u"a"_s << badTarget;
    QTest::newRow("empty host") << SFTPClient::Target {QString(), {}, {}} << u"list"_s << u"."_s << badTarget;
    QTest::newRow("port above 65535") << SFTPClient::Target {u"nas"_s, 70000, {}} << u"list"_s << u"."_s << badTarget;
    // Port zero is refused as well as ports above 65535.
    QTest::newRow("port zero") << SFTPClient::Target {u"nas"_s, 0, {}} << u"list"_s << u"."_s << badTarget;
    QTest::newRow("folder with a line break") << good << u"list"_s << u"a\nb"_s << badName;
    QTest::newRow("download of a name with a line break") << good << u"download"_s << u"a\nb.mkv"_s << badName;
    QTest::newRow("upload of a name with a carriage return") << good << u"upload"_s << u"a\rb.mkv"_s << badName;
}

void TestSFTPClient::refusedBeforeLaunch()
{
    QFETCH(SFTPClient::Target, target);
    QFETCH(QString, operation);
    QFETCH(QString, name);
    QFETCH(QString, message);
    // A per-row folder under m_local; the checks below require that it is never created.
    const QString local = m_local.path() + u"/refused/"_s + QTest::currentDataTag() + u"/"_s;
    const SFTPClient sftp(target, password);
    SFTPJob *job = operation == "list"_L1 ? sftp.list(name)
        : operation == "download"_L1      ? sftp.download(name, local + u"out.bin"_s)
                                          : sftp.upload(local + name, u"."_s);
    const auto done = finished(job);
    QVERIFY(done);
    QCOMPARE(done->outcome(), Outcome::failed);
    QCOMPARE(done->error()->message, message);
    QVERIFY(!done->launched());
    QVERIFY(!QFileInfo::exists(local));  // no folder made for a download that never ran
    QVERIFY(!QFileInfo::exists(m_local.filePath(u"owned"_s)));
}

// Cancelling before start still delivers exactly one `finished`, after the call returns. The
// outcome is cancelled and the message matches the mount code's cancel text.
void TestSFTPClient::cancelBeforeStart()
{
    const auto job = std::unique_ptr<SFTPJob>(SFTPClient({u"127.0.0.1"_s, closedPort(), {}}, {}).list(u"."_s));
    QSignalSpy spy(job.get(), &SFTPJob::finished);
    job->cancel();
    job->start();  // cancelled first: never runs
    QVERIFY(spy.wait(5000));
    QCOMPARE(job->outcome(), Outcome::cancelled);
    QCOMPARE(job->error()->message, u"The connection was cancelled."_s);
    QVERIFY(!job->launched());
    // Waits briefly so that a second `finished`, if one came, would be counted.
    QTest::qWait(50);
    QCOMPARE(spy.count(), 1);
}

// Runs the helper the way ssh would, with a prompt argument and only the password variable set. It
// must exit with 0 and print the password followed by a newline.
void TestSFTPClient::askpassProgram()
{
    const QString program = SFTPClient::askpass();
    QVERIFY2(QFileInfo(program).isExecutable(), qPrintable(program));
    QProcess process;
    QProcessEnvironment env;
    env.insert(u"MOXTREL_ASKPASS"_s, password);
    process.setProcessEnvironment(env);
    process.start(program, {u"ann@nas's password: "_s});
    QVERIFY(process.waitForFinished(5000));
    QCOMPARE(process.exitCode(), 0);
    QCOMPARE(QString::fromUtf8(process.readAllStandardOutput()), password + u'\n');
}

// Generates a main() without a GUI. The .moc include is needed because the Q_OBJECT class is
// declared in this file.
QTEST_GUILESS_MAIN(TestSFTPClient)
#include "tst_sftpclient.moc"
