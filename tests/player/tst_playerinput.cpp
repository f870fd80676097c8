/*
 * Checks, row by row, how PlayerInput turns input into an Action holding a Command, an amount and,
 * for panning, a delta. keyAction, scrollAction and smartMagnifyAction map a key, a scroll or a
 * magnify event in a small context: picture or media, full screen, zoom, or a failed item. Swipe
 * is fed one gesture's scroll events in turn and reports a step once per gesture. ClickGate tells
 * a single click from a double click using press times, moves and timer checks. Each _data slot
 * builds rows that its matching slot reads back with QFETCH, so column names, types and order must
 * agree in both.
 */
#include "player/PlayerInput.h"

#include <QTest>

using namespace PlayerInput;
// Lets Command be stored in QTest data columns and compared by QCOMPARE; without it
// addColumn<Command> would not compile.
Q_DECLARE_METATYPE(PlayerInput::Command)

class TestPlayerInput : public QObject
{
    Q_OBJECT

private slots:
    void keys_data();
    void keys();
    void keysOnAFailedItem_data();
    void keysOnAFailedItem();
    void scroll_data();
    void scroll();
    void smartMagnify_data();
    void smartMagnify();
    void swipeStepsOnce_data();
    void swipeStepsOnce();
    void clicks_data();
    void clicks();
};

// Each row is a key and its modifiers in a context of picture, full screen and zoom, with the
// expected command and amount; amount is 0 for commands that carry none.
void TestPlayerInput::keys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("mods");
    QTest::addColumn<bool>("picture");
    QTest::addColumn<bool>("fullScreen");
    QTest::addColumn<double>("zoom");
    QTest::addColumn<Command>("command");
    QTest::addColumn<double>("amount");

    // A default-constructed flags value, meaning no modifier is held.
    const Qt::KeyboardModifiers none;
    const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    const Qt::KeyboardModifiers ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
    const Qt::KeyboardModifiers alt = Qt::AltModifier;

    // Return and keypad Enter both toggle full screen.
    QTest::newRow("Return: full screen") << int(Qt::Key_Return) << none << false << false << 1.0
                                         << Command::toggleFullScreen << 0.0;
    QTest::newRow("keypad Enter: full screen")
        << int(Qt::Key_Enter) << none << false << false << 1.0 << Command::toggleFullScreen << 0.0;
    QTest::newRow("Space: play") << int(Qt::Key_Space) << none << false << false << 1.0 << Command::togglePlay << 0.0;
    // On a picture Space still maps to togglePlay, which the row name says runs the slideshow
    // there.
    QTest::newRow("Space on a picture: slideshow (play)")
        << int(Qt::Key_Space) << none << true << false << 1.0 << Command::togglePlay << 0.0;
    // Backspace trashes only with exactly Control: alone or with Shift added it maps to none, so
    // deleting needs that one deliberate chord.
    QTest::newRow("Backspace alone: nothing")
        << int(Qt::Key_Backspace) << none << false << false << 1.0 << Command::none << 0.0;
    QTest::newRow("Ctrl+Backspace: trash")
        << int(Qt::Key_Backspace) << ctrl << false << false << 1.0 << Command::trash << 0.0;
    QTest::newRow("Ctrl+Shift+Backspace: nothing")
        << int(Qt::Key_Backspace) << ctrlShift << false << false << 1.0 << Command::none << 0.0;
    // Escape resolves in order: leaving full screen wins even when zoomed to 3, then a zoom other
    // than 1 is reset, and only at zoom 1 is none returned, so the key goes on to the rest of the
    // window.
    QTest::newRow("Escape in full screen")
        << int(Qt::Key_Escape) << none << false << true << 3.0 << Command::leaveFullScreen << 0.0;
    QTest::newRow("Escape zoomed") << int(Qt::Key_Escape) << none << false << false << 2.0 << Command::resetZoom << 0.0;
    QTest::newRow("Escape at zoom 1: passed on")
        << int(Qt::Key_Escape) << none << false << false << 1.0 << Command::none << 0.0;
    // On media the arrows seek 5 s, Shift makes it 30 s, and Control steps to the neighbouring
    // file instead; Control with Shift, or Alt, falls back to the plain 5 s seek rather than
    // either variant.
    QTest::newRow("Left: back 5") << int(Qt::Key_Left) << none << false << false << 1.0 << Command::seekBy << -5.0;
    QTest::newRow("Right: forward 5") << int(Qt::Key_Right) << none << false << false << 1.0 << Command::seekBy << 5.0;
    QTest::newRow("Shift+Left: long skip back")
        << int(Qt::Key_Left) << shift << false << false << 1.0 << Command::seekBy << -30.0;
    QTest::newRow("Shift+Right: long skip")
        << int(Qt::Key_Right) << shift << false << false << 1.0 << Command::seekBy << 30.0;
    QTest::newRow("Ctrl+Left: previous file")
        << int(Qt::Key_Left) << ctrl << false << false << 1.0 << Command::step << -1.0;
    QTest::newRow("Ctrl+Right: next file")
        << int(Qt::Key_Right) << ctrl << false << false << 1.0 << Command::step << 1.0;
    QTest::newRow("Ctrl+Shift+Right: 5 s")
        << int(Qt::Key_Right) << ctrlShift << false << false << 1.0 << Command::seekBy << 5.0;
    QTest::newRow("Alt+Right: 5 s") << int(Qt::Key_Right) << alt << false << false << 1.0 << Command::seekBy << 5.0;
    // On a picture there is no timeline, so Left and Right step a file, with or without Shift.
    QTest::newRow("Left on a picture: previous")
        << int(Qt::Key_Left) << shift << true << false << 1.0 << Command::step << -1.0;
    QTest::newRow("Right on a picture: next")
        << int(Qt::Key_Right) << none << true << false << 1.0 << Command::step << 1.0;
    // The page keys step one file back or forward.
    QTest::newRow("Page Up") << int(Qt::Key_PageUp) << none << false << false << 1.0 << Command::step << -1.0;
    QTest::newRow("Page Down") << int(Qt::Key_PageDown) << none << false << false << 1.0 << Command::step << 1.0;
    // Up and Down change the volume by a tenth on media but zoom on a picture, by 1.25 in and 0.8
    // out; these are reciprocal, so one press each way returns to the same zoom (1.25 × 0.8 = 1).
    QTest::newRow("Up: volume up") << int(Qt::Key_Up) << none << false << false << 1.0 << Command::volumeBy << 0.1;
    QTest::newRow("Down: volume down") << int(Qt::Key_Down) << none << false << false << 1.0 << Command::volumeBy
                                       << -0.1;
    QTest::newRow("Up on a picture: zoom in")
        << int(Qt::Key_Up) << none << true << false << 1.0 << Command::zoomBy << 1.25;
    QTest::newRow("Down on a picture: zoom out")
        << int(Qt::Key_Down) << none << true << false << 1.0 << Command::zoomBy << 0.8;
    // Letter shortcuts: k plays, j and l skip 30 s, n and ] step forward, p and [ step back.
    QTest::newRow("k") << int(Qt::Key_K) << none << false << false << 1.0 << Command::togglePlay << 0.0;
    QTest::newRow("j") << int(Qt::Key_J) << none << false << false << 1.0 << Command::seekBy << -30.0;
    QTest::newRow("l") << int(Qt::Key_L) << none << false << false << 1.0 << Command::seekBy << 30.0;
    QTest::newRow("n") << int(Qt::Key_N) << none << false << false << 1.0 << Command::step << 1.0;
    QTest::newRow("]") << int(Qt::Key_BracketRight) << none << false << false << 1.0 << Command::step << 1.0;
    QTest::newRow("p") << int(Qt::Key_P) << none << false << false << 1.0 << Command::step << -1.0;
    QTest::newRow("[") << int(Qt::Key_BracketLeft) << none << false << false << 1.0 << Command::step << -1.0;
    QTest::newRow("f") << int(Qt::Key_F) << none << false << false << 1.0 << Command::toggleFullScreen << 0.0;
    QTest::newRow("m") << int(Qt::Key_M) << none << false << false << 1.0 << Command::toggleMute << 0.0;
    // = and the shifted + both zoom in by 1.25, so zooming in works with or without Shift.
    QTest::newRow("=") << int(Qt::Key_Equal) << none << false << false << 1.0 << Command::zoomBy << 1.25;
    QTest::newRow("+ (shifted)") << int(Qt::Key_Plus) << shift << false << false << 1.0 << Command::zoomBy << 1.25;
    QTest::newRow("-") << int(Qt::Key_Minus) << none << false << false << 1.0 << Command::zoomBy << 0.8;
    // 0 resets zoom, period and comma step one frame forward or back, and the shifted > and <
    // change speed with no amount.
    QTest::newRow("0") << int(Qt::Key_0) << none << false << false << 1.0 << Command::resetZoom << 0.0;
    QTest::newRow(".") << int(Qt::Key_Period) << none << false << false << 1.0 << Command::frameStep << 1.0;
    QTest::newRow(",") << int(Qt::Key_Comma) << none << false << false << 1.0 << Command::frameStep << -1.0;
    QTest::newRow("> (shifted)") << int(Qt::Key_Greater) << shift << false << false << 1.0 << Command::faster << 0.0;
    QTest::newRow("< (shifted)") << int(Qt::Key_Less) << shift << false << false << 1.0 << Command::slower << 0.0;
    // r rotates by +90 and Shift+R by -90, so Shift reverses the turn.
    QTest::newRow("r") << int(Qt::Key_R) << none << false << false << 1.0 << Command::rotateBy << 90.0;
    QTest::newRow("Shift+R") << int(Qt::Key_R) << shift << false << false << 1.0 << Command::rotateBy << -90.0;
    // Control is ignored for letter shortcuts: Ctrl+k still plays, unlike Control with the arrows,
    // which steps files.
    QTest::newRow("Ctrl+k ignores the modifier")
        << int(Qt::Key_K) << ctrl << false << false << 1.0 << Command::togglePlay << 0.0;
    // Keys with no mapping give none and are left for other handlers.
    QTest::newRow("x: passed on") << int(Qt::Key_X) << none << false << false << 1.0 << Command::none << 0.0;
    QTest::newRow("F1: passed on") << int(Qt::Key_F1) << none << false << false << 1.0 << Command::none << 0.0;
}

// The KeyContext is built in aggregate order (picture, fullScreen, zoom), with a fourth field
// fixed at 30 for every row; amounts are doubles, so QCOMPARE compares them fuzzily.
void TestPlayerInput::keys()
{
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, mods);
    QFETCH(bool, picture);
    QFETCH(bool, fullScreen);
    QFETCH(double, zoom);
    QFETCH(Command, command);
    QFETCH(double, amount);
    const Action a = keyAction(key, mods, {picture, fullScreen, zoom, 30});
    QCOMPARE(a.command, command);
    QCOMPARE(a.amount, amount);
}

// The failure card says "Press → for the next file": the arrows step, other keys
// keep their meaning.
void TestPlayerInput::keysOnAFailedItem_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("mods");
    QTest::addColumn<Command>("command");
    QTest::addColumn<double>("amount");

    const Qt::KeyboardModifiers none;
    const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
    // Only failed is set. On a failed item Right and Left step a file even with Shift, where on
    // media Shift+Right would seek 30 s; Up and Space keep their usual meaning.
    QTest::newRow("Right: next file") << int(Qt::Key_Right) << none << Command::step << 1.0;
    QTest::newRow("Left: previous file") << int(Qt::Key_Left) << none << Command::step << -1.0;
    QTest::newRow("Shift+Right: next file") << int(Qt::Key_Right) << shift << Command::step << 1.0;
    QTest::newRow("n: next file") << int(Qt::Key_N) << none << Command::step << 1.0;
    QTest::newRow("Up: still the volume") << int(Qt::Key_Up) << none << Command::volumeBy << 0.1;
    QTest::newRow("Space: still play") << int(Qt::Key_Space) << none << Command::togglePlay << 0.0;
}

void TestPlayerInput::keysOnAFailedItem()
{
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, mods);
    QFETCH(Command, command);
    QFETCH(double, amount);
    KeyContext failed;
    failed.failed = true;
    const Action a = keyAction(key, mods, failed);
    QCOMPARE(a.command, command);
    QCOMPARE(a.amount, amount);
}

// precise marks trackpad pixel deltas as opposed to wheel notches; pan is the delta expected in
// the Action, which is empty unless the command is pan.
void TestPlayerInput::scroll_data()
{
    QTest::addColumn<bool>("precise");
    QTest::addColumn<QPointF>("delta");
    QTest::addColumn<Qt::KeyboardModifiers>("mods");
    QTest::addColumn<bool>("picture");
    QTest::addColumn<double>("zoom");
    QTest::addColumn<Command>("command");
    QTest::addColumn<double>("amount");
    QTest::addColumn<QPointF>("pan");

    const Qt::KeyboardModifiers none;
    // With precise deltas and a zoom above 1, the scroll delta passes through unchanged as a pan:
    // (3, -4) in gives (3, -4) out. At zoom 1 on a picture the same kind of input gives none,
    // leaving the event to Swipe.
    QTest::newRow("trackpad zoomed: pan")
        << true << QPointF(3, -4) << none << false << 2.0 << Command::pan << 0.0 << QPointF(3, -4);
    QTest::newRow("trackpad at zoom 1: swipe")
        << true << QPointF(30, 0) << none << true << 1.0 << Command::none << 0.0 << QPointF();
    // A wheel seeks when Shift is held, or when its horizontal part dominates (120 across against
    // 10 down); scrollSeek carries no amount.
    QTest::newRow("wheel with Shift: seek") << false << QPointF(0, 120) << Qt::KeyboardModifiers(Qt::ShiftModifier)
                                            << false << 1.0 << Command::scrollSeek << 0.0 << QPointF();
    QTest::newRow("horizontal wheel: seek")
        << false << QPointF(120, 10) << none << false << 1.0 << Command::scrollSeek << 0.0 << QPointF();
    // Ctrl+wheel zooms by 1.15 up and by its reciprocal 1/1.15 ≈ 0.87 down, so one notch up and
    // one down cancel out.
    QTest::newRow("Ctrl+wheel up: zoom in") << false << QPointF(0, 120) << Qt::KeyboardModifiers(Qt::ControlModifier)
                                            << false << 1.0 << Command::zoomBy << 1.15 << QPointF();
    QTest::newRow("Ctrl+wheel down: zoom out")
        << false << QPointF(0, -120) << Qt::KeyboardModifiers(Qt::ControlModifier) << true << 1.0 << Command::zoomBy
        << 1 / 1.15 << QPointF();
    // A plain wheel on media changes the volume; even a y of 2 gives the full 0.1.
    QTest::newRow("wheel: volume") << false << QPointF(0, 2) << none << false << 1.0 << Command::volumeBy << 0.1
                                   << QPointF();
    // On a picture a plain or Shift wheel steps files: down (negative y) goes forward and up goes
    // back. A zero delta does nothing, so an event without movement cannot step.
    QTest::newRow("wheel down on a picture: next")
        << false << QPointF(0, -1) << none << true << 1.0 << Command::step << 1.0 << QPointF();
    QTest::newRow("wheel up on a picture: previous")
        << false << QPointF(0, 1) << none << true << 1.0 << Command::step << -1.0 << QPointF();
    QTest::newRow("Shift wheel on a picture steps")
        << false << QPointF(0, -1) << Qt::KeyboardModifiers(Qt::ShiftModifier) << true << 1.0 << Command::step << 1.0
        << QPointF();
    QTest::newRow("still wheel on a picture: nothing")
        << false << QPointF(0, 0) << none << true << 1.0 << Command::none << 0.0 << QPointF();
}

void TestPlayerInput::scroll()
{
    QFETCH(bool, precise);
    QFETCH(QPointF, delta);
    QFETCH(Qt::KeyboardModifiers, mods);
    QFETCH(bool, picture);
    QFETCH(double, zoom);
    QFETCH(Command, command);
    QFETCH(double, amount);
    QFETCH(QPointF, pan);
    // The scroll event is built as precise, delta, phase, modifiers, and the context as picture,
    // zoom; the phase here is always ScrollUpdate.
    const Action a = scrollAction({precise, delta, Qt::ScrollUpdate, mods}, {picture, zoom});
    QCOMPARE(a.command, command);
    QCOMPARE(a.amount, amount);
    QCOMPARE(a.delta, pan);
}

// Magnify toggles. At zoom 1 it doubles; at 1.5 it resets to fit, so a second magnify after the
// first brings the view back.
void TestPlayerInput::smartMagnify_data()
{
    QTest::addColumn<double>("zoom");
    QTest::addColumn<Command>("command");
    QTest::addColumn<double>("amount");
    QTest::newRow("at fit: twice as close") << 1.0 << Command::zoomBy << 2.0;
    QTest::newRow("zoomed in: back to fit") << 1.5 << Command::resetZoom << 0.0;
}

void TestPlayerInput::smartMagnify()
{
    QFETCH(double, zoom);
    QFETCH(Command, command);
    QFETCH(double, amount);
    const Action a = smartMagnifyAction(zoom);
    QCOMPARE(a.command, command);
    QCOMPARE(a.amount, amount);
}

// deltas are the finger's events; momentumEvents ScrollMomentum events of (-200, 0) follow them;
// steps lists every step Swipe reported.
void TestPlayerInput::swipeStepsOnce_data()
{
    QTest::addColumn<QList<QPointF>>("deltas");  // first event begins the gesture
    QTest::addColumn<int>("momentumEvents");
    QTest::addColumn<QList<int>>("steps");
    // Leftward movement steps forward (+1) and rightward movement steps back (-1). The long swipe
    // steps once even with five strong momentum events after it. Two events adding to 100 across
    // are enough, while three adding to 80 are not, and ten momentum events don't make that short
    // one step.
    QTest::newRow("long swipe left steps once forward")
        << QList<QPointF> {{-30, 0}, {-40, 0}, {-40, 0}, {-60, 0}, {-80, 0}} << 5 << QList<int> {1};
    QTest::newRow("swipe right steps back") << QList<QPointF> {{50, 0}, {50, 2}} << 0 << QList<int> {-1};
    QTest::newRow("short swipe steps nothing") << QList<QPointF> {{20, 0}, {30, 0}, {30, 0}} << 10 << QList<int> {};
    // The two events add to 100 across, which is enough in the row above, but the second moves
    // further down (-80) than across (-40) and brings no step.
    QTest::newRow("mostly vertical event does not step") << QList<QPointF> {{-60, 0}, {-40, -80}} << 0 << QList<int> {};
}

void TestPlayerInput::swipeStepsOnce()
{
    QFETCH(QList<QPointF>, deltas);
    QFETCH(int, momentumEvents);
    QFETCH(QList<int>, steps);
    // Only the first event is ScrollBegin and the rest are ScrollUpdate, then the momentum events
    // follow; feed returns a value only on the event that steps.
    Swipe swipe;
    QList<int> got;
    for (int i = 0; i < deltas.size(); ++i) {
        const auto phase = i == 0 ? Qt::ScrollBegin : Qt::ScrollUpdate;
        if (auto s = swipe.feed({true, deltas.at(i), phase, {}}))
            got << *s;
    }
    for (int i = 0; i < momentumEvents; ++i)
        if (auto s = swipe.feed({true, QPointF(-200, 0), Qt::ScrollMomentum, {}}))
            got << *s;
    // got must equal steps exactly, so a second step from the same gesture fails the row.
    QCOMPARE(got, steps);
    // The next gesture may step again.
    QCOMPARE(swipe.feed({true, QPointF(-100, 0), Qt::ScrollBegin, {}}), std::optional<int>(1));
}

void TestPlayerInput::clicks_data()
{
    // Events: 'p' press at t, 'm' move to x (y 0) , 't' timer check at t.
    QTest::addColumn<QString>("events");
    QTest::addColumn<QString>("outcome");  // what happened, in order
    // With the gate built for 400, a lone press at 0 fires on the check at 400 but not at 399, so
    // the wait counts inclusively from the press time.
    QTest::newRow("single click plays after the interval") << "p0 t399 t400"
                                                           << "single";
    // A second press 250 after the first reports double and cancels the pending single, so no
    // later check fires. A press at 401, after the first single already fired at 400, starts a new
    // single that fires at 801.
    QTest::newRow("double click is full screen, no play") << "p0 p250 t400 t700"
                                                          << "double";
    QTest::newRow("second press after the interval: two singles") << "p0 t400 p401 t801"
                                                                  << "single single";
    // A move to x 5 from a press at 0 cancels the pending single but a move to 3 does not, so the
    // limit lies between them.
    QTest::newRow("drag past 4 points cancels the play") << "p0 m5 t400"
                                                         << "";
    QTest::newRow("small wobble still plays") << "p0 m3 t400"
                                              << "single";
    // A third press at 200, after the double at 100, starts a new pending single that fires at 600
    // = 200 + 400.
    QTest::newRow("triple click: double, then single") << "p0 p100 p200 t600"
                                                       << "double single";
}

// Each token's letter picks press, move or timer check, and the rest is read as a number. Every
// press is at (0, 0), so only move tokens change the distance. fire returns true when the pending
// single falls due.
void TestPlayerInput::clicks()
{
    QFETCH(QString, events);
    QFETCH(QString, outcome);
    ClickGate gate(400);
    QStringList got;
    for (const QString &e : events.split(u' ')) {
        const qint64 v = e.mid(1).toLongLong();
        if (e.startsWith(u'p')) {
            if (gate.press(QPointF(0, 0), v) == ClickGate::Press::doubleClick)
                got << QStringLiteral("double");
        } else if (e.startsWith(u'm')) {
            gate.move(QPointF(v, 0));
        } else if (gate.fire(v)) {
            got << QStringLiteral("single");
        }
    }
    QCOMPARE(got.join(u' '), outcome);
}

// Runs with a QCoreApplication, since these mappings need no display.
QTEST_GUILESS_MAIN(TestPlayerInput)
#include "tst_playerinput.moc"
