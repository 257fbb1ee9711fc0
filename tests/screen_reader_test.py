#!/usr/bin/python3
"""What a screen reader hears of the window, read over AT-SPI as Orca reads
it (python3-pyatspi), not through Qt's own interface. Run by ctest as
screen_reader.Window inside a session bus of its own (dbus-run-session, which
starts the AT-SPI bus) and a virtual X display (xvfb-run):

    screen_reader_test.py PROGRAM

Each combo box is heard with its purpose (its name) and its current value
(the text of the box, or of its edit field, and the selected entry of its
list), also after the user changes it with the keyboard; the receive list's
lines are its items, and the line the user selects is selected to the reader.
"""
import os
import re
import subprocess
import sys
import time

import pyatspi

# Every combo box of the window: purpose, value, editable.
COMBO_BOXES = [
    ("Network", "HSCAN", False),
    ("Number of Data Bytes", "8", False),
    ("Header Byte Count", "1", False),
    ("CAN Channel", "HSCAN", True),
    ("Bit Rate", "20000", True),
]

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED:", what)


def wait_for(find, what, seconds=20):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        found = find()
        if found:
            return found
        time.sleep(0.1)
    raise SystemExit("FAILED: %s did not appear" % what)


def descendants(node, role=None):
    """Every descendant of node (the lists' own items left out)."""
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is None:
            continue
        if role is None or child.getRole() == role:
            yield child
        if child.getRole() not in (pyatspi.ROLE_LIST, pyatspi.ROLE_LIST_BOX):
            yield from descendants(child, role)


def text_of(node):
    text = node.queryText()
    return text.getText(0, text.characterCount)


def selected_items(listing):
    return [listing.getChildAtIndex(i).name for i in range(listing.childCount)
            if listing.getChildAtIndex(i).getState().contains(pyatspi.STATE_SELECTED)]


def heard_value(box):
    """The combo box's value, as a reader takes it: the text of the box (or
    of its edit field), which must agree with its list's selected entry."""
    listing = next(c for c in (box.getChildAtIndex(i) for i in range(box.childCount))
                   if c.getRole() == pyatspi.ROLE_LIST)
    edits = [c for c in (box.getChildAtIndex(i) for i in range(box.childCount))
             if c.getRole() in (pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY)]
    value = text_of(edits[0]) if edits else text_of(box)
    return value, selected_items(listing), bool(edits)


def give_input_focus(pid):
    """XSetInputFocus on the top-level window of the process pid."""
    import ctypes
    windows = subprocess.run(["xwininfo", "-root", "-children"], capture_output=True, text=True).stdout
    for window in re.findall(r"^\s+(0x[0-9a-f]+)", windows, re.M):
        owner = subprocess.run(["xprop", "-id", window, "_NET_WM_PID"], capture_output=True, text=True).stdout
        if owner.strip() == "_NET_WM_PID(CARDINAL) = %d" % pid:
            x11 = ctypes.CDLL("libX11.so.6")
            x11.XOpenDisplay.restype = ctypes.c_void_p
            display = x11.XOpenDisplay(None)
            x11.XSetInputFocus(ctypes.c_void_p(display), ctypes.c_ulong(int(window, 16)), 2, 0)  # RevertToParent
            x11.XCloseDisplay(ctypes.c_void_p(display))
            return
    raise SystemExit("FAILED: no window of process %d" % pid)


def press(button):
    action = button.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    action.doAction(names.index("Press") if "Press" in names else 0)


KEYSYMS = {"Up": 0xFF52, "Down": 0xFF54}


def key(name):
    """A key pressed and released on the X display (XTest), as a keyboard does."""
    import ctypes
    x11 = ctypes.CDLL("libX11.so.6")
    xtest = ctypes.CDLL("libXtst.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    display = ctypes.c_void_p(x11.XOpenDisplay(None))
    keycode = x11.XKeysymToKeycode(display, ctypes.c_ulong(KEYSYMS[name]))
    for down in (1, 0):
        xtest.XTestFakeKeyEvent(display, keycode, down, 0)
    x11.XFlush(display)
    x11.XCloseDisplay(display)


def main():
    program = sys.argv[1]
    env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb")
    window = subprocess.Popen([program], env=env)
    try:
        app = wait_for(lambda: next((a for a in pyatspi.Registry.getDesktop(0)
                                     if a is not None and a.get_process_id() == window.pid
                                     and a.childCount > 0), None), "the window's application")
        frame = app.getChildAtIndex(0)

        boxes = {box.name: box for box in descendants(frame, pyatspi.ROLE_COMBO_BOX)}
        check(sorted(boxes) == sorted(purpose for purpose, _, _ in COMBO_BOXES),
              "the combo boxes heard: %s" % sorted(boxes))
        for purpose, value, editable in COMBO_BOXES:
            box = boxes.get(purpose)
            check(box is not None, "a combo box named %r (its purpose); there are %s" % (purpose, sorted(boxes)))
            if box is None:
                continue
            heard, selected, has_edit = heard_value(box)
            check(heard == value, "%s: the value heard is %r, not %r" % (purpose, heard, value))
            check(selected == [value], "%s: its list selects %r, not [%r]" % (purpose, selected, value))
            check(has_edit == editable, "%s: an edit field: %s" % (purpose, has_edit))

        # The window takes the keyboard as a window manager would give it
        # (there is none on the virtual display): keys reach it from then on.
        give_input_focus(window.pid)
        wait_for(lambda: frame.getState().contains(pyatspi.STATE_ACTIVE), "the window active")

        # The user picks the next network with the keyboard: the reader hears
        # the new value, the purpose stays.
        network = boxes["Network"]
        network.queryComponent().grabFocus()
        wait_for(lambda: network.getState().contains(pyatspi.STATE_FOCUSED), "the focus on Network")
        key("Down")
        wait_for(lambda: heard_value(network)[0] == "MSCAN", "the value MSCAN after Down")
        heard, selected, _ = heard_value(network)
        check((network.name, heard, selected) == ("Network", "MSCAN", ["MSCAN"]),
              "after Down: %r, %r, %r" % (network.name, heard, selected))

        # The receive list's lines: open the device, send a frame, read it back.
        buttons = {b.name: b for b in descendants(frame, pyatspi.ROLE_PUSH_BUTTON)}
        network.queryComponent().grabFocus()
        key("Up")  # HSCAN again, the network the frame is sent and echoed on
        wait_for(lambda: heard_value(network)[0] == "HSCAN", "HSCAN again")
        press(buttons["Open Zarvo"])
        box = wait_for(lambda: next((d for d in app if d is not None and d.getRole() in (
            pyatspi.ROLE_DIALOG, pyatspi.ROLE_ALERT) and any(
            label.name == "Port Opened OK!" for label in descendants(d, pyatspi.ROLE_LABEL))), None),
            'the box "Port Opened OK!"')
        check(box.name == "Zarvo", "the box's caption is %r" % box.name)
        press(next(b for b in descendants(box, pyatspi.ROLE_PUSH_BUTTON) if b.name == "OK"))
        wait_for(lambda: buttons["Transmit"].getState().contains(pyatspi.STATE_SHOWING) and not any(
            d is not None and d.getRole() in (pyatspi.ROLE_DIALOG, pyatspi.ROLE_ALERT) for d in app),
            "the box closed")
        press(buttons["Transmit"])
        messages = next(l for l in descendants(frame, pyatspi.ROLE_LIST) if l.name == "Received Messages")

        # Read until the frame sent is among the lines: on a loaded machine
        # the press of Transmit may reach the window after a read.
        def read_with_the_frame_sent():
            time.sleep(0.5)
            press(buttons["Get Messages"])
            time.sleep(0.5)
            read = [messages.getChildAtIndex(i).name for i in range(messages.childCount)]
            return read if any(re.match(r"^\d+ [0-9.]+ Transmit HS CAN ", line) for line in read) else None
        lines = wait_for(read_with_the_frame_sent, "the frame sent among the lines heard")
        check(all(re.match(r"^\d+ ", line) for line in lines), "the lines heard: %r" % lines[:5])
        # The focus comes to the first line, and Down selects the second: it is
        # selected to the reader, and the only one.
        give_input_focus(window.pid)  # back from the box
        wait_for(lambda: frame.getState().contains(pyatspi.STATE_ACTIVE), "the window active again")
        messages.queryComponent().grabFocus()
        wait_for(lambda: messages.getState().contains(pyatspi.STATE_FOCUSED), "the focus on the list")
        key("Down")
        wait_for(lambda: selected_items(messages), "a selected line")
        check(selected_items(messages) == [lines[1]], "selected: %r, not %r" % (selected_items(messages), lines[1]))
    finally:
        window.terminate()
        window.wait(10)
    if failures:
        print("%d failed" % len(failures))
        return 1
    print("all heard as they should be")
    return 0


if __name__ == "__main__":
    sys.exit(main())
