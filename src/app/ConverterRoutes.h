#pragma once

#include <QList>
#include <QUrl>

#include <functional>

// The converter's ways in: the application menu's Convert Files…, the player's
// Convert…, and files handed over by another launch (--convert). `whenIdle` is
// asked after the window hides, so the application can end when nothing is left.
namespace ConverterRoutes {

void setUp(std::function<void()> whenIdle);
void convert(const QList<QUrl> &urls);
bool windowVisible();

}  // namespace ConverterRoutes
