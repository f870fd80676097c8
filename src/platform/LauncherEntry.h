#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QVariantMap>

#include <optional>

// The application's progress on its launcher icon, through Unity's LauncherEntry
// signal on the session bus (read by KDE's task manager, GNOME's docks and others).
// A signal only: nothing waits for an answer. Main thread only.
class LauncherEntry : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.canonical.Unity.LauncherEntry")

public:
    explicit LauncherEntry(QObject *parent = nullptr);
    // For tests: the bus to speak on.
    explicit LauncherEntry(const QDBusConnection &bus, QObject *parent = nullptr);
    ~LauncherEntry() override;

    // 0…1 shows a bar; none hides it. Steps under a percent are not sent.
    void setProgress(std::optional<double> progress);
    std::optional<double> progress() const { return m_progress; }

    // "application://<desktop entry>.desktop"
    static QString appUri();
    static constexpr auto path = "/com/zentrova/media/LauncherEntry";

public slots:
    // Asked by a dock that starts after us: the state as the last signal said it.
    QString Query(QVariantMap &properties) const;

private:
    QVariantMap properties() const;

    QDBusConnection m_bus;
    std::optional<double> m_progress;
    bool m_registered = false;
};
