#pragma once

#include <QString>
#include <QStringList>

// The desktop's software centre, where the user installs the updates the package
// manager offers.
namespace SoftwareCenter {

// The centres we know, by desktop-entry id, in the order they are tried.
QStringList knownCenters();

// Which one would open: the handler of appstream: links when there is one, else the
// first known centre installed; empty when none is.
QString available();

// Opens the centre on the application's page (an appstream: link) when a handler
// for those exists, else starts the first known centre installed. False when
// nothing could be started.
bool open(const QString &appStreamId);

}  // namespace SoftwareCenter
