#pragma once

#include "shares/ServerTypes.h"

#include <QString>

// The texts, colours and buttons of the Servers tab's rows, kept out of QML so that
// table tests check them.
namespace ServerRowText {

enum class Tone { secondary, connected, failed };

struct Actions
{
    bool busy = false;  // a progress indicator instead of buttons
    bool connect = false;
    bool browse = false;
    bool open = false;  // the file manager, and "Library"
    bool disconnect = false;
    bool operator==(const Actions &) const = default;
};

// "SFTP · anna@nas.local/media"
QString addressLine(const NetworkShares::Server &server);
// The caption under a saved server's name; `home` shortens mount points with "~".
QString caption(const NetworkShares::Server &server, const NetworkShares::State &state, const QString &home);
Tone tone(const NetworkShares::State &state);
Actions actions(const NetworkShares::Server &server, const NetworkShares::State &state);
// "Found on your network · SMB · 192.168.1.20"
QString foundCaption(const NetworkShares::Found &found);
// The server the "Add…" of a found row offers to the editor.
NetworkShares::Server serverFor(const NetworkShares::Found &found);
// Names and addresses are shown on one line each.
QString oneLine(const QString &text);

}  // namespace ServerRowText
