/*
 * Asks PackageKit on the system bus whether one package is installed and whether an update for it
 * exists. Each question runs as a PackageKitTransaction, which creates a transaction through the
 * manager, subscribes to its Package, ErrorCode and Finished signals, and then calls the method.
 * It collects packages and errors, and hands itself to a callback when Finished arrives, a call
 * fails or the timeout fires. PackageKit keeps at most one transaction running; starting another
 * abandons the previous one without calling back. Results become an Answer with an outcome, a
 * version or an error.
 */
#include "platform/PackageKit.h"

#include "log/Log.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QTimer>

#include <utility>

namespace {

const QString managerPath = QStringLiteral("/org/freedesktop/PackageKit");
const QString managerInterface = QStringLiteral("org.freedesktop.PackageKit");
const QString transactionInterface = QStringLiteral("org.freedesktop.PackageKit.Transaction");

// A refresh over a slow mirror takes a while; a daemon that never finishes must
// not leave the check running for ever.
constexpr int transactionTimeoutMs = 5 * 60 * 1000;

// These errors mean nobody serves the PackageKit name, as opposed to a daemon that answered with a
// failure; they mark the transaction absent.
bool meansAbsent(const QDBusError &error)
{
    switch (error.type()) {
    case QDBusError::ServiceUnknown:
    case QDBusError::NoServer:
    case QDBusError::Disconnected:
        return true;
    default:
        // A name that was never activatable and has no owner.
        return error.name() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner");
    }
}

}  // namespace

const QString PackageKit::service = QStringLiteral("org.freedesktop.PackageKit");

// One PackageKit transaction: made by the manager, its signals listened to before
// its method is called, ended by Finished (or a failure on the way).
class PackageKitTransaction : public QObject
{
    Q_OBJECT

public:
    struct Package
    {
        uint info = 0;
        QString id;
    };

    // Filled in as the transaction runs and read by the done callback.
    bool absent = false;
    QString error;
    QList<Package> packages;

    PackageKitTransaction(const QDBusConnection &bus, std::function<void(PackageKitTransaction &)> done,
                          QObject *parent)
        : QObject(parent), m_bus(bus), m_done(std::move(done))
    {
        // The timer covers the whole transaction, from CreateTransaction to Finished.
        m_timeout.setSingleShot(true);
        connect(&m_timeout, &QTimer::timeout, this,
                [this] { end(tr("The system's package manager did not answer.")); });
    }

    void start(const QString &method, const QVariantList &arguments)
    {
        m_timeout.start(transactionTimeoutMs);
        // Ends at once, but still through end, so the callback runs as it does for any other
        // failure.
        if (!m_bus.isConnected()) {
            absent = true;
            end(tr("There is no system bus."));
            return;
        }
        QDBusMessage create = QDBusMessage::createMethodCall(PackageKit::service, managerPath, managerInterface,
                                                             "CreateTransaction");
        // The method call needs the path from the first reply, so it is made inside the
        // CreateTransaction reply handler.
        watch(m_bus.asyncCall(create), [this, method, arguments](const QDBusMessage &reply) {
            const QString path = reply.arguments().value(0).value<QDBusObjectPath>().path();
            if (path.isEmpty())
                return end(tr("The system's package manager gave no transaction."));
            m_path = path;
            // Subscribing before the method is called means no Package or Finished signal can
            // arrive unheard. The method's own reply carries nothing; only an error reply matters,
            // and watch ends the transaction on it.
            listen(true);
            QDBusMessage call = QDBusMessage::createMethodCall(PackageKit::service, path, transactionInterface, method);
            call.setArguments(arguments);
            watch(m_bus.asyncCall(call), [](const QDBusMessage &) {});
        });
    }

    // Both end and abandon clear m_done.
    bool over() const { return !m_done; }

    // Ends without telling anyone (the asker went away or asked something else).
    void abandon()
    {
        m_done = nullptr;
        m_timeout.stop();
        // Disconnecting keeps late signals from the daemon away from a transaction that is being
        // deleted.
        listen(false);
        deleteLater();
    }

    void end(const QString &failure = {})
    {
        // A second end, from a timeout, an error reply or Finished, does nothing.
        if (!m_done)
            return;
        // An error already reported by the daemon wins over the failure passed here.
        if (error.isEmpty())
            error = failure;
        m_timeout.stop();
        listen(false);
        // m_done is moved out and cleared before the call, so anything the callback does finds
        // this transaction over. deleteLater keeps the object alive while the callback reads it.
        auto done = std::move(m_done);
        m_done = nullptr;
        deleteLater();
        done(*this);
    }

private slots:
    void package(uint info, const QString &id, const QString &) { packages.push_back({info, id}); }
    void errorCode(uint, const QString &details) { error = details; }
    void finished(uint exit, uint)
    {
        // Details from ErrorCode are kept; a failing exit without them gets a generic message.
        if (exit != PackageKit::exitSuccess && error.isEmpty())
            error = tr("The system's package manager could not answer.");
        end();
    }

private:
    void listen(bool on)
    {
        // Before CreateTransaction answers there is no path, and nothing was connected.
        if (m_path.isEmpty())
            return;
        // One member pointer picks connect or disconnect, so subscribing and unsubscribing name
        // the same three signals and slots.
        const auto hook = on
            ? qOverload<const QString &, const QString &, const QString &, const QString &, QObject *, const char *>(
                &QDBusConnection::connect)
            : qOverload<const QString &, const QString &, const QString &, const QString &, QObject *, const char *>(
                &QDBusConnection::disconnect);
        (m_bus.*hook)(PackageKit::service, m_path, transactionInterface, QStringLiteral("Package"), this,
                      SLOT(package(uint, QString, QString)));
        (m_bus.*hook)(PackageKit::service, m_path, transactionInterface, QStringLiteral("ErrorCode"), this,
                      SLOT(errorCode(uint, QString)));
        (m_bus.*hook)(PackageKit::service, m_path, transactionInterface, QStringLiteral("Finished"), this,
                      SLOT(finished(uint, uint)));
    }

    void watch(const QDBusPendingCall &call, std::function<void(const QDBusMessage &)> onReply)
    {
        auto *watcher = new QDBusPendingCallWatcher(call, this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, onReply](QDBusPendingCallWatcher *w) {
            w->deleteLater();
            const QDBusMessage reply = w->reply();
            // Any error reply ends the transaction, whichever call it answers; the message text is
            // preferred, with the error name as fallback.
            if (reply.type() == QDBusMessage::ErrorMessage) {
                absent = meansAbsent(QDBusError(reply));
                return end(reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage());
            }
            onReply(reply);
        });
    }

    QDBusConnection m_bus;
    std::function<void(PackageKitTransaction &)> m_done;
    QString m_path;
    QTimer m_timeout;
};

PackageKit::PackageKit(const QString &package, const QDBusConnection &bus, QObject *parent)
    : QObject(parent), m_package(package), m_bus(bus)
{}

PackageKit::~PackageKit()
{
    // Abandoning keeps a pending transaction from calling back into a destroyed object.
    cancel();
}

bool PackageKit::busy() const
{
    // m_running stays set after its transaction ends, so over() decides.
    return m_running && !m_running->over();
}

void PackageKit::cancel()
{
    if (m_running)
        m_running->abandon();
    m_running = nullptr;
}

QString PackageKit::versionIn(const QString &packageId) const
{
    // "name;version;arch;data"
    const QStringList parts = packageId.split(u';');
    // With m_package foo, the id foo;1.2-3;x86_64;installed gives 1.2-3; another name or an id
    // without a version field gives an empty string.
    return parts.size() >= 2 && parts.first() == m_package ? parts.at(1) : QString();
}

void PackageKit::run(const QString &method, const QVariantList &arguments,
                     std::function<void(PackageKitTransaction &)> done)
{
    // Only one transaction at a time: the previous one is abandoned and its callback never runs.
    cancel();
    m_running = new PackageKitTransaction(m_bus, std::move(done), this);
    m_running->start(method, arguments);
}

void PackageKit::probe(Reply reply)
{
    run(QStringLiteral("Resolve"), {QVariant::fromValue(filterInstalled), QStringList {m_package}},
        [this, reply](PackageKitTransaction &done) {
            Answer answer;
            // Absence outranks an error, and an error leaves the outcome unset; otherwise
            // NotInstalled stands unless a package entry matches below.
            if (done.absent)
                answer.outcome = Outcome::Absent;
            else if (!done.error.isEmpty())
                answer.error = done.error;
            else
                answer.outcome = Outcome::NotInstalled;
            for (const auto &package : std::as_const(done.packages)) {
                // Only an installed entry for this very package with a readable version, and no
                // error, turns the answer into Installed.
                if (package.info == infoInstalled && !versionIn(package.id).isEmpty() && done.error.isEmpty()) {
                    answer.outcome = Outcome::Installed;
                    answer.version = versionIn(package.id);
                }
            }
            reply(answer);
        });
}

void PackageKit::checkForUpdate(Reply reply)
{
    run(QStringLiteral("RefreshCache"), {false}, [this, reply](PackageKitTransaction &refreshed) {
        // Without PackageKit on the bus there is no use asking for updates; other refresh failures
        // go on to GetUpdates.
        if (refreshed.absent)
            return reply({Outcome::Absent, {}, refreshed.error});
        // Started from inside the first transaction's callback, after that transaction has ended.
        run(QStringLiteral("GetUpdates"), {QVariant::fromValue(filterNone)},
            [this, reply, refreshError = refreshed.error](PackageKitTransaction &done) {
                Answer answer;
                if (done.absent) {
                    answer.outcome = Outcome::Absent;
                } else if (!done.error.isEmpty()) {
                    answer.error = done.error;
                } else {
                    answer.outcome = Outcome::UpToDate;
                    // Any listed update for this package gives UpdateAvailable; with several, the
                    // last one listed supplies the version.
                    for (const auto &package : std::as_const(done.packages))
                        if (!versionIn(package.id).isEmpty())
                            answer = {Outcome::UpdateAvailable, versionIn(package.id), {}};
                }
                // The cached metadata still answers; the refusal goes to the log only.
                if (!refreshError.isEmpty())
                    Log::info(Log::Area::app,
                              QStringLiteral("Updates: refreshing the sources failed: ") + refreshError);
                reply(answer);
            });
    });
}

#include "PackageKit.moc"
