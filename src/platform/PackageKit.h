#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class PackageKitTransaction;

// Asks PackageKit, on the system bus, about one package: whether it is installed
// and whether the system's software sources hold a newer version. Every call is
// asynchronous, so the daemon (or a stand-in living in the same process) answers
// while the caller's event loop runs. One question at a time.
class PackageKit : public QObject
{
    Q_OBJECT

public:
    enum class Outcome {
        Absent,  // no PackageKit on this system (or no system bus)
        NotInstalled,  // PackageKit runs, but the package is not installed through it
        Installed,  // probe: the package is installed; `version` is its version
        UpToDate,  // check: no newer version in the sources
        UpdateAvailable,  // check: `version` is the newer version
        Failed  // `error` says why
    };
    Q_ENUM(Outcome)

    struct Answer
    {
        Outcome outcome = Outcome::Failed;
        QString version;
        QString error;
    };
    using Reply = std::function<void(const Answer &)>;

    // PackageKit's own filter and info values, as its D-Bus interface carries them.
    static constexpr qulonglong filterNone = 1 << 1;
    static constexpr qulonglong filterInstalled = 1 << 2;
    static constexpr uint infoInstalled = 1;
    static constexpr uint exitSuccess = 1;

    static const QString service;

    explicit PackageKit(const QString &package, const QDBusConnection &bus = QDBusConnection::systemBus(),
                        QObject *parent = nullptr);
    ~PackageKit() override;

    QString package() const { return m_package; }
    bool busy() const;

    // Whether the package is installed through PackageKit.
    void probe(Reply reply);
    // Refreshes the sources' metadata (a refused refresh still leaves the cached
    // metadata to ask), then asks for updates of the package.
    void checkForUpdate(Reply reply);
    // The pending question ends without an answer.
    void cancel();

private:
    void run(const QString &method, const QVariantList &arguments, std::function<void(PackageKitTransaction &)> done);
    QString versionIn(const QString &packageId) const;

    const QString m_package;
    QDBusConnection m_bus;
    QPointer<PackageKitTransaction> m_running;
};
