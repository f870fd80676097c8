#pragma once

#include <QObject>

#include <memory>

// Moments when network shares may have dropped and can come back: the machine
// resumed from suspend (logind's PrepareForSleep(false) on the system bus) or the
// network returned after being gone (GIO's network monitor). Main thread only.
class SystemWake : public QObject
{
    Q_OBJECT

public:
    // `watch` false makes a silent one (for tests, which emit the signals).
    explicit SystemWake(bool watch = true, QObject *parent = nullptr);
    ~SystemWake() override;

signals:
    void resumed();
    void networkReturned();

private slots:
    void onPrepareForSleep(bool sleeping);

private:
    struct Monitor;
    std::unique_ptr<Monitor> m_monitor;
};
