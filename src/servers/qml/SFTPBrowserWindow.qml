import QtQuick
import QtQuick.Window
import ZentrovaMedia.Controls
import ZentrovaMedia.Servers

// One SFTP server's browser window.
Window {
    id: window
    required property SFTPBrowserModel browser

    title: window.browser.serverName + " — SFTP"
    width: 720
    height: 520
    minimumWidth: 420
    minimumHeight: 300
    color: Look.window

    Shortcut {
        sequence: "Ctrl+W"
        onActivated: window.close()
    }
    SFTPBrowserView {
        anchors.fill: parent
        browser: window.browser
    }
}
