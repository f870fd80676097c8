#include "shares/SFTPClient.h"

#include "core/MediaApp.h"
#include "shares/ServerTypes.h"

#include <QCollator>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

bool isControl(QChar c)
{
    return c.category() == QChar::Other_Control;
}

QString lastNonEmptyLine(const QString &text)
{
    const QStringList lines = text.split(u'\n');
    for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
        const QString trimmed = line->trimmed();  // ssh ends its lines with "\r\n"
        if (!trimmed.isEmpty())
            return trimmed;
    }
    return {};
}

bool containsAny(const QString &text, std::initializer_list<QLatin1StringView> fragments)
{
    return std::any_of(fragments.begin(), fragments.end(),
                       [&](QLatin1StringView fragment) { return text.contains(fragment); });
}

// At most nine fields split at runs of spaces; the ninth keeps the rest of the line.
QStringList listingFields(const QString &line)
{
    QStringList fields;
    qsizetype at = 0;
    while (at < line.size() && fields.size() < 8) {
        const qsizetype space = line.indexOf(u' ', at);
        if (space < 0)
            break;
        fields << line.mid(at, space - at);
        at = space;
        while (at < line.size() && line.at(at) == u' ')
            ++at;
    }
    if (at < line.size())
        fields << line.mid(at);
    return fields;
}

}  // namespace

SFTPClient::SFTPClient(Target server, std::optional<QString> password)
    : m_server(std::move(server)), m_password(std::move(password))
{}

bool SFTPClient::isSafe(const QString &text)
{
    return std::none_of(text.cbegin(), text.cend(), isControl);
}

QString SFTPClient::quote(const QString &text)
{
    QString escaped = text;
    escaped.replace(u'\\', "\\\\"_L1);
    escaped.replace(u'"', "\\\""_L1);
    return u'"' + escaped + u'"';
}

QString SFTPClient::join(const QString &folder, const QString &name)
{
    if (folder.isEmpty() || folder == "."_L1)
        return name;
    if (folder.endsWith(u'/'))
        return folder + name;
    return folder + u'/' + name;
}

QString SFTPClient::program()
{
    return u"/usr/bin/sftp"_s;
}

QString SFTPClient::askpass()
{
    return MediaApp::resources() + u"/askpass"_s;
}

QString SFTPClient::unreachableMessage()
{
    return u"Couldn't reach the server. Check the address and that it's on the same network (or VPN)."_s;
}

QString SFTPClient::cancelledMessage()
{
    return u"The connection was cancelled."_s;
}

std::optional<SFTPClient::SFTPError> SFTPClient::check(const QStringList &commands) const
{
    // A leading "-" would turn a host or user into an ssh option; a port outside
    // the range would only come back as a confusing usage error.
    const bool portOk = !m_server.port || (*m_server.port >= 1 && *m_server.port <= 65535);
    if (m_server.host.isEmpty() || !NetworkShares::isSafeTarget(m_server.host)
        || !(m_server.user.isEmpty() || NetworkShares::isSafeTarget(m_server.user)) || !portOk)
        return SFTPError {u"This server's address or user name isn't valid."_s};
    if (!std::all_of(commands.cbegin(), commands.cend(), isSafe))
        return SFTPError {u"That file name has characters SFTP can't handle."_s};
    return std::nullopt;
}

QStringList SFTPClient::arguments() const
{
    QStringList args;
    if (hasPassword())
        args << u"-o"_s << u"BatchMode=no"_s;
    // Not "-q": sftp hands it to ssh, which then keeps quiet about why it failed
    // (refused, unknown host, wrong password), and every failure would read alike.
    // LogLevel=ERROR still hides the notes that are not errors.
    args << u"-b"_s << u"-"_s << u"-o"_s << u"LogLevel=ERROR"_s;
    args << u"-P"_s << QString::number(m_server.port.value_or(22));
    args << u"-o"_s << u"StrictHostKeyChecking=accept-new"_s << u"-o"_s << u"ConnectTimeout=10"_s << u"-o"_s
         << u"ServerAliveInterval=15"_s << u"-o"_s << u"NumberOfPasswordPrompts=1"_s;
    if (hasPassword())
        args << u"-o"_s << u"PreferredAuthentications=password,keyboard-interactive,publickey"_s;
    const QString host = NetworkShares::bracketed(m_server.host);
    args << u"--"_s << (m_server.user.isEmpty() ? host : m_server.user + u'@' + host);
    return args;
}

QProcessEnvironment SFTPClient::environment(QProcessEnvironment base) const
{
    // Whatever the desktop put there is not ours to pass on, least of all a password.
    for (const auto &name : {u"SSH_ASKPASS"_s, u"SSH_ASKPASS_REQUIRE"_s, u"MOXTREL_ASKPASS"_s})
        base.remove(name);
    if (hasPassword()) {
        base.insert(u"SSH_ASKPASS"_s, askpass());
        base.insert(u"SSH_ASKPASS_REQUIRE"_s, u"force"_s);
        base.insert(u"MOXTREL_ASKPASS"_s, *m_password);
    }
    return base;
}

SFTPClient::SFTPError SFTPClient::failure(const QString &errorText)
{
    const QString text = errorText.toLower();
    if (containsAny(text, {"host key verification failed"_L1, "remote host identification has changed"_L1}))
        return {u"The server's identity changed since last time, so "_s + MediaApp::name()
                + u" didn't connect (this can mean someone is impersonating it). If the server was "
                  u"reinstalled, remove its old key with: ssh-keygen -R <address>"_s};
    // A file step names its path in quotes before the reason, a login does not; the
    // path may be an upload's hidden name, which means nothing to the user.
    if (text.contains("\": permission denied"_L1))
        return {u"The server doesn't allow that here (permission denied)."_s};
    if (text.contains("write remote"_L1))
        return {u"The server couldn't store the file. It may be full."_s};
    if (text.contains("remote rename"_L1))
        return {u"The file couldn't take its name on the server. Is there a folder of that name?"_s};
    const SFTPError refusedLogin {u"The server didn't accept the user name, password or SSH key."_s};
    if (containsAny(text, {"permission denied"_L1, "too many authentication"_L1}))
        return refusedLogin;
    if (text.contains("could not resolve"_L1))
        return {u"That server name couldn't be found."_s};
    if (containsAny(text, {"timed out"_L1, "no route"_L1, "network is unreachable"_L1}))
        return {unreachableMessage()};
    if (text.contains("connection refused"_L1))
        return {u"The server refused the connection. Is SSH turned on, and is the port right?"_s};
    if (containsAny(text, {"no such file"_L1, "not found"_L1}))
        return {u"That folder or file doesn't exist on the server."_s};
    // sftp ends every failed connection with "Connection closed", so it counts only
    // when nothing more telling was said.
    if (text.contains("connection closed"_L1))
        return refusedLogin;
    const QString last = lastNonEmptyLine(errorText);
    return {last.isEmpty() ? u"SFTP failed."_s : last};
}

QList<SFTPClient::Entry> SFTPClient::parseListing(const QString &output, const QString &path)
{
    const QString prefix = path + u'/';
    QList<Entry> entries;
    bool lastWasEntry = false;
    for (const QString &line : output.split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList fields = listingFields(line);
        const bool isEntry = fields.size() == 9
            && (line.startsWith(u'-') || line.startsWith(u'd') || line.startsWith(u'l'));
        if (!isEntry) {
            // sftp prints names raw: a line that follows an entry and is no entry
            // itself is the rest of a name with a line break. That entry's name was
            // cut short and would name another file (or none), so it goes.
            if (lastWasEntry && !line.startsWith("sftp> "_L1) && !entries.isEmpty())
                entries.removeLast();
            lastWasEntry = false;
            continue;
        }
        lastWasEntry = false;
        const QString &listed = fields.at(8);
        const QString name = listed.startsWith(prefix) ? listed.mid(prefix.size()) : listed.section(u'/', -1);
        // ".", ".." and hidden items; and a name with "/" no real file has: a hostile
        // server's "a/../../x" would be joined into a local path outside the folder.
        if (name.isEmpty() || name.startsWith(u'.') || name.contains(u'/'))
            continue;
        bool isNumber = false;
        const qint64 size = fields.at(4).toLongLong(&isNumber);
        entries.append({name, join(path, name), line.startsWith(u'd'), isNumber ? size : 0});
        lastWasEntry = true;
    }
    sort(entries);
    return entries;
}

void SFTPClient::sort(QList<Entry> &entries)
{
    // File-manager order; the C locale collates by code point, which knows neither
    // numbers nor case.
    QLocale locale;
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English, QLocale::UnitedStates);
    QCollator collator(locale);
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    struct Keyed
    {
        QCollatorSortKey key;
        Entry entry;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(entries.size());
    for (Entry &entry : entries)
        keyed.push_back({collator.sortKey(entry.name), std::move(entry)});
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed &a, const Keyed &b) {
        if (a.entry.isFolder != b.entry.isFolder)
            return a.entry.isFolder;
        const int order = a.key.compare(b.key);
        return order != 0 ? order < 0 : a.entry.name < b.entry.name;
    });
    entries.clear();
    for (Keyed &item : keyed)
        entries.append(std::move(item.entry));
}

SFTPJob *SFTPClient::list(const QString &path, QObject *parent) const
{
    return new SFTPJob(*this, SFTPJob::Operation::list, {u"ls -la "_s + pathArgument(path)}, path, {}, parent);
}

SFTPJob *SFTPClient::download(const QString &remote, const QString &local, QObject *parent) const
{
    const QString command = u"get "_s + pathArgument(remote) + u' ' + pathArgument(local);
    return new SFTPJob(*this, SFTPJob::Operation::download, {command}, {}, local, parent);
}

SFTPJob *SFTPClient::upload(const QString &local, const QString &folder, QObject *parent) const
{
    const QString remote = join(folder, QFileInfo(local).fileName());
    // Hidden, so listings leave it out; random, so two uploads of one name never share it.
    const QString partial = join(
        folder, u".upload-%1.part"_s.arg(qulonglong(QRandomGenerator::global()->generate64()), 16, 16, QChar(u'0')));
    // In one batch: sftp stops at the first command that fails, so a put that did not
    // finish is never renamed into place.
    const QStringList commands {u"put "_s + pathArgument(local) + u' ' + pathArgument(partial),
                                u"rename "_s + pathArgument(partial) + u' ' + pathArgument(remote)};
    auto *job = new SFTPJob(*this, SFTPJob::Operation::upload, commands, {}, {}, parent);
    job->m_remotePartial = partial;
    return job;
}

SFTPJob *SFTPClient::remove(const QString &remote, QObject *parent) const
{
    return new SFTPJob(*this, SFTPJob::Operation::remove, {u"rm "_s + pathArgument(remote)}, {}, {}, parent);
}

QString SFTPClient::pathArgument(const QString &path)
{
    // sftp reads a leading "-" as the command's flags even inside quotes ("-rf.mkv"
    // fails as "Invalid flag"); "./" names the same item. Only relative paths start so.
    return quote(path.startsWith(u'-') ? u"./"_s + path : path);
}

size_t qHash(const SFTPClient::Entry &entry, size_t seed)
{
    return qHashMulti(seed, entry.name, entry.path, entry.isFolder, entry.size);
}

// --- SFTPJob ------------------------------------------------------------------------------

SFTPJob::SFTPJob(SFTPClient client, Operation operation, QStringList commands, QString listed, QString localPath,
                 QObject *parent)
    : QObject(parent), m_client(std::move(client)), m_operation(operation), m_commands(std::move(commands)),
      m_listed(std::move(listed)), m_localPath(std::move(localPath)),
      m_timeLimit(operation == Operation::list || operation == Operation::remove ? listLimit
                                                                                  : std::chrono::milliseconds(0))
{}

SFTPJob::~SFTPJob()
{
    // Released while running: end the tool and its ssh quietly, no signal.
    if (m_process) {
        m_process->disconnect(this);
        killGroup();
        m_process->waitForFinished(3000);
    }
}

void SFTPJob::start()
{
    if (m_started)
        return;
    m_started = true;
    launch();
}

void SFTPJob::launch()
{
    if (const auto refused = m_client.check(m_commands))
        return finish(Outcome::failed, refused);
    if (m_operation == Operation::download)
        QDir().mkpath(QFileInfo(m_localPath).absolutePath());  // a failure shows in sftp's own error

    m_process = new QProcess(this);
    m_process->setProgram(SFTPClient::program());
    m_process->setArguments(m_client.arguments());
    m_process->setProcessEnvironment(m_client.environment(QProcessEnvironment::systemEnvironment()));
    // A session of its own: no terminal for ssh to prompt on, and one process
    // group, so that a stop ends ssh and askpass along with sftp.
    m_process->setChildProcessModifier([] { ::setsid(); });
    // QProcess reads both pipes as data comes, so neither can fill up and stall the tool.
    connect(m_process, &QProcess::readyReadStandardOutput, this,
            [this] { m_out += m_process->readAllStandardOutput(); });
    connect(m_process, &QProcess::readyReadStandardError, this, [this] { m_err += m_process->readAllStandardError(); });
    connect(m_process, &QProcess::started, this, [this] {
        m_launched = true;
        m_process->write((m_commands.join(u'\n') + u'\n').toUtf8());
        m_process->closeWriteChannel();
    });
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            finish(Outcome::failed, SFTPClient::SFTPError {m_process->errorString()});
    });
    connect(m_process, &QProcess::finished, this,
            [this](int code, QProcess::ExitStatus status) { ended(code, status == QProcess::CrashExit); });
    if (m_timeLimit.count() > 0) {
        m_timer = new QTimer(this);
        m_timer->setSingleShot(true);
        connect(m_timer, &QTimer::timeout, this, [this] { stop(Outcome::timedOut, SFTPClient::unreachableMessage()); });
        m_timer->start(m_timeLimit);
    }
    m_process->start();
}

void SFTPJob::ended(int exitCode, bool crashed)
{
    if (m_outcome)
        return;
    m_out += m_process->readAllStandardOutput();
    m_err += m_process->readAllStandardError();
    if (exitCode != 0 || crashed)
        return finish(Outcome::failed, SFTPClient::failure(QString::fromUtf8(m_err)));
    if (m_operation == Operation::list)
        m_entries = SFTPClient::parseListing(QString::fromUtf8(m_out), m_listed);
    finish(Outcome::succeeded, std::nullopt);
}

void SFTPJob::cancel()
{
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, &SFTPJob::cancel, Qt::QueuedConnection);
        return;
    }
    m_started = true;  // a job cancelled before it started never starts
    stop(Outcome::cancelled, SFTPClient::cancelledMessage());
}

bool SFTPJob::wait()
{
    start();
    if (!m_reported) {
        QEventLoop loop;
        connect(this, &SFTPJob::finished, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return m_outcome == Outcome::succeeded;
}

void SFTPJob::stop(Outcome outcome, const QString &message)
{
    if (m_outcome)
        return;
    if (m_process)
        killGroup();
    finish(outcome, SFTPClient::SFTPError {message});
}

void SFTPJob::killGroup()
{
    const qint64 pid = m_process->processId();
    if (pid > 0)
        ::kill(-pid_t(pid), SIGKILL);
    m_process->kill();
}

void SFTPJob::finish(Outcome outcome, std::optional<SFTPClient::SFTPError> error)
{
    if (m_outcome)
        return;
    m_outcome = outcome;
    m_error = std::move(error);
    if (m_timer)
        m_timer->stop();
    // From the event loop, not from inside QProcess's signal: the owner may delete us.
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_reported = true;
            emit finished();
        },
        Qt::QueuedConnection);
}
