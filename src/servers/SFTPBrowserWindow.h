#pragma once

#include "servers/SFTPBrowserModel.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <memory>

class QQuickWindow;

// The browser window of one SFTP server (720 × 520, one per server). Owns its
// model; closing the window ends both.
class SFTPBrowserWindow : public QObject
{
    Q_OBJECT

public:
    // Brings the server's window forward, or makes it.
    static void show(NetworkServers &store, const NetworkShares::Server &server, SftpFileActions &actions);
    static SFTPBrowserWindow *find(const QString &serverId);
    static int openCount();

    ~SFTPBrowserWindow() override;

    SFTPBrowserModel *model() const { return m_model.get(); }
    QQuickWindow *window() const { return m_window.get(); }

private:
    SFTPBrowserWindow(NetworkServers &store, const NetworkShares::Server &server, SftpFileActions &actions);
    void closed();

    QString m_serverId;
    std::unique_ptr<SFTPBrowserModel> m_model;
    std::unique_ptr<QQuickWindow> m_window;
};
