#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <optional>

class PackageKit;
class Preferences;

// Software updates the Linux way: the system's package manager installs them, so
// this only asks PackageKit whether a newer version of the installed package is in
// the sources and sends the user to the software centre. Without PackageKit, or
// when the program was not installed from a package, checking is off and the
// section says where updates come from.
class MediaUpdates : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the application at start-up")
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
    Q_PROPERTY(bool canCheck READ canCheck NOTIFY canCheckChanged)
    Q_PROPERTY(bool automatic READ automatic WRITE setAutomatic NOTIFY automaticChanged)
    Q_PROPERTY(QString version READ version CONSTANT)
    Q_PROPERTY(QString newVersion READ newVersion NOTIFY stateChanged)
    Q_PROPERTY(QString headline READ headline NOTIFY stateChanged)
    Q_PROPERTY(QString detail READ detail NOTIFY stateChanged)
    Q_PROPERTY(QString note READ note NOTIFY stateChanged)
    Q_PROPERTY(QString symbol READ symbol NOTIFY stateChanged)

public:
    enum class State {
        Starting,  // before start() has heard from PackageKit
        Absent,  // no PackageKit, or not installed from a package
        Idle,  // can check; no check yet
        Checking,
        UpdateFound,
        UpToDate,
        Failed
    };
    Q_ENUM(State)

    static constexpr auto automaticKey = "fx.updates.automatic";
    static constexpr auto lastCheckKey = "fx.updates.lastCheck";  // seconds since 2001-01-01 UTC
    static constexpr int automaticIntervalSeconds = 24 * 60 * 60;

    MediaUpdates(Preferences &store, PackageKit &packageKit, QObject *parent = nullptr);
    ~MediaUpdates() override;

    static MediaUpdates &shared();

    // Asks PackageKit whether the package is installed; then, when the automatic
    // check is on and the last check is a day old, checks, and looks again every
    // `recheckEveryMs` while the application runs. A second call does nothing.
    void start(int recheckEveryMs = 60 * 60 * 1000);
    // Asks for a newer version now; nothing happens while checking is not possible.
    Q_INVOKABLE void check();

    State state() const { return m_state; }
    bool canCheck() const;
    bool automatic() const;
    void setAutomatic(bool on);
    QString version() const;
    QString newVersion() const { return m_newVersion; }
    std::optional<QDateTime> lastCheck() const;

    // What the updates dialog and the section say for the current state.
    QString headline() const;
    QString detail() const;
    QString note() const;
    QString symbol() const;

signals:
    void stateChanged();
    void canCheckChanged();
    void automaticChanged();
    // An automatic check found a newer version: the wiring shows the dialog.
    void updateFoundAutomatically();

private:
    void setState(State state, const QString &newVersion = {}, const QString &failure = {});
    void runCheck(bool automatically);
    bool due() const;

    Preferences &m_store;
    PackageKit &m_packageKit;
    State m_state = State::Starting;
    bool m_started = false;
    QString m_newVersion;
    QString m_failure;
    QString m_offReason;  // why checking is off, while Absent
    QTimer m_recheck;
};
