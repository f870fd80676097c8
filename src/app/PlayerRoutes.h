#pragma once

#include "app/AppRoutes.h"

#include <memory>

class MprisService;
class PlayerMpris;

// The routes with real player windows: opened files play, one window per file. The
// launch's services (updates, shares, pruning, the encoders' probe) start once the
// first window has put its first picture on screen.
// Closing the last window quits unless a conversion is running (then the process
// quits when it ends, if no window opened meanwhile).
class PlayerRoutes : public LoggingRoutes
{
public:
    PlayerRoutes();
    ~PlayerRoutes() override;
    void startUpdates() override;
    void reconnectShares() override;
    void prunePlayback() override;
    void showLibrary() override;
    void raiseWindows() override;
    void openPlayer(const QUrl &url) override;
    void convertFiles(const QList<QUrl> &urls) override;
    bool hasVisibleWindows() const override;
    bool keepsRunning() const override;

private:
    void setUpCommands();
    void publishToDesktop();
    void setUpServers();

    void quitWhenIdle() const;

    bool m_serversReady = false;
    std::unique_ptr<MprisService> m_mpris;
    std::unique_ptr<PlayerMpris> m_mprisPlayer;  // goes first: it speaks through m_mpris
};
