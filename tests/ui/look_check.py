"""Reads the running application the way a screen reader does (AT-SPI) and the way
a person does (screenshots): every window, popup and dialog is opened through its
accessible actions; each control must carry a name; Tab must walk the controls
with a visible ring; text must stand out from what is behind it at 4.5:1 or more.
Run by look-under-xvfb, which provides the display, the buses and the portal.
Usage: look_check.py PROGRAM HOME SHOTS WORK"""

import ctypes
import os
import subprocess
import sys
import time

import pyatspi

PROGRAM, HOME, SHOTS, WORK = sys.argv[1:5]
MIN_CONTRAST = 4.5
PLAYER_PREFIX = "Grey Day"
failures = []
processes = []

# Findings that are known and not fixed yet, each with why. A known finding that no
# longer shows is a failure too, so this list only ever shrinks.
KNOWN = {
    # Disabled controls need no contrast, but Qt's bridge does not report them disabled.
    ("Open Media", "Open"): "disabled", ("Converter", "Convert"): "disabled", ("Add Server", "Save"): "disabled",
    ("Add Server", "Connect"): "disabled", ("Media Library", "Up one folder"): "disabled",
    ("Media Library", "Check for Updates…"): "disabled",
    # The password field's name is not passed on by Qt's bridge for password text.
    ("Add Server", "unnamed password text"): "password field",
    # Round buttons over the hero picture: their symbols sit on the picture.
    ("Media Library", "Not for Me"): "over a picture", ("Media Library", "Watch history and hidden items"): "over a picture",
}
known_seen = set()


def known(title, what):
    for (prefix, name), _ in KNOWN.items():
        wildcard = name.endswith("*") and what.startswith(name[:-1])
        if title.startswith(prefix) and (what == name or what.startswith(name + " ") or wildcard):
            known_seen.add((prefix, name))
            return True
    return False


def fail(message, title="", what=""):
    if title and known(title, what):
        print("known:", message, flush=True)
        return
    failures.append(message)
    print("FAIL:", message, flush=True)


def note(message):
    print(message, flush=True)


# --- the application through AT-SPI ---------------------------------------

INTERACTIVE = {
    pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_TOGGLE_BUTTON, pyatspi.ROLE_CHECK_BOX,
    pyatspi.ROLE_RADIO_BUTTON, pyatspi.ROLE_SLIDER, pyatspi.ROLE_SPIN_BUTTON,
    pyatspi.ROLE_ENTRY, pyatspi.ROLE_PASSWORD_TEXT, pyatspi.ROLE_COMBO_BOX,
    pyatspi.ROLE_MENU_ITEM, pyatspi.ROLE_CHECK_MENU_ITEM, pyatspi.ROLE_RADIO_MENU_ITEM,
    pyatspi.ROLE_PAGE_TAB, pyatspi.ROLE_LINK, pyatspi.ROLE_LIST_ITEM,
}
TEXT_ROLES = INTERACTIVE | {pyatspi.ROLE_LABEL, pyatspi.ROLE_STATIC, pyatspi.ROLE_HEADING}


def wait_for(what, timeout=20.0, step=0.2):
    end = time.time() + timeout
    while time.time() < end:
        try:
            value = what()
        except Exception:  # the tree changes under the walk
            value = None
        if value:
            return value
        time.sleep(step)
    return None


def application():
    desktop = pyatspi.Registry.getDesktop(0)
    for index in range(desktop.childCount):
        child = desktop.getChildAtIndex(index)
        if child is not None and child.name in ("Zentrova Media", "zentrova-media"):
            return child
    return None


def windows():
    app = application()
    if app is None:
        return {}
    found = {}
    for index in range(app.childCount):
        child = app.getChildAtIndex(index)
        if child is not None and showing(child):
            found[child.name] = child
    return found


def window(title, timeout=20.0):
    return wait_for(lambda: windows().get(title), timeout)


def showing(acc):
    try:
        return acc.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:
        return False


def walk(acc, depth=0):
    if acc is None or depth > 40:
        return
    yield acc
    try:
        count = acc.childCount
    except Exception:
        return
    for index in range(count):
        try:
            child = acc.getChildAtIndex(index)
        except Exception:
            continue
        yield from walk(child, depth + 1)


def shown(root):
    return [acc for acc in walk(root) if showing(acc)]


def find(root, role, name=None, timeout=10.0):
    def look():
        for acc in shown(root):
            if acc.getRole() == role and (name is None or acc.name == name or
                                          (callable(name) and name(acc.name))):
                return acc
        return None
    return wait_for(look, timeout)


def press(acc):
    action = acc.queryAction()
    for index in range(action.nActions):
        if action.getName(index) in ("press", "Press", "click", "activate", "Toggle", "toggle"):
            action.doAction(index)
            return True
    # Menu items of the stock style take the keys, as a screen reader user would use.
    for index in range(action.nActions):
        if action.getName(index) == "SetFocus":
            action.doAction(index)
            time.sleep(0.2)
            subprocess.run(["xdotool", "key", "Return"], check=False)
            return True
    return False


def extents(acc):
    box = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return box.x, box.y, box.width, box.height


def enabled(acc):
    state = acc.getState()
    return state.contains(pyatspi.STATE_ENABLED) or state.contains(pyatspi.STATE_SENSITIVE)


def role_name(acc):
    return acc.getRoleName()


# --- screenshots -------------------------------------------------------------

class Shot:
    def __init__(self, name):
        self.png = os.path.join(SHOTS, name + ".png")
        ppm = os.path.join(WORK, "shot.ppm")
        subprocess.run(["import", "-window", "root", "-depth", "8", ppm], check=True)
        subprocess.run(["convert", ppm, self.png], check=True)
        with open(ppm, "rb") as f:
            data = f.read()
        parts = data.split(maxsplit=4)  # P6, width, height, maxval, pixels
        self.width, self.height = int(parts[1]), int(parts[2])
        self.pixels = parts[4]

    def pixel(self, x, y):
        offset = (y * self.width + x) * 3
        return tuple(self.pixels[offset:offset + 3])

    def region(self, x, y, w, h):
        x0, y0 = max(x, 0), max(y, 0)
        x1, y1 = min(x + w, self.width), min(y + h, self.height)
        return [self.pixel(px, py) for py in range(y0, y1) for px in range(x0, x1)]


def luminance(rgb):
    def channel(c):
        c = c / 255
        return c / 12.92 if c <= 0.03928 else ((c + 0.055) / 1.055) ** 2.4
    r, g, b = (channel(c) for c in rgb)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def contrast(a, b):
    la, lb = sorted((luminance(a), luminance(b)))
    return (lb + 0.05) / (la + 0.05)


def text_contrast(shot, box):
    """The contrast between the commonest colour of the box (what the text sits on)
    and the colour that stands out from it most (the strokes of the text)."""
    x, y, w, h = box
    inset = 2 if w > 12 and h > 12 else 0
    pixels = shot.region(x + inset, y + inset, w - 2 * inset, h - 2 * inset)
    if len(pixels) < 16:
        return None
    counts = {}
    for p in pixels:
        counts[p] = counts.get(p, 0) + 1
    background = max(counts, key=counts.get)
    best = max(pixels, key=lambda p: contrast(p, background))
    return contrast(best, background), background, best


def check_names(title, root):
    for acc in shown(root):
        if acc.getRole() in INTERACTIVE and not acc.name.strip():
            x, y, w, h = extents(acc)
            fail(f"{title}: an unnamed {role_name(acc)} at {x},{y} {w}x{h}", title, f"unnamed {role_name(acc)}")


def check_contrast(title, shot, root, scheme):
    checked = 0
    for acc in shown(root):
        if acc.getRole() not in TEXT_ROLES or not acc.name.strip() or not enabled(acc):
            continue
        box = extents(acc)
        if box[2] < 4 or box[3] < 4:
            continue
        result = text_contrast(shot, box)
        if result is None:
            continue
        ratio, background, text = result
        checked += 1
        if ratio < MIN_CONTRAST:
            fail(f"{title} ({scheme}): \"{acc.name[:40]}\" ({role_name(acc)}) reads at {ratio:.2f}:1 "
                 f"(text {text} on {background})", title, acc.name)
    if checked == 0:
        fail(f"{title} ({scheme}): no text was found to check")
    return checked


def look_at(title, root, scheme, shot_name):
    wake(title.split(" / ")[0])
    time.sleep(0.6)  # animations settle
    shot = Shot(f"{shot_name}-{scheme}")
    check_names(title, root)
    checked = check_contrast(title, shot, root, scheme)
    note(f"{title} ({scheme}): {checked} texts checked, {shot.png}")
    return shot


# --- driving -------------------------------------------------------------------

def launch(*args):
    log = open(os.path.join(WORK, f"app-{len(processes)}.log"), "w")
    process = subprocess.Popen([PROGRAM, *args], stdout=log, stderr=subprocess.STDOUT)
    processes.append(process)
    return process


def xdotool(*args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True).stdout.strip()


def x_window(title):
    ids = wait_for(lambda: xdotool("search", "--onlyvisible", "--name", f"^{title}$"), 10)
    return ids.split()[0] if ids else None


def activate(title):
    wid = x_window(title)
    if wid:
        # Raised by hand: no window manager stacks them here.
        xdotool("windowraise", wid)
        xdotool("windowfocus", "--sync", wid)
        time.sleep(0.3)
    return wid


def wake(title):
    """Raises the window; the player's controls show while the pointer moves over it."""
    wid = activate(title)
    if wid and title.startswith(PLAYER_PREFIX):
        xdotool("mousemove", "--window", wid, "200", "150")
        xdotool("mousemove", "--window", wid, "220", "160")
    return wid


def held_keys():
    """Key codes the X server holds down now."""
    xlib = ctypes.CDLL("libX11.so.6")
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XQueryKeymap.argtypes = [ctypes.c_void_p, ctypes.c_char_p]
    xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = xlib.XOpenDisplay(None)
    if not display:
        return []
    keymap = ctypes.create_string_buffer(32)
    xlib.XQueryKeymap(display, keymap)
    xlib.XCloseDisplay(display)
    return [byte * 8 + bit for byte, value in enumerate(keymap.raw) for bit in range(8) if value & (1 << bit)]


def key(title, *keys):
    # Through XTEST to the focused window, press and release alike. Given a window,
    # xdotool sends each event to it directly unless it has the focus; a key that
    # closes its window then has its release sent to a window that is gone, and the
    # X server holds the key down, repeating it into whatever opens next.
    if activate(title):
        xdotool("key", *keys)
        time.sleep(0.4)


def escape(title):
    key(title, "Escape")


def popup_check(title, opener, scheme, shot_name, role=None):
    """Opens a popup inside a window through an accessible action, looks at it."""
    root = window(title)
    if root is None:
        fail(f"{title}: the window is gone")
        return None
    wake(title)
    button = opener(root)
    if button is None:
        fail(f"{title}: nothing opens {shot_name}")
        return None
    press(button)
    if role is not None:
        # On this busy machine a press can land while the window is still settling.
        for _ in range(3):
            if find(root, role, timeout=5) is not None:
                break
            wake(title)
            press(button)
        else:
            fail(f"{title}: {shot_name} did not open")
    look_at(f"{title} / {shot_name}", root, scheme, shot_name)
    return root


def app_menu(title, scheme, shot_name):
    popup_check(title, lambda root: find(root, pyatspi.ROLE_PUSH_BUTTON, "Menu"), scheme, shot_name,
                pyatspi.ROLE_MENU_ITEM)
    escape(title)


def run_menu_command(title, command):
    root = window(title)
    menu = find(root, pyatspi.ROLE_PUSH_BUTTON, "Menu")
    if menu is None:
        fail(f"{title}: no Menu button")
        return
    press(menu)
    item = find(root, pyatspi.ROLE_MENU_ITEM, command, timeout=5)
    if item is None:
        fail(f"{title}: the menu has no \"{command}\"")
        escape(title)
        return
    press(item)
    time.sleep(0.5)


def title_starting(prefix):
    found = wait_for(lambda: next((name for name in windows() if name.startswith(prefix)), None), 20)
    return found


def scheme_is(title, dark):
    """Whether the window's own background follows the scheme: its top-left corner."""
    wid = x_window(title)
    if not wid:
        return False
    geometry = xdotool("getwindowgeometry", "--shell", wid)
    values = dict(line.split("=") for line in geometry.splitlines() if "=" in line)
    shot = Shot("scheme-probe")
    corner = shot.pixel(int(values["X"]) + 6, int(values["Y"]) + 6)
    return (luminance(corner) < 0.2) == dark


def tab_walk(title, expected, presses=30):
    """Tab from the window's start: every expected control gets the focus, each with
    a visible ring (its box looks different focused than before)."""
    root = window(title)
    activate(title)
    before = Shot(f"tab-{title}-before")
    reached = []
    for _ in range(presses):
        key(title, "Tab")
        focused = wait_for(lambda: next((acc for acc in shown(root)
                                         if acc.getState().contains(pyatspi.STATE_FOCUSED)
                                         and acc.getRole() in INTERACTIVE | {pyatspi.ROLE_TEXT}), None), 2)
        if focused is None:
            continue
        name = focused.name
        if name in reached:
            if name == reached[0]:
                break  # round once
            continue
        reached.append(name)
        box = extents(focused)
        now = Shot(f"tab-{title}-now")
        # The ring sits around the control: look a few pixels beyond its box too.
        grown = (box[0] - 4, box[1] - 4, box[2] + 8, box[3] + 8)
        if before.region(*grown) == now.region(*grown):
            fail(f"{title}: \"{name}\" has the keyboard focus but shows no ring")
    missing = [name for name in expected if name not in reached]
    if missing:
        fail(f"{title}: Tab never reaches {missing} (reached {reached})")
    # In the order given, wherever the round started.
    order = [reached.index(name) for name in expected if name in reached]
    start = order.index(min(order)) if order else 0
    if order[start:] + order[:start] != sorted(order):
        fail(f"{title}: Tab reaches {expected} out of order (reached {reached})")
    note(f"{title}: Tab reaches {reached}")


def visit(scheme, titles):
    library, player, converter = titles["library"], titles["player"], titles["converter"]

    look_at(library, window(library), scheme, "library")
    app_menu(library, scheme, "library-menu")

    look_at(player, window(player), scheme, "player")
    popup_check(player, lambda root: find(root, pyatspi.ROLE_PUSH_BUTTON,
                                          lambda n: n.startswith("Speed, volume")),
                scheme, "player-adjust")
    # The adjust button opens and closes its panel.
    press(find(window(player), pyatspi.ROLE_PUSH_BUTTON, lambda n: n.startswith("Speed, volume")))
    time.sleep(0.4)
    popup_check(player, lambda root: find(root, pyatspi.ROLE_PUSH_BUTTON,
                                          lambda n: n.startswith("Speed ")),
                scheme, "player-speed", pyatspi.ROLE_MENU_ITEM)
    escape(player)

    look_at(converter, window(converter), scheme, "converter")
    combos = [acc for acc in shown(window(converter)) if acc.getRole() == pyatspi.ROLE_COMBO_BOX]
    for index, combo in enumerate(combos):
        press(combo)
        look_at(f"{converter} / list {index + 1}", window(converter), scheme, f"converter-list{index + 1}")
        escape(converter)

    for title, shot_name in ((titles["settings"], "settings"), (titles["about"], "about"),
                             (titles["editor"], "server-editor")):
        root = window(title)
        if root is None:
            fail(f"{title}: not open")
            continue
        activate(title)
        look_at(title, root, scheme, shot_name)
    settings = window(titles["settings"])
    if settings is not None:
        for index, combo in enumerate(acc for acc in shown(settings) if acc.getRole() == pyatspi.ROLE_COMBO_BOX):
            press(combo)
            look_at(f"Settings / list {index + 1}", settings, scheme, f"settings-list{index + 1}")
            escape(titles["settings"])

    # The fallback file chooser, opened from the library's menu.
    run_menu_command(library, "Open Media…")
    chooser = window("Open Media")
    if chooser is None:
        fail("Open Media: the chooser did not open")
    else:
        look_at("Open Media", chooser, scheme, "open-media")
        row = find(chooser, pyatspi.ROLE_LIST_ITEM, "Grey Day.mp4", timeout=5)
        if row is None:
            fail("Open Media: the chooser does not list Grey Day.mp4 from ~/Videos")
        else:
            press(row)
            wait_for(lambda: row.getState().contains(pyatspi.STATE_SELECTED), 3)
            look_at("Open Media / selected", chooser, scheme, "open-media-selected")
        filters = find(chooser, pyatspi.ROLE_COMBO_BOX, timeout=3)
        if filters is not None:
            press(filters)
            look_at("Open Media / filter", chooser, scheme, "open-media-filter")
            escape("Open Media")
        escape("Open Media")
        if wait_for(lambda: "Open Media" not in windows(), 5) is None:
            fail("Open Media: Escape did not close it")


def main():
    launch()
    library = "Media Library"
    if window(library, 40) is None:
        fail("the library window did not open")
        return
    launch(os.path.join(HOME, "Videos", "Grey Day.mp4"))
    player = title_starting("Grey Day")
    launch("--convert", os.path.join(HOME, "Pictures", "Chart.png"))
    converter = "Converter" if window("Converter") else None
    run_menu_command(library, "Settings")
    run_menu_command(library, "Connect to Server…")
    run_menu_command(library, "About Zentrova Media")
    editor = next((name for name in windows() if "Server" in name), None)
    titles = {"library": library, "player": player, "converter": converter, "settings": "Settings",
              "about": "About Zentrova Media", "editor": editor}
    missing = [key for key, value in titles.items() if not value or window(value, 5) is None]
    if missing:
        fail(f"windows that did not open: {missing} (open: {list(windows())})")
        return

    if not scheme_is(library, dark=True):
        fail("the library is not dark while the desktop asks for dark")
    visit("dark", titles)
    held = held_keys()
    if held:
        fail(f"keys held down in the X server after the dark pass: {held}")

    # A live switch: the open windows follow without a restart.
    subprocess.run(["gsettings", "set", "org.gnome.desktop.interface", "color-scheme", "prefer-light"], check=True)
    if not wait_for(lambda: scheme_is(library, dark=False), 10):
        fail("the library did not turn light when the desktop switched")
    visit("light", titles)

    tab_walk(library, ["Menu"])
    tab_walk(player, ["Back 10 seconds", "Position", "Mute", "Volume", "Full screen"])
    tab_walk(converter, ["Add Files…", "Add Folder…", "Clear Finished", "Quality", "Size", "Change…", "Privacy",
                         "Terms"])
    tab_walk(titles["settings"], ["Servers", "Player", "Updates", "Media Library", "Add Server…"])
    tab_walk(titles["editor"], ["Type", "Address", "Port", "Share", "User name", "Name",
                                "Connect when Zentrova Media starts", "Cancel"])

    # Ctrl+W closes the player; Ctrl+Q quits from any window.
    key(player, "ctrl+w")
    if wait_for(lambda: player not in windows(), 10) is None:
        fail("Ctrl+W did not close the player window")
    key(titles["settings"], "ctrl+q")
    # With files waiting or converting, Quit asks first; Quit there ends it.
    asked = wait_for(lambda: processes[0].poll() is not None or windows().get("Quit"), 10)
    question = windows().get("Quit") if processes[0].poll() is None else None
    if question is not None:
        note("Quit asks first: " + "; ".join(acc.name for acc in shown(question)
                                              if acc.getRole() == pyatspi.ROLE_LABEL))
        look_at("Quit", question, "light", "quit-question")
        button = find(question, pyatspi.ROLE_PUSH_BUTTON, "Quit")
        if button is None:
            fail("Quit: the question has no Quit button")
        else:
            press(button)
    if asked is None or wait_for(lambda: processes[0].poll() is not None, 15) is None:
        fail("Ctrl+Q did not quit the application")
    held = held_keys()
    if held:
        fail(f"keys held down in the X server at the end: {held}")


try:
    main()
finally:
    for process in processes:
        if process.poll() is None:
            process.kill()
    for process in processes:
        process.wait()

for key, why in KNOWN.items():
    if key not in known_seen:
        fail(f"{key} ({why}) is listed as known but no longer shows: take it off the list")
if failures:
    print(f"{len(failures)} problems")
    sys.exit(1)
print("every window, popup and dialog read, reached and named")
