#include "platform/Keyring.h"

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

struct Answer
{
    bool ok = false;
    std::optional<QString> password;
};

// Runs a job on the keyring thread and waits for its answer.
template <typename Job, typename Prepare> Answer runJob(const QString &service, const QString &account, Prepare prepare)
{
    if (!QCoreApplication::instance())
        return {};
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
                answer.ok = done->error() == QKeychain::NoError;
                if (auto *reader = qobject_cast<QKeychain::ReadPasswordJob *>(done); reader && answer.ok)
                    answer.password = decodeUtf8(reader->binaryData());
                if (!answer.ok && done->error() == QKeychain::EntryNotFound
                    && !qobject_cast<QKeychain::ReadPasswordJob *>(done))
                    answer.ok = true;  // deleting what is not there leaves nothing behind
                promise->set_value(answer);
            });
            job->start();
            starter->deleteLater();
        },
        Qt::QueuedConnection);
    if (future.wait_for(answerLimit) != std::future_status::ready)
        return {};
    return future.get();
}

}  // namespace

std::optional<QString> read(const QString &service, const QString &account)
{
    return runJob<QKeychain::ReadPasswordJob>(service, account, [](auto *) {}).password;
}

bool write(const QString &service, const QString &account, const QString &password)
{
    return runJob<QKeychain::WritePasswordJob>(
               service, account, [password](QKeychain::WritePasswordJob *job) { job->setTextData(password); })
        .ok;
}

bool remove(const QString &service, const QString &account)
{
    return runJob<QKeychain::DeletePasswordJob>(service, account, [](auto *) {}).ok;
}

}  // namespace Keyring
