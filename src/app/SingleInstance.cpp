/*
 * Decides at launch whether this process is the primary instance or hands its request to one
 * already running. A lock file beside the socket path picks the primary, which listens on a
 * user-only local socket. Other launches connect, write one JSON line and wait for ok. The primary
 * answers each line at once, drops an id seen among its recent requests, and emits received from
 * the event loop.
 */
#include "app/SingleInstance.h"

#include "core/MediaApp.h"
#include "log/Log.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QThread>
#include <QTimer>
#include <QUuid>

#include <unistd.h>

namespace {

// A pending request that grows past this without a newline makes readFrom abort the socket.
constexpr qint64 kMaxRequest = 4 * 1024 * 1024;  // a long list of paths, not a flood
// How many request ids are remembered for dropping duplicates; the oldest is forgotten first.
constexpr int kSeenKept = 64;
// Indexed by Request::Kind, so the order must match the enum's.
const char *const kKinds[] = {"open", "convert", "reopen"};

}  // namespace

QByteArray SingleInstance::Request::encode() const
{
    QJsonArray list;
    for (const QUrl &url : files)
        list.append(url.toString(QUrl::FullyEncoded));
    QJsonObject json {{QStringLiteral("kind"), QString::fromLatin1(kKinds[int(kind)])},
                      {QStringLiteral("files"), list}};
    // An empty id is left out, so decode reads it back as an empty string.
    if (!id.isEmpty())
        json.insert(QStringLiteral("id"), id);
    return QJsonDocument(json).toJson(QJsonDocument::Compact) + '\n';
}

std::optional<SingleInstance::Request> SingleInstance::Request::decode(const QByteArray &line)
{
    const QJsonDocument doc = QJsonDocument::fromJson(line.trimmed());
    if (!doc.isObject())
        return std::nullopt;
    const QJsonObject json = doc.object();
    Request request;
    const QString kind = json.value(QStringLiteral("kind")).toString();
    int index = -1;
    // Three is the number of names in kKinds; an unknown kind leaves index at -1, which rejects
    // the request.
    for (int i = 0; i < 3; ++i)
        if (kind == QLatin1String(kKinds[i]))
            index = i;
    if (index < 0 || !json.value(QStringLiteral("files")).isArray())
        return std::nullopt;
    request.kind = Kind(index);
    request.id = json.value(QStringLiteral("id")).toString();
    for (const QJsonValue &v : json.value(QStringLiteral("files")).toArray()) {
        const QUrl url(v.toString(), QUrl::StrictMode);
        // One non-string or invalid entry rejects the whole request rather than dropping that
        // file.
        if (!v.isString() || !url.isValid())
            return std::nullopt;
        request.files << url;
    }
    return request;
}

SingleInstance::SingleInstance(const QString &socketPath, QObject *parent) : QObject(parent), m_path(socketPath) {}

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close();
}

QString SingleInstance::defaultSocketPath()
{
    const QString name = QString::fromLatin1(MediaApp::isMoxtrel() ? MediaApp::moxtrelID : MediaApp::appID)
        + QStringLiteral(".socket");
    QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // Without a usable runtime folder, a per-user folder under the temporary folder is made, named
    // by the uid and set to owner-only access.
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        folder = QDir::tempPath() + QStringLiteral("/zentrova-media-%1").arg(getuid());
        QDir().mkpath(folder);
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // Another user could have made the folder first: only a private one of ours will do.
        const QFileInfo info(folder);
        const auto shared = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
            | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
        // A group or other permission bit, a symlink or another owner makes the result empty,
        // which start answers with alone.
        if (!info.isDir() || info.isSymLink() || info.ownerId() != getuid() || (info.permissions() & shared))
            return {};
    }
    return folder + QLatin1Char('/') + name;
}

SingleInstance::Role SingleInstance::start(const Request &given, int patienceMs)
{
    Request request = given;
    // Filled once here, so every handover attempt in the loop sends the same id.
    if (request.id.isEmpty())
        request.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (m_path.isEmpty()) {
        m_error = QStringLiteral("There is no private folder for the instance socket.");
        return Role::alone;
    }
    m_lock = std::make_unique<QLockFile>(m_path + QStringLiteral(".lock"));
    // Only a dead holder makes the lock stale, never its age: the primary runs for hours.
    m_lock->setStaleLockTime(0);
    const QDeadlineTimer deadline(patienceMs);
    for (;;) {
        // The lock decides who runs; a lock left by a process that died is taken over.
        if (m_lock->tryLock(0))
            return listen() ? Role::primary : Role::alone;
        // Any other lock error means another process holds the lock, so the request is handed to
        // it.
        if (m_lock->error() == QLockFile::PermissionError || m_lock->error() == QLockFile::UnknownError) {
            m_error = QStringLiteral("Can't use the instance lock in %1.").arg(QFileInfo(m_path).path());
            return Role::alone;
        }
        switch (handOver(request)) {
        case Handover::answered:
            return Role::handedOver;
        case Handover::unanswered:
            m_error = QStringLiteral("The running instance doesn't answer.");
            return Role::failed;
        case Handover::unreachable:
            // Unreachable means nothing was written, so trying again cannot deliver the request
            // twice.
            break;
        }
        if (deadline.hasExpired()) {
            m_error = QStringLiteral("The running instance doesn't answer.");
            return Role::failed;
        }
        // With the default patience of 10000 ms, a primary that never listens is retried about
        // every 50 ms until the deadline passes.
        QThread::msleep(50);  // the running instance may still be starting
    }
}

bool SingleInstance::listen()
{
    QLocalServer::removeServer(m_path);  // a socket file left by a crash
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_path)) {
        m_error = QStringLiteral("Can't listen for other launches: %1").arg(m_server->errorString());
        delete m_server;
        m_server = nullptr;
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::accept);
    return true;
}

SingleInstance::Handover SingleInstance::handOver(const Request &request)
{
    QLocalSocket socket;
    socket.connectToServer(m_path);
    if (!socket.waitForConnected(1000))
        return Handover::unreachable;
    // From here on the request may have arrived: it is never sent again, or a busy
    // instance would act on it twice.
    const QDeadlineTimer deadline(answerMs);
    // One deadline of answerMs covers both writing the request and reading the answer.
    socket.write(request.encode());
    if (!socket.waitForBytesWritten(int(deadline.remainingTime())))
        return Handover::unanswered;
    QByteArray answer;
    while (!answer.contains('\n') && !deadline.hasExpired() && socket.waitForReadyRead(int(deadline.remainingTime())))
        answer += socket.readAll();
    // Any reply other than one starting with ok and a newline counts as unanswered, as does
    // silence until the deadline; this includes error.
    return answer.startsWith("ok\n") ? Handover::answered : Handover::unanswered;
}

void SingleInstance::accept()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        // Each socket deletes itself once the other end disconnects, so the server keeps no list
        // of clients.
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        // Data that arrived before the readyRead connection existed raises no signal, so it is
        // read here.
        if (socket->bytesAvailable() > 0)
            readFrom(socket);
    }
}

void SingleInstance::readFrom(QLocalSocket *socket)
{
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > kMaxRequest) {
            Log::info(Log::Area::app, QStringLiteral("Ignored an oversized request from another launch"));
            socket->abort();
        }
        return;
    }
    const auto request = Request::decode(socket->readLine(kMaxRequest));
    if (!request) {
        Log::info(Log::Area::app, QStringLiteral("Ignored an unreadable request from another launch"));
        socket->write("error\n");
        socket->disconnectFromServer();
        return;
    }
    // The answer says it arrived, at once; acting on it (opening windows) comes after.
    socket->write("ok\n");
    socket->flush();
    socket->disconnectFromServer();
    if (!request->id.isEmpty()) {
        // A duplicate has still been answered ok above, since the answer only confirms receipt.
        if (m_seen.contains(request->id))
            return;
        m_seen << request->id;
        if (m_seen.size() > kSeenKept)
            m_seen.removeFirst();
    }
    // The request is copied into the lambda because the optional ends when this returns; received
    // is emitted from the event loop, not from inside readyRead.
    QTimer::singleShot(0, this, [this, handed = *request] { emit received(handed); });
}
