#!/usr/bin/python3
# Drives a running program through the desktop's accessibility bus, as a screen reader does:
# waits for a window titled WINDOW among the registered applications, then for each STEP
# ("role:name:action", e.g. "radio button:MP3:Toggle") finds the first shown control of that
# role and name in the window and performs the named action. With "role:name:=checked" it
# instead waits until that control is checked. Prints one line a step; exits 1 at the first
# step that fails. With "window:name:=shown" it waits until the program of WINDOW shows a window
# or pop-up of that name among its top levels, as a screen reader finds an opened pop-up.
import sys
import time

import pyatspi


def windows(title):
    desktop = pyatspi.Registry.getDesktop(0)
    for application in desktop:
        if application is None:
            continue
        for window in application:
            if window is not None and window.name == title:
                yield window


def wait(probe, seconds=30):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        found = probe()
        if found:
            return found
        time.sleep(0.2)
    return None


def control(window, role, name):
    def matches(node):
        return (node is not None and node.getRoleName() == role and node.name == name and
                node.getState().contains(pyatspi.STATE_SHOWING))
    return pyatspi.findDescendant(window, matches)


def shown_window(window, name):
    application = window.getApplication()
    for top in application:
        if (top is not None and top.name == name and
                top.getState().contains(pyatspi.STATE_SHOWING)):
            return top
    return None


def perform(node, action):
    acting = node.queryAction()
    for index in range(acting.nActions):
        if acting.getName(index) == action:
            return acting.doAction(index)
    print("no action %s among %s" % (action, [acting.getName(i) for i in range(acting.nActions)]))
    return False


def main(title, steps):
    window = wait(lambda: next(windows(title), None))
    if window is None:
        print("no window " + title)
        return 1
    print("window " + title)
    for step in steps:
        # A name may hold colons (a time): the role ends at the first, the action starts after
        # the last.
        role, rest = step.split(":", 1)
        name, action = rest.rsplit(":", 1)
        if role == "window" and action == "=shown":
            if not wait(lambda: shown_window(window, name), 10):
                print("no window %s among %s" % (name, [top.name for top in
                                                          window.getApplication()]))
                return 1
            print("window %s shown" % name)
            continue
        node = wait(lambda: control(window, role, name))
        if node is None:
            print("no %s %s" % (role, name))
            return 1
        if action == "=checked":
            if not wait(lambda: node.getState().contains(pyatspi.STATE_CHECKED), 10):
                print("%s %s stays unchecked" % (role, name))
                return 1
            print("%s %s checked" % (role, name))
            continue
        if not perform(node, action):
            print("%s %s refused %s" % (role, name, action))
            return 1
        print("%s %s: %s" % (role, name, action))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2:]))
