#pragma once

#include "platform/ServiceBrowser.h"

#include <memory>

// DNS-SD browsing through the Avahi daemon (its client library, on its own poll
// thread); results are handed to the main thread. A daemon that starts late, or
// restarts, is waited for and browsed once it runs. Without a system bus it finds
// nothing and says nothing.
class AvahiBrowser final : public ServiceBrowser
{
    Q_OBJECT

public:
    explicit AvahiBrowser(QObject *parent = nullptr);
    ~AvahiBrowser() override;

    bool start(const QStringList &types) override;
    bool running() const { return m_session != nullptr; }

private:
    struct Session;
    std::unique_ptr<Session> m_session;
};
