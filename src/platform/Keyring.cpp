// GIO's headers use "signals" as a field name: include them before Qt's macros.
#include <gio/gio.h>

#include "platform/Keyring.h"

#include "platform/GOwned.h"

#include <qt6keychain/keychain.h>

#include <QCoreApplication>
#include <QMutex>
#include <QStringDecoder>
#include <QThread>

#include <chrono>
#include <future>
#include <memory>

namespace Keyring {

namespace {

// A keyring that was asked to unlock, or that is being started by D-Bus activation,
// may take a while; one that never answers must not hold a connect forever.
constexpr auto answerLimit = std::chrono::seconds(20);

// QtKeychain's jobs and the libsecret calls under them belong to the thread that
// starts them and need its event loop: one thread of ours runs them all.
QThread *keyringThread()
{
    static QMutex mutex;
    static QThread *thread = nullptr;
    QMutexLocker lock(&mutex);
    if (!thread) {
        thread = new QThread;
        thread->setObjectName(QStringLiteral("Moxtrel.keyring"));
        thread->start();
        qAddPostRoutine([] {
            QMutexLocker lock(&mutex);
            if (!thread)
                return;
            thread->quit();
            thread->wait();
            delete thread;
            thread = nullptr;
        });
    }
    return thread;
}

// Bytes that are not UTF-8 were not written by us: no password rather than a mangled one.
std::optional<QString> decodeUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// A locked collection reads as an empty one through the keychain's API: the Secret
// Service itself says whether the default collection is locked.
bool defaultCollectionLocked()
{
    GOwned<GDBusConnection, g_object_unref> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    if (!bus)
        return false;
    GOwned<GVariant, g_variant_unref> reply(g_dbus_connection_call_sync(
        bus.get(), "org.freedesktop.secrets", "/org/freedesktop/secrets/aliases/default",
        "org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", "org.freedesktop.Secret.Collection", "Locked"),
        G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 2000, nullptr, nullptr));
    if (!reply)
        return false;
    GOwned<GVariant, g_variant_unref> value(g_variant_get_child_value(reply.get(), 0));
    GOwned<GVariant, g_variant_unref> locked(g_variant_get_variant(value.get()));
    return g_variant_is_of_type(locked.get(), G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(locked.get());
}

Status statusOf(QKeychain::Error error)
{
    switch (error) {
    case QKeychain::NoError:
        return Status::ok;
    case QKeychain::EntryNotFound:
        return Status::missing;
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser:
        return Status::locked;
    default:
        return Status::failed;
    }
}

struct Answer
{
    Status status = Status::failed;
    std::optional<QString> password;
};

// Runs a job on the keyring thread and waits for its answer.
template <typename Job, typename Prepare> Answer runJob(const QString &service, const QString &account, Prepare prepare)
{
    if (!QCoreApplication::instance())
        return {Status::failed, {}};
    auto promise = std::make_shared<std::promise<Answer>>();
    std::future<Answer> future = promise->get_future();
    QThread *thread = keyringThread();
    auto *starter = new QObject;
    starter->moveToThread(thread);
    QMetaObject::invokeMethod(
        starter,
        [=] {
            auto *job = new Job(service);
            job->setAutoDelete(true);
            job->setInsecureFallback(false);
            job->setKey(account);
            prepare(job);
            QObject::connect(job, &QKeychain::Job::finished, job, [promise](QKeychain::Job *done) {
                Answer answer;
                answer.status = statusOf(done->error());
                if (auto *reader = qobject_cast<QKeychain::ReadPasswordJob *>(done);
                    reader && answer.status == Status::ok)
                    answer.password = decodeUtf8(reader->binaryData());
                promise->set_value(answer);
            });
            job->start();
            starter->deleteLater();
        },
        Qt::QueuedConnection);
    if (future.wait_for(answerLimit) != std::future_status::ready)
        return {Status::noAnswer, {}};
    return future.get();
}

}  // namespace

Read read(const QString &service, const QString &account)
{
    Answer answer = runJob<QKeychain::ReadPasswordJob>(service, account, [](auto *) {});
    if (answer.status == Status::ok && !answer.password)
        answer.status = Status::failed;  // not our UTF-8 text
    if (answer.status == Status::missing && defaultCollectionLocked())
        answer.status = Status::locked;
    return {answer.password, answer.status};
}

Status write(const QString &service, const QString &account, const QString &password)
{
    return runJob<QKeychain::WritePasswordJob>(
               service, account, [password](QKeychain::WritePasswordJob *job) { job->setTextData(password); })
        .status;
}

bool remove(const QString &service, const QString &account)
{
    const Status status = runJob<QKeychain::DeletePasswordJob>(service, account, [](auto *) {}).status;
    return status == Status::ok || status == Status::missing;  // nothing left either way
}

}  // namespace Keyring
