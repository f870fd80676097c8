#pragma once

#include <QString>

// The application menu's own commands: About (a small window) and Quit (Ctrl+Q
// from every window), which asks first while conversions run or wait.
namespace AboutAndQuit {

// Hands both commands their actions.
void setUp();

// The question Quit asks, from the converter's state; empty when it asks nothing.
struct Question {
    QString message;
    QString detail;
};
Question question(int running, int waiting);

// Lets each player window save where it was, stops the conversions and ends the
// process once they have stopped (or after a short wait).
void quitNow();

}  // namespace AboutAndQuit
