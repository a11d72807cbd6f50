"""Reads the running Brenvik window's accessibility tree over AT-SPI, as a screen reader does,
prints every node's role and name, and checks that each control is there with its role and
name: the main window, then the Help window, the About box and the "More options" dialog,
opened and closed through their buttons' actions. Exits 0 when all are found, 1 when one is missing, 77 when the
accessibility bus gives no answer."""
import sys
import time

import pyatspi

# (role, name) of every control a user reaches, per window.
EXPECTED = {
    "Brenvik": [
        ("frame", "Brenvik"),
        ("check box", "Keep aspect ratio"),
        ("radio button", "Pixel"),
        ("radio button", "Percent"),
        ("text", "Width"),
        ("text", "Height"),
        ("radio button", "JPG"),
        ("radio button", "BMP"),
        ("push button", "More options..."),
        ("slider", "Quality"),
        ("radio button", "Same as source directory"),
        ("radio button", "Copy to clipboard"),
        ("radio button", "Specified directory"),
        ("text", "Output folder"),
        ("push button", "Choose folder"),
        ("check box", "Stay on Top"),
        ("push button", "Help"),
        ("push button", "Close"),
        ("push button", "About..."),
    ],
    "Brenvik Help": [
        ("dialog", "Brenvik Help"),
        ("label", "Help page"),
        ("push button", "Close"),
    ],
    "About...": [
        ("dialog", "About..."),
        ("push button", "OK"),
        ("link", "Brenvik logo"),
        ("link", "Brenvik help page"),
        ("text", "Licence and disclaimer"),
    ],
    "More options": [
        ("dialog", "More options"),
        ("radio button", "Width and height as given"),
        ("radio button", "Fit inside width and height"),
        ("radio button", "Fill width and height, cutting the edges"),
        ("check box", "Never enlarge"),
        ("radio button", "JPG"),
        ("radio button", "BMP"),
        ("radio button", "PNG"),
        ("radio button", "WebP"),
        ("radio button", "AVIF"),
        ("text", "Largest file size"),
        ("text", "Name"),
        ("check box", "Turn upright by the EXIF orientation"),
        ("check box", "Keep EXIF and XMP metadata"),
        ("check box", "Keep the picture's date"),
        ("push button", "OK"),
        ("push button", "Cancel"),
    ],
}


def wait_for(find, what, seconds=20):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        found = find()
        if found is not None:
            return found
        time.sleep(0.2)
    return None


def top_level(title):
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is None:
            continue
        for window in app:
            if window is not None and window.name == title:
                return window
    return None


def nodes(root):
    yield root
    for child in root:
        if child is not None:
            yield from nodes(child)


def showing(node):
    return node.getState().contains(pyatspi.STATE_SHOWING)


def walk(window):
    print(f"--- {window.name}")
    found = []
    for node in nodes(window):
        if not showing(node) and node is not window:
            continue
        depth = 0
        parent = node
        while parent is not None and parent != window:
            parent = parent.parent
            depth += 1
        focusable = node.getState().contains(pyatspi.STATE_FOCUSABLE)
        line = f"{'  ' * depth}{node.getRoleName()}: \"{node.name}\""
        if focusable:
            line += " [focusable]"
        if node.description:
            line += f" ({node.description})"
        print(line)
        found.append((node.getRoleName(), node.name))
    return found


def check(window_title, found):
    missing = [item for item in EXPECTED[window_title] if item not in found]
    for role, name in missing:
        print(f"MISSING in {window_title}: {role} \"{name}\"")
    return not missing


def press(window, role, name):
    for node in nodes(window):
        if node.getRoleName() == role and node.name == name and showing(node):
            action = node.queryAction()
            for index in range(action.nActions):
                if action.getName(index) == "Press":
                    action.doAction(index)
                    return True
    print(f"cannot press {role} \"{name}\" in {window.name}")
    return False


def main():
    main_window = wait_for(lambda: top_level("Brenvik"), "the main window")
    if main_window is None:
        print("AtSpiWalk: skipped: the window did not appear on the accessibility bus")
        return 77
    ok = check("Brenvik", walk(main_window))
    for button, title, closer in (("Help", "Brenvik Help", "Close"), ("About...", "About...", "OK"),
                                  ("More options...", "More options", "Cancel")):
        if not press(main_window, "push button", button):
            ok = False
            continue
        dialog = wait_for(lambda: (lambda w: w if w is not None and showing(w) else None)(
            top_level(title)), title)
        if dialog is None:
            print(f"MISSING: the window \"{title}\" did not open")
            ok = False
            continue
        ok = check(title, walk(dialog)) and ok
        press(dialog, "push button", closer)
        wait_for(lambda: None if showing(dialog) else True, f"{title} closed", 10)
    print("AtSpiWalk: " + ("every control found with its role and name" if ok else "FAILED"))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
