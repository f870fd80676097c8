#pragma once

class QObject;

// Light or dark as the desktop asks, live: the portal's colour scheme drives the
// shared Appearance; without a portal, the platform theme's palette stays in charge.
// Call once the Qt GUI application exists; `owner` keeps the portal watch.
void followDesktopAppearance(QObject *owner);
