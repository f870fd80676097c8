#pragma once

#include <QString>

// What "zentrova-media convert --help" prints: usage, options, sizes and every target.
QString convertCommandHelp();
